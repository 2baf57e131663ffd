#pragma once

// qvmon's window-free core: the start switches, the loader of the protection databases, the protection
// state machine, the command endpoint's codes 200-212 and the timers. Everything it does outside goes
// through the seams of ports.h; the clock is handed in, and the window thread calls Tick when NextDue
// comes (the wx timer or the poll loop).
//
//     CMonitorCore core(env, ports);
//     core.Initialise(*qvmon::ParseStartSwitch(commandLine));   // tray icon, animation, start-up timers
//     ipc window handler: return core.OnCopyData(message.code, message.data);
//     loop: wait until core.NextDue(), then core.Tick();  until core.Ended()
//
// Texts are code page 949.

#include "platform/registry.h"
#include "qvmon/alert_model.h"
#include "qvmon/ports.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvmon {

enum class StartMode { Suite = 0, RunValue = 1 };

// The start mode of a command line (the whole text after the program name). Empty: nothing, qvmon does not
// run. The whole text upper-cased "/R" is a start from the Run value; anything else a start by the suite.
std::optional<StartMode> ParseStartSwitch(std::string_view commandLine);

// Where qvmon keeps its settings and finds its files.
struct MonitorEnvironment {
    std::string programFolder; // host path ending in "/"
    std::string langFile;      // the language file
    std::string configFile;    // QvCfg.ini
    std::string executable;    // the Run value's program (the Windows form the target's shell starts)
    std::shared_ptr<qv::platform::registry::Registry> registry; // the target's; none: no registry reads
};

struct MonitorPorts {
    ControllerPort* controller = nullptr;
    TrayPort* tray = nullptr;
    PopupPort* popups = nullptr;
    PeerPort* peers = nullptr;
    HostPort* host = nullptr;
    TaskPort* tasks = nullptr;
    const Clock* clock = nullptr;
    // Lines of what the core refused or could not do ("" never); standard error when unset.
    std::function<void(std::string_view)> log;
};

// The Run value (windows_keys::kRun) qvmon keeps itself in.
inline constexpr std::string_view kRunValueName = "Qvmon";

// The window title qvmon bears when the language file has none ("Morva 2007 실시간 감시"), the same text the
// detection engine falls back on to find it.
inline constexpr std::string_view kDefaultMonitorTitle =
    "Morva 2007 \xBD\xC7\xBD\xC3\xB0\xA3 \xB0\xA8\xBD\xC3";

// The tray menu's About item: the command of the About item the dialog's system menu carried, and its
// text ("qvmon 정보(&A)...", string 101).
inline constexpr int kAboutCommand = 16;
inline constexpr std::string_view kAboutItemText = "qvmon \xC1\xA4\xBA\xB8(&A)...";

// The window timers and their periods.
enum TimerId : int { kTimerLoader = 0, kTimerUpdate = 1, kTimerScan = 2, kTimerStart = 3, kTimerAlert = 4 };
// The update check asks at most this many times (every 500 ms: half an hour), then gives up.
inline constexpr int kUpdateCheckLimit = 3600;

// What the loader did, step by step: the database files it loaded (relative names), and why it failed.
struct LoadOutcome {
    bool ok = true;
    std::string failure; // the file or step that failed
};

// The loader's work (no window, no thread): the user patterns, the protection targets by DB_USE, the name
// and size patterns, the signature databases in their order, the engine build and the scan options.
LoadOutcome LoadDatabases(ControllerPort& controller, const std::string& programFolder,
                          const std::string& langFile, const std::string& configFile);

enum class ProtectionState { Loading, Running, Paused, Stopped };

class CMonitorCore {
public:
    CMonitorCore(MonitorEnvironment env, MonitorPorts ports);
    ~CMonitorCore();
    CMonitorCore(const CMonitorCore&) = delete;
    CMonitorCore& operator=(const CMonitorCore&) = delete;

    // The dialog's initialisation: titles and switches, the tray icon with its tip, its animation, the
    // start-up timers of the mode.
    void Initialise(StartMode mode);

    // The command endpoint: the answer to code with its record.
    std::int64_t OnCopyData(std::uint32_t code, std::string_view record);
    // Tray menu commands by id (32771 ...).
    void OnMenuCommand(int id);
    // The menu's texts by position (0..10; separators empty) and their command ids, as shown now.
    struct MenuItem {
        int id = 0; // 0 for a separator
        std::string text;
    };
    std::vector<MenuItem> Menu() const;

    // Fires every timer that is due now. The window thread calls it at NextDue().
    void Tick();
    // When the next timer is due; nothing when none is set.
    std::optional<std::chrono::steady_clock::time_point> NextDue() const;
    bool TimerSet(int id) const;

