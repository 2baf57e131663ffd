#include "qvmon/monitor_core.h"

#include "common/files.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text_forms.h"
#include "platform/ipc.h"
#include "platform/text.h"
#include "platform/windows_keys.h"
#include "qvmonctrl/notice.h"
#include "support/log_line.h"

#include <cstdio>
#include <filesystem>
#include <utility>

namespace qvmon {

namespace ipc = qv::platform::ipc;
using qv::platform::registry::Root;
using std::chrono::milliseconds;

std::optional<StartMode> ParseStartSwitch(std::string_view commandLine) {
    if (commandLine.empty())
        return std::nullopt;
    // The whole text counts: "/r" is "/R", " /R" or "/R x" is not.
    if (commandLine.size() == 2 && commandLine[0] == '/' && (commandLine[1] == 'R' || commandLine[1] == 'r'))
        return StartMode::RunValue;
    return StartMode::Suite;
}

namespace {

// A database file named relative to the program folder, when it is a file (a folder or nothing: none).
std::optional<std::string> PresentFile(const std::string& folder, std::string_view relative) {
    if (relative.empty())
        return std::nullopt;
    auto path = common::ProgramFolderPath(folder, relative);
    if (!path)
        return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec))
        return std::nullopt;
    return *path;
}

std::string FolderPath(const std::string& folder, std::string_view relative) {
    auto path = common::ProgramFolderPath(folder, relative);
    return path ? *path : common::AppendPathSeparator(folder, true) + std::string(relative);
}

} // namespace

LoadOutcome LoadDatabases(ControllerPort& controller, const std::string& folder, const std::string& langFile,
                          const std::string& configFile) {
    const auto lang = [&](std::string_view key) { return common::GetLangText("LANG", key, langFile); };
    if (auto user = PresentFile(folder, "data\\qvuser.qvd"))
        (void)controller.LoadDb(*user, 0);
    if (common::ReadConfigInt(common::setting::kDatabaseUse, configFile) != 0) {
        controller.PtRelease();
        controller.PtLoadDb(FolderPath(folder, "Data\\ptb.usr"), 0);
        controller.PtLoadDb(FolderPath(folder, "Data\\ptu.usr"), 1);
        controller.PtStart();
    }
    const std::string names = lang("ID_QVMON_NORMAL_DB");
    if (auto file = PresentFile(folder, names); file && controller.LoadDb(*file, 0) != 0)
        return {false, names};
    const std::string sizes = lang("ID_SDB");
    if (auto file = PresentFile(folder, sizes); file && controller.LoadDb(*file, 1) != 0)
        return {false, sizes};

    struct SignatureFile {
        std::string name;
        int mode;
    };
    const SignatureFile signatures[] = {
        {"data\\qvavuserndb.qvd", 100}, {"data\\qvavusercdb.qvd", 101}, {lang("ID_KIV_NDB3"), 0},
        {lang("ID_KIV_NDB2"), 0},       {lang("ID_KIV_NDB"), 0},        {lang("ID_KIV_CDB"), 1},
    };
    bool loaded = false;
    bool lastPresent = false;
    for (size_t i = 0; i < std::size(signatures); ++i) {
        auto file = PresentFile(folder, signatures[i].name);
        if (i + 1 == std::size(signatures))
            lastPresent = file.has_value();
        if (!file)
            continue;
        if (controller.KivLoad(*file, signatures[i].mode) != 0)
            return {false, signatures[i].name};
        if (i + 1 < std::size(signatures))
            loaded = true;
    }
    if ((lastPresent || loaded) && controller.KivBuild() != 0)
        return {false, "signature engine build"};
    controller.KivScanOpt(96);
    if (auto user = PresentFile(folder, "data\\qvuserp.qvd"))
        (void)controller.LoadDb(*user, 1);
    return {};
}

CMonitorCore::CMonitorCore(MonitorEnvironment env, MonitorPorts ports)
    : m_env(std::move(env)), m_ports(std::move(ports)), m_alive(std::make_shared<CMonitorCore*>(this)) {}

CMonitorCore::~CMonitorCore() {
    *m_alive = nullptr;
}

std::string CMonitorCore::Lang(std::string_view key) const {
    return common::LangText(m_env.langFile, key);
}

