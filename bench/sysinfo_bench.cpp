// The processor-load sampler behind GetCpuUsage, beside a bare read of /proc/stat: a call that reuses the
// last sample (within 200 ms of it) and a call that takes a new one (reads and parses /proc/stat).
#include "cpu_load.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

double g_reuse_ns = 0, g_sample_ns = 0, g_bare_ns = 0;

template <typename Work>
void Timed(benchmark::State& state, double& per_call_ns, Work work) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    per_call_ns = total / static_cast<double>(state.iterations());
}

void BM_CpuUsageReusing(benchmark::State& state) {
    sysinfo::CpuLoadSampler sampler(sysinfo::StatReaderFor("/proc"), sysinfo::SteadyTicks);
    Timed(state, g_reuse_ns, [&] { benchmark::DoNotOptimize(sampler.Sample()); });
}

void BM_CpuUsageSampling(benchmark::State& state) {
    // A clock that moves 201 ms a call: every call takes a sample.
    std::uint32_t now = 0;
    sysinfo::CpuLoadSampler sampler(sysinfo::StatReaderFor("/proc"), [&now] { return now += 201; });
    Timed(state, g_sample_ns, [&] { benchmark::DoNotOptimize(sampler.Sample()); });
}

void BM_BareProcStatRead(benchmark::State& state) {
    char buffer[1 << 16];
    Timed(state, g_bare_ns, [&] {
        std::FILE* f = std::fopen("/proc/stat", "rb");
        std::size_t n = f ? std::fread(buffer, 1, sizeof buffer, f) : 0;
        if (f)
            std::fclose(f);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer[0]);
    });
}

BENCHMARK(BM_CpuUsageReusing);
BENCHMARK(BM_CpuUsageSampling);
BENCHMARK(BM_BareProcStatRead);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_bare_ns > 0)
        std::printf("GetCpuUsage / bare read of /proc/stat: sampling %.2fx, reusing %.3fx\n",
                    g_sample_ns / g_bare_ns, g_reuse_ns / g_bare_ns);
    return 0;
}
