// Round trips of code 206 (the protection state) to qvmon's endpoint, beside a bare Unix-domain socket
// echo doing the same exchange: both connect once per message, as a sender finds a window by its title each
// time. Prints p50 and p99 of each and their ratio. The endpoint runs qvmon's core on a thread of its own,
// answering through the ipc layer as the program does.

#include "platform/ipc.h"
#include "qvmon/monitor_core.h"
#include "qvmon/null_ports.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace ipc = qv::platform::ipc;
using namespace std::chrono_literals;

constexpr int kRoundTrips = 10000;

struct Latency {
    double p50 = 0, p99 = 0; // microseconds
};
Latency g_endpoint, g_echo;

Latency Percentiles(std::vector<double> took) {
    std::sort(took.begin(), took.end());
    return {took[took.size() / 2], took[took.size() * 99 / 100]};
}

void BM_Endpoint206(benchmark::State& state) {
    const std::string title = "qvmon-bench-" + std::to_string(::getpid());
    std::atomic<bool> stop{false}, open{false};
    std::thread endpoint([&] {
        qvmon::NullPorts none;
        qvmon::CMonitorCore core({}, none.Ports());
        auto window = ipc::Window::open(
            title, [&core](const ipc::Message& m) { return core.OnCopyData(m.code, m.data); });
        open = static_cast<bool>(window);
        while (window && !stop)
            (*window)->wait(50ms);
    });
    while (!open)
        std::this_thread::sleep_for(1ms);
    for (auto _ : state) {
        std::vector<double> took;
        took.reserve(kRoundTrips);
        for (int i = 0; i < kRoundTrips; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto answer = ipc::send_message(title, ipc::COPYDATA_QUERY_STATE);
            took.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            if (!answer || *answer != 1)
                state.SkipWithError("no answer 1 to 206");
        }
        g_endpoint = Percentiles(std::move(took));
    }
    stop = true;
    endpoint.join();
}
BENCHMARK(BM_Endpoint206)->Iterations(1)->UseRealTime();

void BM_BareUnixEcho(benchmark::State& state) {
    const std::string path = "/tmp/qvmon-bench-echo-" + std::to_string(::getpid()) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 16) != 0) {
        state.SkipWithError("no echo socket");
        return;
    }
    std::thread echo([&] {
        for (int i = 0; i < kRoundTrips; ++i) {
            const int c = ::accept(server, nullptr, nullptr);
            char buffer[16];
            const ssize_t n = ::read(c, buffer, sizeof buffer);
            if (n > 0)
                (void)!::write(c, buffer, static_cast<size_t>(n));
            ::close(c);
        }
    });
    for (auto _ : state) {
        std::vector<double> took;
        took.reserve(kRoundTrips);
        for (int i = 0; i < kRoundTrips; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const int c = ::socket(AF_UNIX, SOCK_STREAM, 0);
            char request[12] = {};
            char answer[12];
            if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                ::write(c, request, sizeof request) == sizeof request)
                (void)!::read(c, answer, sizeof answer);
            ::close(c);
            took.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        g_echo = Percentiles(std::move(took));
    }
    echo.join();
    ::close(server);
    ::unlink(path.c_str());
}
BENCHMARK(BM_BareUnixEcho)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%d round trips   %10s %10s\n", kRoundTrips, "p50 (us)", "p99 (us)");
    std::printf("qvmon endpoint 206  %10.2f %10.2f\n", g_endpoint.p50, g_endpoint.p99);
    std::printf("bare Unix echo      %10.2f %10.2f\n", g_echo.p50, g_echo.p99);
    if (g_echo.p50 > 0 && g_echo.p99 > 0)
        std::printf("ratio endpoint / echo: p50 %.2f, p99 %.2f\n", g_endpoint.p50 / g_echo.p50,
                    g_endpoint.p99 / g_echo.p99);
    return 0;
}
