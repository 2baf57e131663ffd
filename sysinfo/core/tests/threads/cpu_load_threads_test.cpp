// GetCpuUsage may be called from any thread: the sampler on several threads at once, with a clock that
// moves on every call so that calls both reuse and take samples.
#include "cpu_load.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(CpuLoadThreads, ConcurrentCallersSeeAverages) {
    std::atomic<std::uint32_t> now{0};
    std::atomic<std::uint64_t> reads{0};
    sysinfo::CpuLoadSampler sampler(
        [&] {
            const std::uint64_t n = ++reads;
            return sysinfo::SystemTimes{n * 50, n * 100, n * 100}; // half the time busy
        },
        [&] { return now.fetch_add(37); });
    std::vector<std::thread> threads;
    std::atomic<int> out_of_range{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const int load = sampler.Sample();
                if (load < 0 || load > 100)
                    ++out_of_range;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(out_of_range.load(), 0);
    EXPECT_GT(reads.load(), 1u);
}
