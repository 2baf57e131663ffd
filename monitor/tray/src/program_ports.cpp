/*
 * Connects the core's ports to the controller library, the ipc layer and the host, and runs the
 * core where there is no display. Most port methods forward a call and turn its outcome into what
 * the port returns or a line on standard error. Jobs run on threads of ProgramTasks, and what they
 * post is handed back through a locked queue or the poster set for it. RunHeadless ties these
 * together: it waits on the endpoint, runs the queue and ticks the core until the core ends, then
 * leaves the shutdown to FinishProgram.
 */
#include "common/launch.h"
#include "common/processes.h"
#include "platform/net_state.h"
#include "platform/pe_icon.h"
#include "platform/target.h"
#include "program.h"
#include "qvmon/tray_functions.h"
#include "qvmonctrl/exports.h"

#include <cstdio>
#include <filesystem>

namespace qvmon {

namespace ipc = qv::platform::ipc;

// Like the other calls into the controller, this hands its result code on as it is; judging it is
// left to the caller.
int ExportsController::LoadDb(const std::string& path, int kind) {
    return qvmon_load_db(path.c_str(), kind);
}
int ExportsController::PtRelease() {
    return pt_release();
}
int ExportsController::PtLoadDb(const std::string& path, int kind) {
    return pt_load_db(path.c_str(), kind);
}
int ExportsController::PtStart() {
    return pt_start();
}
int ExportsController::KivLoad(const std::string& path, int mode) {
    // The leading :: is needed: without it the name would find this method itself, which would
    // accept the same arguments and call itself without end. The same goes for KivBuild and
    // KivScanOpt.
    return ::KivLoad(path.c_str(), mode);
}
int ExportsController::KivBuild() {
    return ::KivBuild();
}
unsigned ExportsController::KivScanOpt(unsigned options) {
    return ::KivScanOpt(options);
}
int ExportsController::Start(const std::string& title) {
    return qvmon_start(title.c_str());
}
int ExportsController::Pause() {
    return qvmon_pause();
}
int ExportsController::Stop() {
    return qvmon_stop();
}
int ExportsController::UnloadDb() {
    return qvmon_unload_db();
}
void ExportsController::LoadExceptDb() {
    qvmon_load_except_db();
}
int ExportsController::Repair(const std::string& path) {
    return qvmon_repair(path.c_str());
}
void ExportsController::ExceptAdd(const std::string& name, const std::string& path) {
    (void)qvmon_except_add(name.c_str(), path.c_str());
}
int ExportsController::RegistryWatchStart() {
    return qvregmon_start();
}
int ExportsController::RegistryWatchStop() {
    return qvregmon_stop();
}

bool IpcPeers::WindowExists(const std::string& title) {
    return ipc::window_exists(title);
}

void IpcPeers::Send(const std::string& title, std::uint32_t code) {
    (void)ipc::send_message(title, code);
}

void ProgramHost::Run(const std::string& file, const std::string& parameters) {
    // A program that fails to start is only logged; the port returns nothing, so the caller does
    // not learn of it.
    if (auto started = common::RunProgram(file, parameters); !started)
        std::fprintf(stderr, "qvmon: %s not started: %s\n", file.c_str(), started.error().message().c_str());
}

void ProgramHost::OpenAddress(const std::string& address) {
    if (auto opened = common::OpenInBrowser(address); !opened)
        std::fprintf(stderr, "qvmon: %s not opened: %s\n", address.c_str(), opened.error().message().c_str());
}

bool ProgramHost::Online() {
    return qv::platform::net_state::host_online();
}

// Opens the target on first need and keeps the resolver, which stays owned here. A failed open is
// not remembered: the callers get null and the next call tries again.
qv::platform::path::Resolver* ProgramHost::Resolver() {
    if (!m_resolver)
        if (auto target = qv::platform::target::Target::open_default())
            m_resolver = std::make_unique<qv::platform::path::Resolver>(std::move(*target));
    return m_resolver.get();
}

bool ProgramHost::FileExists(const std::string& windowsPath) {
    auto* resolver = Resolver();
    if (!resolver)
        return false;
    auto host = resolver->to_host(windowsPath);
    std::error_code ec;
    // False as well when the path has no host counterpart, and for a directory. The error code
    // overload reports a failed lookup as false instead of throwing.
    return host && std::filesystem::is_regular_file(*host, ec);
}

// An empty result stands for every way of having no icon: no target, an empty path, a path that
// does not map, or a file that yields none. The watch dialog checks for it before drawing.
std::vector<std::uint8_t> ProgramHost::ProgramIcon(const std::string& windowsPath) {
    auto* resolver = Resolver();
    if (!resolver || windowsPath.empty())
        return {};
    auto host = resolver->to_host(windowsPath);
    if (!host)
        return {};
    auto ico = qv::platform::pe_icon::read_file(*host, 32);
    return ico ? std::move(*ico) : std::vector<std::uint8_t>();
}

bool ProgramHost::EndProcess(const std::string& path, std::uint32_t pid) {
    auto* resolver = Resolver();
    // Without a target the answer is false and no process is looked for.
    return resolver && common::KillProcessByImage(*resolver, path, static_cast<int>(pid));
}

ProgramTasks::~ProgramTasks() {
    // A std::thread destroyed while still joinable ends the whole program, so the threads are
    // joined before the members go.
    Join();
}

bool ProgramTasks::StartThread(std::function<void()> job) {
    try {
        // The constructor throws when the system cannot start a thread; the job has not run then
        // and the caller gets false. Exceptions thrown by the job itself are raised on its own
        // thread and are not caught here.
        m_threads.emplace_back(std::move(job));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void ProgramTasks::Post(std::function<void()> work) {
    // m_poster is read without the lock, so SetPoster has to be called before any thread that may
    // post is started.
    if (m_poster) {
        m_poster(std::move(work));
        return;
    }
    std::lock_guard lock(m_lock);
    m_queue.push_back(std::move(work));
}

void ProgramTasks::RunQueued() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(m_lock);
        // The queue is emptied under the lock but run outside it. Work that posts again would
        // otherwise block on the lock its own thread holds; such posts wait for the next call.
        work.swap(m_queue);
    }
    for (auto& w : work)
        w();
}

// Waits as long as the jobs take, and must not be called from one of them, since a thread cannot
// join itself. A second call finds an empty list, so the destructor may follow FinishProgram.
void ProgramTasks::Join() {
    for (auto& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threads.clear();
}

void TextPopups::Message(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "qvmon: %s: %s\n", caption.c_str(), text.c_str());
}

bool TextPopups::Ask(const std::string& text, const std::string& caption) {
    // Nobody can answer without a display.
    std::fprintf(stderr, "qvmon: %s: %s -> no (no display to ask on)\n", caption.c_str(), text.c_str());
    return false;
}

// The show flag is ignored: each update of the alert is printed.
void TextPopups::ShowAlert(const AlertView& view, bool) {
    std::fprintf(stderr, "qvmon: %s: %s %s\n", view.name.c_str(), view.path.c_str(), view.status.c_str());
}

void TextPopups::ShowWatch(const WatchView& view) {
    std::fprintf(stderr, "qvmon: %s: %s (%s, %s%s) changed %s\n", view.title.c_str(), view.path.c_str(),
                 view.company.c_str(), view.description.c_str(), view.icon.empty() ? "" : ", icon",
                 view.data.c_str());
}

void TextPopups::ShowAbout(const std::string& title, const std::string& lines) {
    std::fprintf(stderr, "qvmon: %s\n%s\n", title.c_str(), lines.c_str());
}

std::unique_ptr<ipc::Window> OpenEndpoint(CMonitorCore& core) {
    // The handler keeps a reference to the core, so the window must be destroyed before it.
    // RunHeadless declares the window after the core, and locals are destroyed in reverse order.
    auto window = ipc::Window::open(core.Title(), [&core](const ipc::Message& message) {
        return core.OnCopyData(message.code, message.data);
    });
    if (!window) {
        std::fprintf(stderr, "qvmon: the window \"%s\" cannot open: %s\n", core.Title().c_str(),
                     window.error().message().c_str());
        return nullptr;
    }
    return std::move(*window);
}

int RunHeadless(ProgramParts& parts) {
    // The core is given plain pointers to the tray and the parts, so these must outlive it; hence
    // the tray is declared first.
    NoTray tray;
    CMonitorCore core(parts.env, MonitorPorts{&parts.controller,
                                              &tray,
                                              &parts.textPopups,
                                              &parts.peers,
                                              &parts.host,
                                              &parts.tasks,
                                              &parts.clock,
                                              {}});
    core.Initialise(parts.mode);
    auto window = OpenEndpoint(core);
    if (!window)
        return 1;
    while (!core.Ended()) {
        // Posts of the loader are looked at every 200 ms at the latest.
        auto wait = std::chrono::milliseconds(200);
        if (auto due = core.NextDue()) {
            auto until = std::chrono::duration_cast<std::chrono::milliseconds>(*due - parts.clock.Now());
            // Due in 50 ms waits 50, due in 5 s waits 200, and 30 ms overdue gives -30, which is
            // raised to 0 so the tick comes at once.
            wait = std::clamp(until, std::chrono::milliseconds(0), wait);
        }
        window->wait(wait);
        // Posts run before the tick, so the tick already sees what they changed.
        parts.tasks.RunQueued();
        core.Tick();
    }
    // Called while the core and the tray are still in scope, as a job not yet joined may still use
    // them.
    FinishProgram(parts);
    return 0;
}

void FinishProgram(ProgramParts& parts) {
    // The join comes first: a loader still running could load a database after UnloadDb. Posts it
    // leaves in the queue are not run here.
    parts.tasks.Join();
    parts.controller.UnloadDb();
    parts.controller.Stop();
}

} // namespace qvmon
