// Quarantine throughput: a folder of mixed files (small and large; random, text and sparse data), made at
// run time, saved into a quarantine archive beside "zip -r -P" of the same folder. Both are whole
// processes (this program started again with --save-once, and zip), run under GNU time in alternating
// pairs (zip first in one round, ours first in the next) after a round that warms the page cache; it
// prints the medians of wall time, CPU time (user + system) and peak RSS of each, the ratio of the
// medians and the median of each pair's ratio, with the load average. With --count, each is run once more
// under callgrind for its instructions, which a loaded machine does not move (slow: use a small folder).
//
// usage: quarantine_bench [--megabytes N] [--files N] [--rounds N] [--count] [--keep]
//        --megabytes: the folder's size (default 200); --files: how many files hold it (default: as many
//        as the drawn sizes make, about 2.2 a megabyte); --rounds: counted pairs (default 5).
//        --keep leaves the folder (its path printed first) to save with two builds' --save-once PREFIX
//        and compare the archives.
//        The case: --megabytes 1000 --files 1828.

#include "qvcore/backup_archive.h"
#include "qvcore/scan_context.h"
#include "rate_reporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using bench::Median;
using Clock = std::chrono::steady_clock;

struct Family {
    stdfs::path prefix;
    std::uint64_t bytes = 0;
    std::size_t files = 0;
};

// A prefix with C:\Family: a third random bytes, a third text, a third mostly zeros; one file in 25 large
// (4 to 16 MB), the others 1 to 65 KB, in nested folders. With a file count, the large files are scaled
// together so that the folder still holds `bytes`.
Family MakeFamily(std::uint64_t bytes, std::size_t files) {
    Family made;
    made.prefix = stdfs::temp_directory_path() / ("qv-quarantine-bench-" + std::to_string(::getpid()));
    const stdfs::path root = made.prefix / "drive_c" / "Family";
    std::mt19937_64 random(7);
    std::vector<std::size_t> sizes;
    std::uint64_t total = 0, large = 0;
    for (std::size_t n = 0; files != 0 ? n < files : total < bytes; ++n) {
        const bool big = n % 25 == 0;
        sizes.push_back(big ? (4u << 20) + random() % (12u << 20) : 1024 + random() % (64 << 10));
        total += sizes.back();
        large += big ? sizes.back() : 0;
    }
    if (files != 0 && large > 0) {
        const double scale =
            (static_cast<double>(bytes) - static_cast<double>(total - large)) / static_cast<double>(large);
        for (std::size_t n = 0; n < sizes.size(); n += 25)
            sizes[n] = static_cast<std::size_t>(std::max(1.0, static_cast<double>(sizes[n]) * scale));
    }
    const auto noise = bench::RandomBytes(*std::max_element(sizes.begin(), sizes.end()));
    std::string text;
    while (text.size() < noise.size())
        text += "[Glimmer] home=http://search.example/?q=" + std::to_string(text.size()) + "\r\n";
    std::string sparse;
    for (std::size_t n = 0; n < sizes.size(); ++n) {
        const std::size_t size = sizes[n];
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
        default:
            sparse.assign(size, '\0');
            for (std::size_t i = 0; i < size; i += 4096)
                sparse[i] = static_cast<char>(i);
            out.write(sparse.data(), static_cast<std::streamsize>(size));
        }
        made.bytes += size;
        ++made.files;
    }
    return made;
}

stdfs::path ProgramFolder(const stdfs::path& prefix) {
    return prefix / "program";
}

// One archive of the family in PREFIX, as a repair makes it, left in the program folder.
int SaveOnce(const stdfs::path& prefix) {
    auto machine = CTargetMachine::Open(prefix.string());
    if (!machine)
        return 1;
    CBackupArchive archive(ProgramFolder(prefix).string(), [&] { return machine->get(); });
    archive.SuppressPurge(true);
    archive.Create();
    archive.AddFile("C:\\Family");
    archive.AddLogEntry("[Adware.Family]\r\n");
    return archive.Close() == 0 && archive.UnsavedPaths().empty() ? 0 : 1;
}

struct ProcessRun {
    double wallMs = 0, cpuMs = 0, peakMb = 0;
    bool ok = false;
};

// Runs argv (found on the PATH) in folder under GNU time (a process started straight from this one would
// count this one's pages as its own until it execs; time's own are few): wall time from here, CPU time and
// peak RSS from time.
ProcessRun RunProcess(std::vector<std::string> argv, const stdfs::path& folder) {
    char timeFile[] = "/tmp/qv-quarantine-time-XXXXXX";
    const int timeFd = ::mkstemp(timeFile);
    if (timeFd < 0)
        return {};
    ::close(timeFd);
    argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%U %S %M", "-o", timeFile});
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) {
            run.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream times(timeFile);
    double user = 0, system = 0, peakKb = 0;
    run.ok = static_cast<bool>(times >> user >> system >> peakKb) && run.ok;
    run.cpuMs = (user + system) * 1000;
    run.peakMb = peakKb / 1024;
    ::unlink(timeFile);
    return run;
}

