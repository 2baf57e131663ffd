#pragma once

// The scan run: one pass over the running programs' modules, the autostart places (Run values, browser
// helpers, toolbars, services), the engine's rule scan and, when asked, the folders the user picked. The
// main window's scan page and scandrv both run it; what it finds becomes rows (CResultRows) and lines of
// the scan log, and everything it does is told to an observer.
//
//     scan_run::CScanRun run(engine, &exceptions, observer, options);
//     scan_run::RunSummary summary = run.Run();        // on this thread; or Start() ... Wait()
//     if (summary.end == scan_run::RunEnd::Complete && run.Rows().Empty()) ...
//
// The engine is called from one thread at a time; stop and pause are tokens tested between engine calls
// (CRunControl). Texts are code page 949; the program folder and the language file are host paths.

#include "scan_run/exception_check.h"
#include "scan_run/exception_list.h"
#include "scan_run/result_rows.h"
#include "scan_run/run_control.h"
#include "scan_run/scan_engine.h"
#include "support/result.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace scan_run {

// ---- Databases

enum class DatabaseCall {
    Patterns,   // QvEngine2 (path, kind)
    Signatures, // KivLoad (path, kind)
};
enum class FailureRule {
    ResultOne, // a result of 1 fails the load
    NonZero,   // any result but 0 fails the load
    Never,     // the result is not examined
};

struct DatabaseFile {
    std::string path; // host path
    DatabaseCall call = DatabaseCall::Patterns;
    int kind = 0;
    FailureRule failure = FailureRule::ResultOne;
    bool mustBeFile = true; // a folder of that name counts as missing
};

// The databases of the program folder in their load order: the user files of data/, then the files the
// language file names (ID_NDB2, ID_NDB, ID_SDB, ID_KIV_*), then ID_PTB_USER_DB and ID_PTB_USER_DB2 when
// QvCfg.ini [QVTOOL] DB_USE is nonzero. A key the language file lacks names no file.
std::vector<DatabaseFile> DefaultDatabases(const std::string& programFolder, const std::string& languageFile);

// ---- Detections and what the observer hears

enum class Stage {
    Modules,   // a module of a running process
    Autostart, // a Run value, browser helper, toolbar or service program
    Rules,     // the engine's rule scan
    Folders,   // the folder scan
};
std::string_view StageName(Stage stage); // "memory", "autostart", "scan", "folder"

// The texts are views of the engine's record and the run's texts, valid for the observer's call: a copy of
// each list for every finding cost more than putting its rows in the table.
struct Detection {
    Stage stage = Stage::Rules;
    std::string_view name;      // the engine's unique result name ("Adware.Glimmerbar.2" for a second one)
    std::string_view classWord; // as the engine gave it
    std::string_view typeText;  // the type column
    int level = 0;
    int count = 0;
    std::string_view registryList; // "\r\n"-separated, as the engine gave them
    std::string_view fileList;
    std::string_view folderList;
    std::size_t row = 0; // index of its top-level row
};

enum class MessageKind { DatabaseError, ScanComplete };

class IScanObserver {
public:
    virtual ~IScanObserver() = default;
    // Everything below is called on the scan's thread, in the order the user is to see it.
    virtual void OnDatabaseLoaded(const DatabaseFile& /*file*/, int /*result*/, bool /*ok*/) {}
    virtual void OnSignaturesBuilt(int /*result*/) {}
    virtual void OnDatabasesReady(bool /*loaded*/) {}
    virtual void OnStatus(std::string_view /*text*/) {}      // the status label
    virtual void OnFolder(std::string_view /*text*/) {}      // the folder label
    virtual void OnCurrentItem(std::string_view /*text*/) {} // the current-item label
    virtual void OnScannedCount(std::int64_t /*count*/) {}
    virtual void OnDetectionTotal(std::int64_t /*total*/) {}
    virtual void OnProgress(int /*position*/, int /*range*/) {}
    virtual void OnRecord(const ScanResultRecord& /*record*/) {} // every record of the rule scan
    virtual void OnDetection(const Detection& /*detection*/) {}  // its rows are in the table already
    virtual void OnLogLine(std::string_view /*kind*/, std::string_view /*text*/) {} // also in the scan log
    virtual void OnNotExamined(std::string_view /*what*/) {}
    virtual void OnMessage(MessageKind /*kind*/, std::string_view /*text*/) {}
};

// ---- The run

