// Parses a generated pattern database of 100,000 sections with ParsePatternText, and the same text with awk
// doing the same line work (trim, headers, KEY=value into an associative array), and prints the ratio.

#include "rate_reporter.h"
#include "support/keyed_string_store.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kSections = 100000;

// Built once and shared by both benchmarks, so the parser and awk read identical bytes. The
// section names hold bytes above 0x7F.
const std::string& PatternText() {
    static const std::string text = [] {
        std::string out;
        char line[512];
        for (int i = 0; i < kSections; ++i) {
            // A section comes to roughly 300 bytes even at the highest index, so it fits the
            // buffer. snprintf would cut a longer one without an error, so check the size when
            // adding keys. The CLASS product wraps at 32 bits, and because the multiplier is odd
            // each section gets a different value: index 1 gives 9E3779B1.
            std::snprintf(line, sizeof line,
                          "[Adware.Family%d.\xB0\x41\xB0\xA1]\r\n"
                          "F=%%ProgramFiles%%\\Family%d\\family%d.exe|%%System%%\\fam%dhook.dll\r\n"
                          "R=hklm\\software\\family%d|"
                          "hkcu\\software\\microsoft\\windows\\currentversion\\run\\fam%d\r\n"
                          "CLASS={%08X-1234-5678-9ABC-DEF012345678}\r\n"
                          "MD5=%08x%08x%08x%08x\r\n"
                          "SZ=%d\r\n"
                          "REBOOT=%d\r\n"
                          "\r\n",
                          i, i, i, i, i, i, static_cast<unsigned>(i) * 2654435761u, i, i + 1, i + 2, i + 3,
                          1000 + i, i % 2);
            out += line;
        }
        return out;
    }();
    return text;
}

// Mean wall time of one run of each, for the summary.
double g_ours_seconds = 0;
// Stays 0 when its benchmark did not run or gave no time, and main then leaves out the lines that
// need it.
double g_awk_seconds = 0;

void BM_ParsePatternText(benchmark::State& state) {
    const std::string& text = PatternText();
    // One store parsed again and again: each run also empties what the run before left, as a reload does.
    CKeyedStringStore store;
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        store.ParsePatternText(text, CKeyedStringStore::Keep::No);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        total += took.count();
        benchmark::DoNotOptimize(store.GetSectionCount());
    }
    // The framework may call this function several times with growing iteration counts until
    // MinTime is reached. Each call overwrites the mean, so the last and longest one is kept.
    g_ours_seconds = total / static_cast<double>(state.iterations());
    // Looks at the end of the text as well as the count: the last section, index 99999, must still
    // have its SZ value, written as 100999.
    if (store.GetSectionCount() != kSections || store.GetRecord(kSections - 1, PatternKeyCode::Sz).IsEmpty())
        state.SkipWithError("the parse lost sections");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["sections"] = store.GetSectionCount();
}
BENCHMARK(BM_ParsePatternText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// awk: trims each line, counts "[...]" headers and keeps KEY=value under (section, key), as the parser does.
void BM_AwkSameWork(benchmark::State& state) {
    const std::string& text = PatternText();
    auto path = std::filesystem::temp_directory_path() / "pattern_text_bench.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before awk opens it.
    std::ofstream(path, std::ios::binary) << text;
    // LC_ALL=C makes awk treat the text as bytes, which the non-ASCII section names need. The test
    // i > 1 skips lines without "=" or with an empty key; "SZ=1000" gives i = 3, key "SZ" and
    // value "1000". A wrong section count makes awk exit with 1.
    std::string command =
        "LC_ALL=C awk '{ sub(/^[ \\t\\r\\v\\f]+/, \"\"); sub(/[ \\t\\r\\v\\f]+$/, \"\") } "
        "/^$/ { next } /^\\[.*\\]$/ { s = n++; name[s] = substr($0, 2, length($0) - 2); next } "
        "{ i = index($0, \"=\"); if (i > 1) r[s, substr($0, 1, i - 1)] = substr($0, i + 1) } "
        "END { if (n != " +
        std::to_string(kSections) + ") exit 1 }' '" + path.string() + "'";
    const double seconds = bench::TimeOutsideCommand(state, command, "awk");
    if (seconds > 0)
        g_awk_seconds = seconds;
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
// Each iteration starts a whole awk process over the full text, so the count is fixed at 3 and
// awk's startup is part of its time.
BENCHMARK(BM_AwkSameWork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double megabytes = static_cast<double>(PatternText().size()) / 1e6;
    if (g_ours_seconds > 0) {
        std::printf("ParsePatternText: %d sections, %.1f MB in %.1f ms (%.0f MB/s)\n", kSections, megabytes,
                    g_ours_seconds * 1e3, megabytes / g_ours_seconds);
    }
    // Above 1 means the parser is faster: 300 ms for awk against 30 ms prints 10.0.
    if (g_ours_seconds > 0 && g_awk_seconds > 0) {
        std::printf("awk, same work: %.1f ms; awk time / ParsePatternText time = %.1f\n", g_awk_seconds * 1e3,
                    g_awk_seconds / g_ours_seconds);
    }
    return 0;
}
