// Quarantine throughput: a 200 MB folder of mixed files (small and large; random, text and sparse data),
// made at run time, saved by CBackupArchive beside "zip -r -P" of the same folder. Prints MB/s of each and
// the ratio ours / zip, then the peak RSS of each as a process of its own (this program started again with
// --save-once under GNU time, beside zip under GNU time).
//
// usage: quarantine_bench [--megabytes N] [benchmark options]     (default 200)

#include "qvcore/backup_archive.h"
#include "qvcore/scan_context.h"
#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;

std::uint64_t folderBytes = 200ull * 1000 * 1000;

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
        for (int n = 0; made.bytes < folderBytes; ++n) {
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

std::string ZipCommand(const stdfs::path& prefix, const std::string& out) {
    return "cd '" + (prefix / "drive_c").string() + "' && zip -q -r -P '" +
           CBackupArchive::BuildPassword(kQuarantinePasswordSeed) + "' '" + out + "' Family";
}

// One archive of the family in PREFIX, as Quarantine_ours makes it; for the peak RSS of a process that
// does nothing else.
int SaveOnce(const stdfs::path& prefix) {
    auto machine = CTargetMachine::Open(prefix.string());
    if (!machine)
        return 1;
    CBackupArchive archive((prefix / "program").string(), [&] { return machine->get(); });
    archive.SuppressPurge(true);
    archive.Create();
    archive.AddFile("C:\\Family");
    archive.AddLogEntry("[Adware.Family]\r\n");
    archive.Close();
    stdfs::remove_all(archive.BackupFolder());
    return 0;
}

// The peak RSS in MB of a shell command run under GNU time; negative when it failed.
double PeakMb(const std::string& command) {
    const std::string base =
        (stdfs::temp_directory_path() / "qv-quarantine-peak-").string() + std::to_string(::getpid());
    const std::string out = base + ".txt", script = base + ".sh";
    std::ofstream(script) << command << "\n";
    const std::string timed = "/usr/bin/time -f %M -o '" + out + "' sh '" + script + "'";
    const bool ok = std::system(timed.c_str()) == 0;
    std::ifstream in(out);
    double kb = -1;
    in >> kb;
    stdfs::remove(out);
    stdfs::remove(script);
    return ok ? kb / 1024.0 : -1;
}

void Quarantine_zip(benchmark::State& state) {
    const Family& family = MakeFamily();
    const std::string out = (family.prefix / "zip-out.zip").string();
    const std::string command = ZipCommand(family.prefix, out);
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
    if (argc == 3 && std::string(argv[1]) == "--save-once")
        return SaveOnce(argv[2]);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--megabytes") {
            folderBytes = std::strtoull(argv[i + 1], nullptr, 10) * 1000 * 1000;
            for (int j = i; j + 2 <= argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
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
    // GNU time's %M of a process started straight from this one would count this one's pages; sh and
    // time are small.
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
    const stdfs::path zipOut = MakeFamily().prefix / "zip-out.zip";
    const double ours = PeakMb("'" + self.string() + "' --save-once '" + MakeFamily().prefix.string() + "'");
    const double zip = PeakMb(ZipCommand(MakeFamily().prefix, zipOut.string()));
    std::printf("peak RSS of one archive of %.0f MB: ours %.1f MB, zip %.1f MB\n",
                static_cast<double>(MakeFamily().bytes) / 1e6, ours, zip);
    std::error_code ec;
    stdfs::remove_all(MakeFamily().prefix, ec);
    benchmark::Shutdown();
    return 0;
}