void CMonitorCore::Log(std::string_view line) const {
    // Lines carry names from notices and the registry: each stays one line.
    const std::string visible = log_line::VisibleText(line);
    if (m_ports.log)
        m_ports.log(visible);
    else
        std::fprintf(stderr, "qvmon: %s\n", visible.c_str());
}

void CMonitorCore::Initialise(StartMode mode) {
    m_mode = mode;
    m_title = Lang("ID_QVMON_TITLE");
    if (m_title.empty())
        m_title = std::string(kDefaultMonitorTitle);
    m_mainTitle = Lang("ID_APP_TITLE");
    if (m_env.registry) {
        static constexpr std::string_view names[] = {
            common::setting::kProtectRun, common::setting::kProtectBho, common::setting::kProtectIe,
            common::setting::kProtectOther};
        for (size_t i = 0; i < std::size(names); ++i)
            if (auto value = common::ReadRegistryDword(*m_env.registry, Root::CurrentUser,
                                                       common::kSettingsKey, names[i]))
                m_watchSwitches[i] = *value;
    }
    if (m_ports.tray->Create(TrayTip(), kIconRunning))
        m_ports.tray->Animate(milliseconds(250), 50);
    if (mode == StartMode::Suite) {
        SetTimer(kTimerLoader, milliseconds(10));
    } else {
        SetTimer(kTimerLoader, milliseconds(2000));
        SetTimer(kTimerUpdate, milliseconds(500));
    }
}

std::string CMonitorCore::StateText() const {
    switch (State()) {
    case ProtectionState::Loading:
        return Lang("ID_QVMON_STATE_STARTING");
    case ProtectionState::Running:
        return Lang("ID_QVMON_STATE_RUNNING");
    default:
        return Lang(m_startFailed ? "ID_QVMON_STATE_FAILED" : "ID_QVMON_STATE_PAUSED");
    }
}

std::string CMonitorCore::TrayTip() const {
    return TipText() + "\r\n" + StateText();
}

void CMonitorCore::ShowStateInTray() {
    m_ports.tray->SetTip(TrayTip());
}

std::string CMonitorCore::TipText() const {
    return Lang("ID_QVMON_TITLE") + "\r\n" + Lang("ID_DB_DATE") + " " +
           common::GetVersionText(common::VersionKind::Databases, m_env.configFile) + "\r\n" +
           Lang("ID_ENGINE_DATE") + " " +
           common::GetVersionText(common::VersionKind::Engine, m_env.configFile);
}

// ---- Timers

void CMonitorCore::SetTimer(int id, milliseconds period) {
    m_timers[id] = Timer{period, m_ports.clock->Now() + period};
}

void CMonitorCore::KillTimer(int id) {
    m_timers.erase(id);
}

bool CMonitorCore::TimerSet(int id) const {
    return m_timers.contains(id);
}

std::optional<std::chrono::steady_clock::time_point> CMonitorCore::NextDue() const {
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const auto& [id, timer] : m_timers)
        if (!next || timer.due < *next)
            next = timer.due;
    return next;
}

void CMonitorCore::Tick() {
    const auto now = m_ports.clock->Now();
    // A handler may set or kill timers, so each due one is looked up again before it fires.
    std::vector<int> due;
    for (const auto& [id, timer] : m_timers)
        if (timer.due <= now)
            due.push_back(id);
    for (int id : due) {
        auto it = m_timers.find(id);
        if (m_ended || it == m_timers.end() || it->second.due > now)
            continue;
        // A periodic timer counts from now: one late tick never fires twice in a row.
        it->second.due = now + it->second.period;
        OnTimer(id);
    }
}

void CMonitorCore::OnTimer(int id) {
    switch (id) {
    case kTimerLoader:
        KillTimer(kTimerLoader);
        KillTimer(kTimerStart);
        StartLoader();
        break;
    case kTimerUpdate:
        if (m_ports.host->Online()) {
            KillTimer(kTimerUpdate);
            auto updater = common::ProgramFolderPath(m_env.programFolder, Lang("ID_RENOVO_EXE"));
            if (updater)
                m_ports.host->Run(*updater, "/h");
            else
                Log("the updater is not named in the language file (ID_RENOVO_EXE): not started");
        } else if (++m_updateChecks >= kUpdateCheckLimit) {
            KillTimer(kTimerUpdate);
            Log("no connection within half an hour of the start: the update check gives up");
        }
        break;
    case kTimerScan:
        if (m_mainTitle.empty() || !m_ports.peers->WindowExists(m_mainTitle)) {
            KillTimer(kTimerScan);
            ResumeProtection();
        }
        break;
    case kTimerStart:
        if (!m_ready.load())
            break;
        KillTimer(kTimerStart);
        FirstStart();
        break;
    case kTimerAlert:
        KillTimer(kTimerAlert);
        m_alertShown = false;
        m_ports.popups->HideAlert();
        break;
    default:
        break;
    }
}

