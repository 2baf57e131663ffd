// The signature engine beside the matcher library's own command-line scanner, in the same run:
// files per second and MB/s of kiv_scanfile over 2,000 generated files, and the load time of
// 100,000 signatures. The scanner's process start and database load are measured on an empty folder
// and taken off its corpus time, so both sides count scanning only.

#include "../kiven/tests/kiven_corpus.h"
#include "kiven/signature_engine.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace kiven_test;
using Clock = std::chrono::steady_clock;

// Both scan benchmarks work out files/s from this count. The labels in main spell 2000 and 100000
// by hand, so changing either constant means changing that text too.
constexpr std::size_t kCorpusFiles = 2000;
constexpr std::size_t kLoadSignatures = 100000;

// Inputs shared by the four benchmarks. Both sides get the same signature text: the engine reads
// it from files under db, the scanner from database folders that write_scanner_database fills. The
// scratch folder is declared first, so it exists before the constructor writes into it and is
// destroyed after the other members.
struct CWorld {
    CScratch scratch;
    std::vector<CCorpusFile> corpus;
    std::uint64_t corpus_bytes = 0;
    std::string ndb, md5, big_ndb;

    CWorld() {
        corpus = make_corpus(scratch / "corpus", kCorpusFiles, 17);
        for (const auto& file : corpus)
            corpus_bytes += file.size;
        ndb = corpus_ndb_text() + filler_ndb_text(1000, 3);
        md5 = corpus_md5_text();
        big_ndb = filler_ndb_text(kLoadSignatures, 9);
        write_scanner_database(ndb, md5, scratch / "scanner-db");
        // The md5 text goes into both scanner databases, so its load time cancels out when
        // BM_ClamscanLoad100k subtracts one run from the other.
        write_scanner_database(big_ndb, md5, scratch / "scanner-big-db");
        fs::create_directories(scratch / "empty");
        // A single 64-byte file gives the scanner load benchmark something to open while keeping
        // the scanning share tiny and equal in both of its runs.
        write_file(scratch / "one" / "tiny.bin", noise(64, 1));
        write_file(scratch / "db" / "corpus.ndb", ndb);
        write_file(scratch / "db" / "corpus.md5", md5);
        write_file(scratch / "db" / "big.ndb", big_ndb);
    }
};

// Built on the first call. Each benchmark calls this before its timed loop, so generating the
// corpus and databases is not measured.
CWorld& world() {
    static CWorld the_world;
    return the_world;
}

// Seconds per iteration, summed by measurement, and how many iterations were summed.
// Seconds per run of each measurement: their sum, their count and the fastest. On a busy machine the
// fastest runs of both sides are the fairest comparison; the means are printed beside them.
struct CRuns {
    double sum = 0;
    int count = 0;
    // Starts far above any real time, so the first std::min in record replaces it.
    double best = 1e300;
};
// The keys are the labels passed to record. main looks up the same strings, and a label that
// differs there just drops its summary line.
std::map<std::string, CRuns> g_seconds;

