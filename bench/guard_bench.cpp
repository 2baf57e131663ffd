// Latency the real-time guard adds to each open (p50, p99): the same opens of target files and of host
// files outside the target, timed in another process, without the guard and with the monitor controller
// running the host's file filter. Goal: cached clean opens of target files cost at most 20% more.
//
// Needs root (fanotify permission events); the target lies on a tmpfs of its own when one can be mounted.

#include "platform/guard.h"
#include "qvmonctrl/controller.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace stdfs = std::filesystem;

namespace {

constexpr int kFiles = 200;
constexpr int kRounds = 50;

struct Latency {
    double p50 = 0; // microseconds
    double p99 = 0;
};

std::map<std::string, Latency> g_results;

// Opens every file kRounds times in a child process; the latency of each open.
Latency TimeOpens(const std::vector<std::string>& files) {
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::vector<double> took;
        took.reserve(files.size() * kRounds);
        for (int round = 0; round < kRounds; ++round)
            for (const auto& file : files) {
                const auto start = std::chrono::steady_clock::now();
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                took.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count());
            }
        std::sort(took.begin(), took.end());
        const double result[2] = {took[took.size() / 2], took[took.size() * 99 / 100]};
        (void)!::write(out[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(out[1]);
    double result[2] = {0, 0};
    (void)!::read(out[0], result, sizeof result);
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return {result[0], result[1]};
}

struct Setup {
    std::string base;
    bool mounted = false;
    std::string prefix;
    std::vector<std::string> targetClean;    // kept as clean after their first open
    std::vector<std::string> targetPrograms; // ".exe": judged at every open
    std::vector<std::string> host;           // outside the target

    Setup() {
        char folder[] = "/tmp/qvguard-bench-XXXXXX";
        base = ::mkdtemp(folder);
        mounted = ::mount("tmpfs", folder, "tmpfs", 0, "size=64m") == 0;
        prefix = base + "/prefix";
        stdfs::create_directories(prefix + "/dosdevices");
        stdfs::create_directories(prefix + "/drive_c/bench");
        stdfs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
        stdfs::create_directories(base + "/outside");
        for (int i = 0; i < kFiles; ++i) {
            targetClean.push_back(prefix + "/drive_c/bench/f" + std::to_string(i) + ".txt");
            targetPrograms.push_back(prefix + "/drive_c/bench/p" + std::to_string(i) + ".exe");
            host.push_back(base + "/outside/f" + std::to_string(i) + ".txt");
        }
        for (const auto* list : {&targetClean, &targetPrograms, &host})
            for (const auto& file : *list)
                std::ofstream(file) << "bench";
    }

    ~Setup() {
        if (mounted)
            ::umount2(base.c_str(), MNT_DETACH);
        std::error_code ignored;
        stdfs::remove_all(base, ignored);
    }
};

Setup& Files() {
    static Setup setup;
    return setup;
}

void Measure(const std::string& name, const std::vector<std::string>& files) {
    g_results[name] = TimeOpens(files);
}

void BM_OpensWithoutGuard(benchmark::State& state) {
    for (auto _ : state) {
        Measure("target, no guard", Files().targetClean);
        Measure("host, no guard", Files().host);
    }
}
BENCHMARK(BM_OpensWithoutGuard)->Iterations(1)->UseRealTime();

void BM_OpensWithGuard(benchmark::State& state) {
    const std::string why = qv::platform::guard::filter_unavailable();
    if (!why.empty()) {
        state.SkipWithError(("the file filter cannot run here: " + why).c_str());
        for (auto _ : state) {
        }
        return;
    }
    MonitorController::Options options;
    options.targetFolder = Files().prefix;
    options.idleWait = std::chrono::milliseconds(1);
    MonitorController monitor(options);
    monitor.SetLogSink([](std::string_view) {});
    const std::string names = Files().prefix + "/qvuser.qvd";
    std::ofstream(names) << "[Adware.Bench]\nF=C:\\bench\\listed.txt\n";
    monitor.LoadDatabase(names, 0);
    if (monitor.Start("no window") != 1 || !monitor.Running()) {
        state.SkipWithError("the monitor did not start");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        (void)TimeOpens(Files().targetClean); // the first open of each file is judged, then kept
        Measure("target clean (kept), guard", Files().targetClean);
        Measure("target program (judged each time), guard", Files().targetPrograms);
        Measure("host, guard", Files().host);
    }
    monitor.Stop();
}
BENCHMARK(BM_OpensWithGuard)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-44s %10s %10s\n", "opens", "p50 (us)", "p99 (us)");
    for (const auto& [name, latency] : g_results)
        std::printf("%-44s %10.2f %10.2f\n", name.c_str(), latency.p50, latency.p99);
    auto ratio = [](const char* with, const char* without) {
        if (g_results.contains(with) && g_results.contains(without) && g_results[without].p50 > 0)
            std::printf("%s / %s: p50 %.2f, p99 %.2f\n", with, without,
                        g_results[with].p50 / g_results[without].p50,
                        g_results[with].p99 / g_results[without].p99);
    };
    ratio("target clean (kept), guard", "target, no guard");
    ratio("target program (judged each time), guard", "target, no guard");
    ratio("host, guard", "host, no guard");
    std::printf("goal: target clean (kept) p50 ratio <= 1.20\n");
    return 0;
}