// ---- Start-up

void CMonitorCore::StartLoader() {
    ControllerPort* controller = m_ports.controller;
    TaskPort* tasks = m_ports.tasks;
    std::weak_ptr<CMonitorCore*> alive = m_alive;
    std::atomic<bool>* ready = &m_ready;
    m_ready.store(false);
    const bool started = tasks->StartThread(
        [=, folder = m_env.programFolder, lang = m_env.langFile, config = m_env.configFile] {
            LoadOutcome outcome = LoadDatabases(*controller, folder, lang, config);
            // The loader touches no widget: what the window shows of its end runs on the window thread.
            tasks->Post([alive, ready, outcome] {
                auto self = alive.lock();
                if (!self || !*self)
                    return;
                if (outcome.ok)
                    ready->store(true);
                (*self)->OnLoaderFinished(outcome);
            });
        });
    if (started)
        SetTimer(kTimerStart, milliseconds(3000));
    else
        Log("the database loader could not start: protection stays off");
}

void CMonitorCore::OnLoaderFinished(LoadOutcome outcome) {
    if (m_ended)
        return;
    if (!outcome.ok) {
        Log("a database failed to load: " + outcome.failure);
        m_ports.popups->Message(Lang("ID_QVMON_DB_ERROR"), m_title);
        ExitMonitor();
        return;
    }
    m_ports.tray->StopAnimation();
    if (m_mode == StartMode::Suite)
        m_ports.tray->ShowBalloon(Lang("ID_QVMON_START"), m_title, 10);
}

bool CMonitorCore::StartController() {
    if (m_ports.controller->Start(m_title) != 0)
        return true;
    m_ports.popups->Message(Lang("ID_QVMON_SYS_ERROR"), m_title);
    ExitMonitor();
    return false;
}

void CMonitorCore::FirstStart() {
    // After a failed start the exit sequence has run: nothing more is started or written.
    if (!StartController())
        return;
    m_ports.controller->Stop();
    if (!StartController())
        return;
    m_started = true;
    // Protection is on from now, and the main program, which was told "starting", hears it; the tip stops
    // saying "starting".
    if (m_running)
        NotifyMainProgram(ipc::COPYDATA_START);
    ShowStateInTray();
    if (m_mode == StartMode::Suite)
        WriteRunValue();
    ApplyRegmon(ReadRegmon());
    // A pause asked for while the databases loaded holds: protection is not left running under a paused
    // face. It comes after the registry watch started, so the watch's notices wait with it.
    if (!m_running)
        m_ports.controller->Pause();
}

// ---- Protection states

ProtectionState CMonitorCore::State() const {
    if (m_ended)
        return ProtectionState::Stopped;
    if (!m_started && m_running)
        return ProtectionState::Loading;
    return m_running ? ProtectionState::Running : ProtectionState::Paused;
}

void CMonitorCore::PauseProtection() {
    if (!m_running)
        return;
    m_ports.tray->SetIcon(kIconPaused);
    m_ports.controller->Pause();
    m_running = false;
    WriteRealtime(false);
    NotifyMainProgram(ipc::COPYDATA_PAUSE);
    // Whoever paused it (a code of another program, the scan, the menu), the tip says so in words and the
    // desktop is told once.
    ShowStateInTray();
    m_ports.tray->ShowBalloon(Lang("ID_QVMON_PAUSED"), m_title, 10);
}

