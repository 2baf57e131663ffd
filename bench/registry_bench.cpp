// Loading a Wine prefix's system.reg (about 1.7 MB) into the registry model, beside a plain read of the
// same file, in one run. Prints the time of each and the ratio load / read.
// The prefix is $QV_WINE_PREFIX, else one made by tools/make-wine-prefix in a temporary folder.

#include "platform/registry.h"
#include "qv_paths.h"
#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qv::platform::registry;

namespace {

// Set once by main before the benchmarks run. All four bodies build their hive paths from it, so
// it must name a folder that holds system.reg.
std::string g_prefix;

// Reads in 64 KiB chunks through the bare system call, so the baseline is little more than the
// kernel's copy and the string's growth. A file that cannot be opened gives an empty string.
std::string read_plain(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return text;
    char buf[65536];
    ssize_t n;
    // read returns 0 at the end of the file and -1 on an error; both end the loop, and the text
    // gathered so far is returned.
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

void plain_read(benchmark::State& state) {
    const std::string path = g_prefix + "/system.reg";
    for (auto _ : state) {
        std::string text = read_plain(path);
        benchmark::DoNotOptimize(text.data());
    }
    // Gives the console its rate: 10 iterations over a file of 1,700,000 bytes count as 17,000,000
    // bytes. The size is looked up after the loop, outside the timing.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}

void parse_hive(benchmark::State& state) {
    const std::string path = g_prefix + "/system.reg";
    for (auto _ : state) {
        // The file is read again inside the timed loop, so the load time contains a plain read,
        // and the ratio main prints compares read plus parse with read alone.
        auto hive = Hive::parse(read_plain(path));
        if (!hive) {
            state.SkipWithError(hive.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(hive->key_count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}

void format_hive(benchmark::State& state) {
    // Parsed once ahead of the loop, so that only format() is timed.
    auto hive = Hive::parse(read_plain(g_prefix + "/system.reg"));
    for (auto _ : state) {
        std::string text = hive->format();
        benchmark::DoNotOptimize(text.data());
    }
}

void open_registry(benchmark::State& state) {
    const HivePaths paths{g_prefix + "/system.reg", g_prefix + "/user.reg", g_prefix + "/userdef.reg"};
    for (auto _ : state) {
        // The registry is destroyed at the end of each pass, so its teardown counts in the time
        // too.
        auto reg = Registry::open(paths);
        benchmark::DoNotOptimize(reg.has_value());
    }
}

// Keeps each benchmark's median time while the console reporter prints as usual.
} // namespace

int main(int argc, char** argv) {
    // Stays empty when the environment supplies the prefix. The cleanup at the end tests this, so
    // a prefix the user owns is never deleted.
    fs::path made;
    if (const char* env = std::getenv("QV_WINE_PREFIX");
        env && *env && fs::exists(fs::path(env) / "system.reg")) {
        g_prefix = env;
    } else {
        made = fs::temp_directory_path() / ("qv-registry-bench-" + std::to_string(getpid()));
        const fs::path tool = fs::path(QV_SOURCE_DIR) / "tools" / "make-wine-prefix";
        std::printf("making a Wine prefix in %s\n", made.c_str());
        if (std::system(("'" + tool.string() + "' '" + made.string() + "'").c_str()) != 0) {
            std::fprintf(stderr, "registry_bench: cannot make a Wine prefix (set QV_WINE_PREFIX)\n");
            return 1;
        }
        g_prefix = made.string();
    }
    std::printf("system.reg: %ju bytes\n", static_cast<uintmax_t>(fs::file_size(g_prefix + "/system.reg")));

    const auto setup = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
    };
    setup(benchmark::RegisterBenchmark("system.reg/plain-read", plain_read));
    setup(benchmark::RegisterBenchmark("system.reg/load", parse_hive));
    setup(benchmark::RegisterBenchmark("system.reg/write-text", format_hive));
    setup(benchmark::RegisterBenchmark("prefix/open-three-hives", open_registry));

    benchmark::Initialize(&argc, argv);
    bench::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& t = reporter.times;
    // The counts are tested first because a filter on the command line can leave either run out,
    // and operator[] would insert a zero for it. With 50 ms against 0.5 ms the line ends in 100x.
    if (t.count("system.reg/plain-read") && t.count("system.reg/load") && t["system.reg/plain-read"] > 0)
        std::printf("\nload / plain read of system.reg: %.1f ms / %.3f ms = %.0fx\n", t["system.reg/load"],
                    t["system.reg/plain-read"], t["system.reg/load"] / t["system.reg/plain-read"]);
    if (!made.empty()) {
        // The prefix's wineserver is stopped before the folder goes, since one still running could
        // write its hives back during the removal.
        std::system(("WINEPREFIX='" + made.string() + "' wineserver -k 2>/dev/null").c_str());
        std::error_code ec;
        fs::remove_all(made, ec);
    }
    return 0;
}
