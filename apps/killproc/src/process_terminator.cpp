/*
 * Splits a bar-separated command line into a name and an optional code, turns the code text into a
 * number, and ends a process chosen by name or id. Parsing keeps the code as text, so a caller
 * passes it to CommandCode separately. The functions share no state; process lookup and ending go
 * through the platform layer.
 */
#include "killproc/process_terminator.h"

#include "platform/process.h"
#include "platform/text.h"
#include "support/leading_number.h"
#include "support/split.h"

#include <chrono>

namespace process = qv::platform::process;

namespace killproc {

qv::Result<std::optional<KillProcCommand>> ParseCommandLine(std::string_view line) {
    if (line.size() > kMaxCommandLine)
        return qv::Error(qv::ErrorCode::Format, "the command line is longer than " +
                                                    std::to_string(kMaxCommandLine) + " characters");
    std::optional<KillProcCommand> command;
    int taken = 0;
    bool tooLong = false;
    // Empty fields yield no token, so "|208" gives the name "208" and "a||b" gives "a" and "b".
    ForEachField(line, "|", [&](std::string_view token) {
        // Only the two tokens that are kept are measured; a long third one is ignored. The flag
        // carries the refusal out, since the lambda cannot return from the function.
        if (taken < 2 && token.size() > kMaxToken)
            tooLong = true;
        if (taken == 0)
            command = KillProcCommand{std::string(token), std::nullopt};
        else if (taken == 1)
            command->codeText = std::string(token);
        ++taken;
    });
    if (tooLong)
        return qv::Error(qv::ErrorCode::Format,
                         "a name or code is longer than " + std::to_string(kMaxToken) + " characters");
    // Still empty when the line held no token, as for "|||"; that is a success, not an error.
    return command;
}

std::uint32_t CommandCode(std::string_view codeText) {
    // The code travels as an unsigned number; a negative text reads as its two's complement, as the
    // conversion into the message's field does.
    return static_cast<std::uint32_t>(qv::LeadingNumber(codeText));
}

std::string UsageText() {
    return "QvKillProc Version 1.01\r\n"
           "\r\n"
           "Usage\r\n" +
           std::string(50, '-') +
           "\r\n"
           "\r\n"
           "Terminate Process : QvKillproc.exe [Process Name]\r\n"
           "\r\n"
           "SendMessage : [WINDOW NAME]|[int]\r\n"
           "\r\n"
           "\tex)QvKillProc.exe QvKillProc|100";
}

std::string CProcessTerminator::GetExeBaseName(std::string_view imagePath, bool hostExecutable) {
    return process::image_name(imagePath, hostExecutable);
}

bool CProcessTerminator::KillProcess(std::string_view name, int processId, std::string_view programFolder) {
    constexpr std::chrono::milliseconds kWait(2000);
    // The id counts only when the name is empty. Otherwise the whole image name must match,
    // extension included: "GLIMBAR.EXE" finds glimbar.exe, "glimbar" does not.
    auto matches = [&](const process::ProcessInfo& p) {
        return name.empty() ? p.pid == processId
                            : qv::platform::text::equal_ignoring_case_cp949(process::image_name(p), name);
    };
    return bool(process::end_first_process(m_resolver, matches, programFolder, kWait));
}

} // namespace killproc
