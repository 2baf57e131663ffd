// 1,000,000 opened-file decisions against a name table of 100,000 paths, beside grep -iFxf doing the same
// membership work (each queried path, case ignored, against the whole list). The two are timed in
// alternated pairs (ours first in even rounds, grep first in odd ones); it prints the median of each side,
// the median of the pairs' ratios and the load average.
//
//     monitor_bench [--rounds N]

#include "qvmonctrl/decisions.h"
#include "rate_reporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kListed = 100000;
constexpr int kDecisions = 1000000;

std::string ListedPath(int i) {
    return "C:\\Program Files\\Family" + std::to_string(i % 977) + "\\Sub" + std::to_string(i) + "\\family" +
           std::to_string(i) + ".exe";
}

// Every fourth query is listed (in another case), the rest are not.
const std::vector<std::string>& Queries() {
    static const std::vector<std::string> queries = [] {
        std::vector<std::string> out;
        out.reserve(kDecisions);
        std::uint32_t x = 2463534242u;
        for (int i = 0; i < kDecisions; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int n = static_cast<int>(x % kListed);
            std::string path = ListedPath(n);
            if (i % 4 != 0)
                path.insert(path.size() - 4, "-clean");
            else
                for (char& c : path)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.push_back(std::move(path));
        }
        return out;
    }();
    return queries;
}

const MonitorTables& Tables() {
    static const MonitorTables tables = [] {
        MonitorTables t;
        for (int i = 0; i < kListed; ++i) {
            std::string path = ListedPath(i);
            for (char& c : path)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            t.names.emplace(std::move(path), "Adware.Family" + std::to_string(i));
        }
        return t;
    }();
    return tables;
}

// The decisions once; their time in seconds, and how many were refusals.
double TimeDecisions(long& denied) {
    const MonitorTables& tables = Tables();
    const auto& queries = Queries();
    const MonitorFolders folders{"c:\\users\\me\\temp\\", "c:\\windows\\downloaded program files\\"};
    denied = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : queries)
        denied += DecideOpenedFile(tables, folders, path).answer == DriverAnswer::Deny;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// grep over the same lists once, as a whole process; its wall time in seconds (0 when it failed), and the
// paths it matched.
double TimeGrep(const std::filesystem::path& folder, long& matched) {
    const std::string command = "LC_ALL=C grep -c -iFxf '" + (folder / "names.txt").string() + "' '" +
                                (folder / "queries.txt").string() + "' > '" +
                                (folder / "count.txt").string() + "'";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    matched = -1;
    std::ifstream(folder / "count.txt") >> matched;
    return status == 0 ? took.count() : 0;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: monitor_bench [--rounds N]\n");
            return arg == "-h" || arg == "--help" ? 0 : 2;
        }
    }
    const std::string startLoad = bench::LoadAverageText();
    const auto folder =
        std::filesystem::temp_directory_path() / ("monitor_bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        std::ofstream names(folder / "names.txt", std::ios::binary);
        for (int i = 0; i < kListed; ++i)
            names << ListedPath(i) << '\n';
        std::ofstream queries(folder / "queries.txt", std::ios::binary);
        for (const std::string& q : Queries())
            queries << q << '\n';
    }
    (void)Tables(); // built outside the clock, as the controller builds its tables at a load

    std::vector<double> ours, grep;
    long denied = 0, matched = 0;
    bool agree = true;
    const std::vector<double> ratios = bench::AlternatePairs(
        rounds,
        [&] {
            ours.push_back(TimeDecisions(denied));
            return ours.back();
        },
        [&] {
            grep.push_back(TimeGrep(folder, matched));
            agree = agree && matched == denied;
            return grep.back();
        });
    std::filesystem::remove_all(folder);
    if (!agree || bench::Median(grep) <= 0) {
        std::fprintf(stderr,
                     "grep failed, or grep and the decisions disagree on the listed paths (%ld, %ld)\n",
                     matched, denied);
        return 1;
    }
    std::printf(
        "%d decisions on a table of %d paths (%ld refused), %d rounds in alternated pairs; load average "
        "at the start %s, at the end %s\n",
        kDecisions, kListed, denied, rounds, startLoad.c_str(), bench::LoadAverageText().c_str());
    std::printf("decisions          %8.1f ms (%.0f ns each, median)\n", bench::Median(ours) * 1e3,
                bench::Median(ours) * 1e9 / kDecisions);
    std::printf("grep -iFxf         %8.1f ms (median)\n", bench::Median(grep) * 1e3);
    std::printf("decisions / grep   %8.3f (median of the pairs' ratios; grep is %.1fx the decisions)\n",
                bench::Median(ratios), 1 / bench::Median(ratios));
    return 0;
}
