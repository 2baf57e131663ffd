// The file encryption tool beside outside tools doing the same work in the same run, on a 256 MiB file:
// packing and extracting beside `openssl enc -bf-ecb` enciphering and deciphering it, and secure delete
// beside `shred -n 3 -u` with the same three passes. Prints MB/s of each and the ratio ours / theirs.
//
// The folder is $QV_BENCH_DIR, else the temporary folder; shredding there means little on tmpfs.

#include "filesecret/packer.h"
#include "filesecret/sfx_reader.h"
#include "filesecret/shredder.h"
#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace stdfs = std::filesystem;
using namespace filesecret;

// Times packing, extracting and shredding through files in one working folder, each beside a shell
// command. The benchmarks depend on each other through that folder: the pack pair leaves
// packed.exe and source.bf, which the extract pair reads, so packing has to run first in the same
// process. The shred pair writes its own file anew for each pass. main removes the folder once all
// have run.
constexpr size_t kSize = 256u << 20;
// kHexKey spells these 14 characters byte by byte (b is 62, the space is 20), so a change to one
// needs the same change to the other.
constexpr const char* kPassword = "bench password";
// The same key for OpenSSL, in hexadecimal (it takes key bytes, not a pass phrase, with -K).
constexpr const char* kHexKey = "62656e63682070617373776f7264";

// Created on the first call and the same path from then on. The fixed subfolder matters because
// main deletes this path with everything in it, and $QV_BENCH_DIR itself must survive that. A
// variable set to nothing still counts as set and gives a folder relative to the current one.
const stdfs::path& Folder() {
    static const stdfs::path folder = [] {
        const char* env = std::getenv("QV_BENCH_DIR");
        stdfs::path f =
            stdfs::path(env ? env : stdfs::temp_directory_path().string()) / "qv-filesecret-bench";
        stdfs::create_directories(f);
        return f;
    }();
    return folder;
}

// The random bytes are made once and stay in memory, so each call writes the same 256 MiB,
// replacing what the file held.
void MakeSource(const stdfs::path& path) {
    static const std::vector<unsigned char> bytes = bench::RandomBytes(kSize);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Run(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0)
        state.SkipWithError(("failed: " + command).c_str());
}

void PackOurs(benchmark::State& state) {
    MakeSource(Folder() / "source.bin");
    for (auto _ : state) {
        CSfxPacker packer;
        auto outcome = packer.Run({(Folder() / "source.bin").string()}, (Folder() / "packed.exe").string(),
                                  kPassword, "", {});
        if (outcome.result != PackResult::Done)
            state.SkipWithError(outcome.detail.c_str());
    }
    // Counts the plain source, not the size of the packed file: one pass of 268,435,456 bytes in 2
    // s gives 134,217,728 bytes a second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void PackOpenssl(benchmark::State& state) {
    MakeSource(Folder() / "source.bin");
    // OpenSSL 3 keeps Blowfish in its legacy provider, and naming one provider stops the default
    // one from loading by itself, so both are named. The cd lets the file names stay relative to
    // the folder.
    const std::string command = "cd '" + Folder().string() +
                                "' && openssl enc -bf-ecb -provider legacy -provider default -nosalt -K " +
                                kHexKey + " -in source.bin -out source.bf 2>/dev/null";
    for (auto _ : state)
        Run(state, command);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void ExtractOurs(benchmark::State& state) {
    auto reader = CSfxReader::Open((Folder() / "packed.exe").string());
    // Opening and the password check come before the loop and are not timed. Without packed.exe,
    // as when a filter selects only the extract benchmarks, this ends here with an error.
    if (!reader || !reader->CheckPassword(kPassword)) {
        state.SkipWithError("run pack/ours first");
        return;
    }
    std::atomic<bool> cancel{false};
    ExtractCallbacks callbacks;
    // Later repetitions extract into the same "out" folder, where the files of the first already
    // lie, so overwriting has to be agreed to.
    callbacks.askOverwrite = [](const std::string&) { return OverwriteAnswer::Yes; };
    for (auto _ : state)
        if (!reader->Extract((Folder() / "out").string(), callbacks, cancel))
            state.SkipWithError("extraction failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void ExtractOpenssl(benchmark::State& state) {
    const std::string command = "cd '" + Folder().string() +
                                "' && openssl enc -d -bf-ecb -provider legacy -provider default -nosalt -K " +
                                kHexKey + " -in source.bf -out source.out 2>/dev/null";
    for (auto _ : state)
        Run(state, command);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void ShredOurs(benchmark::State& state) {
    const auto path = Folder() / "shred.bin";
    for (auto _ : state) {
        // Shredding uses the file up, so it is written again for each pass, with the clock stopped
        // to keep that write out of the rate.
        state.PauseTiming();
        MakeSource(path);
        state.ResumeTiming();
        CShredder shredder;
        shredder.SetPassCount(3);
        if (!shredder.ShredFile(path.string(), 0, {}))
            state.SkipWithError("shredding failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void ShredShred(benchmark::State& state) {
    const auto path = Folder() / "shred.bin";
    for (auto _ : state) {
        state.PauseTiming();
        MakeSource(path);
        state.ResumeTiming();
        // Three passes, as SetPassCount(3) asks of ours; -u also removes the file afterwards.
        Run(state, "shred -n 3 -u '" + path.string() + "'");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void Setup(benchmark::internal::Benchmark* b) {
    // Wall time: the outside tools run in child processes, whose time the process clock does not see.
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseRealTime()
        ->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv) {
    // Registration order is the run order here: both pack benchmarks must stay ahead of the
    // extract ones that read their output.
    Setup(benchmark::RegisterBenchmark("pack/ours", PackOurs));
    Setup(benchmark::RegisterBenchmark("pack/openssl", PackOpenssl));
    Setup(benchmark::RegisterBenchmark("extract/ours", ExtractOurs));
    Setup(benchmark::RegisterBenchmark("extract/openssl", ExtractOpenssl));
    Setup(benchmark::RegisterBenchmark("shred/ours", ShredOurs));
    Setup(benchmark::RegisterBenchmark("shred/shred", ShredShred));

    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    // The error code keeps a failed removal from throwing, so the ratios below are still printed.
    stdfs::remove_all(Folder(), ec);

    std::printf("\nFile encryption tool, 256 MiB\n");
    reporter.PrintRatios({"pack", "extract"});
    // The outside tool here is shred, so its name is passed to match "shred/shred".
    reporter.PrintRatios({"shred"}, "shred");
    return 0;
}
