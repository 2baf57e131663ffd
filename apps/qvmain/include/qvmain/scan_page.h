#pragma once

// The scan page's wx layer: it attaches to the skinned page of IDD_TQ_VACCINE_SCANING (its result list,
// six labels, progress bar and five buttons), runs the scan (scan_run_core) and the repair (repair_core) on
// a worker thread, and shows what they report. Labels and progress are handed to the window's thread as
// the latest values (one posted call per batch); rows go through the result list's own batch queue. Every
// state change goes through the table of scan_page_logic.h, which says what each button does.
//
//     CScanPage scan(page, engines, options);   // page: CSkinnedPage(SkinDialog::Scan)
//     scan.PrepareScan(false);                  // the loading dialog, then the run
//     scan.StopScan();                          // the leave-scan question's Yes

#include "common/worker_thread.h"
#include "platform/registry.h"
#include "qvmain/init_progress.h"
#include "qvmain/scan_page_logic.h"
#include "repair/repair_engine.h"
#include "repair/repair_run.h"
#include "scan_run/scan_run.h"
#include "uikit/skin_keys.h"
#include "uikit/ui_asker.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/timer.h>

class CSkinnedPage;
class CResultListCtrl;
class CSkinManager;
class wxGauge;

namespace qvmain {

struct ScanPageOptions {
    std::string programFolder; // host folder ending in "/"
    std::string languageFile;
    std::string targetFolder; // the prefix; empty: $WINEPREFIX
    // The target's registry as the program opened it (QvMain's frame hands its own down); the page opens
    // the target folder's when none is given.
    std::shared_ptr<const qv::platform::registry::Registry> registry;
    // The databases in load order; empty: the program folder's (scan_run::DefaultDatabases).
    std::vector<scan_run::DatabaseFile> databases;
    bool notifyMonitor = true; // codes 209/203/208 to the tray program's window
    bool endSteps = true;      // the completion message and the power-off setting
    // A yes/no question and a message (code page 949); message boxes unless a test answers them.
    std::function<bool(const std::string& text)> ask;
    std::function<void(const std::string& text)> inform;
    // The loading dialog: shown modally unless a test shows it without waiting.
    std::function<void(wxDialog& dialog)> showProgress;
    // The main window's four navigation buttons enabled or not (a repair disables them).
    std::function<void(bool enabled)> setNavigation;
    // The back button: the main window shows the scan-options page.
    std::function<void()> back;
    // Starts a program of the program folder (qvmon "/s" after a repair); common::RunProgram unless set.
    std::function<void(const std::string& file, const std::string& parameters)> runProgram;
    // The target's restart after a repair that asks for one; common::RebootComputer unless set.
    std::function<void()> restartTarget;
};

// The engines the page drives: one engine per process, used by one thread at a time (the scan's worker,
// then the repair's).
struct ScanEngines {
    scan_run::IScanEngine& scan;
    repair::IRepairEngine& repair;
    scan_run::IExceptionList* exceptions = nullptr; // may be null: nothing is excepted or added
};

class CScanPage {
public:
    CScanPage(CSkinnedPage* page, const CSkinManager& skin, ScanEngines engines, ScanPageOptions options);
    ~CScanPage();
    CScanPage(const CScanPage&) = delete;
    CScanPage& operator=(const CScanPage&) = delete;

    // The folders of the next folder scan (Windows paths); the folder scan runs when signature is set.
    void SetTargetFolders(std::vector<std::string> folders) { m_folders = std::move(folders); }
    // Clears the labels, shows the loading dialog and starts the run from its first tick.
    void PrepareScan(bool signature);
    // The loading dialog's first tick: the run on a worker. False when none could start.
    bool StartScan();
    // Stops a run (the leave-scan Yes, the close of the window): the run ends at its next test.
    void StopScan();
    // Waits until no worker runs (a stopped run's engine call has returned).
    void WaitIdle();

    // The leave-scan question of the main window. HoldForQuestion pauses a run under way while the
    // question is open; GoOnAfterQuestion (No) lets the run go on, a run the user had paused too, with the
    // pause button saying "pause"; StopByUser (Yes) stops it and writes ID_REPORT_SCAN_USER_END to the scan
    // log.
    void HoldForQuestion();
    void GoOnAfterQuestion();
    void StopByUser();

    // The buttons' commands.
    void OnPauseResume();
    void OnBack();
    void OnRepair();
    void SetCheckAll(bool checked);
    // Adds the selected top-level row's name to the exception list (the context menu's first item).
    void OnAddException();
    // The same for a detection named elsewhere (the report page's rows): question, list, messages, monitor.
    void AddException(const std::string& name);
    // The context menu over the list: its two items, when a row is selected and the point is below the
    // header (list client coordinates).
    void OnContextMenu(wxPoint point);

