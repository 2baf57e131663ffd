// Round trips of code 206 (the protection state) to qvmon's endpoint, beside a bare Unix-domain socket
// echo doing the same exchange: both connect once per message, as a sender finds a window by its title each
// time. The endpoint runs qvmon's core on a thread of its own, answering through the ipc layer as the
// program does. The two sides run in alternated pairs of batches (the endpoint first in even rounds, the
// echo first in odd ones); it prints the median p50 and p99 of each, the median of the pairs' p50 ratios
// and the load average.
//
//     qvmon_bench [--rounds N]

#include "platform/ipc.h"
#include "qvmon/monitor_core.h"
#include "qvmon/null_ports.h"
#include "rate_reporter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace ipc = qv::platform::ipc;
using namespace std::chrono_literals;

constexpr int kBatch = 1000; // round trips of one side in one round

struct Latency {
    double p50 = 0, p99 = 0; // microseconds
};

Latency Percentiles(std::vector<double> took) {
    std::sort(took.begin(), took.end());
    return {took[took.size() / 2], took[took.size() * 99 / 100]};
}

template <typename RoundTrip>
Latency TimeBatch(RoundTrip&& roundTrip) {
    std::vector<double> took;
    took.reserve(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        const auto start = std::chrono::steady_clock::now();
        roundTrip();
        took.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return Percentiles(std::move(took));
}

// qvmon's core behind its endpoint, on a thread of its own.
class Endpoint {
public:
    Endpoint() : m_title("qvmon-bench-" + std::to_string(::getpid())) {
        m_thread = std::thread([this] {
            qvmon::NullPorts none;
            qvmon::CMonitorCore core({}, none.Ports());
            auto window = ipc::Window::open(
                m_title, [&core](const ipc::Message& m) { return core.OnCopyData(m.code, m.data); });
            m_open = window ? 1 : -1;
            while (window && !m_stop)
                (*window)->wait(50ms);
        });
        while (m_open == 0)
            std::this_thread::yield();
    }
    ~Endpoint() {
        m_stop = true;
        m_thread.join();
    }
    bool Open() const { return m_open == 1; }
    std::int64_t State() const { return m_state; }
    // One exchange; false when no answer came. The core loads no databases here, so it answers "starting"
    // (2); the answer is kept for the report.
    bool RoundTrip() const {
        auto answer = ipc::send_message(m_title, ipc::COPYDATA_QUERY_STATE);
        if (answer)
            m_state = *answer;
        return answer.has_value();
    }

private:
    std::string m_title;
    mutable std::int64_t m_state = -1;
    std::atomic<int> m_open{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A Unix-domain socket that echoes one message per connection.
class Echo {
public:
    Echo() : m_path("/tmp/qvmon-bench-echo-" + std::to_string(::getpid()) + ".sock") {
        m_address.sun_family = AF_UNIX;
        std::snprintf(m_address.sun_path, sizeof m_address.sun_path, "%s", m_path.c_str());
        ::unlink(m_path.c_str());
        m_server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_server, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address) != 0 ||
            ::listen(m_server, 16) != 0)
            return;
        m_open = true;
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_server, nullptr, nullptr);
                if (c < 0)
                    return; // the socket was shut down
                char buffer[16];
                const ssize_t n = ::read(c, buffer, sizeof buffer);
                if (n > 0)
                    (void)!::write(c, buffer, static_cast<size_t>(n));
                ::close(c);
            }
        });
    }
    ~Echo() {
        ::shutdown(m_server, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_server);
        ::unlink(m_path.c_str());
    }
    bool Open() const { return m_open; }
    void RoundTrip() const {
        const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        char request[12] = {};
        char answer[12];
        if (::connect(c, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) == 0 &&
            ::write(c, request, sizeof request) == sizeof request)
            (void)!::read(c, answer, sizeof answer);
        ::close(c);
    }

private:
    std::string m_path;
    sockaddr_un m_address{};
    int m_server = -1;
    bool m_open = false;
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: qvmon_bench [--rounds N]\n");
            return arg == "-h" || arg == "--help" ? 0 : 2;
        }
    }
    const std::string startLoad = bench::LoadAverageText();
    const Endpoint endpoint;
    const Echo echo;
    if (!endpoint.Open() || !echo.Open()) {
        std::fprintf(stderr, "the endpoint or the echo socket could not be opened\n");
        return 1;
    }
    std::vector<double> endpointP50, endpointP99, echoP50, echoP99;
    bool answered = true;
    const std::vector<double> ratios = bench::AlternatePairs(
        rounds,
        [&] {
            const Latency l = TimeBatch([&] { answered = endpoint.RoundTrip() && answered; });
            endpointP50.push_back(l.p50);
            endpointP99.push_back(l.p99);
            return l.p50;
        },
        [&] {
            const Latency l = TimeBatch([&] { echo.RoundTrip(); });
            echoP50.push_back(l.p50);
            echoP99.push_back(l.p99);
            return l.p50;
        });
    if (!answered) {
        std::fprintf(stderr, "the endpoint did not answer 206\n");
        return 1;
    }
    std::printf(
        "%d rounds of %d round trips a side in alternated pairs; load average at the start %s, at the "
        "end %s\n",
        rounds, kBatch, startLoad.c_str(), bench::LoadAverageText().c_str());
    std::printf("%-20s %10s %10s\n", "medians", "p50 (us)", "p99 (us)");
    std::printf("%-20s %10.2f %10.2f   (answered %lld)\n", "qvmon endpoint 206", bench::Median(endpointP50),
                bench::Median(endpointP99), static_cast<long long>(endpoint.State()));
    std::printf("%-20s %10.2f %10.2f\n", "bare Unix echo", bench::Median(echoP50), bench::Median(echoP99));
    std::printf("endpoint / echo at p50, median of the pairs' ratios: %.2f\n", bench::Median(ratios));
    return 0;
}
