#include "scan_run/scan_run.h"

#include "autostart_scan.h"
#include "common/command_line.h"
#include "common/files.h"
#include "common/launch.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text_forms.h"
#include "platform/fs.h"
#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "scan_run/autostart_paths.h"
#include "scan_run/exception_check.h"
#include "support/ascii.h"
#include "support/copy_bytes.h"
#include "support/decimal_text.h"
#include "support/split.h"
#include "support/text_string.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace scan_run {

namespace fs = qv::platform::fs;
namespace ipc = qv::platform::ipc;
namespace path = qv::platform::path;
namespace process = qv::platform::process;
namespace registry = qv::platform::registry;
namespace shell = qv::platform::shell;
namespace target = qv::platform::target;
using qv::Error;
using qv::ErrorCode;

namespace {

// The words after a detection's name in its log line: one space before them and no colon after, as the
// line ends there ("Adware.Glimmerbar 악성 코드를 찾았습니다").
std::string FoundWords(std::string words) {
    while (!words.empty() && (words.back() == ':' || words.back() == ' '))
        words.pop_back();
    const std::size_t first = words.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : " " + words.substr(first);
}

// Class words of the engine and the language keys of their type texts.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypeKeys = {{
    {"adware", "ID_TYPE_ADWARE"},
    {"spyware", "ID_TYPE_SPYWARE"},
    {"trojan", "ID_TYPE_TROJAN"},
    {"downloader", "ID_TYPE_DOWNLOADER"},
    {"trickware", "ID_TYPE_TRICKWARE"},
    {"dropper", "ID_TYPE_DROPPER"},
    {"exploit", "ID_TYPE_EXPLOIT"},
    {"userware", "ID_TYPE_USERWARE"},
    {"backdoor", "ID_TYPE_BACKDOOR"},
    {"rootkit", "ID_TYPE_ROOTKIT"},
}};

// A list of the engine split at every carriage return and line feed; empty lines skipped. The next of
// each is found with memchr, which reads the list many bytes at a time.
template <class F>
void ForEachLine(std::string_view list, F&& f) {
    if (list.empty())
        return;
    const char* at = list.data();
    const char* const end = at + list.size();
    auto next = [end](const char* from, char c) {
        const void* found = from < end ? std::memchr(from, c, static_cast<std::size_t>(end - from)) : nullptr;
        return found != nullptr ? static_cast<const char*>(found) : end;
    };
    const char* cr = next(at, '\r');
    const char* lf = next(at, '\n');
    for (;;) {
        const char* stop = std::min(cr, lf);
        if (stop > at)
            f(std::string_view(at, static_cast<std::size_t>(stop - at)));
        if (stop == end)
            return;
        at = stop + 1;
        // A carriage return and line feed: the empty line between them is passed over, and a list that ends
        // there asks nothing more.
        if (stop == cr && lf == at && ++at == end)
            return;
        if (cr < at)
            cr = next(at, '\r');
        if (lf < at)
            lf = next(at, '\n');
    }
}

} // namespace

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
    return "scan";
}

