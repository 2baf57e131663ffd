#pragma once

// Stopping the suite's programs before the first download and starting again, after the update, those that
// ran: the main program, the monitor and the outside task program, found by their window titles and ended
// by their executable names, both texts of the updater's text table.
//
//     updater::CProgramControl programs(texts, programFolder, resolver);
//     programs.StopPrograms();                       // close request, one second, then termination
//     ...                                            // downloads and installation
//     updater::CShellProgramStarter starter;
//     programs.RestartPrograms(mode, "/s", starter);
//
// The close request is command code 200 with a record of 255 zero bytes. A window title text that is empty
// keeps its program out of both steps.

#include "updater/updater_texts.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform::path {
class Resolver;
}

namespace updater {

// The mode of the switch "/x": the main program is started at the end even when it was not running.
inline constexpr int kModeStartMain = 203;

// The close request's record: 255 zero bytes.
inline constexpr std::size_t kCloseRecordSize = 255;

// The shell's "open" of a program; the restart's outcome is not asked for.
class IProgramStarter {
public:
    virtual ~IProgramStarter() = default;
    // host_program: the program file (a host path); parameters: its parameter text.
    virtual void Open(const std::string& hostProgram, std::string_view parameters) = 0;
};

// Starts the program on the host, its parameters split at blanks, not waited for.
class CShellProgramStarter : public IProgramStarter {
public:
    void Open(const std::string& hostProgram, std::string_view parameters) override;
};

// The file of the program folder that an executable text names: the file of that name, or, for a name
// ending in ".exe" (any case), the host program of that name without it, as the suite's programs are named
// on this host. nullopt when neither is there, or the text is no single file name.
std::optional<std::string> FindProgramFile(const std::string& programFolder, std::string_view exeText);

// Ends the first process whose image name is exeName without regard to case, among the target's processes
// and the suite's programs in programFolder, and waits up to a second for it to be gone. True when a
// process was ended (or signalled and still going after the second); false when none was, or the first one
// of that name could not be ended.
bool KillProcessByName(qv::platform::path::Resolver& resolver, std::string_view exeName,
                       std::string_view programFolder);

class CProgramControl {
public:
    // texts, resolver: kept by reference for the object's life.
    CProgramControl(const CUpdaterTexts& texts, std::string programFolder,
                    qv::platform::path::Resolver& resolver);

    // Clears the running and stopped flags, as a new run of the update does.
    void Reset();

    // For the main program, the monitor and the task program, in this order: when its title text is not
    // empty and a window of that title is open, it counts as running and gets the close request (the
    // answer awaited). Then one second; then each whose title text is not empty and whose window is still
    // open is ended by its executable name. Sets the stopped flag.
    void StopPrograms();

    // Starts, in this order and each only when its executable is in the program folder: the main program
    // when it was running or mode is kModeStartMain, with the updater's switch lower-cased; the monitor when
    // it was running, with "/h"; the task program when it was running, with "/s".
    void RestartPrograms(int mode, std::string_view updaterSwitch, IProgramStarter& starter) const;

    bool MainWasRunning() const { return m_mainRunning; }
    bool MonitorWasRunning() const { return m_monitorRunning; }
    bool TaskWasRunning() const { return m_taskRunning; }
    bool ProgramsStopped() const { return m_stopped; }

    // How long StopPrograms gives the programs to close; one second unless changed.
    void SetCloseWait(std::chrono::milliseconds wait) { m_closeWait = wait; }

private:
    const CUpdaterTexts& m_texts;
    std::string m_programFolder;
    qv::platform::path::Resolver& m_resolver;
    std::chrono::milliseconds m_closeWait{1000};
    bool m_mainRunning = false;
    bool m_monitorRunning = false;
    bool m_taskRunning = false;
    bool m_stopped = false;
};

} // namespace updater
