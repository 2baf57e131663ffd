// scandrv: the suite's full scan from a terminal: the main program's scan run (scan_run_core) on
// libqvCore.so, with what it finds printed one line each and an exit code a script can use.
//
//     WINEPREFIX=~/.wine scandrv -p data/qvpattern.dat -p data/qvhash.dat:1
//
// The target is $WINEPREFIX, else ~/.wine. Without -p and -s the databases are the program folder's, in
// the main program's order (its data folder and the files its language file names). Output, one line
// each, fields separated by tabs:
//
//     load	data/qvpattern.dat	0	ok
//     finding	memory	Adware.Glimmerbar.35336	Adware	3	1
//     	F	C:\Program Files\Glimmerbar\glimbar.exe          (with --traces)
//     progress	40	12                                       (percent, items examined)
//     finding	scan	Adware.Glimmerbar	Adware	3	1
//     log	not built: CheckRegistryRecord                  (what could not be examined)
//     end	2 findings	12 examined
//
// A finding line gives where it was found (memory: a module of a running process; autostart: a program a
// Run value, browser helper, toolbar or service names; scan: the rule scan; folder: the folder scan of
// --folder), the detection name (the engine's result name, unique in the run), class word, threat level
// and number of traces.
//
// With --records, every record the rule scan returns, before its finding line:
//
//     record	0	Adware.Glimmerbar	Adware	3	1             (status, name, class word,
//     level, traces)
//
// With --apply-pending, no scan: what an earlier repair handed over to the target's next start is applied
// (QvApplyPendingRepair; the engine also applies it when the library is loaded), each entry a log line:
//
//     log	pending repair: C:\Program Files\Glimmerbar\glimbar.exe: removed
//     pending	0                                               (entries still pending)
//
// After the scan, --quarantine saves every finding into a new quarantine archive and --repair repairs
// them, each by its result name, as the main program does when the user repairs what was found:
//
//     quarantine	Backup/2026121206193055-4-11-20480	4 items    (kept in the program folder)
//     notice	알림	악성코드를 치료하기위해서 다음 프로그램을 종료합니다. / C:\...\glimbar.exe
//     repair	Adware.Glimmerbar	0                        (0: all gone, 1: something stays)
//     failed repair	1                                    (QvAdFailedRepair: 1 when something is left)
//
// --restore ARCHIVE runs no scan: it restores a quarantine archive into the target, member by member, and
// says what became of each saved item; the exit code is 1 when anything was refused or failed:
//
//     restore	Backup/2026121206193055-4-11-20480	12 steps
//     restored	C:\Program Files\Glimmer\glimbar.exe
//     failed	C:\windows\x.dll: refused, a link on the way: ...
//     restored	8	failed	1
//
// A finding --quarantine could not save is not repaired:
//
//     quarantine failed	Adware.Glimmerbar
//     repair	Adware.Glimmerbar	not repaired: its quarantine copy was not saved
//
// Exit codes: 0 nothing found, 1 something found, 2 an error (bad arguments, a database that failed to
// load, a target that cannot be read, another scan of the target running, a finding that could not be
// saved to quarantine; for --restore, an archive that cannot be opened or an item that was not restored).

#include "common/files.h"
#include "platform/host_memory.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "qvcore/exports.h"
#include "qvcore/quarantine_exports.h"
#include "scan_run/qvcore_engine.h"
#include "scan_run/scan_run.h"
#include "support/copy_bytes.h"
#include "support/decimal_text.h"
#include "support/split.h"

#include <charconv>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Standard output, gathered in one buffer: a scan of 50,000 findings printed through the stream a piece at
// a time spent more on the stream than on the scan's own handling of them. Written when the buffer is
// full, before anything goes to standard error, at the end, and after every line when standard output is
// a terminal, where each line is to be seen as it comes.
class COutput {
public:
    COutput() : m_buffer(std::make_unique_for_overwrite<char[]>(kSize)) {}
    ~COutput() { Flush(); }
    COutput(const COutput&) = delete;
    COutput& operator=(const COutput&) = delete;

