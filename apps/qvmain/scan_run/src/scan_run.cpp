/*
 * Runs a whole scan, either on the caller's thread (Run) or on one of its own (Start, then Wait),
 * one at a time per object. RunLocked clears the last run's state, opens the target, hands over to
 * Body and fills in the summary whichever way the run ended. Body loads the databases, then takes
 * modules, autostart places, rules and folders in that order, all sharing one RunStage. Complete
 * follows only when the rule scan reached its end and no stop was asked for.
 */
#include "scan_run/scan_run.h"

#include "autostart_scan.h"
#include "common/files.h"
#include "common/launch.h"
#include "common/settings.h"
#include "common/text_forms.h"
#include "database_load.h"
#include "findings.h"
#include "folder_scan.h"
#include "module_check.h"
#include "platform/ipc.h"
#include "rule_scan.h"
#include "run_log.h"
#include "run_target.h"
#include "run_texts.h"
#include "scan_tally.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace scan_run {

namespace ipc = qv::platform::ipc;
using qv::Error;
using qv::ErrorCode;

std::string_view StageName(Stage stage) {
    switch (stage) {
    case Stage::Modules:
        return "memory";
    case Stage::Autostart:
        return "autostart";
    case Stage::Rules:
        return "scan";
    case Stage::Folders:
        return "folder";
    }
    // Reached only by a value outside the enumeration; it gets the rule scan's name.
    return "scan";
}

namespace {

std::string NormalisedProgramFolder(std::string folder) {
    if (folder.empty())
        folder = common::GetProgramFolder();
    return common::AppendPathSeparator(folder, true);
}

void NotifyMonitor(const std::string& title, std::uint32_t code) {
    // An empty title means that no monitor is to be told, so callers need no check of their own.
    if (title.empty() || !ipc::window_exists(title))
        return;
    // The monitor's answer changes nothing; a monitor that does not answer is passed over.
    (void)ipc::send_message(title, code, {}, std::chrono::seconds(2));
}

} // namespace

CScanRun::CScanRun(IScanEngine& engine, IExceptionList* exceptions, IScanObserver& observer,
                   ScanRunOptions options)
    : m_engine(engine), m_exceptionCheck(exceptions), m_observer(observer), m_options(std::move(options)) {
    // The folder gets its final form before the log copies it: CRunLog appends "Log" straight to
    // it and relies on the trailing separator. The objects below hold references to those made
    // before them, so their order matters too.
    m_options.programFolder = NormalisedProgramFolder(std::move(m_options.programFolder));
    m_texts = std::make_unique<CRunTexts>(m_options.languageFile);
    m_log = std::make_unique<CRunLog>(m_observer, *m_texts, m_options.programFolder, m_options.writeScanLog);
    m_tally = std::make_unique<CScanTally>(m_observer);
    m_findings = std::make_unique<CFindings>(m_rows, m_observer, *m_texts, *m_log, m_exceptionCheck);
}

CScanRun::~CScanRun() {
    // Stop comes first, or Wait would sit through the rest of the scan. The join is needed because
    // destroying a joinable std::thread ends the program.
    Stop();
    Wait();
}

RunSummary CScanRun::Run() {
    // The exchange tests and claims in one step, so of two callers at once just one goes on. The
    // control is reset only after the claim; done earlier, it would wipe out a stop meant for the
    // scan still running.
    if (m_scanning.exchange(true)) {
        RunSummary busy;
        busy.end = RunEnd::Busy;
        busy.error = "a scan is already running";
        return busy;
    }
    m_control.Reset();
    return RunLocked();
}

qv::Result<void> CScanRun::Start() {
    std::lock_guard lock(m_threadMutex);
    if (m_scanning.exchange(true))
        return Error(ErrorCode::Busy, "a scan is already running");
    // A finished scan leaves its thread joinable until someone joins it, and assigning over a
    // joinable std::thread ends the program.
    if (m_thread.joinable())
        m_thread.join();
    m_control.Reset();
    m_thread = std::thread([this] { m_threadSummary = RunLocked(); });
    return {};
}

RunSummary CScanRun::Wait() {
    std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable())
        m_thread.join();
    // The scan's thread writes this summary, so it is read only after the join. With no thread
    // started since, a second call gives the same summary again.
    return m_threadSummary;
}

qv::Result<int> CScanRun::LoadPatternDatabases() {
    return CDatabaseLoad(m_engine, m_observer, *m_texts).Load(m_options.databases, m_options.programFolder);
}

// The caller has claimed m_scanning and reset the control; the claim is given back near the end.
RunSummary CScanRun::RunLocked() {
    RunSummary summary;
    m_rows.Clear();
    // A new run reads the language file anew.
    m_texts->Reset();
    m_databasesReady = false;
    m_tally->Reset();
    m_findings->Reset();
    m_log->Begin();

    m_target = CRunTarget::Open(m_engine, m_options.targetFolder, summary);
    if (m_target) {
        m_exceptionCheck.SetTarget(&m_target->Registry(), m_target->UserHive());
        if (m_options.languageOfTarget && m_texts->LanguageFile().empty())
            m_texts->SetLanguageFile(
                common::GetLanguageFilePath(m_target->Registry(), m_options.programFolder));
        Body(summary);
    }
    // These ends come from opening the target, so Body never ran. Whoever waits for the databases
    // is told here that they will not come.
    if (summary.end == RunEnd::TargetError || summary.end == RunEnd::Busy) {
        m_databasesReady = true;
        m_observer.OnDatabasesReady(false);
    }
    summary.findings = m_rows.DetectionCount();
    summary.scanned = m_tally->Scanned();
    summary.notExamined = m_log->TakeNotExamined();
    // The exception check holds a pointer to the target's registry, so it must let go before the
    // target is destroyed.
    m_exceptionCheck.SetTarget(nullptr, {});
    m_target.reset();
    m_scanning = false;
    m_control.Leave();
    return summary;
}