void CMonitorCore::ResumeProtection() {
    if (m_running)
        return;
    m_ports.tray->SetIcon(kIconRunning);
    if (m_ports.controller->Start(m_title) == 0) {
        // The filter refused to start: protection is off, and every face says so.
        Log("protection did not start again: the file filter refused");
        m_startFailed = true;
        m_ports.tray->SetIcon(kIconPaused);
        WriteRealtime(false);
        NotifyMainProgram(ipc::COPYDATA_PAUSE);
        ShowStateInTray();
        m_ports.tray->ShowBalloon(Lang("ID_QVMON_RESUME_FAIL"), m_title, 10);
        return;
    }
    m_running = true;
    m_startFailed = false;
    WriteRealtime(true);
    NotifyMainProgram(ipc::COPYDATA_START);
    ShowStateInTray();
    if (m_started)
        m_ports.tray->ShowBalloon(Lang("ID_QVMON_START"), m_title, 10);
}

void CMonitorCore::CloseMonitor() {
    m_timers.clear();
    m_ports.tray->Remove();
    NotifyMainProgram(ipc::COPYDATA_EXIT);
    m_ports.controller->UnloadDb();
    m_ports.controller->Stop();
    m_ended = true;
    m_ports.host->Quit();
}

void CMonitorCore::ExitMonitor() {
    if (m_ended)
        return;
    m_timers.clear();
    m_ports.tray->Remove();
    NotifyMainProgram(ipc::COPYDATA_EXIT);
    m_ports.controller->UnloadDb();
    m_ports.controller->Stop();
    DeleteRunValue();
    WriteRealtime(false);
    m_ended = true;
    m_ports.host->Quit();
}

void CMonitorCore::NotifyMainProgram(std::uint32_t code) {
    if (m_mainTitle.empty() || !m_ports.peers->WindowExists(m_mainTitle))
        return;
    m_ports.peers->Send(m_mainTitle, code);
}

// ---- Settings

void CMonitorCore::WriteRealtime(bool on) {
    if (auto written = common::WriteConfigInt(common::setting::kRealtime, on ? 1 : 0, m_env.configFile);
        !written)
        Log("REALTIME not written: " + written.error().message());
}

void CMonitorCore::WriteRunValue() {
    if (!m_env.registry)
        return;
    auto written =
        common::WriteRegistryString(*m_env.registry, Root::CurrentUser, qv::platform::windows_keys::kRun,
                                    kRunValueName, "\"" + m_env.executable + "\" /R");
    if (!written)
        Log("the Run value is not written: " + written.error().message());
}

void CMonitorCore::DeleteRunValue() {
    if (!m_env.registry)
        return;
    auto deleted = common::DeleteRegistryValue(*m_env.registry, Root::CurrentUser,
                                               qv::platform::windows_keys::kRun, kRunValueName);
    if (!deleted && deleted.error().code() != qv::ErrorCode::NotFound)
        Log("the Run value is not removed: " + deleted.error().message());
}

std::uint32_t CMonitorCore::ReadRegmon() {
    if (!m_env.registry)
        return 1;
    // The registry watch's switch: read, and written as 1 when missing.
    if (auto value = common::ReadRegistryDword(*m_env.registry, Root::CurrentUser, common::kSettingsKey,
                                               common::setting::kRegistryMonitor))
        return *value;
    (void)common::WriteRegistryDword(*m_env.registry, Root::CurrentUser, common::kSettingsKey,
                                     common::setting::kRegistryMonitor, 1);
    return 1;
}

void CMonitorCore::ApplyRegmon(std::uint32_t regmon) {
    if (regmon != 0 && !m_registryWatch) {
        m_registryWatch = m_ports.controller->RegistryWatchStart() != 0;
        Log(m_registryWatch ? "the registry watch runs"
                            : "the registry watch did not start: its guard cannot be opened");
    } else if (regmon == 0 && m_registryWatch) {
        m_ports.controller->RegistryWatchStop();
        m_registryWatch = false;
    }
}

void CMonitorCore::ReloadProtectionTargets() {
    m_ports.controller->PtRelease();
    if (common::ReadConfigInt(common::setting::kDatabaseUse, m_env.configFile) == 1) {
        m_ports.controller->PtLoadDb(FolderPath(m_env.programFolder, "Data\\ptb.usr"), 0);
        m_ports.controller->PtLoadDb(FolderPath(m_env.programFolder, "Data\\ptu.usr"), 1);
        m_ports.controller->PtStart();
    }
    m_ports.tray->ShowBalloon(Lang("ID_QVMON_UPDATE").substr(0, 255), m_title, 10);
}