// The instructions of argv as a whole process (callgrind's total); 0 when it failed.
double CountInstructions(std::vector<std::string> argv, const stdfs::path& folder) {
    char outFile[] = "/tmp/qv-quarantine-callgrind-XXXXXX";
    const int outFd = ::mkstemp(outFile);
    if (outFd < 0)
        return 0;
    ::close(outFd);
    argv.insert(argv.begin(),
                {"valgrind", "--tool=callgrind", "--quiet", std::string("--callgrind-out-file=") + outFile});
    const bool ok = RunProcess(argv, folder).ok;
    std::ifstream in(outFile);
    std::string line;
    double total = 0;
    while (std::getline(in, line))
        if (line.starts_with("summary:") || line.starts_with("totals:"))
            total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    ::unlink(outFile);
    return ok ? total : 0;
}

struct Series {
    std::vector<double> wall, cpu, peak;
    void Add(const ProcessRun& run) {
        wall.push_back(run.wallMs);
        cpu.push_back(run.cpuMs);
        peak.push_back(run.peakMb);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--save-once")
        return SaveOnce(argv[2]);
    std::uint64_t megabytes = 200;
    std::size_t files = 0;
    int rounds = 5;
    bool count = false, keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--megabytes" && i + 1 < argc)
            megabytes = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--files" && i + 1 < argc)
            files = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--count")
            count = true;
        else if (arg == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: quarantine_bench [--megabytes N] [--files N] [--rounds N] [--count] "
                                 "[--keep]\n");
            return 2;
        }
    }

    const Family family = MakeFamily(megabytes * 1000 * 1000, files);
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
    const stdfs::path driveC = family.prefix / "drive_c";
    const stdfs::path zipOut = family.prefix / "zip-out.zip";
    const std::vector<std::string> ours = {self.string(), "--save-once", family.prefix.string()};
    const std::vector<std::string> zip = {
        "zip",           "-q",    "-r", "-P", CBackupArchive::BuildPassword(kQuarantinePasswordSeed),
        zipOut.string(), "Family"};
    auto clean = [&] {
        std::error_code ec;
        stdfs::remove_all(ProgramFolder(family.prefix), ec);
        stdfs::remove(zipOut, ec);
    };
    if (keep)
        std::printf("%s\n", family.prefix.c_str());
    std::printf("%.0f MB in %zu files; load average at the start %s on %ld cores\n",
                static_cast<double>(family.bytes) / 1e6, family.files, bench::LoadAverageText().c_str(),
                ::sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);

    Series oursRuns, zipRuns;
    std::vector<double> wallRatios, cpuRatios;
    bool failed = false;
    // Round 0 is not counted: it reads the new folder into the page cache.
    for (int round = 0; round <= rounds && !failed; ++round) {
        std::fprintf(stderr, round == 0 ? "warming up\n" : "round %d of %d\n", round, rounds);
        ProcessRun oursRun, zipRun;
        if (round % 2 == 0) {
            zipRun = RunProcess(zip, driveC);
            clean();
            oursRun = RunProcess(ours, family.prefix);
        } else {
            oursRun = RunProcess(ours, family.prefix);
            clean();
            zipRun = RunProcess(zip, driveC);
        }
        clean();
        failed = !oursRun.ok || !zipRun.ok;
        if (round == 0 || failed)
            continue;
        oursRuns.Add(oursRun);
        zipRuns.Add(zipRun);
        wallRatios.push_back(oursRun.wallMs / zipRun.wallMs);
        cpuRatios.push_back(oursRun.cpuMs / zipRun.cpuMs);
    }
    if (failed) {
        std::fprintf(stderr, "quarantine_bench: a run failed (ours or zip)\n");
    } else {
        const double mb = static_cast<double>(family.bytes) / 1e6;
        std::printf("Whole processes in alternating pairs, %d rounds counted, medians; load average at the "
                    "end %s\n\n",
                    rounds, bench::LoadAverageText().c_str());
        std::printf("%-6s | %9s %8s | %9s | %8s\n", "", "wall ms", "MB/s", "CPU ms", "peak MB");
        for (auto [name, runs] : {std::pair{"ours", &oursRuns}, std::pair{"zip", &zipRuns}})
            std::printf("%-6s | %9.0f %8.1f | %9.0f | %8.1f\n", name, Median(runs->wall),
                        mb / (Median(runs->wall) / 1000), Median(runs->cpu), Median(runs->peak));
        std::printf("ours / zip: wall %.2fx (median pair %.2fx), CPU %.2fx (median pair %.2fx)\n",
                    Median(oursRuns.wall) / Median(zipRuns.wall), Median(wallRatios),
                    Median(oursRuns.cpu) / Median(zipRuns.cpu), Median(cpuRatios));
    }
    if (count && !failed) {
        std::fprintf(stderr, "counting under callgrind\n");
        const double oursCount = CountInstructions(ours, family.prefix);
        clean();
        const double zipCount = CountInstructions(zip, driveC);
        clean();
        if (oursCount > 0 && zipCount > 0)
            std::printf("instructions (callgrind): ours %.0f M, zip %.0f M, ours / zip %.2fx\n",
                        oursCount / 1e6, zipCount / 1e6, oursCount / zipCount);
        else
            std::printf("instructions: not counted (valgrind missing or a run failed)\n");
    }
    std::error_code ec;
    if (!keep)
        stdfs::remove_all(family.prefix, ec);
    return failed ? 1 : 0;
}