    ScanState State() const { return m_state; }
    bool IsScanning() const { return IsScanRunning(m_state); }
    bool DatabasesReady() const;
    const ScanButtons& Buttons() const { return m_buttons; }
    CResultListCtrl* List() const { return m_list; }
    CSkinnedPage* Page() const { return m_page; }
    // The run's rows (what the repair reads); empty before the first run.
    std::vector<scan_run::ResultRow> Rows() const;
    // The end of the last run, and how the last repair went (for the window's tests).
    std::optional<scan_run::RunSummary> LastSummary() const { return m_summary; }
    std::optional<repair::RepairOutcome> LastRepair() const { return m_repairOutcome; }
    // Waits until a paused run's worker has parked between two engine calls (true), or the time passes or
    // no run is under way (false): after it, no row of that run arrives until it is resumed.
    bool WaitRunParked(std::chrono::milliseconds timeout);
    // The text a label shows now (its value text), for tests and the accessibility of the page.
    std::string LabelText(SkinLabelKey label) const;
    // The context menu's second item: the detection's information page for the selected top-level row.
    void OnMalwareInfo();

private:
    void AddException(const ExceptionRequest& request);
    class Observer;
    class Ports;
    struct Live;

    void SetState(ScanEvent event);
    void ApplyButtons();
    template <typename F>
    void Change(F&& change);
    void ApplyLive();
    void LoadingEnded(InitProgress::Outcome outcome);
    void RunEnded(scan_run::RunSummary summary);
    void RepairOnThisThread();
    void RepairEnded(repair::RepairOutcome outcome);
    void CopyChecksToRows();
    bool AskOnUi(const std::string& text);
    bool AskOnUiThread(const std::string& text);
    // The target's registry (the options' one, else opened again now); any thread may ask.
    qv::Result<std::shared_ptr<const qv::platform::registry::Registry>> TargetRegistry() const;
    void InformOnUi(const std::string& text);
    // The engine's notice that processes of the target are about to be ended, in a window of its own named
    // "repair_notice" that waits for nobody: the engine ends them meanwhile.
    void ShowRepairNotice(const std::string& caption, const std::string& text);
    std::string Text(std::string_view key, std::string_view fallback) const;
    void Post(std::function<void()> work);

    CSkinnedPage* m_page;
    const CSkinManager& m_skin;
    ScanEngines m_engines;
    ScanPageOptions m_options;
    CResultListCtrl* m_list = nullptr;
    wxGauge* m_progress = nullptr;

    ScanState m_state = ScanState::Idle;
    ScanButtons m_buttons;
    bool m_signature = false;
    std::vector<std::string> m_folders;
    std::optional<scan_run::RunSummary> m_summary;
    std::optional<repair::RepairOutcome> m_repairOutcome;
    std::string m_statusText; // the run's status, shown again after a pause question

    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<scan_run::CScanRun> m_run;
    // The window's workers: the run (and its automatic repair), and a repair the person asked for, which
    // first waits on its own thread for the run's worker to return from the engine.
    common::CFunctionWorker m_worker;
    common::CFunctionWorker m_repair;
    std::unique_ptr<Live> m_live;
    wxTimer m_liveTimer;
    std::shared_ptr<std::atomic<bool>> m_alive;
    uikit::CUiAsker m_asker; // the run's and the repair's questions
};

// The database-loading dialog (IDD_TQ_PROCESS_DIALOG): its first tick starts the scan, then the bar cycles
// every 70 ms until the databases are ready (InitProgress). It ends by itself: EndModal when shown modally,
// else it hides; Outcome() says how.
class CInitProgressDialog : public wxDialog {
public:
    CInitProgressDialog(wxWindow* parent, const CSkinManager& skin, const std::string& languageFile,
                        std::function<bool()> start, std::function<bool()> ready);
    InitProgress::Outcome Outcome() const { return m_outcome; }
    int Position() const;
    // Called once when the dialog ends, before it closes.
    void SetOnFinish(std::function<void(InitProgress::Outcome)> done) { m_onFinish = std::move(done); }

private:
    void Finish(InitProgress::Outcome outcome);

    CSkinnedPage* m_page;
    std::function<bool()> m_start;
    std::function<bool()> m_ready;
    std::function<void(InitProgress::Outcome)> m_onFinish;
    bool m_started = false;
    InitProgress m_clock;
    InitProgress::Outcome m_outcome = InitProgress::Outcome::Running;
    wxTimer m_timer;
    std::chrono::steady_clock::time_point m_began;
};

} // namespace qvmain