std::vector<DatabaseFile> DefaultDatabases(const std::string& programFolder,
                                           const std::string& languageFile) {
    struct Row {
        std::string_view name; // a file of the program folder, or a language key naming one
        bool languageKey;
        DatabaseCall call;
        int kind;
        FailureRule failure;
        bool mustBeFile;
    };
    static constexpr Row kTable[] = {
        {"data/qvuser.qvd", false, DatabaseCall::Patterns, 0, FailureRule::ResultOne, false},
        {"data/qvuserp.qvd", false, DatabaseCall::Patterns, 1, FailureRule::ResultOne, false},
        {"ID_NDB2", true, DatabaseCall::Patterns, 0, FailureRule::ResultOne, true},
        {"ID_NDB", true, DatabaseCall::Patterns, 0, FailureRule::ResultOne, true},
        {"data/qvavuserndb.qvd", false, DatabaseCall::Signatures, 100, FailureRule::ResultOne, true},
        {"data/qvavusercdb.qvd", false, DatabaseCall::Signatures, 101, FailureRule::ResultOne, true},
        {"ID_SDB", true, DatabaseCall::Patterns, 1, FailureRule::ResultOne, true},
        {"ID_KIV_NDB3", true, DatabaseCall::Signatures, 0, FailureRule::NonZero, true},
        {"ID_KIV_NDB2", true, DatabaseCall::Signatures, 0, FailureRule::NonZero, true},
        {"ID_KIV_NDB", true, DatabaseCall::Signatures, 0, FailureRule::NonZero, true},
        {"ID_KIV_CDB", true, DatabaseCall::Signatures, 1, FailureRule::NonZero, true},
        {"ID_PTB_USER_DB", true, DatabaseCall::Patterns, 3, FailureRule::Never, true},
        {"ID_PTB_USER_DB2", true, DatabaseCall::Patterns, 3, FailureRule::Never, true},
    };
    const bool protectionTargets =
        common::ReadConfigInt(common::setting::kDatabaseUse, common::GetConfigPath(programFolder)) != 0;
    std::vector<DatabaseFile> files;
    for (const Row& row : kTable) {
        if (row.kind == 3 && !protectionTargets)
            continue;
        std::string file;
        if (row.languageKey) {
            // The language file names the file relative to the program folder ("data\qvndb.dat").
            std::string name = common::GetLangText("LANG", row.name, languageFile);
            for (char& c : name)
                if (c == '\\')
                    c = '/';
            if (name.empty() || name.starts_with('/') || name.find("..") != std::string::npos)
                continue;
            file = common::AppendPathSeparator(programFolder, true) + name;
        } else {
            file = common::AppendPathSeparator(programFolder, true) + std::string(row.name);
        }
        files.push_back({file, row.call, row.kind, row.failure, row.mustBeFile});
    }
    return files;
}

// ---- The target the run reads

namespace {

// The engine's registry of the same target when it shares it, so that the hives are read and indexed once
// in the process; else one of the run's own.
qv::Result<registry::Registry> OpenTargetRegistry(IScanEngine& engine, const target::Target& target) {
    if (auto shared = engine.TargetRegistry(target.folder()))
        return std::move(*shared);
    return registry::Registry::open(target);
}

bool SameDrives(const target::Target& a, const target::Target& b) {
    return std::ranges::equal(a.drives(), b.drives(), [](const target::Drive& x, const target::Drive& y) {
        return x.letter == y.letter && x.root == y.root && x.in_prefix == y.in_prefix;
    });
}

// The engine's path resolver of the same target when it shares one that sees the drives the target has
// now, so that the folders both look at are listed once in the process; else null. Its listings are
// dropped first: the run sees the target as it is when it starts, as with a resolver of its own, and so
// does the engine's rule scan after it.
std::shared_ptr<path::Resolver> EngineResolver(IScanEngine& engine, const target::Target& target) {
    auto shared = engine.TargetResolver(target.folder());
    if (!shared || !SameDrives(shared->target(), target))
        return nullptr;
    shared->clear();
    return shared;
}

// The engine's shell of the same target while its environment is still the registry's (no hive file read
// anew or changed since the engine read it), so that the environment is read once in the process; else one
// of the run's own. In the main window the engine opened its shell when the program started.
std::shared_ptr<shell::Shell> OpenShell(IScanEngine& engine, const target::Target& target,
                                        const registry::Registry& registry) {
    if (auto shared = engine.TargetShell(target.folder()); shared && shared->environment_current())
        return shared;
    if (auto opened = shell::Shell::open(registry))
        return std::make_shared<shell::Shell>(std::move(*opened));
    return nullptr;
}

} // namespace

