// The main program's scan run as a user starts it from a terminal, beside find walking the same tree with
// the same masks: `scandrv --folder C:\` (a whole process: databases loaded, every running module, the
// autostart places, the rule scan, then every file of drive C examined by the folder scan) beside
// `find DRIVE_C -type f -iname '*.*'` (every file of drive C listed), on a fresh prefix made by wineboot.
// Rounds are pairs whose order alternates (the scan first in one, find first in the next), after one warm-up
// pair that is not counted; prints each side's median wall time, the ratio of the medians, the median of
// each pair's ratio and the load average.
//
// usage: scan_run_bench [--rounds N] [PREFIX]
//        PREFIX: a prefix made by tools/make-wine-prefix (default $QV_WINE_PREFIX, else
//        build/default/wine-prefix). The databases are the demo's (build/default/demo/data).
//
// Each measurement is a whole process, so this program times them itself rather than through Google
// Benchmark's loop.

#include "rate_reporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using bench::Median;
using Clock = std::chrono::steady_clock;

// Wall time of one shell command in seconds; negative when it failed (exit 2 or more, or a signal).
double TimeCommand(const std::string& command) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) >= 2)
        return -1;
    return seconds;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    stdfs::path prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "-h" || arg == "--help") {
            std::printf("usage: scan_run_bench [--rounds N] [PREFIX]\n");
            return 0;
        } else
            prefix = arg;
    }
    const stdfs::path bin = stdfs::read_symlink("/proc/self/exe").parent_path();
    if (prefix.empty()) {
        const char* env = std::getenv("QV_WINE_PREFIX");
        prefix = env != nullptr ? stdfs::path(env) : bin.parent_path() / "wine-prefix";
    }
    const stdfs::path data = bin.parent_path() / "demo" / "data";
    if (!stdfs::exists(prefix / "drive_c") || !stdfs::exists(data / "qvpattern.dat") ||
        !stdfs::exists(bin / "scandrv")) {
        std::fprintf(
            stderr,
            "scan_run_bench: needs a wineboot prefix (%s; tools/make-wine-prefix makes one), the demo "
            "databases (%s) and scandrv beside this program\n",
            prefix.c_str(), data.c_str());
        return 2;
    }
    std::size_t files = 0;
    for (auto it = stdfs::recursive_directory_iterator(prefix / "drive_c");
         it != stdfs::recursive_directory_iterator(); ++it)
        files += it->is_regular_file() && !it->is_symlink() ? 1 : 0;

    const std::string run = "WINEPREFIX=" + Quote(prefix.string()) + " " + Quote((bin / "scandrv").string()) +
                            " --no-progress -p " + Quote((data / "qvpattern.dat").string()) + " -p " +
                            Quote((data / "qvhash.dat").string() + ":1") + " --folder 'C:\\' >/dev/null";
    const std::string find =
        "find " + Quote((prefix / "drive_c").string()) + " -type f -iname '*.*' >/dev/null";

    std::vector<double> runTimes;
    std::vector<double> findTimes;
    std::vector<double> ratios;
    // Round 0 is not counted: it reads the tree and the databases into the page cache.
    for (int round = 0; round <= rounds; ++round) {
        double r = 0, f = 0;
        if (round % 2 == 0) {
            r = TimeCommand(run);
            f = TimeCommand(find);
        } else {
            f = TimeCommand(find);
            r = TimeCommand(run);
        }
        if (r < 0 || f < 0) {
            std::fprintf(stderr, "scan_run_bench: %s failed\n", r < 0 ? "scandrv" : "find");
            return 2;
        }
        if (round == 0)
            continue;
        runTimes.push_back(r);
        findTimes.push_back(f);
        ratios.push_back(r / f);
    }
    const double runMedian = Median(runTimes);
    const double findMedian = Median(findTimes);
    std::printf(
        "prefix %s: %zu files on drive C, %d rounds in alternating pairs; load average at the end %s\n",
        prefix.c_str(), files, rounds, bench::LoadAverageText().c_str());
    std::printf("scan run (scandrv --folder C:\\, whole process)  %8.3f s\n", runMedian);
    std::printf("find -type f -iname '*.*'                       %8.3f s\n", findMedian);
    std::printf("ratio of the medians run / find                 %8.2fx\n",
                findMedian > 0 ? runMedian / findMedian : 0.0);
    std::printf("median of the pairs' ratios                     %8.2fx\n", Median(ratios));
    return 0;
}
