#include "cpu_load.h"
#include "host_tools.h"
#include "memory_info.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <sstream>
#include <vector>

using namespace sysinfo;

TEST(Memory, MeminfoFiguresInMegabytes) {
    const char* meminfo = "MemTotal:        8388608 kB\n"
                          "MemFree:          100000 kB\n"
                          "MemAvailable:    2098176 kB\n"
                          "Buffers:            1024 kB\n"
                          "SwapTotal:      16777216 kB\n"
                          "SwapFree:        4195328 kB\n";
    auto bytes = ParseMeminfo(meminfo);
    ASSERT_TRUE(bytes);
    MemoryInfoRecord r{};
    FillMemoryRecord(*bytes, r);
    // 8 GiB and 16 GiB are not cut to 4,095 MB; 2098176 kB is 2049 MB and 0.0 MB more. Virtual memory is
    // physical memory and swap together, not a process's 128 TiB address space.
    const std::int32_t want[9] = {8192, 2049, 6143, 16384, 4097, 12287, 24576, 6146, 18430};
    const std::int32_t* got = &r.physical_total;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(got[i], want[i]) << i;

    // Kernels before 3.14 have no MemAvailable: free, buffers and page cache stand in for it.
    auto old = ParseMeminfo("MemTotal: 4096 kB\nMemFree: 1024 kB\nBuffers: 1024 kB\nCached: 1024 kB\n");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->physical_available, 3072u * 1024);
    EXPECT_EQ(old->swap_total, 0u);
    EXPECT_FALSE(ParseMeminfo("SwapTotal: 1 kB\n"));
}

// free -m against our figures: total and swap equal, available between two readings of free around ours.
// Other programs move the available figure from one moment to the next, so the three readings are taken
// again until a quiet moment holds ours between free's two.
TEST(MemoryLive, MatchesFree) {
    auto available_of = [](const std::string& out) {
        std::istringstream in(out.substr(out.find("\nMem:") + 5));
        long total = 0, used = 0, free = 0, shared = 0, cache = 0, available = -1;
        in >> total >> used >> free >> shared >> cache >> available;
        return std::pair{total, available};
    };
    std::string before;
    MemoryInfoRecord r{};
    long total = 0, low = 0, high = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        before = sysinfo_test::RunCommand("LC_ALL=C free -m 2>/dev/null");
        if (before.find("\nMem:") == std::string::npos)
            GTEST_SKIP() << "free did not run";
        r = MemoryInfoRecord{};
        FillMemoryRecord(ReadMemory("/proc"), r);
        const std::string after = sysinfo_test::RunCommand("LC_ALL=C free -m 2>/dev/null");
        const auto [total_before, available_before] = available_of(before);
        const auto [total_after, available_after] = available_of(after);
        total = total_before;
        low = std::min(available_before, available_after) - 1;
        high = std::max(available_before, available_after) + 1;
        if (r.physical_available >= low && r.physical_available <= high)
            break;
    }
    EXPECT_NEAR(r.physical_total, total, 1);
    EXPECT_GE(r.physical_available, low);
    EXPECT_LE(r.physical_available, high);
    std::istringstream swap(before.substr(before.find("\nSwap:") + 6));
    long swap_total = 0;
    swap >> swap_total;
    EXPECT_NEAR(r.page_file_total, swap_total, 1);
    EXPECT_EQ(r.physical_used, r.physical_total - r.physical_available);
    // free's "Mem:" and "Swap:" totals together, each rounded down by free as by us.
    EXPECT_NEAR(r.virtual_total, total + swap_total, 2);
    EXPECT_LE(r.virtual_available, r.virtual_total);
}

TEST(CpuLoad, ProcStatLine) {
    auto t = ParseProcStat("cpu  100 5 50 1000 20 3 2 1 0 0\ncpu0 1 2 3 4\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->user, 105u);
    EXPECT_EQ(t->idle, 1020u);
    EXPECT_EQ(t->kernel, 50u + 3 + 2 + 1 + 1020);
    EXPECT_TRUE(ParseProcStat("cpu  1 2 3 4\n")); // the oldest kernels give four numbers
    EXPECT_FALSE(ParseProcStat("cpu0 1 2 3 4\n"));
    EXPECT_FALSE(ParseProcStat("cpu  1 2\n"));
    EXPECT_FALSE(ParseProcStat(""));
}

namespace {

// A scripted /proc/stat and tick count.
struct Script {
    std::vector<SystemTimes> times;
    std::size_t next = 0;
    std::uint32_t now = 0;
    int reads = 0;
};

CpuLoadSampler SamplerOn(Script& s) {
    return CpuLoadSampler(
        [&s] {
            ++s.reads;
            return s.times[std::min(s.next++, s.times.size() - 1)];
        },
        [&s] { return s.now; });
}

// Times after a step with `busy` of `total` ticks busy.
SystemTimes Step(const SystemTimes& t, std::uint64_t busy, std::uint64_t total) {
    return {t.idle + (total - busy), t.kernel + (total - busy) + busy / 2, t.user + busy - busy / 2};
}

} // namespace

TEST(CpuLoad, SamplesReuseAndAverage) {
    Script s;
    SystemTimes t{1000, 1500, 700};
    s.times.push_back(t);
    for (std::uint64_t busy : {10, 20, 30, 40, 50, 100}) {
        t = Step(t, busy, 100);
        s.times.push_back(t);
    }
    s.now = 1000;
    auto sampler = SamplerOn(s);
    s.now += 50;
    EXPECT_EQ(sampler.Sample(), 0); // within 200 ms of load
    EXPECT_EQ(s.reads, 0);
    s.now += 200;
    EXPECT_EQ(sampler.Sample(), 0);              // the baseline
    const int want[] = {10, 15, 20, 25, 30, 48}; // averages over 1..5 samples, then the last five
    for (int w : want) {
        s.now += 201;
        EXPECT_EQ(sampler.Sample(), w);
        s.now += 50;
        EXPECT_EQ(sampler.Sample(), w); // 50 ms later: the same value, no new reading
    }
    EXPECT_EQ(s.reads, 7);
}

TEST(CpuLoad, EdgeCases) {
    struct Row {
        const char* what;
        SystemTimes first, second;
        int load;
    } rows[] = {
        {"idle grew as much as the total", {100, 200, 50}, {150, 250, 50}, 0},
        {"no time passed", {100, 200, 50}, {100, 200, 50}, 0},
        {"fully busy", {100, 200, 50}, {100, 250, 100}, 100},
        {"counters went backwards", {100, 200, 50}, {90, 150, 40}, 0},
        {"no system times at all", {0, 0, 0}, {0, 0, 0}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Script s;
        s.times = {row.first, row.second};
        auto sampler = SamplerOn(s);
        s.now += 300;
        sampler.Sample();
        s.now += 300;
        EXPECT_EQ(sampler.Sample(), row.load);
    }
    // The tick count wraps: 0xFFFFFF00 to 0x100 is 512 ms, a new sample.
    Script s;
    s.times = {{100, 200, 50}, {100, 250, 100}};
    s.now = 0xFFFFFE00u;
    auto sampler = SamplerOn(s);
    s.now = 0xFFFFFF00u;
    EXPECT_EQ(sampler.Sample(), 0);
    s.now = 0x100;
    EXPECT_EQ(sampler.Sample(), 100);
}