struct CScanRun::Target {
    std::shared_ptr<path::Resolver> resolver;
    bool engineResolver = false; // the engine's (EngineResolver), not the run's own
    std::unique_ptr<registry::Registry> registry;
    std::shared_ptr<shell::Shell> shell;
    std::string windowsFolder = "C:\\windows";
    std::string systemFolder = "C:\\windows\\system32";
    std::optional<ipc::NamedMutex> lock;
};

CScanRun::CScanRun(IScanEngine& engine, IExceptionList* exceptions, IScanObserver& observer,
                   ScanRunOptions options)
    : m_engine(engine), m_exceptionCheck(exceptions), m_observer(observer), m_options(std::move(options)) {
    if (m_options.programFolder.empty())
        m_options.programFolder = common::GetProgramFolder();
    m_options.programFolder = common::AppendPathSeparator(m_options.programFolder, true);
}

// The texts of the language file each detection and each log line take. A run reads them once: the
// date's words alone were five reads of the whole language file a log line.
struct CScanRun::RunTexts {
    std::string registry, file, folder, repairBefore, found, logKind;
    common::DateWords dateWords;
    // The language file's text of each class word's type (empty: the fallback), once asked.
    std::array<std::optional<std::string>, kTypeKeys.size() + 1> types;
    // What a finding is put together in, its room kept from one finding to the next: a run of 50,000
    // findings allocated for each some ten times.
    struct FindingRoom {
        // The last class word and its type's number: findings come in runs of one class.
        std::string lastClassWord;
        std::size_t lastType = kTypeKeys.size();
        std::vector<std::array<std::string_view, 2>> traces;
        std::string logLine;
    } room;
};

CScanRun::~CScanRun() {
    Stop();
    Wait();
}

RunSummary CScanRun::Run() {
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
    return m_threadSummary;
}

void CScanRun::GiveEngineTexts() {
    EngineTexts texts{.caption = Text("ID_ENGINE_NOTICE_CAPTION", ""),
                      .browser = Text("ID_ENGINE_NOTICE_BROWSER", ""),
                      .kill = Text("ID_ENGINE_NOTICE_KILL", ""),
                      .monitor = Text("ID_ENGINE_NOTICE_MONITOR", ""),
                      .explorer = Text("ID_ENGINE_NOTICE_EXPLORER", ""),
                      .monitorTitle = Text("ID_QVMON_TITLE", "")};
    // Without the language file the engine keeps its own texts: an empty title would leave it unable to
    // find the monitor at all.
    for (const std::string* text :
         {&texts.caption, &texts.browser, &texts.kill, &texts.monitor, &texts.explorer, &texts.monitorTitle})
        if (text->empty())
            return;
    m_engine.SetTexts(texts);
}

std::string CScanRun::Text(std::string_view key, std::string_view fallback) const {
    std::lock_guard lock(m_textsMutex);
    if (m_options.languageFile.empty())
        return std::string(fallback);
    auto found = m_texts.find(key);
    if (found == m_texts.end())
        found = m_texts.emplace(std::string(key), common::GetLangText("LANG", key, Language())).first;
    return found->second.empty() ? std::string(fallback) : found->second;
}

const qv::platform::ini::Document& CScanRun::Language() const {
    if (!m_language)
        m_language = qv::platform::ini::Document::read(m_options.languageFile);
    return *m_language;
}

CScanRun::RunTexts& CScanRun::TextsOfRun() {
    if (!m_runTexts) {
        m_runTexts = std::make_unique<RunTexts>(RunTexts{
            .registry = Text("ID_REG", "Registry"),
            .file = Text("ID_FILE", "File"),
            .folder = Text("ID_FOLDER", "Folder"),
            .repairBefore = Text("ID_REPAIR_BEFORE", "Not repaired"),
            .found = FoundWords(Text("ID_REPORT_SCAN_FIND", "found")),
            .logKind = Text("ID_REPORT_TYPE", "Scan"),
            .dateWords =
                [&] {
                    std::lock_guard lock(m_textsMutex);
                    return common::ReadDateWords(Language());
                }(),
            .types = {},
            .room = {},
        });
    }
    return *m_runTexts;
}