    COutput& operator<<(std::string_view text) {
        if (kSize - m_used < text.size())
            return Spill(text);
        std::memcpy(m_buffer.get() + m_used, text.data(), text.size());
        m_used += text.size();
        if (m_lineByLine && text.ends_with('\n'))
            Flush();
        return *this;
    }
    COutput& operator<<(char c) {
        if (m_used == kSize)
            Flush();
        m_buffer[m_used++] = c;
        if (m_lineByLine && c == '\n')
            Flush();
        return *this;
    }
    // Room for a text of at most `most` bytes (up to kMostInPlace) at the end of what is gathered; Taken
    // says where the text written there ends.
    static constexpr std::size_t kMostInPlace = std::size_t{4} << 10;
    char* Room(std::size_t most) {
        if (kSize - m_used < most)
            Flush();
        return m_buffer.get() + m_used;
    }
    void Taken(const char* end) {
        m_used = static_cast<std::size_t>(end - m_buffer.get());
        if (m_lineByLine)
            Flush();
    }
    template <std::integral Number>
    COutput& operator<<(Number number) {
        char digits[24];
        return *this << std::string_view(digits, std::to_chars(digits, std::end(digits), number).ptr);
    }
    void Flush() {
        if (m_used == 0)
            return;
        std::fwrite(m_buffer.get(), 1, m_used, stdout);
        std::fflush(stdout);
        m_used = 0;
    }

private:
    static constexpr std::size_t kSize = std::size_t{64} << 10;

    // A text longer than the room left: after what was gathered, or written at once when no buffer holds it.
    COutput& Spill(std::string_view text) {
        Flush();
        if (text.size() < kSize)
            return *this << text;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return *this;
    }

    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    bool m_lineByLine = qv::platform::terminal::output_is_terminal();
};

COutput g_out;

// Standard error, written at once as std::cerr writes it. No standard stream is used: their set-up when
// the program is loaded cost some 100,000 instructions, more than a scan's autostart places.
class CErrors {
public:
    CErrors& operator<<(std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        return *this;
    }
    CErrors& operator<<(char c) {
        std::fputc(c, stderr);
        return *this;
    }
    template <std::integral Number>
    CErrors& operator<<(Number number) {
        char digits[24];
        return *this << std::string_view(digits, std::to_chars(digits, std::end(digits), number).ptr);
    }
};

// Standard error, after what standard output has gathered.
CErrors& Errors() {
    g_out.Flush();
    static CErrors errors;
    return errors;
}

constexpr const char* kUsage =
    "usage: scandrv [options]\n"
    "Runs the main program's full scan of the target ($WINEPREFIX, else ~/.wine) through libqvCore.so:\n"
    "the databases are loaded, every module of every running process is checked, then the programs the\n"
    "Run values, browser helpers, toolbars and services name, then the rule scan runs to its end, and\n"
    "last the folders of --folder. Detections on the exception list (the program folder's libViZiv.so,\n"
    "while SCAN_EXCEPT is 1) are passed over.\n"
    "\n"
    "options:\n"
    "  -p, --pattern FILE[:TYPE]     a pattern database for QvEngine2 (type 0 to 5, default 0)\n"
    "  -s, --signatures FILE[:MODE]  a signature database for KivLoad (mode default 0)\n"
    "                                without -p and -s: the program folder's databases\n"
    "  -f, --folder FOLDER           also scan this folder of the target (C:\\...) file by file with\n"
    "                                QvPowerScan, masks by ALL_FILE_SCAN; may be given again\n"
    "  --skip-size N                 the largest file the per-file checks examine (QvSetSkipFileSize)\n"
    "  --no-memory                   leave out the check of running modules\n"
    "  --no-autostart                leave out the programs of Run values, helpers, toolbars, services\n"
    "  --log                         append the scan to the program folder's scan log and record\n"
    "                                LAST_SCAN in QvCfg.ini, as the main program does\n"
    "  --no-progress                 print no progress lines\n"
    "  --traces                      print each finding's files, registry entries and folders below it\n"
    "  --records                     print every record of the rule scan, findings or not\n"
    "  --apply-pending               apply what an earlier repair left to the target's next start, and\n"
    "                                scan nothing\n"
    "  --quarantine                  save every finding into a new quarantine archive (program folder's\n"
    "                                Backup) before anything else is done to it\n"
    "  --repair                      repair every finding, then hand what is left to the boot-time repair\n"
    "  --no-alert                    with --repair: print no repair notices (QvSetDisableAlert)\n"
    "  --restore ARCHIVE             run no scan: restore a quarantine archive into the target\n"
    "  -h, --help                    show this help\n"
    "\n"
    "exit codes: 0 nothing found, 1 something found, 2 an error (bad arguments, a database that failed\n"
    "to load, a target that cannot be read, another scan of the same target running, a finding that\n"
    "could not be saved to quarantine: it is then not repaired). What could not be\n"
    "examined is printed as log lines and counted on the end line; it is never taken for clean.\n";

