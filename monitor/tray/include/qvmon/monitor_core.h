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
#include "platform/text.h"
#include "qvmon/alert_model.h"
#include "qvmon/ports.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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

// The window title qvmon bears when the language file has none, the same text the detection engine falls back
// on to find it.
inline const std::string kDefaultMonitorTitle = qv::platform::text::cp949("Morva 2007 실시간 감시");

// The tray menu's About item: the command of the About item the dialog's system menu carried, and its
// text (string 101).
inline constexpr int kAboutCommand = 16;
inline const std::string kAboutItemText = qv::platform::text::cp949("qvmon 정보(&A)...");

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

class CMonitorContext;
class CMonitorSettings;
class CDatabaseLoader;
class CTrayFace;
class CProtection;
class CDetectionAlert;
class CWatchDialog;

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
    bool Running() const;
    bool Ready() const;
    bool Ended() const;
    StartMode Mode() const { return m_mode; }
    const std::string& Title() const;
    const std::string& MainTitle() const;
    // The tip's first lines: title, database version, engine version, joined by CR LF (also the About
    // box's lines).
    std::string TipText() const;
    // The protection state in words: starting, running, paused, or off after a start that failed.
    std::string StateText() const;
    // The tray's tip: TipText and StateText, joined by CR LF.
    std::string TrayTip() const;
    // The four notification switches PROTECT_RUN, PROTECT_BHO, PROTECT_IE, PROTECT_OTHER.
    const std::array<std::uint32_t, 4>& WatchSwitches() const;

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
    const AlertView& Alert() const;
    bool AlertShown() const;
    const CAlertHistory& History() const;
    const CWatchQueue& Watch() const;
    // Whether the registry watch runs (REGMON 1 once protection started; 208 reads REGMON again).
    bool RegistryWatchRuns() const;
    // Where a pop-up goes (0 the alert, 1 the watch dialog): its saved position of [QVMON], or, when both
    // values are 0, the lower right corner of the screen, written back.
    std::pair<int, int> PopupPosition(int which, int screenWidth, int screenHeight, int width, int height);

    // The exit sequence (menu exit, start-up failures): 205 to the main program, databases unloaded, the
    // driver stopped, the Run value removed, REALTIME 0, the loop ends.
    void ExitMonitor();

private:
    void OnTimer(int id);
    void StartLoader();
    void OnLoaderFinished(LoadOutcome outcome);
    void CloseMonitor();
    // The close code's end (exitSequence false) and the exit sequence (true); once only, whichever
    // comes first, even when one is taken while the other tells the main program.
    void EndMonitor(bool exitSequence);

    // The core's jobs each have a class of their own (src/): the shared context (environment, seams,
    // titles, texts, log, timers), the settings it reads and writes, the database loader, the tray's face,
    // the protection state machine, the detection alert and the watch dialog. The core wires them to the
    // endpoint's codes, the menu's commands and the timers.
    std::unique_ptr<CMonitorContext> m_context;
    std::unique_ptr<CMonitorSettings> m_settings;
    std::unique_ptr<CDatabaseLoader> m_loader;
    std::unique_ptr<CTrayFace> m_tray;
    std::unique_ptr<CProtection> m_protection;
    std::unique_ptr<CDetectionAlert> m_alert;
    std::unique_ptr<CWatchDialog> m_watch;
    StartMode m_mode = StartMode::Suite;
    int m_updateChecks = 0;
};

} // namespace qvmon
