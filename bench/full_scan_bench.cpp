// The full scan as a user runs it, beside find walking the same tree, in one run of several interleaved
// rounds:
//
//  - first scan: tools/scandrv as one whole process (a fresh process: the registry and the databases read
//    for the first time), beside `find TREE -type f -printf '%s\n'` as one process (every file stat'ed);
//  - repeated scans: the same scan again and again in one process (release, load, module check, rule
//    scan), as a program that stays loaded scans, beside the same find;
//
// on a fresh prefix made by wineboot and on trees generated from it of 20,000 and 100,000 files, with
// pattern databases of 10,000 and 50,000 sections. Each process's start-up (scandrv with nothing to do,
// find on an empty folder) is measured in the same round and taken off, so both sides count their work
// only. Prints the medians, every ratio, the engine's release time after a scan and each side's peak RSS.
//
// usage: full_scan_bench [--rounds N] [--trees fresh,20000,100000] [--sections 10000,50000] [PREFIX]
//        PREFIX: a prefix made by tools/make-wine-prefix (default $QV_WINE_PREFIX, else
//        build/default/wine-prefix). Generated trees are kept in $QV_SCAN_TREES (default
//        /tmp/qv-scan-trees) for the next run.
//
// Each measurement is a whole process, so this program times them itself rather than through Google
// Benchmark's loop.

#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"
#include "qvcore/exports.h"
#include "scan_tree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ProcessRun {
    double ms = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs argv (found on the PATH) with WINEPREFIX set to prefix (when given), its output to outFile; wall
