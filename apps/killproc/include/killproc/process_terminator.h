#pragma once

// QvKillProc's work: ending one process by its image name, or sending one command code to a window by its
// title. The command line is read as the program receives it, nothing unquoted:
//
//     QvKillProc qvmon.exe            ends the first process whose image is qvmon.exe (any case)
//     QvKillProc "MORVA qvmon|200"    sends command code 200 to the window titled "MORVA qvmon"

#include "support/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform::path {
class Resolver;
}

namespace killproc {

// The command line's buffers: at most this many characters are considered, and a name or title holds at
// most this many.
constexpr std::size_t kMaxCommandLine = 199;
constexpr std::size_t kMaxToken = 99;

struct KillProcCommand {
    std::string name;                    // image name, or window title when a code follows
    std::optional<std::string> codeText; // the command-code text, as written
};

// The tokens of a command line split at "|" (runs of bars are one separator; leading and trailing ones are
// ignored); tokens after the second are ignored. nullopt for a line with no token. A line or token longer
// than its buffer is refused (Format): a name cut short could name another process.
qv::Result<std::optional<KillProcCommand>> ParseCommandLine(std::string_view line);

// The command code of a code text: leading blanks skipped, digits up to the first other character, 0 when
// there are none ("12x" is 12).
std::uint32_t CommandCode(std::string_view codeText);

// The usage text shown when the program is started without arguments.
std::string UsageText();

class CProcessTerminator {
public:
    explicit CProcessTerminator(qv::platform::path::Resolver& resolver) : m_resolver(resolver) {}
    virtual ~CProcessTerminator() = default;

    // Whether this program may end other processes. On this host that is decided for each process as it
    // is signalled, so there is nothing to ask for beforehand.
    static bool EnableDebugPrivilege() { return true; }

    // The file name with its extension of an image path. A host executable (not a Windows program run by
    // Wine) without an extension is named as the suite names its programs: "Z:\opt\qv\qvmon" is
    // "qvmon.exe", so "qvmon" alone names nothing, as on Windows.
    static std::string GetExeBaseName(std::string_view imagePath, bool hostExecutable);

    // Ends the first process (in process-id order) whose image name equals name without regard to case, or
    // with an empty name the process processId. The processes searched are those of the target and the
    // suite's own programs (images in programFolder); other host processes are passed over. The first
    // match stops the search whether or not it could be ended. True when a process was ended.
    bool KillProcess(std::string_view name, int processId, std::string_view programFolder);

private:
    qv::platform::path::Resolver& m_resolver;
};

} // namespace killproc