void CMonitorCore::AppendRealtimeLog(std::string_view typeKey, std::string_view messageKey,
                                     std::string_view name) {
    std::string message = std::string(name) + Lang(messageKey);
    if (message.size() > 255)
        message.resize(255);
    auto file = common::ProgramFolderFile(common::AppendPathSeparator(m_env.programFolder, true) + "Log",
                                          Lang("ID_REPORT_REALTIME_FILE"));
    if (!file) {
        Log("the real-time log is not named in the language file (ID_REPORT_REALTIME_FILE)");
        return;
    }
    auto written = common::AppendLogLine(*file, common::FormatLocalDateTime(m_env.langFile), Lang(typeKey),
                                         message, m_env.programFolder);
    if (!written)
        Log("real-time log line lost: " + written.error().message());
}

// ---- The endpoint

std::int64_t CMonitorCore::OnCopyData(std::uint32_t code, std::string_view record) {
    if (m_ended)
        return 0;
    switch (code) {
    case ipc::COPYDATA_CLOSE:
        CloseMonitor();
        return 0;
    case ipc::COPYDATA_NOTICE_PROTECT:
    case ipc::COPYDATA_NOTICE_FIND: {
        auto notice = ReadMonitorNotice(record);
        if (!notice) {
            Log("a notice " + std::to_string(code) + " of " + std::to_string(record.size()) +
                " bytes, not 312: ignored");
            return 0;
        }
        m_lastNotice = {NoticeText(notice->itemName), NoticeText(notice->path)};
        const bool found = code == ipc::COPYDATA_NOTICE_FIND;
        if (found)
            m_history.Add(m_lastNotice.name, m_lastNotice.path);
        ShowDetectionAlert(m_lastNotice.name, m_lastNotice.path, found ? 1 : 0);
        AppendRealtimeLog(found ? "ID_QVMON_TYPE_FIND" : "ID_QVMON_TYPE_PROTECT",
                          found ? "ID_QVMON_FIND" : "ID_QVMON_PROTECT", m_lastNotice.name);
        return 0;
    }
    case ipc::COPYDATA_START:
        ResumeProtection();
        return 0;
    case ipc::COPYDATA_PAUSE:
        PauseProtection();
        return 0;
    case ipc::COPYDATA_QUERY_STATE:
        // "Running" only once the guard judges opens: a main program that asked while the databases
        // loaded was told protection ran while every listed file still opened.
        switch (State()) {
        case ProtectionState::Loading:
            return ipc::PROTECTION_STARTING;
        case ProtectionState::Running:
            return ipc::PROTECTION_RUNNING;
        default:
            return ipc::PROTECTION_PAUSED;
        }
    case ipc::COPYDATA_DB_UPDATE:
        ReloadProtectionTargets();
        return 0;
    case ipc::COPYDATA_RELOAD_EXCEPT:
        m_ports.controller->LoadExceptDb();
        // Before the first start the switch waits for it (the watch follows protection's start).
        if (m_started)
            ApplyRegmon(ReadRegmon());
        else
            (void)ReadRegmon();
        return 0;
    case ipc::COPYDATA_SCAN_START:
        KillTimer(kTimerScan);
        SetTimer(kTimerScan, milliseconds(30000));
        PauseProtection();
        return 0;
    case ipc::COPYDATA_NOTICE_REGISTRY:
        if (record.size() != sizeof(RegistryChangeNotice)) {
            Log("a registry notice of " + std::to_string(record.size()) + " bytes, not 868: ignored");
            return 0;
        }
        if (auto parsed = CWatchQueue::Parse(record)) {
            const std::uint32_t switches[4] = {m_watchSwitches[0], m_watchSwitches[1], m_watchSwitches[2],
                                               m_watchSwitches[3]};
            if (!WatchCategoryShown(parsed->category, switches))
                return 0;
            if (m_silenced.contains(qv::platform::text::fold_case_cp949(parsed->data))) {
                Log("a registry change the user silenced: " + parsed->data);
                return 0;
            }
            if (m_watch.Add(std::move(*parsed)) == CWatchQueue::Added::Dropped) {
                Log("a registry notice beyond the 15 waiting is dropped (" +
                    std::to_string(m_watch.Dropped()) + " so far)");
                return 0;
            }
            ShowWatchNotice();
        }
        return 0;
    case ipc::COPYDATA_TRAY_SHOW:
        return m_ports.tray->Show() ? 1 : 0;
    case ipc::COPYDATA_TRAY_HIDE:
        return m_ports.tray->Hide() ? 1 : 0;
    default:
        return 0;
    }
}

