// Resolving Windows paths in a Wine prefix (case-insensitive, component by component, listings cached)
// beside a plain stat(2) of the same files spelled as the host spells them.
//
// The prefix is $QV_WINE_PREFIX, else a fresh one made by tools/make-wine-prefix in a temporary folder.
#include "platform/path.h"
#include "platform/target.h"
#include "qv_paths.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace stdfs = std::filesystem;
using namespace qv::platform;

namespace {

constexpr size_t kPaths = 100000;

// The two lists run in parallel: windows[i] and host[i] name the same file, so the resolver and
// stat do the same lookups in the same order.
struct Workload {
    std::unique_ptr<path::Resolver> resolver;
    std::vector<std::string> windows; // case-mixed
    std::vector<std::string> host;    // as on disk
};

// An empty QV_WINE_PREFIX counts as unset. Without a prefix there is nothing to measure, so a
// failure of the tool ends the program.
std::string prefix_folder() {
    if (const char* p = std::getenv("QV_WINE_PREFIX"); p && *p)
        return p;
    std::string dir = (stdfs::temp_directory_path() / "qv-platform-bench-prefix").string();
    std::string tool = (stdfs::path(QV_SOURCE_DIR) / "tools/make-wine-prefix").string();
    std::string cmd = "'" + tool + "' '" + dir + "'";
    std::fprintf(stderr, "making a Wine prefix: %s\n", cmd.c_str());
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "could not make a Wine prefix in %s\n", dir.c_str());
        std::exit(1);
    }
    return dir;
}

Workload& workload() {
    static Workload w = [] {
        Workload out;
        auto t = target::Target::open(prefix_folder());
        if (!t) {
            std::fprintf(stderr, "%s\n", t.error().message().c_str());
            std::exit(1);
        }
        // Copied out here because the next statement moves the target into the resolver, after
        // which t must not be read. The copy is also used to build the host paths below.
        std::string c = t->drive('C')->root;
        out.resolver = std::make_unique<path::Resolver>(std::move(t).value());

        // Every plain file of drive C: (links are not followed), ASCII names only.
        std::vector<std::string> files;
        // Folders that may not be read are passed over; without this option the iterator would
        // throw on them.
        for (auto it =
                 stdfs::recursive_directory_iterator(c, stdfs::directory_options::skip_permission_denied);
             it != stdfs::recursive_directory_iterator(); ++it) {
            // With a root that has no trailing slash, rel starts with "/". "C:" before it then
            // gives a full Windows path, and c + rel gives the host path back.
            std::string rel = it->path().string().substr(c.size());
            bool ascii = std::all_of(rel.begin(), rel.end(), [](unsigned char ch) { return ch < 0x80; });
            // is_regular_file follows links, so links to files need the separate is_symlink test.
            // Names are limited to ASCII because the case change below works on single bytes.
            if (it->is_regular_file() && !it->is_symlink() && ascii && rel.size() < 200)
                files.push_back(rel);
        }
        // The fixed seed repeats the same sequence of upper and lower case choices in each run.
        std::mt19937 rng(949);
        for (size_t i = 0; i < kPaths; ++i) {
            // Wraps around when there are fewer files than paths. With 30,000 files each one
            // appears three or four times, usually with different casing. Only letters draw from
            // the generator, so "/windows/a.exe" may become "C:\wINdoWs\A.exe".
            const std::string& rel = files[i % files.size()];
            std::string win = "C:";
            for (char ch : rel) {
                if (ch == '/')
                    win += '\\';
                else if (std::isalpha(static_cast<unsigned char>(ch)))
                    win += (rng() & 1) ? static_cast<char>(std::toupper(ch))
                                       : static_cast<char>(std::tolower(ch));
                else
                    win += ch;
            }
            out.windows.push_back(std::move(win));
            out.host.push_back(c + rel);
        }
        std::fprintf(stderr, "%zu paths over %zu files of %s\n", kPaths, files.size(), c.c_str());
        return out;
    }();
    return w;
}

// Mean nanoseconds for one pass over all kPaths paths, not for one path. A value stays 0 if its
// benchmark did not run.
double g_resolve_ns = 0, g_resolve_cold_ns = 0, g_stat_ns = 0;

// Runs body once per iteration and stores the mean pass time in per_pass_ns for main. The
// framework may call a benchmark repeatedly to settle the iteration count; each call overwrites
// the value, so the last one stays.
template <typename Body>
void timed(benchmark::State& state, double& per_pass_ns, Body body) {
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    per_pass_ns = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPaths));
}

void BM_ResolveCaseMixed(benchmark::State& state) {
    auto& w = workload();
    // Done outside the timed passes, so they measure lookups in listings already cached and not
    // the first reading of the folders.
    for (const auto& p : w.windows) // fill the listing cache once
        (void)w.resolver->to_host(p);
    timed(state, g_resolve_ns, [&] {
        size_t found = 0;
        for (const auto& p : w.windows)
            found += w.resolver->to_host(p).has_value();
        // A path that fails may cost less than one that resolves, so a short count marks the run
        // as an error instead of reporting its time.
        if (found != kPaths)
            state.SkipWithError("a path did not resolve");
        benchmark::DoNotOptimize(found);
    });
}

void BM_ResolveCaseMixedColdCache(benchmark::State& state) {
    auto& w = workload();
    timed(state, g_resolve_cold_ns, [&] {
        // Inside the timed body, so emptying the cache counts too. Only the resolver's listings
        // are dropped: the kernel's own caches stay warm, and later paths in a pass can reuse
        // listings read earlier in it.
        w.resolver->clear();
        size_t found = 0;
        for (const auto& p : w.windows)
            found += w.resolver->to_host(p).has_value();
        benchmark::DoNotOptimize(found);
    });
}

// The baseline: one system call per path, already in the exact spelling on disk, so no folder has
// to be listed to match case.
void BM_StatHostPaths(benchmark::State& state) {
    auto& w = workload();
    timed(state, g_stat_ns, [&] {
        size_t found = 0;
        struct stat st {};
        for (const auto& p : w.host)
            found += ::stat(p.c_str(), &st) == 0;
        if (found != kPaths)
            state.SkipWithError("a path did not stat");
        benchmark::DoNotOptimize(found);
    });
}

BENCHMARK(BM_ResolveCaseMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveCaseMixedColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatHostPaths)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both times cover the same number of paths, so their quotient is also the ratio per path: 400
    // ms against 100 ms prints 4.00x.
    if (g_stat_ns > 0 && g_resolve_ns > 0)
        std::printf("resolve %zu case-mixed paths / stat the same paths: %.2fx (cold listing cache: %.2fx)\n",
                    kPaths, g_resolve_ns / g_stat_ns, g_resolve_cold_ns / g_stat_ns);
    return 0;
}