std::optional<std::uint32_t> CScanRun::Setting(std::string_view name) const {
    if (!m_target || !m_target->registry)
        return std::nullopt;
    return common::ReadRegistryDword(*m_target->registry, registry::Root::CurrentUser, common::kSettingsKey,
                                     name);
}

void CScanRun::Log(std::string_view message) {
    const RunTexts& texts = TextsOfRun();
    m_observer.OnLogLine(texts.logKind, message);
    if (!m_options.writeScanLog || m_logPath.empty())
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A line that cannot be written is dropped: the observer has it.
    (void)common::AppendLogLine(m_logPath, common::FormatDateTimeText(local, texts.dateWords), texts.logKind,
                                message, m_options.programFolder);
}

void CScanRun::NotExamined(std::string what) {
    m_observer.OnNotExamined(what);
    Log("not examined: " + what);
    if (m_summary != nullptr)
        m_summary->notExamined.push_back(std::move(what));
}

void CScanRun::Scanned() {
    m_observer.OnScannedCount(m_summary->scanned);
}

namespace {

void NotifyMonitor(const std::string& title, std::uint32_t code) {
    if (title.empty() || !ipc::window_exists(title))
        return;
    // The monitor's answer changes nothing; a monitor that does not answer is passed over.
    (void)ipc::send_message(title, code, {}, std::chrono::seconds(2));
}

} // namespace

RunSummary CScanRun::RunLocked() {
    RunSummary summary;
    m_summary = &summary;
    m_rows.Clear();
    {
        // A new run reads the language file anew.
        std::lock_guard lock(m_textsMutex);
        m_texts.clear();
        m_language.reset();
    }
    m_runTexts.reset();
    m_databasesReady = false;
    m_preScanCount = m_folderFiles = m_signatureDetections = m_detectionTotal = 0;
    m_progress = 0;
    m_target = std::make_unique<Target>();

    auto opened = m_options.targetFolder.empty() ? target::Target::open_default()
                                                 : target::Target::open(m_options.targetFolder);
    auto registry =
        opened ? OpenTargetRegistry(m_engine, *opened) : qv::Result<registry::Registry>(opened.error());
    if (!opened || !registry) {
        summary.end = RunEnd::TargetError;
        summary.error = "the target cannot be read: " + registry.error().message();
    } else {
        // One scan of a target at a time, across the suite's programs.
        auto lock = ipc::NamedMutex::create("QvScanRun " + opened->folder());
        if (!lock && lock.error().code() == ErrorCode::Exists) {
            summary.end = RunEnd::Busy;
            summary.error = "another scan of " + opened->folder() + " is running";
        } else {
            if (lock)
                m_target->lock = std::move(*lock);
            m_target->registry = std::make_unique<registry::Registry>(std::move(*registry));
            m_exceptionCheck.SetTarget(m_target->registry.get(), opened->user_reg());
            if (m_options.languageOfTarget && m_options.languageFile.empty()) {
                std::lock_guard texts(m_textsMutex);
                m_options.languageFile =
                    common::GetLanguageFilePath(*m_target->registry, m_options.programFolder);
            }
            m_target->shell = OpenShell(m_engine, *opened, *m_target->registry);
            m_target->resolver = EngineResolver(m_engine, *opened);
            m_target->engineResolver = m_target->resolver != nullptr;
            if (!m_target->resolver)
                m_target->resolver = std::make_shared<path::Resolver>(std::move(*opened));
            if (m_target->shell) {
                m_target->windowsFolder =
                    m_target->shell->folder(shell::Folder::Windows).value_or("C:\\windows");
                m_target->systemFolder = m_target->shell->folder(shell::Folder::System)
                                             .value_or(m_target->windowsFolder + "\\system32");
            }
            Body(summary);
        }
    }
    if (summary.end == RunEnd::TargetError || summary.end == RunEnd::Busy) {
        m_databasesReady = true;
        m_observer.OnDatabasesReady(false);
    }
    summary.findings = m_rows.DetectionCount();
    m_exceptionCheck.SetTarget(nullptr, {});
    m_target.reset();
    m_summary = nullptr;
    m_scanning = false;
    m_control.Leave();
    return summary;
}

