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

#include "platform/ini.h"
#include "scan_run/exception_check.h"
#include "scan_run/exception_list.h"
#include "scan_run/folder_scanner.h"
#include "scan_run/result_rows.h"
#include "scan_run/run_control.h"
#include "scan_run/scan_engine.h"
#include "support/result.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    struct Target;

    RunSummary RunLocked();
    void Body(RunSummary& summary);
    void ScanModules();
    void ExamineAutostartFile(const std::string& path);
    void RuleScan(bool& reachedEnd);
    void FolderScan();
    void TakeRecord(const ScanResultRecord& record, Stage stage);
    // Puts the detection's rows in the table and tells the observer; its texts and type are set here.
    void AddDetection(Detection& detection, std::string_view levelText, std::string_view countText,
                      const char* source);
    void NotExamined(std::string what);
    void Log(std::string_view message);
    std::string Text(std::string_view key, std::string_view fallback) const;
    // The language file's notice texts and monitor title to the engine (QvEngineStringInit), before each
    // load: the same program may have been given another language file since.
    void GiveEngineTexts();
    const qv::platform::ini::Document& Language() const; // m_textsMutex held
    struct RunTexts;
    // The texts each detection and log line takes, read once a run (the scan's thread only).
    RunTexts& TextsOfRun();
    bool Scanning() { return m_control.Continue(); }
    void Scanned();
    std::optional<std::uint32_t> Setting(std::string_view name) const;

    IScanEngine& m_engine;
    CExceptionCheck m_exceptionCheck;
    IScanObserver& m_observer;
    ScanRunOptions m_options;
    CRunControl m_control;
    CResultRows m_rows;
    CFolderScanner m_folderScanner;

    std::atomic<bool> m_scanning{false};
    std::atomic<bool> m_databasesReady{false};
    std::mutex m_threadMutex;
    std::thread m_thread;
    RunSummary m_threadSummary;

    // State of the run under way (the scan's thread only).
    std::unique_ptr<Target> m_target;
    RunSummary* m_summary = nullptr;
    std::int64_t m_preScanCount = 0;
    std::int64_t m_folderFiles = 0;
    std::int64_t m_signatureDetections = 0;
    int m_folderDivisor = 20000;
    int m_progress = 0;
    std::int64_t m_detectionTotal = 0;
    std::string m_logPath;
    std::size_t m_engineLogSeen = 0;
    // The language file's texts asked in this run, each read once: every detection asks the same few, and
    // reading the file again for each held a scan of 50,000 findings for minutes. The file is parsed once
    // a run, not once a text. Both emptied when a run starts.
    mutable std::mutex m_textsMutex;
    mutable std::map<std::string, std::string, std::less<>> m_texts;
    mutable std::optional<qv::platform::ini::Document> m_language;
    std::unique_ptr<RunTexts> m_runTexts; // null until the run's first detection or log line
};

} // namespace scan_run
