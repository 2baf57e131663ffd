/*
 * Closes the suite's three programs ahead of an update and starts them again afterwards.
 * StopPrograms notes in the running flags which windows it found, and RestartPrograms reads those
 * flags, so the same object must serve both calls. Window titles and executable names come from
 * the text table, and FindProgramFile maps such a name to a file in the program folder.
 */
#include "updater/program_control.h"

#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/shell_open.h"
#include "support/ascii.h"
#include "updater/update_info_file.h"

#include <filesystem>
#include <system_error>
#include <thread>

namespace updater {

namespace ipc = qv::platform::ipc;
namespace process = qv::platform::process;

namespace {

struct ProgramTexts {
    UpdaterText title;
    UpdaterText exe;
};
constexpr ProgramTexts kMain{UpdaterText::MAIN_HWND, UpdaterText::MAIN_EXE};
constexpr ProgramTexts kMonitor{UpdaterText::MON_HWND, UpdaterText::MON_EXE};
constexpr ProgramTexts kTask{UpdaterText::TASK_HWND, UpdaterText::TASK_EXE};

bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

void CShellProgramStarter::Open(const std::string& hostProgram, std::string_view parameters) {
    (void)qv::platform::shell::start_program(hostProgram, qv::platform::shell::split_parameters(parameters));
}

// Tries the name as given, then without its ".exe": "Monitor.exe" also finds a file "Monitor". The
// length test keeps a text of just ".exe" from being cut down to an empty name.
std::optional<std::string> FindProgramFile(const std::string& programFolder, std::string_view exeText) {
    auto file = ProgramFolderFile(programFolder, exeText);
    if (!file)
        return std::nullopt;
    if (IsFile(*file))
        return *file;
    constexpr std::string_view kExe = ".exe";
    if (exeText.size() > kExe.size() && ascii::EndsWithNoCase(*file, kExe)) {
        std::string bare = file->substr(0, file->size() - kExe.size());
        if (IsFile(bare))
            return bare;
    }
    return std::nullopt;
}

bool KillProcessByName(qv::platform::path::Resolver& resolver, std::string_view exeName,
                       std::string_view programFolder) {
    return bool(process::end_first_named(resolver, exeName, programFolder, std::chrono::milliseconds(1000)));
}

CProgramControl::CProgramControl(const CUpdaterTexts& texts, std::string programFolder,
                                 qv::platform::path::Resolver& resolver)
    : m_texts(texts), m_programFolder(std::move(programFolder)), m_resolver(resolver) {}

// StopPrograms only ever sets the flags, so without this call a program found in an earlier run
// would be started again.
void CProgramControl::Reset() {
    m_mainRunning = m_monitorRunning = m_taskRunning = m_stopped = false;
}

void CProgramControl::StopPrograms() {
    const std::string closeRecord(kCloseRecordSize, '\0');
    auto ask = [&](const ProgramTexts& program, bool& running) {
        const std::string& title = m_texts.Get(program.title);
        if (title.empty() || !ipc::window_exists(title))
            return;
        // Set before the request is sent, so the program is restarted however it came to end.
        running = true;
        (void)ipc::send_message(title, ipc::COPYDATA_CLOSE, closeRecord);
    };
    ask(kMain, m_mainRunning);
    ask(kMonitor, m_monitorRunning);
    ask(kTask, m_taskRunning);

    // One wait serves all three programs, which have been asked by now and can close side by side.
    std::this_thread::sleep_for(m_closeWait);

    // A window that is still there marks a program that did not close when asked; only such a
    // program is ended by its executable name.
    for (const ProgramTexts& program : {kMain, kMonitor, kTask}) {
        const std::string& title = m_texts.Get(program.title);
        if (!title.empty() && ipc::window_exists(title))
            (void)KillProcessByName(m_resolver, m_texts.Get(program.exe), m_programFolder);
    }
    m_stopped = true;
}

void CProgramControl::RestartPrograms(int mode, std::string_view updaterSwitch,
                                      IProgramStarter& starter) const {
    auto start = [&](const ProgramTexts& program, std::string_view parameters) {
        if (auto file = FindProgramFile(m_programFolder, m_texts.Get(program.exe)))
            starter.Open(*file, parameters);
    };
    // The main program also starts when it was not running if the mode demands it. It gets the
    // updater's switch in lower case; the other two get fixed switches and start only if they were
    // found running. A program whose file is not found is skipped silently.
    if (m_mainRunning || mode == kModeStartMain)
        start(kMain, ascii::Lower(std::string(updaterSwitch)));
    if (m_monitorRunning)
        start(kMonitor, "/h");
    if (m_taskRunning)
        start(kTask, "/s");
}

} // namespace updater