qv::Result<int> CScanRun::LoadPatternDatabases() {
    GiveEngineTexts();
    m_engine.Release();
    m_engine.UnloadSignatures();
    const std::vector<DatabaseFile> files =
        m_options.databases.empty() ? DefaultDatabases(m_options.programFolder, m_options.languageFile)
                                    : m_options.databases;
    int loaded = 0;
    bool signatures = false;
    auto fail = [this](std::string why) -> qv::Result<int> {
        m_engine.Release();
        m_engine.UnloadSignatures();
        return Error(ErrorCode::Format, std::move(why));
    };
    for (const DatabaseFile& file : files) {
        std::error_code ec;
        const auto status = std::filesystem::status(file.path, ec);
        if (ec || !std::filesystem::exists(status) ||
            (file.mustBeFile && std::filesystem::is_directory(status)))
            continue;
        const int result = file.call == DatabaseCall::Patterns
                               ? m_engine.LoadPatterns(file.path, file.kind)
                               : m_engine.LoadSignatures(file.path, file.kind);
        const bool failed = (file.failure == FailureRule::ResultOne && result == 1) ||
                            (file.failure == FailureRule::NonZero && result != 0);
        m_observer.OnDatabaseLoaded(file, result, !failed);
        if (failed)
            return fail("the database " + file.path + " could not be loaded (result " +
                        std::to_string(result) + ")");
        ++loaded;
        signatures |= file.call == DatabaseCall::Signatures;
    }
    if (signatures) {
        const int built = m_engine.BuildSignatures();
        m_observer.OnSignaturesBuilt(built);
        if (built != 0)
            return fail("the signature databases could not be built (result " + std::to_string(built) + ")");
    }
    if (loaded == 0)
        return fail("no database was found in " + m_options.programFolder + "data");
    return loaded;
}