struct Database {
    std::string path;
    int kind = 0;
};

struct Options {
    std::vector<Database> patterns;
    std::vector<Database> signatures;
    std::optional<int> skipSize;
    std::vector<std::string> folders;
    bool memory = true;
    bool autostart = true;
    bool log = false;
    bool progress = true;
    bool traces = false;
    bool records = false;
    bool applyPending = false;
    bool quarantine = false;
    bool repair = false;
    bool alerts = true;
    std::string restore;
};

// "FILE:N" -> FILE and N; a colon followed by anything but digits belongs to the file name.
std::optional<Database> ParseDatabase(std::string_view text) {
    Database db{std::string(text), 0};
    auto colon = text.rfind(':');
    if (colon != std::string_view::npos && colon + 1 < text.size() &&
        text.find_first_not_of("0123456789", colon + 1) == std::string_view::npos) {
        db.path = std::string(text.substr(0, colon));
        db.kind = std::atoi(std::string(text.substr(colon + 1)).c_str());
    }
    if (db.path.empty())
        return std::nullopt;
    return db;
}

std::optional<Options> ParseArguments(int argc, char** argv, int& exitCode) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "-h" || arg == "--help") {
            g_out << kUsage;
            exitCode = 0;
            return std::nullopt;
        }
        if (arg == "-p" || arg == "--pattern" || arg == "-s" || arg == "--signatures") {
            const char* text = value();
            auto db = text ? ParseDatabase(text) : std::nullopt;
            if (!db) {
                Errors() << "scandrv: " << arg << " needs a file\n";
                exitCode = 2;
                return std::nullopt;
            }
            (arg == "-p" || arg == "--pattern" ? options.patterns : options.signatures).push_back(*db);
        } else if (arg == "--skip-size") {
            const char* text = value();
            if (!text) {
                Errors() << "scandrv: --skip-size needs a number\n";
                exitCode = 2;
                return std::nullopt;
            }
            options.skipSize = std::atoi(text);
        } else if (arg == "-f" || arg == "--folder") {
            const char* text = value();
            if (!text || !*text) {
                Errors() << "scandrv: " << arg << " needs a folder\n";
                exitCode = 2;
                return std::nullopt;
            }
            options.folders.emplace_back(text);
        } else if (arg == "--no-memory") {
            options.memory = false;
        } else if (arg == "--no-autostart") {
            options.autostart = false;
        } else if (arg == "--log") {
            options.log = true;
        } else if (arg == "--no-progress") {
            options.progress = false;
        } else if (arg == "--traces") {
            options.traces = true;
        } else if (arg == "--records") {
            options.records = true;
        } else if (arg == "--apply-pending") {
            options.applyPending = true;
        } else if (arg == "--quarantine") {
            options.quarantine = true;
        } else if (arg == "--repair") {
            options.repair = true;
        } else if (arg == "--no-alert") {
            options.alerts = false;
        } else if (arg == "--restore") {
            const char* text = value();
            if (!text || !*text) {
                Errors() << "scandrv: --restore needs an archive\n";
                exitCode = 2;
                return std::nullopt;
            }
            options.restore = text;
        } else {
            Errors() << "scandrv: unknown argument " << arg << "\n" << kUsage;
            exitCode = 2;
            return std::nullopt;
        }
    }
    return options;
}

