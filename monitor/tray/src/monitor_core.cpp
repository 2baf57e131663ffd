/*
 * Runs qvmon's life from start to end by joining its parts and passing them timers, window codes,
 * pop-up buttons and menu commands. Initialise arms the loader timer; the loader then works on its
 * own thread while the start timer waits for Ready, and only then does protection start for the
 * first time. All parts share one context, whose ended flag closes the core to further codes,
 * ticks and menu commands. Both ways of ending meet in EndMonitor.
 */
#include "qvmon/monitor_core.h"

#include "common/files.h"
#include "database_loader.h"
#include "detection_alert.h"
#include "monitor_context.h"
#include "monitor_settings.h"
#include "platform/ipc.h"
#include "protection.h"
#include "qvmonctrl/notice.h"
#include "tray_face.h"
#include "watch_dialog.h"

#include <utility>

namespace qvmon {

namespace ipc = qv::platform::ipc;
using std::chrono::milliseconds;

// Empty text gives no mode, and main ends at once. Any other text that is not exactly "/R" or "/r"
// counts as Suite, even an unknown switch such as "/x".
std::optional<StartMode> ParseStartSwitch(std::string_view commandLine) {
    if (commandLine.empty())
        return std::nullopt;
    // The whole text counts: "/r" is "/R", " /R" or "/R x" is not.
    if (commandLine.size() == 2 && commandLine[0] == '/' && (commandLine[1] == 'R' || commandLine[1] == 'r'))
        return StartMode::RunValue;
    return StartMode::Suite;
}

// The parts are built from references to the context, and protection also from the settings and
// the tray. C++ initialises members in the order the class declares them, not in the order of this
// list, so the declarations must keep that order too.
CMonitorCore::CMonitorCore(MonitorEnvironment env, MonitorPorts ports)
    : m_context(std::make_unique<CMonitorContext>(std::move(env), std::move(ports))),
      m_settings(std::make_unique<CMonitorSettings>(*m_context)),
      m_loader(std::make_unique<CDatabaseLoader>(
          *m_context, [this](LoadOutcome outcome) { OnLoaderFinished(std::move(outcome)); })),
      m_tray(std::make_unique<CTrayFace>(*m_context)),
      m_protection(
          std::make_unique<CProtection>(*m_context, *m_settings, *m_tray, [this] { ExitMonitor(); })),
      m_alert(std::make_unique<CDetectionAlert>(*m_context, *m_settings)),
      m_watch(std::make_unique<CWatchDialog>(*m_context)) {}

// Deleting through unique_ptr needs the complete types of the parts, which this file includes.
CMonitorCore::~CMonitorCore() = default;

void CMonitorCore::Initialise(StartMode mode) {
    m_mode = mode;
    // Title() and MainTitle() are empty until this has run, so it comes before anything that shows
    // a title or looks for the main program's window.
    m_context->ReadTitles();
    m_watch->ReadSwitches(*m_settings);
    const MonitorPorts& ports = m_context->Ports();
    if (ports.tray->Create(TrayTip(), kIconRunning))
        ports.tray->Animate(milliseconds(250), 50);
    CTimerTable& timers = m_context->Timers();
    // Started by the suite, the databases load almost at once (10 ms). At log-on the load waits 2
    // seconds, and only this mode arms the update check.
    if (mode == StartMode::Suite) {
        timers.Set(kTimerLoader, milliseconds(10));
    } else {
        timers.Set(kTimerLoader, milliseconds(2000));
        timers.Set(kTimerUpdate, milliseconds(500));
    }
}

// ---- What the core shows

bool CMonitorCore::Ended() const {
    return m_context->Ended();
}

ProtectionState CMonitorCore::State() const {
    // The ended flag outranks what protection says, so qvmon reports Stopped from the first step
    // of its end.
    if (Ended())
        return ProtectionState::Stopped;
    return m_protection->State();
}

bool CMonitorCore::Running() const {
    return m_protection->Running();
}

bool CMonitorCore::Ready() const {
    return m_loader->Ready();
}

const std::string& CMonitorCore::Title() const {
    return m_context->Title();
}

const std::string& CMonitorCore::MainTitle() const {
    return m_context->MainTitle();
}

std::string CMonitorCore::TipText() const {
    return m_tray->TipText();
}

std::string CMonitorCore::StateText() const {
    return m_tray->StateText(State(), m_protection->StartFailed());
}

std::string CMonitorCore::TrayTip() const {
    return m_tray->Tip(State(), m_protection->StartFailed());
}

const std::array<std::uint32_t, 4>& CMonitorCore::WatchSwitches() const {
    return m_watch->Switches();
}

const AlertView& CMonitorCore::Alert() const {
    return m_alert->View();
}

bool CMonitorCore::AlertShown() const {
    return m_alert->Shown();
}

const CAlertHistory& CMonitorCore::History() const {
    return m_alert->History();
}

const CWatchQueue& CMonitorCore::Watch() const {
    return m_watch->Queue();
}

bool CMonitorCore::RegistryWatchRuns() const {
    return m_protection->RegistryWatchRuns();
}

std::pair<int, int> CMonitorCore::PopupPosition(int which, int screenWidth, int screenHeight, int width,
                                                int height) {
    return m_settings->PopupPosition(which, screenWidth, screenHeight, width, height);
}

// ---- Timers

bool CMonitorCore::TimerSet(int id) const {
    return m_context->Timers().IsSet(id);
}

std::optional<std::chrono::steady_clock::time_point> CMonitorCore::NextDue() const {
    return m_context->Timers().NextDue();
}

void CMonitorCore::Tick() {
    const auto now = m_context->Ports().clock->Now();
    CTimerTable& timers = m_context->Timers();
    // A handler may set or kill timers, so each due one is looked up again before it fires.
    for (int id : timers.Due(now)) {
        // Ended is asked again for each timer, because the handler before may have ended qvmon.
        // Restart comes before the handler, so a timer keeps firing until some handler kills it.
        if (Ended() || !timers.Restart(id, now))
            continue;
        OnTimer(id);
    }
}

void CMonitorCore::OnTimer(int id) {
    CTimerTable& timers = m_context->Timers();
    const MonitorPorts& ports = m_context->Ports();
    switch (id) {
    case kTimerLoader:
        // Killed first, because the load is started once; StartLoader arms the start timer anew.
        timers.Kill(kTimerLoader);
        timers.Kill(kTimerStart);
        StartLoader();
        break;
    case kTimerUpdate:
        // Asked every 500 ms from the start at log-on. The first time online starts the updater
        // and ends the timer, so it runs once at most; only offline checks count towards the
        // limit.
        if (ports.host->Online()) {
            timers.Kill(kTimerUpdate);
            auto updater =
                common::ProgramFolderPath(m_context->Env().programFolder, m_context->Lang("ID_RENOVO_EXE"));
            if (updater)
                ports.host->Run(*updater, "/h");
            else
                m_context->Log("the updater is not named in the language file (ID_RENOVO_EXE): not started");
        } else if (++m_updateChecks >= kUpdateCheckLimit) {
            timers.Kill(kTimerUpdate);
            m_context->Log("no connection within half an hour of the start: the update check gives up");
        }
        break;
    case kTimerScan:
        // Ends the pause that COPYDATA_SCAN_START began, once the main program's window is gone.
        // If that window closes 40 seconds after the code, the check at 30 seconds still finds it
        // and the one at 60 resumes protection. An empty title cannot be looked up and counts as
        // gone.
        if (MainTitle().empty() || !ports.peers->WindowExists(MainTitle())) {
            timers.Kill(kTimerScan);
            m_protection->Resume();
        }
        break;
    case kTimerStart:
        // The timer stays set while the load goes on, so this is asked again every 3 seconds. A
        // failed load ends qvmon, which clears the timer.
        if (!m_loader->Ready())
            break;
        timers.Kill(kTimerStart);
        m_protection->FirstStart(m_mode);
        break;
    case kTimerAlert:
        m_alert->OnTimeout();
        break;
    default:
        break;
    }
}

// ---- Start-up and exit

void CMonitorCore::StartLoader() {
    // The 3 second poll is armed only when a loader thread exists; otherwise there would be
    // nothing to wait for.
    if (m_loader->Start())
        m_context->Timers().Set(kTimerStart, milliseconds(3000));
    else
        m_context->Log("the database loader could not start: protection stays off");
}

void CMonitorCore::OnLoaderFinished(LoadOutcome outcome) {
    // The result is posted from the loader's thread and may arrive after qvmon was closed; it must
    // not show a message or a balloon then.
    if (Ended())
        return;
    const MonitorPorts& ports = m_context->Ports();
    if (!outcome.ok) {
        m_context->Log("a database failed to load: " + outcome.failure);
        ports.popups->Message(m_context->Lang("ID_QVMON_DB_ERROR"), Title());
        // The exit sequence, not a plain close: the Run value goes too, so qvmon does not come
        // back at the next log-on.
        ExitMonitor();
        return;
    }
    ports.tray->StopAnimation();
    if (m_mode == StartMode::Suite)
        ports.tray->ShowBalloon(m_context->Lang("ID_QVMON_START"), Title(), 10);
}

void CMonitorCore::CloseMonitor() {
    EndMonitor(false);
}

void CMonitorCore::ExitMonitor() {
    EndMonitor(true);
}

// The common end of both ways out. Timers and tray icon go first, then the main program is told,
// then the controller unloads its databases and stops, and Quit comes last. A second call returns
// at once, so these steps run only once.
void CMonitorCore::EndMonitor(bool exitSequence) {
    if (Ended())
        return;
    // Ended from the first step: telling the main program below answers qvmon's own window meanwhile, and
    // a code taken then (a second close, a resume) must find qvmon ended, not start what is being stopped.
    m_context->MarkEnded();
    const MonitorPorts& ports = m_context->Ports();
    m_context->Timers().Clear();
    ports.tray->Remove();
    m_context->NotifyMainProgram(ipc::COPYDATA_EXIT);
    ports.controller->UnloadDb();
    ports.controller->Stop();
    // A plain close, as the close code asks for, leaves the Run value and REALTIME as they are.
    // The exit sequence removes the one and sets the other to 0, so protection stays off.
    if (exitSequence) {
        m_settings->DeleteRunValue();
        m_settings->WriteRealtime(false);
    }
    ports.host->Quit();
}

// ---- The endpoint

std::int64_t CMonitorCore::OnCopyData(std::uint32_t code, std::string_view record) {
    // Codes can still arrive while EndMonitor tells the main program; each is answered 0 without
    // effect.
    if (Ended())
        return 0;
    const MonitorPorts& ports = m_context->Ports();
    switch (code) {
    case ipc::COPYDATA_CLOSE:
        CloseMonitor();
        return 0;
    case ipc::COPYDATA_NOTICE_PROTECT:
    case ipc::COPYDATA_NOTICE_FIND: {
        auto notice = ReadMonitorNotice(record);
        if (!notice) {
            m_context->Log("a notice " + std::to_string(code) + " of " + std::to_string(record.size()) +
                           " bytes, not 312: ignored");
            return 0;
        }
        m_alert->OnNotice({NoticeText(notice->itemName), NoticeText(notice->path)},
                          code == ipc::COPYDATA_NOTICE_FIND);
        return 0;
    }
    case ipc::COPYDATA_START:
        m_protection->Resume();
        return 0;
    case ipc::COPYDATA_PAUSE:
        m_protection->Pause();
        return 0;
    case ipc::COPYDATA_QUERY_STATE:
        // "Running" only once the guard judges opens: a main program that asked while the databases
        // loaded was told protection ran while every listed file still opened.
        switch (State()) {
        case ProtectionState::Loading:
            return ipc::PROTECTION_STARTING;
        case ProtectionState::Running:
            return ipc::PROTECTION_RUNNING;
        // Paused is also the answer for Stopped.
        default:
            return ipc::PROTECTION_PAUSED;
        }
    case ipc::COPYDATA_DB_UPDATE:
        m_loader->ReloadProtectionTargets();
        ports.tray->ShowBalloon(m_context->Lang("ID_QVMON_UPDATE").substr(0, 255), Title(), 10);
        return 0;
    case ipc::COPYDATA_RELOAD_EXCEPT:
        m_protection->ReloadExceptions();
        return 0;
    case ipc::COPYDATA_SCAN_START:
        // Set anew by each scan start, so the 30 seconds count from the latest one. The timer
        // brings protection back if the main program goes away without sending COPYDATA_START.
        m_context->Timers().Kill(kTimerScan);
        m_context->Timers().Set(kTimerScan, milliseconds(30000));
        m_protection->Pause();
        return 0;
    case ipc::COPYDATA_NOTICE_REGISTRY:
        m_watch->OnNotice(record);
        return 0;
    case ipc::COPYDATA_TRAY_SHOW:
        // Here the answer carries a result: 1 when the tray did it, 0 when not.
        return ports.tray->Show() ? 1 : 0;
    case ipc::COPYDATA_TRAY_HIDE:
        return ports.tray->Hide() ? 1 : 0;
    default:
        return 0;
    }
}

// ---- The pop-ups

void CMonitorCore::OnAlertClose() {
    m_alert->OnClose();
}

void CMonitorCore::OnAlertDelete() {
    m_alert->OnDelete();
}

void CMonitorCore::OnAlertException() {
    m_alert->OnException();
}

void CMonitorCore::OnAlertLink() {
    m_alert->OnLink();
}

void CMonitorCore::OnAlertHover() {
    m_alert->OnHover();
}

void CMonitorCore::OnAlertMoved(int left, int top) {
    m_settings->SaveAlertPosition(left, top);
}

void CMonitorCore::OnWatchNext(bool silenceShown) {
    m_watch->OnNext(silenceShown);
}

void CMonitorCore::OnWatchTerminate(bool silenceShown) {
    m_watch->OnTerminate(silenceShown);
}

// ---- The tray menu

std::vector<CMonitorCore::MenuItem> CMonitorCore::Menu() const {
    return m_tray->Menu(Running());
}

void CMonitorCore::OnMenuCommand(int id) {
    if (Ended())
        return;
    const MonitorPorts& ports = m_context->Ports();
    // A program whose path cannot be formed from the program folder is not started.
    const auto run = [&](std::string_view program, const std::string& parameters) {
        auto file = common::ProgramFolderPath(m_context->Env().programFolder, program);
        if (file)
            ports.host->Run(*file, parameters);
    };
    switch (id) {
    case 32771:
        run("QvMain", "");
        break;
    // One menu entry does both, going by Running() at the moment of the click and not by the text
    // the menu showed.
    case 32775:
        if (Running())
            m_protection->Pause();
        else
            m_protection->Resume();
        break;
    case 32777:
        run("QvMain", "/LOG REALTIME");
        break;
    case 32772:
        run("QvCfg", "");
        break;
    case 32773:
        run("Renovo", "/s");
        break;
    case 32776:
        // The target's Internet Explorer stands for the browser; the host's opens the address.
        ports.host->OpenAddress(m_context->Lang("ID_URL_HOME"));
        break;
    case 32774:
        // Leaving by the menu takes the exit sequence, so it also removes the Run value and
        // switches REALTIME off.
        ExitMonitor();
        break;
    case kAboutCommand:
        // The About box: "<title> 정보" over the tip's lines.
        ports.popups->ShowAbout(Title() + qv::platform::text::cp949(" 정보"), TipText());
        break;
    default:
        break;
    }
}

} // namespace qvmon
