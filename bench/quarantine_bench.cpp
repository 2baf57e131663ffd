// Quarantine throughput: a 200 MB folder of mixed files (small and large; random, text and sparse data),
// made at run time, saved by CBackupArchive beside "zip -r -P" of the same folder. Prints MB/s of each and
// the ratio ours / zip.

#include "qvcore/backup_archive.h"
#include "qvcore/scan_context.h"
#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace stdfs = std::filesystem;

constexpr std::uint64_t kFolderBytes = 200ull * 1000 * 1000;

struct Family {
    stdfs::path prefix;
    std::uint64_t bytes = 0;
};

// The prefix with C:\Family: a third random bytes, a third text, a third mostly zeros; files from 1 KB to
// 16 MB, in nested folders.
const Family& MakeFamily() {
    static Family family = [] {
        Family made;
        made.prefix =
            stdfs::temp_directory_path() / ("qv-quarantine-bench-" + std::to_string(std::random_device()()));
        const stdfs::path root = made.prefix / "drive_c" / "Family";
        std::mt19937_64 random(7);
        const auto noise = bench::RandomBytes(16 << 20);
        std::string text;
        while (text.size() < (16u << 20))
            text += "[Glimmer] home=http://search.example/?q=" + std::to_string(text.size()) + "\r\n";
        for (int n = 0; made.bytes < kFolderBytes; ++n) {
            const bool large = n % 25 == 0;
            const std::size_t size =
                large ? (4u << 20) + random() % (12u << 20) : 1024 + random() % (64 << 10);
            const stdfs::path folder = root / ("f" + std::to_string(n % 7)) / ("g" + std::to_string(n % 3));
            stdfs::create_directories(folder);
            std::ofstream out(folder / ("file" + std::to_string(n) + ".bin"), std::ios::binary);
            switch (n % 3) {
            case 0:
                out.write(reinterpret_cast<const char*>(noise.data()), static_cast<std::streamsize>(size));
                break;
            case 1:
                out.write(text.data(), static_cast<std::streamsize>(size));
                break;
            default: {
                std::string sparse(size, '\0');
                for (std::size_t i = 0; i < size; i += 4096)
                    sparse[i] = static_cast<char>(i);
                out.write(sparse.data(), static_cast<std::streamsize>(size));
            }
            }
            made.bytes += size;
        }
        return made;
    }();
    return family;
}

void Quarantine_ours(benchmark::State& state) {
    const Family& family = MakeFamily();
    auto machine = CTargetMachine::Open(family.prefix.string());
    if (!machine) {
        state.SkipWithError("no target");
        return;
    }
    CBackupArchive archive((family.prefix / "program").string(), [&] { return machine->get(); });
    archive.SuppressPurge(true);
    for (auto _ : state) {
        archive.Create();
        archive.AddFile("C:\\Family");
        archive.AddLogEntry("[Adware.Family]\r\n");
        archive.Close();
        state.PauseTiming();
        stdfs::remove_all(archive.BackupFolder());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * family.bytes));
}

void Quarantine_zip(benchmark::State& state) {
    const Family& family = MakeFamily();
    const std::string out = (family.prefix / "zip-out.zip").string();
    const std::string command = "cd '" + (family.prefix / "drive_c").string() + "' && zip -q -r -P '" +
                                CBackupArchive::BuildPassword(kQuarantinePasswordSeed) + "' '" + out +
                                "' Family";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zip failed");
        state.PauseTiming();
        stdfs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * family.bytes));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (auto [name, run] :
         {std::pair{"Quarantine/ours", &Quarantine_ours}, std::pair{"Quarantine/zip", &Quarantine_zip}})
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios({"Quarantine"}, "zip");
    std::error_code ec;
    stdfs::remove_all(MakeFamily().prefix, ec);
    benchmark::Shutdown();
    return 0;
}