// Each nonempty line of a "\r\n"-separated list, after lead.
void PrintLines(std::string_view lead, std::string_view list) {
    ForEachField(list, "\r\n", [lead](std::string_view line) { g_out << lead << line << '\n'; });
}

// The engine's texts are code page 949; the terminal reads UTF-8.
std::string Utf8(std::string_view cp949) {
    auto text = qv::platform::text::cp949_to_utf8(cp949);
    return text ? *text : std::string(cp949);
}

void PrintNotice(const char* caption, const char* text, void*) {
    std::string body = Utf8(text != nullptr ? text : "");
    for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;)
        body.replace(at, 2, " / ");
    while (body.ends_with(" / "))
        body.resize(body.size() - 3);
    g_out << "notice\t" << Utf8(caption != nullptr ? caption : "") << '\t' << body << '\n';
}

// The archive the last QvQuarantine_Close finished: the newest finished name in the program folder's
// Backup folder.
std::string NewestArchive() {
    namespace stdfs = std::filesystem;
    const stdfs::path backup = stdfs::path(qv::platform::process::required_program_folder()) / "Backup";
    std::string newest;
    std::error_code ec;
    for (stdfs::directory_iterator it(backup, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find('-') != std::string::npos && name > stdfs::path(newest).filename().string())
            newest = it->path().string();
    }
    return newest;
}

int Restore(const std::string& archive) {
    char why[1024] = {};
    const int steps = QvQuarantine_RestoreInit(archive.c_str());
    g_out << "restore\t" << archive << '\t' << steps << " steps\n";
    const bool opened = QvQuarantine_RestoreResult(why, sizeof why) == 0;
    if (steps <= 0) {
        Errors() << "scandrv: " << archive << " cannot be opened as a quarantine archive: " << why << '\n';
        return 2;
    }
    int restored = 0, failed = opened ? 0 : 1;
    if (!opened)
        g_out << "failed\t" << why << '\n';
    while (QvQuarantine_Restore() != -1) {
        switch (QvQuarantine_RestoreResult(why, sizeof why)) {
        case 0:
            g_out << "restored\t" << why << '\n';
            ++restored;
            break;
        case 2:
            g_out << "failed\t" << why << '\n';
            ++failed;
            break;
        default:
            break;
        }
    }
    g_out << "restored\t" << restored << "\tfailed\t" << failed << '\n';
    if (failed > 0)
        Errors() << "scandrv: " << failed << " item(s) of " << archive
                 << " were not restored (Log/Restore.txt says why)\n";
    return failed > 0 ? 2 : 0;
}

// What the scan run tells, as lines of output.
class PrintingObserver : public scan_run::IScanObserver {
public:
    explicit PrintingObserver(const Options& options) : m_options(options) {}

