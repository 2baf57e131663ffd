#pragma once

// The parts of the qvmon program around its core: the seams over libqvmonCtrl.so, the ipc layer and the
// host, and the two loops that run the core (wx with a tray icon, or a poll loop without a display).

#include "platform/ipc.h"
#include "platform/path.h"
#include "qvmon/monitor_core.h"

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvmon {

class ExportsController : public ControllerPort {
public:
    int LoadDb(const std::string& path, int kind) override;
    int PtRelease() override;
    int PtLoadDb(const std::string& path, int kind) override;
    int PtStart() override;
    int KivLoad(const std::string& path, int mode) override;
    int KivBuild() override;
    unsigned KivScanOpt(unsigned options) override;
    int Start(const std::string& title) override;
    int Pause() override;
    int Stop() override;
    int UnloadDb() override;
    void LoadExceptDb() override;
    int Repair(const std::string& path) override;
    void ExceptAdd(const std::string& name, const std::string& path) override;
    int RegistryWatchStart() override;
    int RegistryWatchStop() override;
};

class IpcPeers : public PeerPort {
public:
    bool WindowExists(const std::string& title) override;
    void Send(const std::string& title, std::uint32_t code) override;
};

class ProgramHost : public HostPort {
public:
    void Run(const std::string& file, const std::string& parameters) override;
    void OpenAddress(const std::string& address) override;
    bool Online() override;
    void Quit() override { m_quit = true; }
    bool QuitAsked() const { return m_quit; }
    bool FileExists(const std::string& windowsPath) override;
    bool EndProcess(const std::string& path, std::uint32_t pid) override;
    std::vector<std::uint8_t> ProgramIcon(const std::string& windowsPath) override;

private:
    qv::platform::path::Resolver* Resolver();
    bool m_quit = false;
    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
};

// The loader's thread (joined when this ends) and posts to the window thread: the wx loop hands in its
// own poster; without one, posts wait in a queue the poll loop runs.
class ProgramTasks : public TaskPort {
public:
    ~ProgramTasks() override;
    bool StartThread(std::function<void()> job) override;
    void Post(std::function<void()> work) override;
    void SetPoster(std::function<void(std::function<void()>)> poster) { m_poster = std::move(poster); }
    void RunQueued();
    void Join();

private:
    std::function<void(std::function<void()>)> m_poster;
    std::mutex m_lock;
    std::vector<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
};

class SteadyClock : public Clock {
public:
    std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }
};

// Pop-ups without a display: messages and notices go to standard error.
class TextPopups : public PopupPort {
public:
    void Message(const std::string& text, const std::string& caption) override;
    bool Ask(const std::string& text, const std::string& caption) override;
    void ShowAlert(const AlertView& view, bool show) override;
    void HideAlert() override {}
    void ShowWatch(const WatchView& view) override;
    void HideWatch() override {}
    void ShowAbout(const std::string& title, const std::string& lines) override;
};

struct ProgramParts {
    MonitorEnvironment env;
    StartMode mode = StartMode::Suite;
    ExportsController controller;
    IpcPeers peers;
    ProgramHost host;
    ProgramTasks tasks;
    SteadyClock clock;
    TextPopups textPopups;
};

// The core's endpoint window under title; nothing when it cannot be opened (logged).
std::unique_ptr<qv::platform::ipc::Window> OpenEndpoint(CMonitorCore& core);

// The end of either loop, whatever state qvmon ended in (closed while the databases still loaded, or a
// loop that ended without a close): the loader is joined, then the controller's databases are unloaded and
// protection is stopped once more, so no thread of the controller runs on while main returns and the
// statics of the program and of the controller's library go.
void FinishProgram(ProgramParts& parts);

// Runs the core without a display until it ends; the exit code.
int RunHeadless(ProgramParts& parts);

// Runs the core in the wx loop with a tray icon; nothing when no display can be opened (the caller runs
// the poll loop then).
std::optional<int> RunWithWindows(ProgramParts& parts, int argc, char** argv);

// A message box of text under caption before qvmon ends (the refusal of an older Windows), when a display
// can be opened; false when none can (the caller's standard error line is then all there is).
bool TellWithWindows(const std::string& text, const std::string& caption, int argc, char** argv);

// The tray's icons, our own art: the running face, two animation frames and the paused face, size x size.
struct IconArt {
    int id;
    std::vector<std::uint32_t> argb; // size * size pixels
};
IconArt DrawTrayIcon(int id, int size);

} // namespace qvmon
