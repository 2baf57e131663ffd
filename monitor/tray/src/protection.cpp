#include "protection.h"

#include "platform/ipc.h"

#include <utility>

namespace qvmon {

namespace ipc = qv::platform::ipc;

CProtection::CProtection(CMonitorContext& context, CMonitorSettings& settings, CTrayFace& tray,
                         std::function<void()> exit)
    : m_context(context), m_settings(settings), m_tray(tray), m_exit(std::move(exit)) {}

ProtectionState CProtection::State() const {
    if (!m_started && m_running)
        return ProtectionState::Loading;
    return m_running ? ProtectionState::Running : ProtectionState::Paused;
}

void CProtection::ShowState() {
    m_tray.ShowState(State(), m_startFailed);
}

bool CProtection::StartController() {
    if (m_context.Ports().controller->Start(m_context.Title()) != 0)
        return true;
    m_context.Ports().popups->Message(m_context.Lang("ID_QVMON_SYS_ERROR"), m_context.Title());
    m_exit();
    return false;
}

void CProtection::FirstStart(StartMode mode) {
    // After a failed start the exit sequence has run: nothing more is started or written.
    if (!StartController())
        return;
    m_context.Ports().controller->Stop();
    if (!StartController())
        return;
    m_started = true;
    // Protection is on from now, and the main program, which was told "starting", hears it; the tip stops
    // saying "starting".
    if (m_running)
        m_context.NotifyMainProgram(ipc::COPYDATA_START);
    // A close code taken while the main program was told has stopped protection: nothing more of the
    // start-up may start it again.
    if (m_context.Ended())
        return;
    ShowState();
    if (mode == StartMode::Suite)
        m_settings.WriteRunValue();
    ApplyRegmon(m_settings.ReadRegmon());
    // A pause asked for while the databases loaded holds: protection is not left running under a paused
    // face. It comes after the registry watch started, so the watch's notices wait with it.
    if (!m_running)
        m_context.Ports().controller->Pause();
}

void CProtection::Pause() {
    if (!m_running)
        return;
    const MonitorPorts& ports = m_context.Ports();
    ports.tray->SetIcon(kIconPaused);
    ports.controller->Pause();
    m_running = false;
    m_settings.WriteRealtime(false);
    m_context.NotifyMainProgram(ipc::COPYDATA_PAUSE);
    if (m_context.Ended())
        return; // closed while the main program was told: the tray is gone
    // Whoever paused it (a code of another program, the scan, the menu), the tip says so in words and the
    // desktop is told once.
    ShowState();
    ports.tray->ShowBalloon(m_context.Lang("ID_QVMON_PAUSED"), m_context.Title(), 10);
}

void CProtection::Resume() {
    if (m_running)
        return;
    const MonitorPorts& ports = m_context.Ports();
    ports.tray->SetIcon(kIconRunning);
    if (ports.controller->Start(m_context.Title()) == 0) {
        // The filter refused to start: protection is off, and every face says so.
        m_context.Log("protection did not start again: the file filter refused");
        m_startFailed = true;
        ports.tray->SetIcon(kIconPaused);
        m_settings.WriteRealtime(false);
        m_context.NotifyMainProgram(ipc::COPYDATA_PAUSE);
        if (m_context.Ended())
            return;
        ShowState();
        ports.tray->ShowBalloon(m_context.Lang("ID_QVMON_RESUME_FAIL"), m_context.Title(), 10);
        return;
    }
    m_running = true;
    m_startFailed = false;
    m_settings.WriteRealtime(true);
    m_context.NotifyMainProgram(ipc::COPYDATA_START);
    if (m_context.Ended())
        return;
    ShowState();
    if (m_started)
        ports.tray->ShowBalloon(m_context.Lang("ID_QVMON_START"), m_context.Title(), 10);
}

void CProtection::ReloadExceptions() {
    m_context.Ports().controller->LoadExceptDb();
    if (m_started)
        ApplyRegmon(m_settings.ReadRegmon());
    else
        (void)m_settings.ReadRegmon();
}

void CProtection::ApplyRegmon(std::uint32_t regmon) {
    ControllerPort& controller = *m_context.Ports().controller;
    if (regmon != 0 && !m_registryWatch) {
        m_registryWatch = controller.RegistryWatchStart() != 0;
        m_context.Log(m_registryWatch ? "the registry watch runs"
                                      : "the registry watch did not start: its guard cannot be opened");
    } else if (regmon == 0 && m_registryWatch) {
        controller.RegistryWatchStop();
        m_registryWatch = false;
    }
}

} // namespace qvmon
