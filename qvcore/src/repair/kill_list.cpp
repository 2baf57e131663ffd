// The kill list: the processes of the target that run a detected file, held open and ended before the
// repair deletes their files; and the monitor's stop.

#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/process.h"
#include "qvcore/engine.h"
#include "qvcore/process.h"
#include "qvcore/repair.h"
#include "qvcore/scan_context.h"
#include "steps.h"

#include <chrono>
#include <string>
#include <thread>

namespace path = qv::platform::path;
namespace process = qv::platform::process;
namespace ipc = qv::platform::ipc;

namespace {

// Wine's own service processes, the Windows shell and the processes Windows cannot run without. Ending
// one would take the target's session down with it, whatever file it holds.
constexpr std::string_view kSparedNames[] = {
    "explorer.exe", "wineserver",     "wineserver64", "wine",        "wine64",      "wine-preloader",
    "services.exe", "winedevice.exe", "plugplay.exe", "rpcss.exe",   "svchost.exe", "winlogon.exe",
    "csrss.exe",    "smss.exe",       "lsass.exe",    "wininit.exe", "system",      "conhost.exe",
    "start.exe",    "wineboot.exe",   "tabtip.exe",   "dwm.exe",     "spoolsv.exe", "userinit.exe",
};

void CloseHandleSlot(std::intptr_t& handle) {
    if (handle != 0)
        (void)CloseEngineHandle(handle);
    handle = 0;
}

std::string BaseName(std::string_view imagePath) {
    std::string name(process::file_name(imagePath));
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    return name;
}

} // namespace

bool IsSparedProcessName(std::string_view imageName) {
    for (std::string_view spared : kSparedNames)
        if (process::same_image(imageName, spared))
            return true;
    return false;
}

qv::Result<void> CloseEngineHandle(std::intptr_t handle) {
    return process::close_handle(static_cast<int>(handle));
}

qv::Result<int> BuildKillList(CScanEngine& engine) {
    EngineRepair& state = engine.Repair();
    auto opened = EngineMachine(engine);
    if (!opened)
        return qv::Error(opened.error().code(), "kill list: " + opened.error().message());
    CTargetMachine* machine = *opened;
    path::Resolver& resolver = machine->Resolver();
    auto processes = process::list_processes(resolver);
    if (!processes)
        return qv::Error(processes.error().code(), "kill list: " + processes.error().message());
    const int self = process::current_pid();
    std::string ownImage;
    if (auto own = process::process_info(resolver, self))
        ownImage = own->image_path;
    const std::string ownBase = BaseName(ownImage);

    for (std::intptr_t& handle : engine.Repair().openHandles)
        CloseHandleSlot(handle);
    state.killCount = 0;
    state.monitorOnList = false;
    state.monitorPid = 0;
    engine.Repair().killList.Empty();

    for (const process::ProcessInfo& info : *processes) {
        const std::string_view name = process::file_name(info.image_path);
        const std::string base = BaseName(info.image_path);
        if (info.pid == self || (!ownBase.empty() && CScanEngine::EqualsNoCase(base, ownBase)))
            continue;
        if (CScanEngine::EqualsNoCase(base, "qvmon")) {
            // The monitor is a program of the suite: it is asked to close, not killed with the list.
            CTextString ignored;
            if (process::may_signal(info.pid) &&
                ProcessHasDetectedModule(resolver, info.pid, name, engine.Scan().detectedFiles, ignored) !=
                    0) {
                state.monitorOnList = true;
                state.monitorPid = info.pid;
            }
            continue;
        }
        if (!info.in_target || IsSparedProcessName(name) || !process::may_signal(info.pid))
            continue;
        if (state.killCount >= static_cast<int>(engine.Repair().openHandles.size()))
            break;
        CTextString lines;
        if (ProcessHasDetectedModule(resolver, info.pid, name, engine.Scan().detectedFiles, lines) == 0)
            continue;
        auto handle = process::open_handle(resolver, info.pid);
        if (!handle)
            continue; // ended meanwhile, or refused: not ours to end
        engine.Repair().openHandles[static_cast<std::size_t>(state.killCount++)] = *handle;
        engine.Repair().killList.AppendString(lines);
    }
    return state.killCount;
}

qv::Result<void> TerminateKillList(CScanEngine& engine) {
    std::string stillRunning;
    for (std::intptr_t& handle : engine.Repair().openHandles) {
        if (handle == 0)
            continue;
        if (auto ended = process::terminate_handle(static_cast<int>(handle), std::chrono::milliseconds(2000));
            !ended)
            stillRunning = ended.error().message();
        CloseHandleSlot(handle);
    }
    // A process waited for here has ended and let go of its files: no pause is needed before deleting.
    if (!stillRunning.empty())
        return qv::Error(qv::ErrorCode::Busy, "kill list: " + stillRunning);
    return {};
}

int StopMonitor(CScanEngine& engine) {
    const std::string title(engine.Settings().monitorTitle);
    if (title.empty())
        return -1;
    if (ipc::window_exists(title)) {
        (void)ipc::send_message(title, ipc::COPYDATA_CLOSE, {}, std::chrono::milliseconds(2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EngineRepair& state = engine.Repair();
    if (state.monitorPid > 0)
        (void)process::terminate_program(state.monitorPid, engine.Context().ProgramFolder());
    return 0;
}
