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
    ForEachField(line, "|", [&](std::string_view token) {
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
    std::string name(process::file_name(imagePath));
    if (hostExecutable && name.find('.') == std::string::npos)
        name += ".exe";
    return name;
}

bool CProcessTerminator::KillProcess(std::string_view name, int processId, std::string_view programFolder) {
    auto processes = process::list_processes(m_resolver);
    if (!processes)
        return false;
    for (const process::ProcessInfo& p : *processes) {
        const bool matches =
            name.empty()
                ? p.pid == processId
                : qv::platform::text::equal_ignoring_case_cp949(GetExeBaseName(p.image_path, !p.wine), name);
        if (!matches)
            continue;
        constexpr std::chrono::milliseconds kWait(2000);
        // The Windows system is the target: a host process outside it is none of its processes unless it
        // is one of the suite's programs, and is passed over like a process that ended meanwhile.
        qv::Result<void> ended = p.in_target ? process::terminate(m_resolver, p.pid, kWait)
                                             : process::terminate_program(p.pid, programFolder, kWait);
        if (!ended && (ended.error().code() == qv::ErrorCode::NotFound ||
                       (!p.in_target && ended.error().code() == qv::ErrorCode::Denied)))
            continue;
        // Ended, or signalled and still going after the wait: the termination itself succeeded.
        return ended || ended.error().code() == qv::ErrorCode::Busy;
    }
    return false;
}

} // namespace killproc
