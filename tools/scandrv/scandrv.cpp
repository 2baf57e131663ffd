// scandrv: the suite's full scan, as the main program runs it, through the engine library's exports.
//
//     WINEPREFIX=~/.wine scandrv -p data/qvpattern.dat -p data/qvhash.dat:1
//
// The target is the prefix the engine opens when it is loaded: $WINEPREFIX, else ~/.wine. Output, one line
// each, fields separated by tabs:
//
//     load	data/qvpattern.dat	0	ok
//     finding	memory	Adware.Glimmerbar.35336	Adware	3	1
//     	F	C:\Program Files\Glimmerbar\glimbar.exe          (with --traces)
//     progress	40	12                                       (percent, items examined)
//     finding	scan	Adware.Glimmerbar	Adware	3	1
//     log	not built: CheckRegistryRecord                  (what the engine could not look at)
//     end	2 findings	12 examined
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
// A finding line gives where it was found (memory: a module of a running process; scan: the rule scan),
// the detection name, class word, threat level and number of traces.
//
// After the scan, --quarantine saves every finding into a new quarantine archive and --repair repairs
// them, as the main program does when the user repairs what was found:
//
//     quarantine	Backup/2026121206193055-4-11-20480	4 items    (kept in the program folder)
//     notice	알림	악성코드를 치료하기위해서 다음 프로그램을 종료합니다. / C:\...\glimbar.exe
//     repair	Adware.Glimmerbar	0                        (0: all gone, 1: something stays)
//     failed repair	1                                    (QvAdFailedRepair: 1 when something is left)
//
// --restore ARCHIVE runs no scan: it restores a quarantine archive into the target, member by member:
//
//     restore	Backup/2026121206193055-4-11-20480	12 steps
//     restored	12

#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qvcore/exports.h"
#include "qvcore/quarantine_exports.h"
#include "support/split.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: scandrv [options]\n"
    "Runs a full scan of the target ($WINEPREFIX, else ~/.wine) through libqvCore.so: the databases are\n"
    "loaded, every module of every running process is checked, then the rule scan runs to its end.\n"
    "\n"
    "options:\n"
    "  -p, --pattern FILE[:TYPE]     a pattern database for QvEngine2 (type 0 to 5, default 0)\n"
    "  -s, --signatures FILE[:MODE]  a signature database for KivLoad (mode default 0)\n"
    "  --skip-size N                 the largest file the per-file checks examine (QvSetSkipFileSize)\n"
    "  --no-memory                   leave out the check of running modules\n"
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
    "  -h, --help                    show this help\n";

struct Database {
    std::string path;
    int kind = 0;
};

struct Options {
    std::vector<Database> patterns;
    std::vector<Database> signatures;
    std::optional<int> skipSize;
    bool memory = true;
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
            std::cout << kUsage;
            exitCode = 0;
            return std::nullopt;
        }
        if (arg == "-p" || arg == "--pattern" || arg == "-s" || arg == "--signatures") {
            const char* text = value();
            auto db = text ? ParseDatabase(text) : std::nullopt;
            if (!db) {
                std::cerr << "scandrv: " << arg << " needs a file\n";
                exitCode = 2;
                return std::nullopt;
            }
            (arg == "-p" || arg == "--pattern" ? options.patterns : options.signatures).push_back(*db);
        } else if (arg == "--skip-size") {
            const char* text = value();
            if (!text) {
                std::cerr << "scandrv: --skip-size needs a number\n";
                exitCode = 2;
                return std::nullopt;
            }
            options.skipSize = std::atoi(text);
        } else if (arg == "--no-memory") {
            options.memory = false;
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
                std::cerr << "scandrv: --restore needs an archive\n";
                exitCode = 2;
                return std::nullopt;
            }
            options.restore = text;
        } else {
            std::cerr << "scandrv: unknown argument " << arg << "\n" << kUsage;
            exitCode = 2;
            return std::nullopt;
        }
    }
    return options;
}

// Each nonempty line of a "\r\n"-separated list, after lead.
void PrintLines(std::string_view lead, const char* list) {
    ForEachField(list != nullptr ? list : "", "\r\n",
                 [lead](std::string_view line) { std::cout << lead << line << '\n'; });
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
    std::cout << "notice\t" << Utf8(caption != nullptr ? caption : "") << '\t' << body << '\n';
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
    const int steps = QvQuarantine_RestoreInit(archive.c_str());
    std::cout << "restore\t" << archive << '\t' << steps << " steps\n";
    if (steps <= 0) {
        std::cerr << "scandrv: " << archive << " cannot be opened as a quarantine archive\n";
        return 1;
    }
    int restored = 0;
    while (QvQuarantine_Restore() != -1)
        ++restored;
    std::cout << "restored\t" << restored << '\n';
    return 0;
}