void CScanRun::Body(RunSummary& summary) {
    if (m_options.writeScanLog) {
        auto log = common::ProgramFolderFile(m_options.programFolder + "Log",
                                             Text("ID_REPORT_SCAN_FILE", "scan.log"));
        m_logPath = log ? *log : std::string();
    }
    Log(Text("ID_REPORT_SCAN_START", "scan started"));
    if (m_options.writeScanLog)
        (void)common::WriteConfigString(common::setting::kLastScan,
                                        common::FormatLocalDateTime(m_options.languageFile),
                                        common::GetConfigPath(m_options.programFolder));
    m_observer.OnProgress(0, 100);

    m_engineLogSeen = m_engine.ScanLog().size();
    auto loaded = LoadPatternDatabases();
    m_databasesReady = true;
    if (!loaded) {
        m_observer.OnProgress(100, 100);
        m_observer.OnDatabasesReady(false);
        summary.end = RunEnd::DatabaseError;
        summary.error = loaded.error().message();
        m_observer.OnMessage(MessageKind::DatabaseError,
                             Text("ID_QVMON_DB_ERROR", "The scan databases could not be loaded."));
        return;
    }
    summary.databasesLoaded = *loaded;
    m_observer.OnDatabasesReady(true);
    if (m_control.StopRequested()) {
        summary.end = RunEnd::Stopped;
        return;
    }
    m_engine.ResetScan();

    const std::string monitorTitle = m_options.notifyMonitor ? Text("ID_QVMON_TITLE", "") : std::string();
    m_observer.OnProgress(0, 101);
    m_observer.OnFolder(Text("ID_SCANING_FOLDER", ""));
    m_observer.OnStatus(Text("ID_DEFAULT_SCANING", "Scanning"));
    NotifyMonitor(monitorTitle, ipc::COPYDATA_SCAN_START);

    if (m_options.scanModules)
        ScanModules();
    if (m_options.scanAutostart) {
        CAutostartScan(
            *m_target->registry, m_target->shell.get(), m_target->windowsFolder, m_target->systemFolder,
            m_control, [this](const std::string& file) { ExamineAutostartFile(file); },
            [this](std::string what) { NotExamined(std::move(what)); })
            .Scan();
    }
    // The folders the autostart places listed are not asked again: a resolver of the run's own would hold
    // their listings through the whole rule scan (1.6 MB of a 100,000-file tree's system folders). The
    // engine's keeps them: its module check of the same files listed the same folders.
    if (!m_target->engineResolver)
        m_target->resolver->clear();
    bool reachedEnd = false;
    RuleScan(reachedEnd);
    if (m_options.folderScan && m_control.Continue()) {
        m_observer.OnStatus(Text("ID_SIGNATURE_SCANING", "Scanning folders"));
        FolderScan();
    }
    if (m_control.Continue())
        m_observer.OnProgress(std::min(m_engine.ScanCurrentPos() + 1, 101), 101);

    // What the engine could not look at in this run.
    const std::string engineLog = m_engine.ScanLog();
    if (engineLog.size() > m_engineLogSeen)
        ForEachLine(std::string_view(engineLog).substr(m_engineLogSeen),
                    [this](std::string_view line) { NotExamined(std::string(line)); });

    summary.detections = m_detectionTotal;
    if (!reachedEnd || m_control.StopRequested()) {
        summary.end = RunEnd::Stopped;
        return;
    }
    summary.end = RunEnd::Complete;
    const bool empty = m_rows.Empty();
    if (m_options.endSteps && empty && Setting(common::setting::kScanAfterAutoShutdown) == 1u) {
        if (auto off = common::PowerOffComputer(); !off)
            Log("power-off of the target: " + off.error().message());
    }
    m_observer.OnStatus(Text("ID_SCANING_OK", "The scan is complete."));
    m_observer.OnFolder("");
    m_observer.OnCurrentItem("");
    if (empty)
        NotifyMonitor(monitorTitle, ipc::COPYDATA_START);
    Log(Text("ID_REPORT_SCAN_END", "scan ended"));
    summary.autoRepair = Setting(common::setting::kAutoRepair) == 1u;
    if (m_options.endSteps && !summary.autoRepair)
        m_observer.OnMessage(MessageKind::ScanComplete, Text("ID_SCANING_OK", "The scan is complete."));
}

void CScanRun::ScanModules() {
    // The target's running programs only: the host's own (a few hundred on a busy machine, each with tens
    // of libraries) are no part of the Windows system the scan examines.
    auto processes = process::list_target_processes(*m_target->resolver);
    if (!processes) {
        NotExamined("the running programs: " + processes.error().message());
        return;
    }
    for (const process::ProcessInfo& info : *processes) {
        if (!m_control.Continue())
            return;
        auto modules = process::list_modules(*m_target->resolver, info);
        if (!modules) {
            // A process that ended meanwhile has nothing left to examine.
            if (modules.error().code() != ErrorCode::NotFound &&
                process::process_info(*m_target->resolver, info.pid))
                NotExamined("the modules of process " + std::to_string(info.pid) + " (" + info.image_path +
                            "): " + modules.error().message());
            continue;
        }
        for (const process::ModuleInfo& module : *modules) {
            if (!m_control.Continue())
                return;
            ++m_preScanCount;
            ++m_summary->scanned;
            Scanned();
            m_observer.OnCurrentItem(module.path);
            TakeRecord(m_engine.MemoryScan(module.path), Stage::Modules);
        }
    }
}

