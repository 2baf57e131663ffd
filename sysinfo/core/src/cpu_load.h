#pragma once

// The processor-load sampler behind GetCpuUsage: system-wide load in percent from the "cpu" line of
// <proc>/stat, averaged over the last five samples, a new sample at most every 200 ms.
//
//     CpuLoadSampler sampler(StatReaderFor("/proc"), SteadyTicks);
//     int percent = sampler.Sample();

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sysinfo {

// The system's times as Windows counts them: kernel time includes idle time.
struct SystemTimes {
    std::uint64_t idle = 0, kernel = 0, user = 0;
    bool operator==(const SystemTimes&) const = default;
};

// "cpu  user nice system idle iowait irq softirq steal ..." (clock ticks; proc(5)): idle = idle + iowait,
// user = user + nice, kernel = system + irq + softirq + steal + idle. nullopt without a "cpu " line.
std::optional<SystemTimes> ParseProcStat(std::string_view text);

// Reads <proc_root>/stat; all zero when it cannot be read.
std::function<SystemTimes()> StatReaderFor(std::string proc_root);

// Milliseconds of a monotonic clock (the tick count).
std::uint32_t SteadyTicks();

class CpuLoadSampler {
public:
    // ticks: the tick count in milliseconds; wraps as the 32-bit tick count does.
    CpuLoadSampler(std::function<SystemTimes()> read_times, std::function<std::uint32_t()> ticks);

    // The average load in percent, 0 to 100; see the class comment for when a sample is taken.
    int Sample();

private:
    std::function<SystemTimes()> m_read_times;
    std::function<std::uint32_t()> m_ticks;
    std::mutex m_mutex;
    std::array<int, 5> m_window{};
    int m_samples = 0;
    int m_next = 0;
    std::optional<SystemTimes> m_last; // nullopt before the first sample
    int m_average = 0;
    std::uint32_t m_last_tick = 0;
};

} // namespace sysinfo
