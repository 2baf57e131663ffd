// A full scan of a fresh Wine prefix (made by wineboot) with a 10,000-section pattern database, beside a
// bare walk of the same tree by find (every file stat'ed for its size), in one run. Prints the time of each
// and the ratio scan / walk.
//
// The database names every file of the prefix's drive C once, among names that do not exist, as a large
// real database does: most of its files are absent from any one computer. The scan is the main program's:
// load, check every module of every running process, then the stepwise rule scan to its end.
//
// A second pair: the rule scan of one section holding 20 file rules (named files, masks, a digest search
// with its sub-folders, named folders walked whole, a random-named folder) and 20 registry rules (keys of
// the software tree with their per-user copies, services, uninstall keys, values with and without data, a
// type library), beside the same bare walk.
//
// usage: qvcore_bench [PREFIX]   (default $QV_WINE_PREFIX, else build/default/wine-prefix)

#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/scan_context.h"
#include "rate_reporter.h"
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
    engine.Target().folder = g_prefix.string();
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

// One section of every kind of file and registry rule, over the prefix as wineboot made it.
std::string MakeRuleSection() {
    return "[Adware.Section]\n"
           "F=$WINDIR\\notepad.exe|$SYSDIR\\kernel32.dll|$SYSDIR\\absent1.dll|$PROGRAMDIR\\Absent\\a.exe|"
           "$WINDIR\\regedit.exe|$SYSDIR\\drivers\\absent.sys|$WINDIR\\system.ini|$WINDIR\\win.ini\n"
           "PT=$SYSDIR\\*.tlb|$WINDIR\\*.ini|$SYSDIR\\absent*.dll|$WINDIR\\inf\\*.inf\n"
           "MD5_SP=$SYSDIR\\drivers|$WINDIR\\Fonts\nSUB_SP=1\nEXT=sys|fon|ttf\n"
           "MD5=0123456789ABCDEF0123456789ABCDEF\nSZ=4096|8192|65536\n"
           "D=$PROGRAMDIR\\Common Files|$WINDIR\\Help|$PROGRAMDIR\\Absent\n"
           "RD_DIR=$WINDIR\nRD_EVIL_STR=glimmerbar\nRD_MAX_FILE_CNT=9\nRD_MAX_SIZE=100000\nRD_LEN=8\n"
           "R=hklm\\software\\glimmerbar|hkcu\\software\\glimmerbar|hklm\\software\\wine|"
           "hkcu\\software\\wine\\\"Version\"|hklm\\software\\absent\\deeper|"
           "hklm\\system\\currentcontrolset\\services\\eventlog|"
           "hklm\\system\\currentcontrolset\\services\\glimsvc|"
           "hklm\\software\\microsoft\\windows\\currentversion\\uninstall\\glimmerbar|"
           "hklm\\software\\microsoft\\windows\\currentversion\\run\\\"Glimmerbar\"|"
           "hklm\\software\\microsoft\\windows\\currentversion\\run\\glimmerbar|"
           "hklm\\software\\microsoft\\windows nt\\currentversion\\\"CurrentVersion\"=6.1|"
           "hklm\\software\\microsoft\\windows nt\\currentversion\\\"ProductName\"|"
           "hkcr\\typelib\\{00020430-0000-0000-C000-000000000046}|hkcr\\typelib\\{11111111-2222-3333-4444-"
           "555555555555}|"
           "hkcr\\.txt|hkcr\\absentclass|hku\\.default\\control panel\\desktop|hkcu\\control "
           "panel\\\"Absent\"|"
           "hklm\\software\\classes\\clsid\\{00000000-1111-2222-3333-444444444444}|"
           "hklm\\software\\sparkletab\n";
}

void RuleSection(benchmark::State& state) {
    CScanEngine engine;
    engine.Target().folder = g_prefix.string();
    InitSpecialFolders(engine);
    engine.Patterns().sections.ParsePatternText(MakeRuleSection(), CKeyedStringStore::Keep::No);
    engine.Patterns().sectionCount = engine.Patterns().sections.GetSectionCount();
    std::int64_t traces = 0;
    for (auto _ : state) {
        engine.Init();
        char item[kPathBufferSize] = {};
        char current[kPathBufferSize] = {};
        // The section's step; the system checks after it are not part of this pair.
        ScanResultRecord record = engine.ScanStep(item, current);
        traces += record.traceCount;
        engine.Context().EndScan();
        benchmark::DoNotOptimize(record);
    }
    state.counters["traces"] = static_cast<double>(traces) / static_cast<double>(state.iterations());
}

void FindWalk(benchmark::State& state) {
    const std::string command = "find '" + g_prefix.string() + "' -type f -printf '%s\\n' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
}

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
    setup(benchmark::RegisterBenchmark("rule_section/qvcore", RuleSection));
    bench::TimeReporter reporter;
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
    const auto section = reporter.times.find("rule_section/qvcore");
    if (section != reporter.times.end() && walk != reporter.times.end() && walk->second > 0)
        std::printf(
            "one section of 20 file and 20 registry rules %.1f ms   find walk %.1f ms   ratio %.2fx\n",
            section->second, walk->second, section->second / walk->second);
    return 0;
}