    ProtectionState State() const;
    bool Running() const { return m_running; }
    bool Ready() const { return m_ready.load(); }
    bool Ended() const { return m_ended; }
    StartMode Mode() const { return m_mode; }
    const std::string& Title() const { return m_title; }
    const std::string& MainTitle() const { return m_mainTitle; }
    // The tip's first lines: title, database version, engine version, joined by CR LF (also the About
    // box's lines).
    std::string TipText() const;
    // The protection state in words: starting, running, paused, or off after a start that failed.
    std::string StateText() const;
    // The tray's tip: TipText and StateText, joined by CR LF.
    std::string TrayTip() const;
    // The four notification switches PROTECT_RUN, PROTECT_BHO, PROTECT_IE, PROTECT_OTHER.
    const std::array<std::uint32_t, 4>& WatchSwitches() const { return m_watchSwitches; }

    // ---- The detection alert (codes 201, 202) and the watch dialog (code 210)

    void OnAlertClose();
    void OnAlertDelete();
    void OnAlertException();
    void OnAlertLink();
    // The mouse came over the alert: it no longer hides by itself.
    void OnAlertHover();
    // The alert was dragged to left, top (screen pixels); saved in [QVMON] when its left edge changed.
    void OnAlertMoved(int left, int top);
    // Button 1000 (next or close) and 1004 (end the writer). With check box 1023 ("이 시작프로그램 등록은
    // 알리지 않음") ticked, the shown change's place is not shown again for the rest of the run.
    void OnWatchNext(bool silenceShown = false);
    void OnWatchTerminate(bool silenceShown = false);
    const AlertView& Alert() const { return m_alert; }
    bool AlertShown() const { return m_alertShown; }
    const CAlertHistory& History() const { return m_history; }
    const CWatchQueue& Watch() const { return m_watch; }
    // Whether the registry watch runs (REGMON 1 once protection started; 208 reads REGMON again).
    bool RegistryWatchRuns() const { return m_registryWatch; }
    // Where a pop-up goes (0 the alert, 1 the watch dialog): its saved position of [QVMON], or, when both
    // values are 0, the lower right corner of the screen, written back.
    std::pair<int, int> PopupPosition(int which, int screenWidth, int screenHeight, int width, int height);

    // The exit sequence (menu exit, start-up failures): 205 to the main program, databases unloaded, the
    // driver stopped, the Run value removed, REALTIME 0, the loop ends.
    void ExitMonitor();

private:
    struct Timer {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };

    std::string Lang(std::string_view key) const;
    void Log(std::string_view line) const;
    void SetTimer(int id, std::chrono::milliseconds period);
    void KillTimer(int id);
    void OnTimer(int id);
    void StartLoader();
    void OnLoaderFinished(LoadOutcome outcome);
    void FirstStart();
    bool StartController();
    void PauseProtection();
    void ResumeProtection();
    void ShowStateInTray();
    void CloseMonitor();
    void NotifyMainProgram(std::uint32_t code);
    void WriteRealtime(bool on);
    void WriteRunValue();
    void DeleteRunValue();
    // REGMON, written as 1 when it cannot be read; 1 without a registry.
    std::uint32_t ReadRegmon();
    // Starts or stops the registry watch as the switch says.
    void ApplyRegmon(std::uint32_t regmon);
    void ReloadProtectionTargets();
    void AppendRealtimeLog(std::string_view typeKey, std::string_view messageKey, std::string_view name);
    void ShowDetectionAlert(const std::string& name, const std::string& path, int kind);
    void ShowPreviousDetection();
    void ShowWatchNotice();

    MonitorEnvironment m_env;
    MonitorPorts m_ports;
    std::string m_title;
    std::string m_mainTitle;
    std::array<std::uint32_t, 4> m_watchSwitches{1, 1, 1, 1};
    bool m_running = true;
    std::atomic<bool> m_ready{false};
    bool m_started = false;
    // The last start of protection (a resume) was refused by the file filter.
    bool m_startFailed = false;
    bool m_ended = false;
    StartMode m_mode = StartMode::Suite;
    int m_updateChecks = 0;
    Detection m_lastNotice;
    CAlertHistory m_history;
    AlertView m_alert;
    bool m_alertShown = false;
    bool m_hoverSeen = false;
    std::optional<int> m_savedAlertLeft;
    CWatchQueue m_watch;
    WatchView m_watchView;
    bool m_registryWatch = false;
    // The changed places (lower case) the user asked not to be told of again.
    std::set<std::string> m_silenced;
    std::map<int, Timer> m_timers;
    // Guards the core against a posted loader result arriving after it is gone.
    std::shared_ptr<CMonitorCore*> m_alive;
};

} // namespace qvmon