void PrintFinding(const char* source, const ScanResultRecord& record, bool traces) {
    std::cout << "finding\t" << source << '\t' << record.itemName << '\t' << record.classWord << '\t'
              << record.threatLevel << '\t' << record.traceCount << '\n';
    if (traces) {
        PrintLines("\tF\t", record.fileList);
        PrintLines("\tR\t", record.registryList);
        PrintLines("\tD\t", record.folderList);
    }
}

// Every module of every running process, as the main program hands them to the module check; the engine
// itself leaves alone what lies outside the target.
int ScanRunningModules(bool traces, std::vector<std::string>& names) {
    auto target = qv::platform::target::Target::open_default();
    if (!target) {
        std::cerr << "scandrv: " << target.error().message() << "\n";
        return 0;
    }
    qv::platform::path::Resolver resolver(std::move(*target));
    auto processes = qv::platform::process::list_processes(resolver);
    if (!processes) {
        std::cerr << "scandrv: no process list: " << processes.error().message() << "\n";
        return 0;
    }
    int findings = 0;
    for (const auto& process : *processes) {
        auto modules = qv::platform::process::list_modules(resolver, process.pid);
        if (!modules)
            continue; // ended meanwhile, or not ours to read
        for (const auto& module : *modules) {
            ScanResultRecord record = QvMemoryScan(module.path.c_str());
            if (record.status == 0) {
                PrintFinding("memory", record, traces);
                names.emplace_back(record.itemName);
                ++findings;
            }
        }
    }
    return findings;
}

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
        PrintLines("log\t", QvGetScanLog());
        std::cout << "pending\t" << pending << '\n';
        return pending < 0 ? 1 : 0;
    }

    QvRelease();
    KivUnLoad();
    int loaded = 0;
    for (const Database& db : options->patterns) {
        int result = QvEngine2(db.path.c_str(), db.kind);
        std::cout << "load\t" << db.path << '\t' << db.kind << '\t' << (result == 0 ? "ok" : "failed")
                  << '\n';
        loaded += result == 0;
    }
    for (const Database& db : options->signatures) {
        int result = KivLoad(db.path.c_str(), db.kind);
        std::cout << "load\t" << db.path << '\t' << db.kind << '\t'
                  << (result == 0 ? std::string("ok") : "failed " + std::to_string(result)) << '\n';
    }
    if (!options->signatures.empty())
        std::cout << "build\t" << KivBuild() << '\n';
    if (loaded == 0 && !options->patterns.empty()) {
        std::cerr << "scandrv: no pattern database could be loaded\n";
        QvRelease();
        return 1;
    }
    if (options->skipSize)
        QvSetSkipFileSize(*options->skipSize);
    QvInit2();

    int findings = 0;
    std::vector<std::string> names;
    if (options->memory)
        findings += ScanRunningModules(options->traces, names);

    char item[260] = {};
    char current[260] = {};
    int lastPercent = -1;
    for (;;) {
        ScanResultRecord record = QvScan(item, current);
        if (options->records)
            std::cout << "record\t" << record.status << '\t' << record.itemName << '\t' << record.classWord
                      << '\t' << record.threatLevel << '\t' << record.traceCount << '\n';
        if (record.status == -1)
            break;
        if (record.status == 0) {
            PrintFinding("scan", record, options->traces);
            names.emplace_back(item);
            ++findings;
        }
        int percent = QvGetScanCurrentPos();
        if (options->progress && percent != lastPercent && percent <= 100) {
            std::cout << "progress\t" << percent << '\t' << QvGetScanCurrentCount() << '\n';
            lastPercent = percent;
        }
    }
    // What the engine could not look at: steps not built in this build, steps that failed.
    const std::string scanLog = QvGetScanLog();
    PrintLines("log\t", scanLog.c_str());
    std::cout << "end\t" << findings << " findings\t" << QvGetScanCurrentCount() << " examined\n";

    if (options->quarantine && !names.empty()) {
        QvQuarantine_Create();
        for (const std::string& name : names)
            QvQuarantine(name.c_str());
        QvQuarantine_Close();
        const std::string archive = NewestArchive();
        std::cout << "quarantine\t" << (archive.empty() ? "none written" : archive) << '\t' << names.size()
                  << " items\n";
    }
    if (options->repair && !names.empty()) {
        QvSetDisableAlert(options->alerts ? 0 : 1);
        QvSetRepairNotifier(PrintNotice, nullptr);
        for (const std::string& name : names)
            std::cout << "repair\t" << name << '\t' << QvAdRepair(name.c_str()) << '\n';
        std::cout << "failed repair\t" << QvAdFailedRepair() << '\n';
        QvSetRepairNotifier(nullptr, nullptr);
    }
    // What the repair could not do, and the steps it lacks.
    const std::string log = QvGetScanLog();
    if (log.size() > scanLog.size())
        PrintLines("log\t", log.c_str() + scanLog.size());
    return 0;
}
