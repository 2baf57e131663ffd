// A full scan of a fresh Wine prefix (made by wineboot) with a 10,000-section pattern database, beside a
// bare walk of the same tree by find (every file stat'ed for its size), in one run. Prints the time of each
// and the ratio scan / walk.
//
// The database names every file of the prefix's drive C once, among names that do not exist, as a large
// real database does: most of its files are absent from any one computer. The scan is the main program's:
// load, check every module of every running process, then the stepwise rule scan to its end.
//
// usage: qvcore_bench [PREFIX]   (default $QV_WINE_PREFIX, else build/default/wine-prefix)

#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "steps.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

constexpr int kSections = 10000;

stdfs::path g_prefix;
stdfs::path g_database;
std::size_t g_treeFiles = 0;

// The pattern text: section i names the i-th file of drive C (while there are files), an absent program
// and library of its own, and, for every tenth section, a digest rule over an absent file.
std::string MakeDatabase(const std::vector<std::string>& treeFiles) {
    std::string text;
    text.reserve(kSections * 200);
    for (int i = 0; i < kSections; ++i) {
        const std::string n = std::to_string(i);
        text += "[Adware.Bench" + n + "]\n";
        text += "F=$PROGRAMDIR\\Bench" + n + "\\bench" + n + ".exe|$SYSDIR\\bench" + n + ".dll";
        if (static_cast<std::size_t>(i) < treeFiles.size())
            text += "|" + treeFiles[static_cast<std::size_t>(i)];
        text += "\nR=hklm\\software\\bench" + n + "\n";
        if (i % 10 == 0)
            text += "MD5_SF=$WINDIR\\bench" + n + ".sys\nMD5=0123456789ABCDEF0123456789ABCDEF\nSZ=4096\n";
    }
    return text;
}

double Since(std::chrono::steady_clock::time_point& mark) {
    auto now = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}

void FullScan(benchmark::State& state) {
    std::int64_t findings = 0;
    double loadMs = 0;
    double memoryMs = 0;
    double rulesMs = 0;
    // One engine for every scan, as libqvCore.so has one for the life of the process: each scan releases
    // the databases, loads them and runs.
    CScanEngine engine;
    engine.m_targetFolder = g_prefix.string();
    InitSpecialFolders(engine);
    for (auto _ : state) {
        auto mark = std::chrono::steady_clock::now();
        engine.Release();
        if (engine.LoadDatabase(g_database.c_str(), kDatabasePatterns) != kLoadOk) {
            state.SkipWithError("the pattern database did not load");
            return;
        }
        engine.Init();
        loadMs += Since(mark);
        auto target = qv::platform::target::Target::open(g_prefix.string());
        qv::platform::path::Resolver resolver(std::move(*target));
        if (auto processes = qv::platform::process::list_processes(resolver))
            for (const auto& process : *processes)
                if (auto modules = qv::platform::process::list_modules(resolver, process.pid))
                    for (const auto& module : *modules)
                        findings += MemoryScanFile(engine, module.path.c_str()).status == kScanStatusDetected;
        memoryMs += Since(mark);
        char item[kPathBufferSize] = {};
        char current[kPathBufferSize] = {};
        for (;;) {
            ScanResultRecord record = engine.ScanStep(item, current);
            if (record.status == kScanStatusEnd)
                break;
            findings += record.status == kScanStatusDetected;
        }
        rulesMs += Since(mark);
        benchmark::DoNotOptimize(findings);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["findings"] = static_cast<double>(findings) / n;
    state.counters["load_ms"] = loadMs / n;
    state.counters["memory_ms"] = memoryMs / n;
    state.counters["rules_ms"] = rulesMs / n;
}

void FindWalk(benchmark::State& state) {
    const std::string command = "find '" + g_prefix.string() + "' -type f -printf '%s\\n' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
}

class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1)
        g_prefix = argv[1];
    else if (const char* prefix = std::getenv("QV_WINE_PREFIX"); prefix != nullptr)
        g_prefix = prefix;
    else
        g_prefix = "build/default/wine-prefix";
    if (!stdfs::exists(g_prefix / "system.reg")) {
        std::fprintf(stderr, "qvcore_bench: no Wine prefix in %s (tools/make-wine-prefix makes one)\n",
                     g_prefix.c_str());
        return 1;
    }
    g_prefix = stdfs::canonical(g_prefix);

    std::vector<std::string> treeFiles;
    const stdfs::path driveC = g_prefix / "drive_c";
    for (const auto& entry : stdfs::recursive_directory_iterator(driveC))
        if (entry.is_regular_file() && !entry.is_symlink()) {
            std::string windows = "C:\\" + stdfs::relative(entry.path(), driveC).string();
            for (char& c : windows)
                if (c == '/')
                    c = '\\';
            treeFiles.push_back(windows);
        }
    g_treeFiles = treeFiles.size();
    const stdfs::path folder = stdfs::temp_directory_path() / ("qvcore-bench-" + std::to_string(std::rand()));
    stdfs::create_directories(folder);
    g_database = folder / "qvuser.qvd"; // a plain user file: loaded as text, no container to open
    std::ofstream(g_database, std::ios::binary) << MakeDatabase(treeFiles);

    const auto setup = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
    };
    setup(benchmark::RegisterBenchmark("full_scan/qvcore", FullScan));
    setup(benchmark::RegisterBenchmark("walk/find", FindWalk));
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    stdfs::remove_all(folder);

    const auto scan = reporter.times.find("full_scan/qvcore");
    const auto walk = reporter.times.find("walk/find");
    if (scan != reporter.times.end() && walk != reporter.times.end() && walk->second > 0)
        std::printf("\nprefix %s: %zu files on drive C, %d sections\n"
                    "full scan %.1f ms   find walk %.1f ms   ratio %.2fx (goal: within 2x)\n",
                    g_prefix.c_str(), g_treeFiles, kSections, scan->second, walk->second,
                    scan->second / walk->second);
    return 0;
}
