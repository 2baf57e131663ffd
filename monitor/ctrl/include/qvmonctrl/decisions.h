#pragma once

// The monitor's decisions: pure functions from an event and a table snapshot to the answer for the
// driver, the verdict and the notice for the tray. Everything they need of the file system comes through
// an ImageProbe, so a test can hand in any file.
//
//     OpenDecision d = DecideOpenedFile(*tables, folders, "C:\\Users\\me\\bad.exe");
//     if (d.answer == DriverAnswer::Deny) ...; if (d.notice) queue(*d.notice);

#include "qvmonctrl/driver_codes.h"
#include "qvmonctrl/notice.h"
#include "qvmonctrl/tables.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The temporary folder (as GetTempPath gives it) and the download folder (the Windows folder and
// "\Downloaded Program Files\"), both lower case.
struct MonitorFolders {
    std::string temp;
    std::string download;
};

// A check's verdict: allow 1 = nothing found or excepted, 0 = detection with name.
struct CheckVerdict {
    std::string name;
    bool allow = true;
};

// True when the switch is on and the table holds the name or the path (both compared in lower case).
bool IsExcepted(const MonitorTables& tables, std::string_view name, std::string_view path);

// The name check: the path, or (for a three-letter extension) its folder, in the active name table.
// An ".inf" or ".ocx" under the temporary folder is looked up as if it lay in the download folder.
CheckVerdict CheckName(const MonitorTables& tables, const MonitorFolders& folders, std::string_view path);
// The protection-target check: the path in the protection-target table (no folder rule).
CheckVerdict CheckProtection(const MonitorTables& tables, const MonitorFolders& folders,
                             std::string_view path);

// What a signature scan of a program's file needs to know of it. Paths are Windows paths.
class ImageProbe {
public:
    virtual ~ImageProbe() = default;
    struct Facts {
        bool folder = false;
        std::uint64_t size = 0;
    };
    // Nothing when the attributes cannot be read.
    virtual std::optional<Facts> Stat(std::string_view path) = 0;
    virtual std::optional<std::string> LegalCopyright(std::string_view path) = 0;
    virtual bool HasMzHeader(std::string_view path) = 0;
    // The signature engine's answer: 1 with name set, 0 clean, negative a failure.
    virtual int Signature(std::string_view path, std::string& name) = 0;
    // The file's MD5 as 32 upper-case hex digits; empty when it cannot be read.
    virtual std::string Digest(std::string_view path) = 0;
};

inline constexpr std::uint32_t kMaxProgramSize = 1000000;
// A LegalCopyright longer than this marks a program the scan lets through unscanned.
inline constexpr std::size_t kMaxScannedCopyright = 18;

enum class ImageScanResult : int { Detected = 0, Clean = 1, Failed = -1 };

struct ImageScan {
    ImageScanResult result = ImageScanResult::Clean;
    std::string name; // the verdict name on Detected
    std::string note; // why a file was skipped or failed, for the log
};

// The signature and digest scan of a started program. formatName forms the verdict from the engine's or
// the digest table's name and the file size.
ImageScan ScanImageFile(const MonitorTables& tables, std::string_view path, ImageProbe& probe,
                        std::string (*formatName)(std::string_view name, std::uint32_t size));

enum class DriverAnswer { Allow, Deny };

struct QueuedNotice {
    std::uint32_t code = 0; // 201 blocked, 202 found
    MonitorNotice notice{};
};

// An opened file: deny when a listed name or a protection target, else allow.
struct OpenDecision {
    DriverAnswer answer = DriverAnswer::Allow;
    std::optional<QueuedNotice> notice;
};
// `opened`, when given, is the identity of the file opened: a file listed under another name is denied too.
OpenDecision DecideOpenedFile(const MonitorTables& tables, const MonitorFolders& folders,
                              std::string_view path, const qv::platform::fs::FileIdentity* opened = nullptr);

// A started program: the answer goes with a record; a program blocked by name is also reported to the
// registry guard. `started`, when given, is the identity of its file: a listed file under another name is
// blocked by name too.
struct StartDecision {
    DriverAnswer answer = DriverAnswer::Allow;
    DriverExceptionRecord record{};
    std::optional<DriverExceptionRecord> blockedStart;
    std::optional<QueuedNotice> notice;
    std::string log; // set when the program was let through because it could not be judged
};
StartDecision DecideStartedProgram(const MonitorTables& tables, const MonitorFolders& folders,
                                   std::string_view rawPath, ImageProbe& probe,
                                   std::string (*formatName)(std::string_view name, std::uint32_t size),
                                   const qv::platform::fs::FileIdentity* started = nullptr);

// A notice the driver reported by itself (kind found).
QueuedNotice DriverNotice(const DriverExceptionRecord& record);

// ---- Registry events: "field0|field1|pid|registry path[|...]"

std::vector<std::string_view> SplitEventFields(std::string_view text);

// The category of a change, or nothing when no watched place holds it. The parent key of field 3 is
// looked up in the run, browser-helper, toolbar and start-page tables (a start-page hit counts only for
// the "start page" value itself); the other table holds values, so field 3 itself is looked up there too.
std::optional<RegistryCategory> ClassifyRegistryEvent(const RegistryWatchTables& tables,
                                                      std::string_view text);

// The process id of field 2; 0 when it is no decimal number.
std::uint32_t EventProcessId(std::string_view text);

// The writer's program (a Windows path) the guard put after a ';' in field 0 ("added;C:\\x.exe|..."), for
// a writer that may have ended before the event is read; empty when the guard named none.
std::string_view EventWriterImage(std::string_view text);