void CScanRun::ExamineAutostartFile(const std::string& file) {
    auto info = fs::stat(*m_target->resolver, file);
    if (!info) {
        if (info.error().code() != ErrorCode::NotFound)
            NotExamined(file + ": " + info.error().message());
        return;
    }
    if ((info->attributes & fs::kDirectory) != 0 || !m_control.Continue())
        return;
    ++m_preScanCount;
    ++m_summary->scanned;
    Scanned();
    m_observer.OnCurrentItem(file);
    TakeRecord(m_engine.MemoryScan(file), Stage::Autostart);
}

namespace {

// The rule scan gives up its time slice between steps so that the window's thread runs. A step takes a
// few microseconds and a sched_yield costs over one here, so giving up after every step would spend a
// fifth of the scan in the scheduler; the scheduler runs a woken thread on a free processor or preempts
// for it anyway. The scan gives up its slice once it has run a millisecond since it last did.
class SliceYield {
public:
    void AfterStep() {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < kSlice)
            return;
        std::this_thread::yield();
        m_last = std::chrono::steady_clock::now();
    }

private:
    static constexpr std::chrono::milliseconds kSlice{1};
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

} // namespace

void CScanRun::RuleScan(bool& reachedEnd) {
    char itemText[260] = {};
    char workBuffer[260] = {};
    SliceYield slice;
    while (m_control.Continue()) {
        const ScanResultRecord record = m_engine.Scan(itemText, workBuffer);
        m_observer.OnRecord(record);
        itemText[sizeof itemText - 1] = '\0';
        m_observer.OnCurrentItem(itemText);
        m_summary->scanned = m_engine.ScanCurrentCount() + m_preScanCount;
        Scanned();
        if (record.status == kScanStatusEnd) {
            reachedEnd = true;
            return;
        }
        TakeRecord(record, Stage::Rules);
        m_observer.OnProgress(std::clamp(m_engine.ScanCurrentPos(), 0, 101), 101);
        slice.AfterStep();
    }
}

void CScanRun::TakeRecord(const ScanResultRecord& record, Stage stage) {
    if (record.status != kScanStatusDetected)
        return;
    Detection detection;
    detection.stage = stage;
    detection.name = {record.itemName, strnlen(record.itemName, sizeof record.itemName)};
    if (m_exceptionCheck.Excepted(detection.name, false))
        return;
    detection.classWord = {record.classWord, strnlen(record.classWord, sizeof record.classWord)};
    detection.level = record.threatLevel;
    detection.count = record.traceCount;
    auto list = [](const char* text) {
        return text != nullptr ? std::string_view(text) : std::string_view();
    };
    detection.registryList = list(record.registryList);
    detection.fileList = list(record.fileList);
    detection.folderList = list(record.folderList);
    m_detectionTotal += record.traceCount;
    m_observer.OnDetectionTotal(m_detectionTotal);
    char level[qv::kMostDecimalBytes];
    char count[qv::kMostDecimalBytes];
    AddDetection(detection, {level, qv::PutDecimal(level, record.threatLevel)},
                 {count, qv::PutDecimal(count, record.traceCount)}, kSourceEngine);
}

