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

#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"
#include "qvcore/exports.h"
#include "support/split.h"

#include <cstdlib>
#include <cstring>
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
int ScanRunningModules(bool traces) {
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
    if (options->memory)
        findings += ScanRunningModules(options->traces);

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
            ++findings;
        }
        int percent = QvGetScanCurrentPos();
        if (options->progress && percent != lastPercent && percent <= 100) {
            std::cout << "progress\t" << percent << '\t' << QvGetScanCurrentCount() << '\n';
            lastPercent = percent;
        }
    }
    // What the engine could not look at: steps not built in this build, steps that failed.
    PrintLines("log\t", QvGetScanLog());
    std::cout << "end\t" << findings << " findings\t" << QvGetScanCurrentCount() << " examined\n";
    return 0;
}
