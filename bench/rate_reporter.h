#pragma once

// Throughput benchmarks that run "<name>/ours" beside "<name>/openssl" on the same bytes and print the
// ratio of the two.

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Pseudo-random bytes (xorshift32), the same on every run, that no cipher or digest can take a short cut on.
inline std::vector<unsigned char> RandomBytes(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x);
    }
    return bytes;
}

// The median of values; the mean of the middle two for an even count, 0 for none.
inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The load average over 1, 5 and 15 minutes; zeros when it cannot be read.
inline std::array<double, 3> LoadAverage() {
    std::array<double, 3> load{};
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load = {};
        std::fclose(file);
    }
    return load;
}

// The same as "1.2 / 3.4 / 5.6", for the line a run of pairs ends with.
inline std::string LoadAverageText() {
    const std::array<double, 3> load = LoadAverage();
    char text[64];
    std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f", load[0], load[1], load[2]);
    return text;
}

// Runs each side `rounds` times in pairs, `ours` first in even rounds and `theirs` first in odd ones, so
// that a load that comes and goes weighs on both alike; each side returns its time (any unit) and the
// result is each pair's ours / theirs.
template <typename Ours, typename Theirs>
std::vector<double> AlternatePairs(int rounds, Ours&& ours, Theirs&& theirs) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        if (a > 0 && b > 0)
            ratios.push_back(a / b);
    }
    return ratios;
}

// Several timed repetitions of each run; the median stands for the name, since a busy machine skews
// single runs.
inline void RepeatForMedian(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
}

// Runs an outside command once per iteration and returns its mean wall time in seconds; 0 when it fails,
// after marking the run skipped with `what` failed or is missing.
inline double TimeOutsideCommand(benchmark::State& state, const std::string& command,
                                 const std::string& what) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (status != 0) {
            state.SkipWithError((what + " failed or is missing").c_str());
            return 0;
        }
        total += took.count();
    }
    return state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
}

// Keeps each run's bytes per second by name while the console reporter prints as usual.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                m_rates[run.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // One line per name: both rates in MB/s and ours / openssl.
    void PrintRatios(std::initializer_list<const char*> names, const char* other = "openssl") const {
        for (const char* name : names) {
            const auto ours = m_rates.find(std::string(name) + "/ours");
            const auto theirs = m_rates.find(std::string(name) + "/" + other);
            if (ours == m_rates.end() || theirs == m_rates.end() || theirs->second <= 0)
                continue;
            std::printf("%-8s ours %8.1f MB/s   %s %8.1f MB/s   ratio %.2fx\n", name, ours->second / 1e6,
                        other, theirs->second / 1e6, ours->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

// Keeps each run's real time by name (the median where there are repetitions) while the console reporter
// prints as usual, for ratios printed after the run.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace bench
