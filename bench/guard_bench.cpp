// Latency the real-time guard adds to each open (p50, p99): the same opens of target files and of host
// files outside the target, timed in another process, without the guard and with the monitor controller
// running the host's file filter. Goals: kept clean opens of target files cost at most 20% more than
// without the guard, and plain opens of target programs (".exe", whose clean verdicts the filter keeps
// itself, as Wine starts a program by opening it) at most 3 times as much. The first open of each
// program, which the controller judges, is timed too.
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
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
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

// Opens every file `rounds` times in a child process; the latency of each open.
Latency TimeOpens(const std::vector<std::string>& files, int rounds = kRounds) {
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::vector<double> took;
        took.reserve(files.size() * static_cast<std::size_t>(rounds));
        for (int round = 0; round < rounds; ++round)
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
    std::vector<std::string> targetPrograms; // ".exe": kept as clean by the filter after their first open
    std::vector<std::string> firstPrograms;  // ".exe" opened once each: every open judged by the controller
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
            firstPrograms.push_back(prefix + "/drive_c/bench/first" + std::to_string(i) + ".exe");
            host.push_back(base + "/outside/f" + std::to_string(i) + ".txt");
        }
        for (const auto* list : {&targetClean, &targetPrograms, &firstPrograms, &host})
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

void Measure(const std::string& name, const std::vector<std::string>& files, int rounds = kRounds) {
    g_results[name] = TimeOpens(files, rounds);
}

void BM_OpensWithoutGuard(benchmark::State& state) {
    for (auto _ : state) {
        Measure("target, no guard", Files().targetClean);
        Measure("host, no guard", Files().host);
    }
}
BENCHMARK(BM_OpensWithoutGuard)->Iterations(1)->UseRealTime();

// The least a guard answering opens in user space can cost: a listener of the same fanotify permission
// events that allows each at once, reading nothing about it.
void BM_OpensWithBareListener(benchmark::State& state) {
    const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fan < 0 || ::fanotify_mark(fan, FAN_MARK_ADD | FAN_MARK_ONLYDIR, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD,
                                   AT_FDCWD, (Files().prefix + "/drive_c/bench").c_str()) != 0) {
        state.SkipWithError("fanotify permission events are not available here");
        for (auto _ : state) {
        }
        if (fan >= 0)
            ::close(fan);
        return;
    }
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    std::thread listener([fan, stop] {
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{fan, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0)
                return;
            const ssize_t n = ::read(fan, buffer, sizeof buffer);
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(fanotify_event_metadata)) <= n;) {
                fanotify_event_metadata meta{};
                std::memcpy(&meta, buffer + at, sizeof meta);
                at += meta.event_len;
                if (meta.fd < 0)
                    continue;
                const fanotify_response answer{meta.fd, FAN_ALLOW};
                (void)!::write(fan, &answer, sizeof answer);
                ::close(meta.fd);
            }
        }
    });
    for (auto _ : state)
        Measure("target, bare listener allowing at once", Files().targetPrograms);
    const std::uint64_t one = 1;
    (void)!::write(stop, &one, sizeof one);
    listener.join();
    ::close(stop);
    ::close(fan);
}
BENCHMARK(BM_OpensWithBareListener)->Iterations(1)->UseRealTime();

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
        Measure("target program, first open (judged), guard", Files().firstPrograms, 1);
        // The first open of each file is judged, then kept.
        (void)TimeOpens(Files().targetClean, 1);
        (void)TimeOpens(Files().targetPrograms, 1);
        Measure("target clean (kept), guard", Files().targetClean);
        Measure("target program (kept), guard", Files().targetPrograms);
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
    ratio("target program (kept), guard", "target, no guard");
    ratio("target program, first open (judged), guard", "target, no guard");
    ratio("target, bare listener allowing at once", "target, no guard");
    ratio("host, guard", "host, no guard");
    std::printf("goals: target clean (kept) p50 ratio <= 1.20; target program (kept) p50 ratio <= 3\n");
    return 0;
}