// ---- The detection alert

void CMonitorCore::ShowDetectionAlert(const std::string& name, const std::string& path, int kind) {
    m_alert.name = name;
    m_alert.link = BoardAddress(name);
    m_alert.path = path;
    if (kind == 0) {
        m_alert.status = Lang("ID_QVMON_PROTECT_FILE");
        m_alert.deleteShown = false;
        m_alertShown = true;
        m_ports.popups->ShowAlert(m_alert, true);
        if (!m_hoverSeen)
            SetTimer(kTimerAlert, milliseconds(5000));
        return;
    }
    m_alert.deleteEnabled = true;
    if (m_ports.host->FileExists(path)) {
        m_alert.status = Lang("ID_QVMON_FIND_FILE");
        m_alert.deleteShown = true;
        m_alertShown = true;
        m_ports.popups->ShowAlert(m_alert, true);
    } else {
        // The file is gone already: nothing to offer, and the alert stays as it was.
        m_alert.deleteShown = false;
        m_ports.popups->ShowAlert(m_alert, false);
    }
}

void CMonitorCore::ShowPreviousDetection() {
    if (auto older = m_history.WalkBack())
        ShowDetectionAlert(older->name, older->path, 1);
}

void CMonitorCore::OnAlertClose() {
    if (auto older = m_history.WalkBack()) {
        ShowDetectionAlert(older->name, older->path, 1);
        return;
    }
    m_history.Clear();
    m_hoverSeen = false;
    m_alertShown = false;
    m_ports.popups->HideAlert();
}

void CMonitorCore::OnAlertDelete() {
    if (m_ports.controller->Repair(m_alert.path) == 0) {
        m_alert.status = Lang("ID_QVMON_REPAIR_SUCC");
        m_alert.deleteEnabled = false;
    } else {
        m_alert.status = Lang("ID_QVMON_REPAIR_FAIL");
    }
    m_ports.popups->ShowAlert(m_alert, false);
    ShowPreviousDetection();
}

void CMonitorCore::OnAlertException() {
    // The exception is the most recently received notice's, whichever entry the alert shows. Allowed, its
    // files open freely and scans pass them by: the user is asked first, with the name and the file that
    // would be allowed, and "no" leaves everything as it was.
    const std::string question =
        m_lastNotice.name + "\n" + m_lastNotice.path + "\n\n" + Lang("ID_QVMON_EXCEPT_ASK");
    if (!m_ports.popups->Ask(question, m_title)) {
        Log("not allowed (the question was answered no): " + m_lastNotice.name);
        return;
    }
    m_ports.controller->ExceptAdd(m_lastNotice.name, m_lastNotice.path);
    if (m_env.registry)
        if (auto written = common::WriteRegistryDword(*m_env.registry, Root::CurrentUser,
                                                      common::kSettingsKey, common::setting::kScanExcept, 1);
            !written)
            Log("SCAN_EXCEPT not written: " + written.error().message());
    m_alertShown = false;
    m_ports.popups->HideAlert();
}

void CMonitorCore::OnAlertLink() {
    m_ports.host->OpenAddress(m_alert.link);
}

void CMonitorCore::OnAlertHover() {
    KillTimer(kTimerAlert);
    m_hoverSeen = true;
}

void CMonitorCore::OnAlertMoved(int left, int top) {
    if (m_savedAlertLeft == left)
        return;
    m_savedAlertLeft = left;
    (void)common::WriteConfigInt("QVMON", "ALERT_INIT_POS_X", left, m_env.configFile);
    (void)common::WriteConfigInt("QVMON", "ALERT_INIT_POS_Y", top, m_env.configFile);
}

std::pair<int, int> CMonitorCore::PopupPosition(int which, int screenWidth, int screenHeight, int width,
                                                int height) {
    const char* keyX = which == 0 ? "ALERT_INIT_POS_X" : "ALERT_INIT_POS_X2";
    const char* keyY = which == 0 ? "ALERT_INIT_POS_Y" : "ALERT_INIT_POS_Y2";
    int x = common::ReadConfigInt("QVMON", keyX, m_env.configFile);
    int y = common::ReadConfigInt("QVMON", keyY, m_env.configFile);
    if (x == 0 && y == 0) {
        // The desktop's panels keep their own space; the corner is the screen's.
        x = screenWidth - width;
        y = screenHeight - height;
        (void)common::WriteConfigInt("QVMON", keyX, x, m_env.configFile);
        (void)common::WriteConfigInt("QVMON", keyY, y, m_env.configFile);
    }
    if (which == 0)
        m_savedAlertLeft = x;
    return {x, y};
}