    void OnDatabaseLoaded(const scan_run::DatabaseFile& file, int result, bool ok) override {
        g_out << "load\t" << file.path << '\t' << file.kind << '\t';
        if (ok)
            g_out << "ok\n";
        else
            g_out << "failed " << result << '\n';
    }
    void OnSignaturesBuilt(int result) override { g_out << "build\t" << result << '\n'; }
    void OnScannedCount(std::int64_t count) override { m_scanned = count; }
    void OnRecord(const ScanResultRecord& record) override {
        if (m_options.records)
            g_out << "record\t" << record.status << '\t' << record.itemName << '\t' << record.classWord
                  << '\t' << record.threatLevel << '\t' << record.traceCount << '\n';
    }
    void OnDetection(const scan_run::Detection& d) override {
        // The line is written in place: its pieces are a few bytes each, where the stream's work for each
        // cost more than the copy.
        const std::string_view stage = scan_run::StageName(d.stage);
        constexpr std::string_view kLead = "finding\t";
        constexpr std::size_t kNumbers =
            2 * (1 + qv::kMostDecimalBytes) + 1; // two tabs, two ints, the line feed
        const std::size_t most =
            kLead.size() + stage.size() + 1 + d.name.size() + 1 + d.classWord.size() + kNumbers;
        if (most > COutput::kMostInPlace) {
            g_out << kLead << stage << '\t' << d.name << '\t' << d.classWord << '\t' << d.level << '\t'
                  << d.count << '\n';
        } else {
            char* at = g_out.Room(most);
            auto put = [&at](std::string_view text) {
                qv::CopyBytes(at, text.data(), text.size());
                at += text.size();
            };
            put(kLead);
            put(stage);
            *at++ = '\t';
            put(d.name);
            *at++ = '\t';
            put(d.classWord);
            for (int number : {d.level, d.count}) {
                *at++ = '\t';
                at = qv::PutDecimal(at, number);
            }
            *at++ = '\n';
            g_out.Taken(at);
        }
        if (m_options.traces) {
            PrintLines("\tF\t", d.fileList);
            PrintLines("\tR\t", d.registryList);
            PrintLines("\tD\t", d.folderList);
        }
    }
    void OnProgress(int position, int range) override {
        // The rule scan's percent; the engine counts past 100 during its system checks.
        if (!m_options.progress || range != 101 || position > 100 || position == m_lastPercent)
            return;
        g_out << "progress\t" << position << '\t' << m_scanned << '\n';
        m_lastPercent = position;
    }
    void OnNotExamined(std::string_view what) override { g_out << "log\t" << what << '\n'; }

private:
    const Options& m_options;
    std::int64_t m_scanned = 0;
    int m_lastPercent = -1;
};

// Each finding into one new quarantine archive, then each repaired, by its result name; a folder-scan
// finding is the one file below its row.
// False when a finding could not be saved.
bool QuarantineAndRepair(const Options& options, scan_run::CResultRows& rows) {
    if (!options.quarantine && !options.repair)
        return true;
    const std::size_t count = rows.Count();
    if (count == 0)
        return true;
    // A row at a time: a copy of every row, as strings, would be 24 MB for 50,000 findings.
    auto engineRows = [&](auto f) {
        for (std::size_t i = 0; i < count; ++i) {
            const scan_run::ResultRow row = rows.Row(i);
            if (!row.parent || !row.checked)
                continue;
            // Past the end, an empty row.
            const scan_run::ResultRow next = rows.Row(i + 1);
            f(row, next.parent ? std::string() : next.columns[scan_run::kColumnName]);
        }
    };
    // A finding whose copy could not be saved is not repaired: its registry entries would be gone for good.
    std::set<std::string> unsaved;
    if (options.quarantine) {
        std::size_t items = 0;
        QvQuarantine_Create();
        engineRows([&](const scan_run::ResultRow& row, const std::string&) {
            if (row.columns[scan_run::kColumnSource] == scan_run::kSourceEngine) {
                const std::string& name = row.columns[scan_run::kColumnName];
                if (QvQuarantine(name.c_str()) != 0) {
                    g_out << "quarantine failed\t" << name << '\n';
                    unsaved.insert(name);
                }
                ++items;
            }
        });
        if (QvQuarantine_Close() != 0)
            // An archive that could not be finished saved nothing of any finding.
            engineRows([&](const scan_run::ResultRow& row, const std::string&) {
                const std::string& name = row.columns[scan_run::kColumnName];
                if (row.columns[scan_run::kColumnSource] == scan_run::kSourceEngine &&
                    unsaved.insert(name).second)
                    g_out << "quarantine failed\t" << name << '\n';
            });
        const std::string archive = NewestArchive();
        g_out << "quarantine\t" << (archive.empty() ? "none written" : archive) << '\t' << items
              << " items\n";
    }
    if (options.repair) {
        QvSetDisableAlert(options.alerts ? 0 : 1);
        QvSetRepairNotifier(PrintNotice, nullptr);
        engineRows([&](const scan_run::ResultRow& row, const std::string& firstTrace) {
            const std::string& name = row.columns[scan_run::kColumnName];
            if (unsaved.contains(name)) {
                g_out << "repair\t" << name << "\tnot repaired: its quarantine copy was not saved\n";
                return;
            }
            const int result = row.columns[scan_run::kColumnSource] == scan_run::kSourceFolderScan
                                   ? QvRepair(firstTrace.c_str())
                                   : QvAdRepair(name.c_str());
            g_out << "repair\t" << name << '\t' << result << '\n';
        });
        g_out << "failed repair\t" << QvAdFailedRepair() << '\n';
        QvSetRepairNotifier(nullptr, nullptr);
    }
    return unsaved.empty();
}

} // namespace