void CScanRun::Body(RunSummary& summary) {
    m_log->NameFile();
    m_log->Line(m_texts->Text("ID_REPORT_SCAN_START", "scan started"));
    if (m_options.writeScanLog)
        (void)common::WriteConfigString(common::setting::kLastScan,
                                        common::FormatLocalDateTime(m_texts->LanguageFile()),
                                        common::GetConfigPath(m_options.programFolder));
    m_observer.OnProgress(0, 100);

    // Marked before the databases load, so that lines the engine logs while loading are among
    // those taken after the scans.
    m_log->MarkEngineLog(m_engine);
    auto loaded = LoadPatternDatabases();
    // Set whether the load worked or not: it says that the attempt is over, and the observer is
    // told the outcome.
    m_databasesReady = true;
    if (!loaded) {
        m_observer.OnProgress(100, 100);
        m_observer.OnDatabasesReady(false);
        summary.end = RunEnd::DatabaseError;
        summary.error = loaded.error().message();
        m_observer.OnMessage(MessageKind::DatabaseError,
                             m_texts->Text("ID_QVMON_DB_ERROR", "The scan databases could not be loaded."));
        return;
    }
    summary.databasesLoaded = *loaded;
    m_observer.OnDatabasesReady(true);
    // A stop asked for during the load takes effect here, before the engine is reset and the
    // monitor told of a start.
    if (m_control.StopRequested()) {
        summary.end = RunEnd::Stopped;
        return;
    }
    m_engine.ResetScan();

    const std::string monitorTitle =
        m_options.notifyMonitor ? m_texts->Text("ID_QVMON_TITLE", "") : std::string();
    m_observer.OnProgress(0, 101);
    m_observer.OnFolder(m_texts->Text("ID_SCANING_FOLDER", ""));
    m_observer.OnStatus(m_texts->Text("ID_DEFAULT_SCANING", "Scanning"));
    NotifyMonitor(monitorTitle, ipc::COPYDATA_SCAN_START);

    const RunStage stage{m_engine, m_control, m_observer, *m_tally, *m_findings, *m_log};
    // Built even when running programs are not scanned, because the autostart scan passes its
    // files to the same object.
    CModuleCheck modules(stage, m_target->Resolver());
    if (m_options.scanModules)
        modules.ScanRunningPrograms();
    if (m_options.scanAutostart) {
        CAutostartScan(
            m_target->Registry(), m_target->Shell(), m_target->WindowsFolder(), m_target->SystemFolder(),
            m_control, [&modules](const std::string& file) { modules.ExamineFile(file); },
            [this](std::string what) { m_log->NotExamined(std::move(what)); })
            .Scan();
    }
    m_target->DropOwnListings();
    const bool reachedEnd = CRuleScan(stage).Run();
    if (m_options.folderScan && m_control.Continue()) {
        m_observer.OnStatus(m_texts->Text("ID_SIGNATURE_SCANING", "Scanning folders"));
        CFolderScan(stage).Run(m_target->Resolver(), m_options.folders,
                               m_target->Setting(common::setting::kAllFileScan));
    }
    // A position of 99 is shown as 100, and 101 stays 101. After a stop the progress is left where
    // it was.
    if (m_control.Continue())
        m_observer.OnProgress(std::min(m_engine.ScanCurrentPos() + 1, 101), 101);

    // What the engine could not look at in this run.
    m_log->TakeEngineLog(m_engine);

    summary.detections = m_findings->Total();
    // The rule scan may have ended before a stop came during the folder scan, so both are checked.
    if (!reachedEnd || m_control.StopRequested()) {
        summary.end = RunEnd::Stopped;
        return;
    }
    Complete(summary, monitorTitle);
}

void CScanRun::Complete(RunSummary& summary, const std::string& monitorTitle) {
    summary.end = RunEnd::Complete;
    const bool empty = m_rows.Empty();
    // A setting that is absent compares unequal to 1 and so counts as off. The power-off needs the
    // end steps, this setting and a run without rows; if it fails, the run still completes and the
    // reason is logged.
    if (m_options.endSteps && empty && m_target->Setting(common::setting::kScanAfterAutoShutdown) == 1u) {
        if (auto off = common::PowerOffComputer(); !off)
            m_log->Line("power-off of the target: " + off.error().message());
    }
    m_observer.OnStatus(m_texts->Text("ID_SCANING_OK", "The scan is complete."));
    m_observer.OnFolder("");
    m_observer.OnCurrentItem("");
    // With rows left to deal with, the monitor gets no start message from here.
    if (empty)
        NotifyMonitor(monitorTitle, ipc::COPYDATA_START);
    m_log->Line(m_texts->Text("ID_REPORT_SCAN_END", "scan ended"));
    summary.autoRepair = m_target->Setting(common::setting::kAutoRepair) == 1u;
    // With automatic repair on, this message is left out and summary.autoRepair tells the caller
    // instead.
    if (m_options.endSteps && !summary.autoRepair)
        m_observer.OnMessage(MessageKind::ScanComplete,
                             m_texts->Text("ID_SCANING_OK", "The scan is complete."));
}

} // namespace scan_run