// ---- The watch dialog

void CMonitorCore::ShowWatchNotice() {
    const CWatchQueue::Notice* notice = m_watch.Current();
    if (!notice)
        return;
    if (auto keys = WatchTexts(notice->category)) {
        m_watchView.title = Lang(keys->title);
        m_watchView.host = Lang(keys->host);
        m_watchView.comments = Lang(keys->comments);
        m_watchView.dataLabel = Lang(keys->data);
    }
    const std::string none = Lang("ID_QVMON_WATCH_NO_INFO");
    m_watchView.company = notice->company.empty() ? none : notice->company;
    m_watchView.description = notice->description.empty() ? none : notice->description;
    m_watchView.path = notice->programPath;
    m_watchView.data = notice->data;
    // A writer without an icon leaves the last one shown.
    if (auto icon = m_ports.host->ProgramIcon(notice->programPath); !icon.empty())
        m_watchView.icon = std::move(icon);
    m_ports.popups->ShowWatch(m_watchView);
}

void CMonitorCore::OnWatchNext(bool silenceShown) {
    if (const CWatchQueue::Notice* notice = m_watch.Current(); notice && silenceShown)
        m_silenced.insert(qv::platform::text::fold_case_cp949(notice->data));
    if (m_watch.Next())
        ShowWatchNotice();
    else
        m_ports.popups->HideWatch();
}

void CMonitorCore::OnWatchTerminate(bool silenceShown) {
    if (const CWatchQueue::Notice* notice = m_watch.Current())
        // Only while that id still runs the program the notice names, from the target.
        if (notice->processId != 0 && !m_ports.host->EndProcess(notice->programPath, notice->processId))
            Log("the writer " + std::to_string(notice->processId) + " was not ended");
    OnWatchNext(silenceShown);
}

// ---- The tray menu

namespace {
struct MenuRow {
    int id;
    std::string_view key;
};
constexpr MenuRow kMenu[] = {
    {32771, "ID_QVMON_POPUP_OPEN"},
    {0, ""},
    {32775, ""},
    {32777, "ID_QVMON_POPUP_LOG"},
    {0, ""},
    {32772, "ID_QVMON_POPUP_CFG"},
    {32773, "ID_QVMON_POPUP_UPDATE"},
    {0, ""},
    {32776, "ID_QVMON_POPUP_HOME"},
    {kAboutCommand, ""},
    {0, ""},
    {32774, "ID_QVMON_POPUP_EXIT"},
};
} // namespace

std::vector<CMonitorCore::MenuItem> CMonitorCore::Menu() const {
    std::vector<MenuItem> items;
    for (const MenuRow& row : kMenu) {
        MenuItem item{row.id, {}};
        if (row.id == 32775)
            item.text = Lang(m_running ? "ID_QVMON_POPUP_PAUSE" : "ID_QVMON_POPUP_START");
        else if (row.id == kAboutCommand)
            item.text = std::string(kAboutItemText);
        else if (row.id != 0)
            item.text = Lang(row.key);
        items.push_back(std::move(item));
    }
    return items;
}

void CMonitorCore::OnMenuCommand(int id) {
    if (m_ended)
        return;
    const auto run = [&](std::string_view program, const std::string& parameters) {
        auto file = common::ProgramFolderPath(m_env.programFolder, program);
        if (file)
            m_ports.host->Run(*file, parameters);
    };
    switch (id) {
    case 32771:
        run("QvMain", "");
        break;
    case 32775:
        if (m_running)
            PauseProtection();
        else
            ResumeProtection();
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
        m_ports.host->OpenAddress(Lang("ID_URL_HOME"));
        break;
    case 32774:
        ExitMonitor();
        break;
    case kAboutCommand:
        // The About box: "<title> 정보" over the tip's lines.
        m_ports.popups->ShowAbout(m_title + " \xC1\xA4\xBA\xB8", TipText());
        break;
    default:
        break;
    }
}

} // namespace qvmon
