// 1,000,000 opened-file decisions against a name table of 100,000 paths, beside grep -iFxf doing the same
// membership work (each queried path, case ignored, against the whole list), and the ratio of the two.

#include "qvmonctrl/decisions.h"
#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

double g_ours_seconds = 0;
double g_grep_seconds = 0;
long g_ours_denied = 0;

void BM_OpenedFileDecisions(benchmark::State& state) {
    const MonitorTables& tables = Tables();
    const auto& queries = Queries();
    const MonitorFolders folders{"c:\\users\\me\\temp\\", "c:\\windows\\downloaded program files\\"};
    double total = 0;
    for (auto _ : state) {
        long denied = 0;
        auto start = std::chrono::steady_clock::now();
        for (const std::string& path : queries)
            denied += DecideOpenedFile(tables, folders, path).answer == DriverAnswer::Deny;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        total += took.count();
        g_ours_denied = denied;
        benchmark::DoNotOptimize(denied);
    }
    g_ours_seconds = total / static_cast<double>(state.iterations());
    state.counters["denied"] = static_cast<double>(g_ours_denied);
}
BENCHMARK(BM_OpenedFileDecisions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GrepSameWork(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "monitor_bench";
    std::filesystem::create_directories(folder);
    {
        std::ofstream names(folder / "names.txt", std::ios::binary);
        for (int i = 0; i < kListed; ++i)
            names << ListedPath(i) << '\n';
        std::ofstream queries(folder / "queries.txt", std::ios::binary);
        for (const std::string& q : Queries())
            queries << q << '\n';
    }
    const std::string command = "LC_ALL=C grep -c -iFxf '" + (folder / "names.txt").string() + "' '" +
                                (folder / "queries.txt").string() + "' > '" +
                                (folder / "count.txt").string() + "'";
    const double seconds = bench::TimeOutsideCommand(state, command, "grep");
    long matched = 0;
    std::ifstream(folder / "count.txt") >> matched;
    if (matched != g_ours_denied)
        state.SkipWithError("grep and the decisions disagree on the listed paths");
    if (seconds > 0)
        g_grep_seconds = seconds;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GrepSameWork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours_seconds > 0)
        std::printf("decisions: %d on a table of %d paths in %.1f ms (%.0f ns each)\n", kDecisions, kListed,
                    g_ours_seconds * 1e3, g_ours_seconds * 1e9 / kDecisions);
    if (g_ours_seconds > 0 && g_grep_seconds > 0)
        std::printf("grep -iFxf, same work: %.1f ms; grep time / decision time = %.2f\n",
                    g_grep_seconds * 1e3, g_grep_seconds / g_ours_seconds);
    return 0;
}