namespace {

// The databases, the registry and the scan's tables are built once in the heap: some 70 MB for 100,000
// files and 50,000 sections, all in large pages. Run before the libraries' own initialisation, which
// builds the engine and reads the target's registry.
void HeapInLargePages(int, char**, char**) {
    qv::platform::host_memory::heap_in_large_pages(256u << 20);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const kHeapInLargePages)(int, char**,
                                                                              char**) = HeapInLargePages;

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    auto options = ParseArguments(argc, argv, exitCode);
    if (!options)
        return exitCode;
    if (!options->restore.empty())
        return Restore(options->restore);

    if (options->applyPending) {
        const int pending = QvApplyPendingRepair();
        const char* log = QvGetScanLog();
        PrintLines("log\t", log != nullptr ? log : "");
        g_out << "pending\t" << pending << '\n';
        return pending < 0 ? 1 : 0;
    }

    const std::string programFolder = common::GetProgramFolder();
    scan_run::ScanRunOptions run;
    run.programFolder = programFolder;
    run.languageOfTarget = true;
    for (const Database& db : options->patterns)
        run.databases.push_back(
            {db.path, scan_run::DatabaseCall::Patterns, db.kind, scan_run::FailureRule::ResultOne, true});
    for (const Database& db : options->signatures)
        run.databases.push_back(
            {db.path, scan_run::DatabaseCall::Signatures, db.kind, scan_run::FailureRule::NonZero, true});
    for (const scan_run::DatabaseFile& db : run.databases) {
        if (!std::filesystem::is_regular_file(db.path)) {
            Errors() << "scandrv: " << db.path << " is no database file\n";
            return 2;
        }
    }
    run.scanModules = options->memory;
    run.scanAutostart = options->autostart;
    run.folderScan = !options->folders.empty();
    run.folders = options->folders;
    run.endSteps = false;
    run.writeScanLog = options->log;

    if (options->skipSize)
        QvSetSkipFileSize(*options->skipSize);
    scan_run::CQvCoreEngine engine;
    scan_run::CExceptionLibrary exceptions(programFolder);
    PrintingObserver observer(*options);
    scan_run::CScanRun scan(engine, &exceptions, observer, std::move(run));
    const scan_run::RunSummary summary = scan.Run();
    if (summary.end != scan_run::RunEnd::Complete) {
        Errors() << "scandrv: " << (summary.error.empty() ? "the scan did not end" : summary.error) << "\n";
        return 2;
    }
    g_out << "end\t" << summary.findings << " findings\t" << summary.scanned << " examined";
    if (!summary.notExamined.empty())
        g_out << '\t' << summary.notExamined.size() << " not examined";
    g_out << '\n';

    const std::string scanLog = QvGetScanLog();
    const bool saved = QuarantineAndRepair(*options, scan.Rows());
    // What the repair could not do, and the steps it lacks.
    const std::string log = QvGetScanLog();
    if (log.size() > scanLog.size())
        PrintLines("log\t", std::string_view(log).substr(scanLog.size()));
    if (!saved) {
        Errors() << "scandrv: a finding could not be saved to quarantine; it was not repaired\n";
        return 2;
    }
    return summary.findings > 0 ? 1 : 0;
}