// time and peak RSS. The peak is GNU time's: a process started straight from this one counts this one's
// pages as its own until it execs, so it runs under /usr/bin/time, whose own pages are few.
ProcessRun RunProcess(std::vector<std::string> argv, const std::string& prefix,
                      const std::string& outFile = "/dev/null") {
    char peakFile[] = "/tmp/qv-full-scan-peak-XXXXXX";
    const int peakFd = ::mkstemp(peakFile);
    if (peakFd >= 0)
        ::close(peakFd);
    argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "WINEPREFIX=", 11) != 0)
            env.emplace_back(*e);
    if (!prefix.empty())
        env.push_back("WINEPREFIX=" + prefix);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProcessRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) {
            run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream peak(peakFile);
    double peakKb = 0;
    if (peak >> peakKb)
        run.peakMb = peakKb / 1024.0;
    ::unlink(peakFile);
    return run;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- The repeated scans, in a process of their own started with WINEPREFIX set to the tree: the engine
// of libqvCore.so takes its target when the library is loaded.

int RepeatScans(const char* database, int rounds) {
    for (int round = 0; round <= rounds; ++round) {
        const auto start = Clock::now();
        QvRelease();
        const double releaseMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (round == rounds) {
            std::printf("release %.3f\n", releaseMs);
            break;
        }
        if (QvEngine2(database, 0) != 0) {
            std::fprintf(stderr, "full_scan_bench: %s did not load\n", database);
            return 1;
        }
        QvInit2();
        long findings = 0;
        if (auto target = qv::platform::target::Target::open_default()) {
            qv::platform::path::Resolver resolver(std::move(*target));
            if (auto processes = qv::platform::process::list_processes(resolver))
                for (const auto& process : *processes)
                    if (auto modules = qv::platform::process::list_modules(resolver, process.pid))
                        for (const auto& module : *modules)
                            findings += QvMemoryScan(module.path.c_str()).status == 0;
        }
        char item[260] = {};
        char current[260] = {};
        for (ScanResultRecord r = QvScan(item, current); r.status != -1; r = QvScan(item, current))
            findings += r.status == 0;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("round %.3f %.3f %ld\n", ms, releaseMs, findings);
    }
    return 0;
}

// ---- The measurements

struct Case {
    std::string tree; // "fresh" or the number of files
    stdfs::path prefix;
    std::size_t files = 0;
    std::size_t sections = 0;
    stdfs::path database;
    std::vector<double> findMs, findStartMs, scanMs, scanStartMs, findPeak, scanPeak;
    std::vector<double> repeatedMs, releaseMs;
    long findings = 0;
};

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

void ReadRepeats(Case& c, const stdfs::path& output) {
    std::ifstream in(output);
    std::string word;
    int round = 0;
    while (in >> word) {
        if (word == "round") {
            double ms = 0, release = 0;
            long findings = 0;
            in >> ms >> release >> findings;
            // The first round reads what later rounds find in memory; it stands for none of them.
            if (round++ > 0) {
                c.repeatedMs.push_back(ms);
                c.releaseMs.push_back(release);
            }
            c.findings = findings;
        } else if (word == "release") {
            double release = 0;
            in >> release;
            c.releaseMs.push_back(release);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--repeat")
        return RepeatScans(argv[2], std::atoi(argv[3]));

    int rounds = 5;
    std::vector<std::string> trees = {"fresh", "20000", "100000"};
    std::vector<std::string> sectionCounts = {"10000", "50000"};
    stdfs::path base;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--trees" && i + 1 < argc)
            trees = SplitList(argv[++i]);
        else if (arg == "--sections" && i + 1 < argc)
            sectionCounts = SplitList(argv[++i]);
        else if (!arg.starts_with("-"))
            base = std::string(arg);
        else {
            std::fprintf(stderr, "usage: full_scan_bench [--rounds N] [--trees fresh,20000,100000] "
                                 "[--sections 10000,50000] [PREFIX]\n");
            return 2;
        }
    }
    if (base.empty())
        base = std::getenv("QV_WINE_PREFIX") != nullptr ? std::getenv("QV_WINE_PREFIX")
                                                        : "build/default/wine-prefix";
    if (!stdfs::exists(base / "system.reg") || !stdfs::exists(base / "drive_c")) {
        std::fprintf(stderr, "full_scan_bench: no Wine prefix in %s (tools/make-wine-prefix makes one)\n",
                     base.c_str());
        return 1;
    }
    base = stdfs::canonical(base);
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
    const stdfs::path scandrv = self.parent_path() / "scandrv";
    if (!stdfs::exists(scandrv)) {
        std::fprintf(stderr, "full_scan_bench: no %s (build the scandrv target)\n", scandrv.c_str());
        return 1;
    }
    const stdfs::path treesFolder =
        std::getenv("QV_SCAN_TREES") != nullptr ? std::getenv("QV_SCAN_TREES") : "/tmp/qv-scan-trees";
    char work[] = "/tmp/qv-full-scan-XXXXXX";
    if (::mkdtemp(work) == nullptr)
        return 1;
    const stdfs::path scratch = work;
    const stdfs::path empty = scratch / "empty";
    stdfs::create_directories(empty);

    std::vector<Case> cases;
    for (const std::string& tree : trees) {
        stdfs::path prefix = base;
        if (tree != "fresh") {
            const auto start = Clock::now();
            prefix = treesFolder / tree;
            try {
                bench::MakeScanTree(base, prefix, std::stoul(tree));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "full_scan_bench: tree %s: %s\n", tree.c_str(), error.what());
                return 1;
            }
            std::fprintf(stderr, "tree of %s files ready in %s (%.1f s)\n", tree.c_str(), prefix.c_str(),
                         std::chrono::duration<double>(Clock::now() - start).count());
        }
        const std::vector<std::string> files = bench::DriveFiles(prefix);
        for (const std::string& sections : sectionCounts) {
            Case c;
            c.tree = tree;
            c.prefix = prefix;
            c.files = files.size();
            c.sections = std::stoul(sections);
            // A plain user file: loaded as text, no container to open.
            stdfs::create_directories(scratch / (tree + "-" + sections));
            c.database = scratch / (tree + "-" + sections) / "qvuser.qvd";
            bench::WriteFile(c.database, bench::ScanDatabase(files, c.sections));
            cases.push_back(std::move(c));
        }
    }

    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        for (Case& c : cases) {
            const ProcessRun find =
                RunProcess({"find", c.prefix.string(), "-type", "f", "-printf", "%s\n"}, "");
            const ProcessRun findStart =
                RunProcess({"find", empty.string(), "-type", "f", "-printf", "%s\n"}, "");
            const ProcessRun scan =
                RunProcess({scandrv.string(), "-p", c.database.string(), "--no-progress"}, c.prefix.string());
            const ProcessRun scanStart = RunProcess({scandrv.string(), "--help"}, empty.string());
            if (!find.ok || !findStart.ok || !scan.ok || !scanStart.ok) {
                std::fprintf(stderr, "full_scan_bench: a run failed (tree %s, %zu sections)\n",
                             c.tree.c_str(), c.sections);
                return 1;
            }
            c.findMs.push_back(find.ms);
            c.findStartMs.push_back(findStart.ms);
            c.scanMs.push_back(scan.ms);
            c.scanStartMs.push_back(scanStart.ms);
            c.findPeak.push_back(find.peakMb);
            c.scanPeak.push_back(scan.peakMb);
            if (round == 0) {
                const stdfs::path output = scratch / "repeat.txt";
                const ProcessRun repeat =
                    RunProcess({self.string(), "--repeat", c.database.string(), std::to_string(rounds + 1)},
                               c.prefix.string(), output.string());
                if (!repeat.ok) {
                    std::fprintf(stderr, "full_scan_bench: the repeated scans failed\n");
                    return 1;
                }
                ReadRepeats(c, output);
            }
        }
    }

    std::printf("\nMedians of %d rounds; start-up taken off both sides (scandrv --help with no prefix, find "
                "on an empty folder).\n\n",
                rounds);
    std::printf("%-8s %7s %8s | %8s %8s | %10s %6s | %10s %6s | %8s | %13s\n", "tree", "files", "sections",
                "find ms", "start ms", "first scan", "ratio", "repeated", "ratio", "release", "peak RSS MB");
    std::printf("%-8s %7s %8s | %8s %8s | %10s %6s | %10s %6s | %8s | %13s\n", "", "", "", "", "scan/find",
                "ms", "", "scan ms", "", "ms", "scan / find");
    for (const Case& c : cases) {
        const double find = Median(c.findMs) - Median(c.findStartMs);
        const double first = Median(c.scanMs) - Median(c.scanStartMs);
        const double repeated = Median(c.repeatedMs);
        char starts[32];
        std::snprintf(starts, sizeof starts, "%.1f/%.1f", Median(c.scanStartMs), Median(c.findStartMs));
        std::printf("%-8s %7zu %8zu | %8.1f %8s | %10.1f %5.2fx | %10.1f %5.2fx | %8.2f | %6.1f / %4.1f\n",
                    c.tree.c_str(), c.files, c.sections, find, starts, first, first / find, repeated,
                    repeated / find, Median(c.releaseMs), Median(c.scanPeak), Median(c.findPeak));
    }
    std::printf("\nfindings per scan (module check and rule scan):");
    for (const Case& c : cases)
        std::printf(" %s/%zu: %ld", c.tree.c_str(), c.sections, c.findings);
    std::printf("\n");
    stdfs::remove_all(scratch);
    return 0;
}