void record(const char* what, double seconds) {
    CRuns& runs = g_seconds[what];
    runs.sum += seconds;
    runs.count += 1;
    runs.best = std::min(runs.best, seconds);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time of the whole command, process start included. The callers remove the unwanted part by
// subtracting a second, smaller run.
double time_command(const std::string& command) {
    auto start = Clock::now();
    std::string output = run(command);
    benchmark::DoNotOptimize(output);
    return seconds_since(start);
}

// An iteration-invariant rate multiplies the value by the iterations and divides by the total
// time. Three passes that take 1.5 s together give 2000 * 3 / 1.5 = 4000 files/s.
void set_rates(benchmark::State& state) {
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(kCorpusFiles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(world().corpus_bytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_KivScanFile(benchmark::State& state) {
    CWorld& w = world();
    // Loading and building happen before the loop, so only scanning is timed. This matches the
    // scanner's side, where the startup run is subtracted.
    kiven::CKiven kiven;
    kiven.SetTempDir((w.scratch / "temp").c_str());
    kiven.Load((w.scratch / "db" / "corpus.ndb").c_str(), KIV_MODE_PLAIN_NDB);
    kiven.Load((w.scratch / "db" / "corpus.md5").c_str(), KIV_MODE_PLAIN_MD5);
    if (kiven.Build() != KIV_OK) {
        state.SkipWithError("build failed");
        return;
    }
    std::size_t found = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Reset in each pass, so the "found" counter shows the matches of the last pass and not a
        // sum over all of them.
        found = 0;
        for (const auto& file : w.corpus) {
            kiv_scan_result result = {};
            found += kiven.ScanFile(file.path.c_str(), &result) == KIV_MATCH;
        }
        double seconds = seconds_since(start);
        // The benchmarks are registered with UseManualTime, so the reported time comes only from
        // this call and each completed iteration has to make it.
        state.SetIterationTime(seconds);
        record("kiven scan", seconds);
    }
    state.counters["found"] = static_cast<double>(found);
    set_rates(state);
}

void BM_ClamscanCorpus(benchmark::State& state) {
    CWorld& w = world();
    for (auto _ : state) {
        double startup = time_command(scanner_command(w.scratch / "scanner-db", w.scratch / "empty"));
        double whole = time_command(scanner_command(w.scratch / "scanner-db", w.scratch / "corpus"));
        // Two separate runs are subtracted, so noise could make the difference zero or negative.
        // The floor of 1e-6 s keeps the rates and ratios finite. A startup of 0.8 s and a whole
        // run of 2.3 s record 1.5 s.
        double seconds = std::max(whole - startup, 1e-6);
        state.SetIterationTime(seconds);
        record("clamscan scan", seconds);
    }
    set_rates(state);
}

void BM_KivLoad100k(benchmark::State& state) {
    CWorld& w = world();
    for (auto _ : state) {
        // The clock starts before the engine is constructed and is read before it goes out of
        // scope, so construction, load and build count but destruction does not.
        auto start = Clock::now();
        kiven::CKiven kiven;
        kiven.SetTempDir((w.scratch / "temp").c_str());
        int loaded = kiven.Load((w.scratch / "db" / "big.ndb").c_str(), KIV_MODE_PLAIN_NDB);
        int built = kiven.Build();
        double seconds = seconds_since(start);
        // Checked after the clock is read. Returning before record keeps a failed load out of the
        // summary.
        if (loaded != KIV_OK || built != KIV_OK) {
            state.SkipWithError("load failed");
            return;
        }
        state.SetIterationTime(seconds);
        record("kiven load", seconds);
    }
    state.counters["signatures"] = static_cast<double>(kLoadSignatures);
}

void BM_ClamscanLoad100k(benchmark::State& state) {
    CWorld& w = world();
    for (auto _ : state) {
        double small = time_command(scanner_command(w.scratch / "scanner-db", w.scratch / "one"));
        double big = time_command(scanner_command(w.scratch / "scanner-big-db", w.scratch / "one"));
        double seconds = std::max(big - small, 1e-6);
        state.SetIterationTime(seconds);
        record("clamscan load", seconds);
    }
    state.counters["signatures"] = static_cast<double>(kLoadSignatures);
}

BENCHMARK(BM_KivScanFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClamscanCorpus)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KivLoad100k)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClamscanLoad100k)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const char* label, const char* ours, const char* theirs) {
        // This test has to come before the lookups: operator[] would insert an empty entry, and
        // its count of 0 would then be a divisor. An entry is absent when a benchmark was filtered
        // out or failed.
        if (!g_seconds.count(ours) || !g_seconds.count(theirs))
            return;
        const CRuns& a = g_seconds[ours];
        const CRuns& b = g_seconds[theirs];
        double mean_a = a.sum / a.count, mean_b = b.sum / b.count;
        // Below 1 means kiven is faster: means of 0.5 s and 2.0 s print 0.25x.
        std::printf(
            "%s: kiven takes %.2fx the time of clamscan (mean %.3f s vs %.3f s; fastest runs %.3f s vs "
            "%.3f s, %.2fx)\n",
            label, mean_a / mean_b, mean_a, mean_b, a.best, b.best, a.best / b.best);
    };
    ratio("scan of 2000 files", "kiven scan", "clamscan scan");
    ratio("load of 100000 signatures", "kiven load", "clamscan load");
    return 0;
}