void CScanRun::AddDetection(Detection& detection, std::string_view levelText, std::string_view countText,
                            const char* source) {
    RunTexts& texts = TextsOfRun();
    // The class words are ASCII: a double-byte character matches none of them, folded or not.
    RunTexts::FindingRoom& room = texts.room;
    std::size_t type = room.lastType;
    if (detection.classWord != room.lastClassWord) {
        type = kTypeKeys.size();
        for (std::size_t i = 0; i < kTypeKeys.size(); ++i)
            if (ascii::EqualsNoCase(detection.classWord, kTypeKeys[i].first))
                type = i;
        room.lastClassWord.assign(detection.classWord);
        room.lastType = type;
    }
    std::optional<std::string>& typeText = texts.types[type];
    if (!typeText)
        typeText =
            Text(type < kTypeKeys.size() ? kTypeKeys[type].second : std::string_view("ID_TYPE_NO"), "");
    if (!typeText->empty())
        detection.typeText = *typeText;
    else if (type == kTypeKeys.size())
        detection.typeText = "Unknown";
    else
        detection.typeText = detection.classWord;

    std::vector<std::array<std::string_view, 2>>& traces = room.traces;
    traces.clear();
    ForEachLine(detection.registryList, [&](std::string_view line) {
        traces.push_back({line, texts.registry});
    });
    ForEachLine(detection.fileList, [&](std::string_view line) { traces.push_back({line, texts.file}); });
    ForEachLine(detection.folderList, [&](std::string_view line) { traces.push_back({line, texts.folder}); });
    // New rows come checked; rows the user unchecked meanwhile keep their mark.
    detection.row = m_rows.AddDetectionViews(
        std::array<std::string_view, kColumns>{detection.name, detection.typeText, levelText, countText,
                                               texts.repairBefore, source},
        traces);
    m_observer.OnDetection(detection);
    // The log line is the name and a few words: put together on the stack, in the kept room when longer.
    char shortLine[256];
    if (const std::size_t size = detection.name.size() + texts.found.size(); size <= sizeof shortLine) {
        qv::CopyBytes(shortLine, detection.name.data(), detection.name.size());
        qv::CopyBytes(shortLine + detection.name.size(), texts.found.data(), texts.found.size());
        Log({shortLine, size});
    } else {
        room.logLine.clear();
        room.logLine.append(detection.name).append(texts.found);
        Log(room.logLine);
    }
}

void CScanRun::FolderScan() {
    m_observer.OnProgress(0, 100);
    m_progress = 0;
    m_folderScanner.ClearResults();
    const auto allFiles = Setting(common::setting::kAllFileScan);
    if (allFiles && *allFiles != 1) {
        m_folderScanner.SetMasks({"*.exe", "*.dll", "*.ocx", "*.com", "*.sys"});
        m_folderDivisor = 10000;
    } else {
        m_folderScanner.SetMasks({"*.*"});
    }
    m_folderScanner.SetExamine([this](const std::string& file) {
        char name[260] = {};
        if (m_engine.PowerScan(file, name) != 0 || m_exceptionCheck.Excepted(file, true))
            return;
        name[sizeof name - 1] = '\0';
        const std::string classWord = Text("ID_SIGNATURE_SCAN", "Signature");
        Detection detection;
        detection.stage = Stage::Folders;
        detection.name = name;
        detection.classWord = classWord;
        detection.count = 1;
        detection.fileList = file;
        ++m_detectionTotal;
        ++m_signatureDetections;
        m_observer.OnDetectionTotal(m_detectionTotal);
        AddDetection(detection, Text("ID_NO_INFO", "-"), "1", kSourceFolderScan);
    });
    m_folderScanner.SetCallback([this](CFolderScanner& scanner, CFolderScanner::Reason reason) {
        if (reason == CFolderScanner::Reason::NotExamined) {
            NotExamined(scanner.CurrentFolder() + ": " + scanner.Failure());
            return;
        }
        if (reason == CFolderScanner::Reason::File) {
            m_observer.OnCurrentItem(scanner.CurrentFileName());
            ++m_summary->scanned;
            Scanned();
            ++m_folderFiles;
            if (m_progress <= 95) {
                m_progress = static_cast<int>(static_cast<std::uint64_t>(m_folderFiles) * 100 /
                                              static_cast<std::uint64_t>(m_folderDivisor));
                m_progress = std::min(m_progress, 95);
                m_observer.OnProgress(m_progress, 100);
            }
        }
        m_observer.OnFolder(scanner.CurrentFolder());
    });
    for (const std::string& folder : m_options.folders) {
        const std::string_view trimmed = TrimBlanks(folder);
        if (trimmed.empty() || !m_control.Continue())
            continue;
        m_folderScanner.ScanFolderTree(*m_target->resolver, std::string(trimmed), m_control);
    }
    m_observer.OnProgress(100, 100);
}

} // namespace scan_run