struct ScanRunOptions {
    std::string programFolder; // host folder ending in "/": QvCfg.ini, Log/, data/, libViZiv.so
    std::string languageFile;  // host path of the language file
    // With no languageFile: the run takes the target's language file (by its country code) once it has
    // opened the target's registry, so a front end need not open the registry for it beforehand.
    bool languageOfTarget = false;
    std::string targetFolder; // the prefix; empty: $WINEPREFIX, else ~/.wine
    // The databases in load order; empty: DefaultDatabases of the program folder.
    std::vector<DatabaseFile> databases;
    bool scanModules = true;
    bool scanAutostart = true;
    bool folderScan = false;          // the signature-scan switch: the folder scan after the rule scan
    std::vector<std::string> folders; // its folders (Windows paths), in order
    // The settings' end steps of a complete run: power-off of the target (SCAN_AFTER_AUTO_SHUTDOWN) and the
    // completion message. A command-line front end leaves them to its user.
    bool endSteps = true;
    bool writeScanLog = true;  // Log/ + ID_REPORT_SCAN_FILE, and QvCfg.ini [BASE] LAST_SCAN
    bool notifyMonitor = true; // codes 209 and 203 to the tray program's window
};

enum class RunEnd {
    Complete,      // the rule scan reached its end (and the folder scan ran when asked)
    Stopped,       // stopped before the end
    DatabaseError, // no database, or one failed to load: nothing was scanned
    TargetError,   // the target cannot be read: nothing was scanned
    Busy,          // another scan of this target runs: nothing was done
};

struct RunSummary {
    RunEnd end = RunEnd::Stopped;
    std::string error;           // why, for the three failures
    std::int64_t detections = 0; // the detection total (item counts added up)
    std::size_t findings = 0;    // top-level rows
    std::int64_t scanned = 0;
    std::vector<std::string> notExamined; // what could not be read: never counted as clean
    int databasesLoaded = 0;
    bool autoRepair = false; // AUTO_REPAIR is 1: the caller repairs now
};

class CRunTexts;
class CRunLog;
class CRunTarget;
class CFindings;
class CScanTally;

// The run's jobs each have a class of their own (src/): CRunTarget (the target opened for a run),
// CRunTexts (the language file's texts), CRunLog (the scan log and what was not examined), CDatabaseLoad,
// CModuleCheck, CAutostartScan, CRuleScan, CFolderScan (the stages), CFindings (detections into rows) and
// CScanTally (the count examined). CScanRun runs them in order and owns the thread, the tokens and the rows.
class CScanRun {
public:
    // engine and observer must outlive the run; exceptions may be null (nothing is excepted).
    CScanRun(IScanEngine& engine, IExceptionList* exceptions, IScanObserver& observer,
             ScanRunOptions options);
    ~CScanRun();
    CScanRun(const CScanRun&) = delete;
    CScanRun& operator=(const CScanRun&) = delete;

    // The whole run on the calling thread.
    RunSummary Run();
    // The run on a worker thread of this object. Busy while an earlier run of it has not ended.
    qv::Result<void> Start();
    // Waits for the worker (no engine call runs afterwards) and gives its summary.
    RunSummary Wait();

    void Stop() { m_control.Stop(); }
    void Pause() { m_control.Pause(); }
    void Resume() { m_control.Resume(); }
    CRunControl& Control() { return m_control; }

    bool IsScanning() const { return m_scanning.load(); }
    bool DatabasesReady() const { return m_databasesReady.load(); }
    CResultRows& Rows() { return m_rows; }

    // The load of the databases alone: QvRelease, KivUnLoad, each present file in order, KivBuild when a
    // signature file loaded. On any failure the engine is emptied again. Loaded files counted. The engine
    // is first given the language file's notice texts and monitor title (QvEngineStringInit).
    qv::Result<int> LoadPatternDatabases();

private:
    RunSummary RunLocked();
    void Body(RunSummary& summary);
    // The end steps of a complete run: power-off, the monitor's code, the end line, the message.
    void Complete(RunSummary& summary, const std::string& monitorTitle);

    IScanEngine& m_engine;
    CExceptionCheck m_exceptionCheck;
    IScanObserver& m_observer;
    ScanRunOptions m_options;
    CRunControl m_control;
    CResultRows m_rows;
    std::unique_ptr<CRunTexts> m_texts;
    std::unique_ptr<CRunLog> m_log;
    std::unique_ptr<CScanTally> m_tally;
    std::unique_ptr<CFindings> m_findings;

    std::atomic<bool> m_scanning{false};
    std::atomic<bool> m_databasesReady{false};
    std::mutex m_threadMutex;
    std::thread m_thread;
    RunSummary m_threadSummary;

    // The target of the run under way (the scan's thread only).
    std::unique_ptr<CRunTarget> m_target;
};

} // namespace scan_run
