/*
 * Computes system-wide processor load from counters that only make sense as differences. Sample
 * keeps the previous counters, turns the growth since then into a percentage and averages it over
 * a ring of up to five results. Calls within the 200 ms window get the stored average. The mutex
 * guards this state, while the time source is read outside it.
 */
#include "cpu_load.h"

#include "file_text.h"

#include <chrono>
#include <sstream>

namespace sysinfo {

std::optional<SystemTimes> ParseProcStat(std::string_view text) {
    if (!text.starts_with("cpu "))
        return std::nullopt;
    const auto end = text.find('\n');
    std::istringstream line(std::string(text.substr(4, end == std::string_view::npos ? end : end - 4)));
    std::uint64_t v[8] = {};
    int read = 0;
    // Columns that are absent stay 0. Four are required because idle is the fourth.
    while (read < 8 && line >> v[read])
        ++read;
    if (read < 4)
        return std::nullopt;
    SystemTimes t;
    t.user = v[0] + v[1];
    t.idle = v[3] + v[4];
    t.kernel = v[2] + v[5] + v[6] + v[7] + t.idle;
    return t;
}

std::function<SystemTimes()> StatReaderFor(std::string proc_root) {
    return [root = std::move(proc_root)] {
        auto text = ReadSmallFile(root + "/stat");
        return text ? ParseProcStat(*text).value_or(SystemTimes{}) : SystemTimes{};
    };
}

std::uint32_t SteadyTicks() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CpuLoadSampler::CpuLoadSampler(std::function<SystemTimes()> read_times, std::function<std::uint32_t()> ticks)
    : m_read_times(std::move(read_times)), m_ticks(std::move(ticks)) {
    m_last_tick = m_ticks();
}

int CpuLoadSampler::Sample() {
    std::uint32_t last_tick = 0;
    {
        std::lock_guard lock(m_mutex);
        last_tick = m_last_tick;
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        if (((m_ticks() - last_tick) & 0x7FFFFFFFu) <= 200)
            return m_average;
    }
    // The host's times are read outside the lock; two callers past the window both sample.
    const SystemTimes now = m_read_times();
    std::lock_guard lock(m_mutex);
    // The first sample is just a baseline and does not enter the ring.
    if (!m_last) {
        m_last = now;
        m_average = 0;
        m_last_tick = m_ticks();
        return 0;
    }
    // Kernel time already contains idle. If kernel grows by 80, idle by 60 and user by 20, the
    // total is 100 and the load 40.
    const std::uint64_t total = (now.kernel - m_last->kernel) + (now.user - m_last->user);
    const std::uint64_t idle = now.idle - m_last->idle;
    int load = 0;
    // Counters that went backwards (a fixture, a restarted container) give no load rather than garbage.
    if (total > 0 && now.kernel >= m_last->kernel && now.user >= m_last->user && now.idle >= m_last->idle &&
        idle <= total)
        load = static_cast<int>((total - idle) * 100 / total);
    m_last = now;
    m_window[static_cast<std::size_t>(m_next)] = load;
    m_next = (m_next + 1) % 5;
    m_samples = std::min(m_samples + 1, 5);
    int sum = 0;
    // Until five results exist, the filled slots are the first m_samples.
    for (int i = 0; i < m_samples; ++i)
        sum += m_window[static_cast<std::size_t>(i)];
    m_average = sum / m_samples;
    m_last_tick = m_ticks();
    return m_average;
}

} // namespace sysinfo
