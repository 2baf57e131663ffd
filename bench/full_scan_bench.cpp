// The full scan as a user runs it, beside find walking the same tree:
//
//  - the scan: tools/scandrv with the pattern database packed as it is delivered (a container the engine
//    deciphers, so the autostart survey runs after the load, as it does for a user), as one whole process;
//  - find: `find TREE -type f | wc -l` as a shell runs it (find lists every file, stats none);
//
// in alternating pairs (find first in one round, the scan first in the next), several rounds; medians, and
// the median of each pair's ratio, with the load average at the start and the end. With --cold the page
// cache is dropped before each run of either side (root only). Nothing is taken off either side: both are
// whole processes, start-up included. Then, where valgrind is installed, a counting run: the scan under
// callgrind with the case's database and with a tenth of its sections, giving the instructions of the whole
// process, the fixed part and the part per section (the difference of the two over the sections between
// them), and the instructions of each part of the process.
//
// usage: full_scan_bench [--rounds N] [--cases LIST] [--no-count] [--cold] [--keep] [PREFIX]
//        PREFIX: a prefix made by tools/make-wine-prefix (default $QV_WINE_PREFIX, else
//        build/default/wine-prefix). A case is TREE:SECTIONS[:clean], TREE "fresh" (the prefix itself), a
//        number of files, or "+N" (the prefix with N files more, in a few hundred folders); generated trees
//        are kept in $QV_SCAN_TREES (default /tmp/qv-scan-trees). A database names one file of the tree a
//        section, spread over all of them; with ":clean" it names only the prefix's own files (the first
//        ones, as on the fresh prefix), so that every other section finds nothing however large the tree.
//        Default: fresh:10000, +10000:10000:clean, 100000:50000, 100000:50000:clean.
//
// Each measurement is a whole process, so this program times them itself rather than through Google
// Benchmark's loop.

#include "rate_reporter.h"
#include "scan_tree.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using bench::Median;
using Clock = std::chrono::steady_clock;

struct ProcessRun {
    double ms = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs argv (found on the PATH) with WINEPREFIX set to prefix (when given), its output to outFile; wall
// time and peak RSS. The peak is GNU time's: a process started straight from this one counts this one's
// pages as its own until it execs, so it runs under /usr/bin/time, whose own pages are few. Both sides of
// a pair run the same way, so time's own start is in both.
ProcessRun RunProcess(std::vector<std::string> argv, const std::string& prefix,
                      const std::string& outFile = "/dev/null", bool measurePeak = true,
                      int highestExit = 0) {
    char peakFile[] = "/tmp/qv-full-scan-peak-XXXXXX";
    if (measurePeak) {
        const int peakFd = ::mkstemp(peakFile);
        if (peakFd >= 0)
            ::close(peakFd);
        argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "WINEPREFIX=", 11) != 0)
            env.emplace_back(*e);
    if (!prefix.empty())
        env.push_back("WINEPREFIX=" + prefix);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) {
            run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) <= highestExit;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    if (measurePeak) {
        // The last line: time writes "Command exited with non-zero status 1" before it when the scan
        // found something.
        std::ifstream peak(peakFile);
        std::string line, last;
        while (std::getline(peak, line))
            if (!line.empty())
                last = line;
        run.peakMb = std::strtod(last.c_str(), nullptr) / 1024.0;
        ::unlink(peakFile);
    }
    return run;
}

// scandrv's exit code when it found something; 2 and above are errors.
constexpr int kScanFound = 1;

std::string ReadText(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// scandrv's last line: "end<TAB>N findings<TAB>M examined".
std::string EndLine(const stdfs::path& output) {
    const std::string text = ReadText(output);
    const std::size_t end = text.rfind("end\t");
    if (end == std::string::npos)
        return {};
    std::string line = text.substr(end + 4);
    line.erase(std::find(line.begin(), line.end(), '\n'), line.end());
    std::replace(line.begin(), line.end(), '\t', ' ');
    return line;
}

// "807 findings 32040 examined" -> "807 findings". The examined count holds the modules of every host
// process, which come and go between rounds.
std::string Findings(const std::string& end) {
    return end.substr(0, end.find(" findings"));
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((stdfs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// ---- The counting run

// Parts of the scan process, each a function whose instructions include everything it calls.
struct Part {
    const char* label;
    const char* function; // as callgrind_annotate names it, up to the argument list
};
constexpr Part kParts[] = {
    {"loading the libraries (ld.so)", "_dl_start"},
    {"engine construction", "CScanEngine::CScanEngine()"},
    {"database load (survey included)", "CScanEngine::LoadDatabase(char const*, int)"},
    {"  autostart survey", "CollectUnlinkedObjects(CScanEngine&)"},
    {"module check of running processes", "scan_run::CScanRun::ScanModules()"},
    {"  listing the target's processes",
     "qv::platform::process::list_target_processes(qv::platform::path::Resolver&)"},
    {"files checked before the rule scan (QvMemoryScan)", "QvMemoryScan"},
    {"rule scan (QvScan)", "QvScan"},
    {"  file rules", "ScanPatternRecord(CScanEngine&, ScanResultRecord&, char const*, char*)"},
    {"  registry rules", "CheckRegistryRecord(CScanEngine&, ScanResultRecord&, char const*, char*)"},
    {"  folder rules",
     "ScanPatternDirectories(CScanEngine&, ScanResultRecord&, char const*, char*, CTextString const&)"},
    {"malloc and free", "malloc"},
    {"process exit", "exit"},
};

struct Count {
    double total = 0; // instructions of the whole process
    std::vector<std::pair<std::string, double>> parts;
    bool ok = false;
};

// The scan under callgrind; the whole process's instructions and each part's (inclusive).
Count CountScan(const stdfs::path& scandrv, const stdfs::path& database, const stdfs::path& prefix,
                const stdfs::path& scratch) {
    Count count;
    const stdfs::path out = scratch / "callgrind.out";
    const stdfs::path annotated = scratch / "callgrind.txt";
    stdfs::remove(out);
    const ProcessRun run = RunProcess({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string(),
                                       scandrv.string(), "-p", database.string(), "--no-progress"},
                                      prefix.string(), "/dev/null", false, kScanFound);
    if (!run.ok)
        return count;
    const std::string profile = ReadText(out);
    const std::size_t totals = profile.find("\ntotals: ");
    if (totals == std::string::npos)
        return count;
    count.total = std::strtod(profile.c_str() + totals + 9, nullptr);
    if (!RunProcess({"callgrind_annotate", "--inclusive=yes", "--threshold=100", out.string()}, "",
                    annotated.string(), false)
             .ok)
        return count;
    std::ifstream lines(annotated);
    std::vector<std::pair<std::string, double>> found;
    for (std::string line; std::getline(lines, line);) {
        // "  123,456,789 (12.34%)  file:function [object]"
        std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[first])))
            continue;
        std::string digits;
        std::size_t i = first;
        for (; i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == ','); ++i)
            if (line[i] != ',')
                digits += line[i];
        const std::size_t colon = line.find(':', i);
        if (colon == std::string::npos)
            continue;
        std::string function = line.substr(colon + 1);
        if (const std::size_t object = function.rfind(" ["); object != std::string::npos)
            function.erase(object);
        for (const Part& part : kParts)
            if (function == part.function || function == std::string(part.function) + "'2")
                found.emplace_back(part.label, std::strtod(digits.c_str(), nullptr));
    }
    for (const Part& part : kParts) {
        double instructions = 0;
        for (const auto& [label, value] : found)
            if (label == part.label)
                instructions = std::max(instructions, value);
        count.parts.emplace_back(part.label, instructions);
    }
    count.ok = true;
    return count;
}

// ---- The cases

struct Case {
    std::string tree;      // "fresh", the number of files or "+N"
    bool clean = false;    // the database names only the prefix's own files
    std::size_t named = 0; // files the database names, one a section
    stdfs::path prefix;
    std::size_t files = 0;
    std::size_t sections = 0;
    stdfs::path database, smallDatabase; // packed; the small one holds a tenth of the sections
    std::vector<double> findMs, scanMs, ratios, findPeak, scanPeak;
    std::string end; // scandrv's end line; its findings are the same in every round
};

std::vector<std::string> SplitList(const std::string& text, char separator = ',') {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty())
            out.push_back(item);
    return out;
}

// Packs text as the delivered pattern database is packed (qvdb, Blowfish container).
bool PackDatabase(const stdfs::path& qvdb, const std::string& text, const stdfs::path& database) {
    const stdfs::path plain = database.parent_path() / "patterns.txt";
    bench::WriteFile(plain, text);
    const bool ok =
        RunProcess({qvdb.string(), "pack", plain.string(), database.string()}, "", "/dev/null", false).ok;
    stdfs::remove(plain);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    bool counting = true;
    bool keep = false;
    bool cold = false;
    std::vector<std::string> caseList = {"fresh:10000", "+10000:10000:clean", "100000:50000",
                                         "100000:50000:clean"};
    stdfs::path base;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--cases" && i + 1 < argc)
            caseList = SplitList(argv[++i]);
        else if (arg == "--no-count")
            counting = false;
        else if (arg == "--keep")
            keep = true;
        else if (arg == "--cold")
            cold = true;
        else if (!arg.starts_with("-"))
            base = std::string(arg);
        else {
            std::fprintf(stderr,
                         "usage: full_scan_bench [--rounds N] [--cases fresh:10000,+10000:10000:clean,"
                         "100000:50000] [--no-count] [--cold] [--keep] [PREFIX]\n");
            return arg == "-h" || arg == "--help" ? 0 : 2;
        }
    }
    if (base.empty())
        base = std::getenv("QV_WINE_PREFIX") != nullptr ? std::getenv("QV_WINE_PREFIX")
                                                        : "build/default/wine-prefix";
    if (!stdfs::exists(base / "system.reg") || !stdfs::exists(base / "drive_c")) {
        std::fprintf(stderr, "full_scan_bench: no Wine prefix in %s (tools/make-wine-prefix makes one)\n",
                     base.c_str());
        return 1;
    }
    base = stdfs::canonical(base);
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
    const stdfs::path scandrv = self.parent_path() / "scandrv";
    const stdfs::path qvdb = self.parent_path() / "qvdb";
    for (const stdfs::path& tool : {scandrv, qvdb})
        if (!stdfs::exists(tool)) {
            std::fprintf(stderr, "full_scan_bench: no %s (build its target)\n", tool.c_str());
            return 1;
        }
    if (counting && (!OnPath("valgrind") || !OnPath("callgrind_annotate"))) {
        std::fprintf(stderr, "full_scan_bench: no valgrind on the PATH; no counting run\n");
        counting = false;
    }
    const stdfs::path treesFolder =
        std::getenv("QV_SCAN_TREES") != nullptr ? std::getenv("QV_SCAN_TREES") : "/tmp/qv-scan-trees";
    char work[] = "/tmp/qv-full-scan-XXXXXX";
    if (::mkdtemp(work) == nullptr)
        return 1;
    const stdfs::path scratch = work;

    if (cold && ::geteuid() != 0) {
        std::fprintf(stderr, "full_scan_bench: --cold drops the page cache, which takes root\n");
        return 2;
    }
    const std::vector<std::string> baseFiles = bench::DriveFiles(base);
    std::vector<Case> cases;
    for (const std::string& item : caseList) {
        const std::vector<std::string> fields = SplitList(std::string(item), ':');
        if (fields.size() < 2 || fields.size() > 3 || (fields.size() == 3 && fields[2] != "clean")) {
            std::fprintf(stderr, "full_scan_bench: a case is TREE:SECTIONS[:clean], not %s\n", item.c_str());
            return 2;
        }
        Case c;
        c.tree = fields[0];
        c.sections = std::stoul(fields[1]);
        c.clean = fields.size() == 3;
        c.prefix = base;
        if (c.tree != "fresh") {
            const auto start = Clock::now();
            c.prefix = treesFolder / c.tree;
            const std::size_t files = c.tree.starts_with("+")
                                          ? baseFiles.size() + std::stoul(c.tree.substr(1))
                                          : std::stoul(c.tree);
            try {
                bench::MakeScanTree(base, c.prefix, files);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "full_scan_bench: tree %s: %s\n", c.tree.c_str(), error.what());
                return 1;
            }
            std::fprintf(stderr, "tree of %s files ready in %s (%.1f s)\n", c.tree.c_str(), c.prefix.c_str(),
                         std::chrono::duration<double>(Clock::now() - start).count());
        }
        const std::vector<std::string> files = bench::DriveFiles(c.prefix);
        c.files = files.size();
        const std::vector<std::string>& named = c.clean ? baseFiles : files;
        c.named = named.size();
        const stdfs::path folder =
            scratch / (c.tree + "-" + std::to_string(c.sections) + (c.clean ? "-clean" : ""));
        stdfs::create_directories(folder);
        // Not a user file's name: the engine deciphers it and runs the survey after it.
        c.database = folder / "qvpattern.dat";
        c.smallDatabase = folder / "small" / "qvpattern.dat";
        stdfs::create_directories(c.smallDatabase.parent_path());
        if (!PackDatabase(qvdb, bench::ScanDatabase(named, c.sections), c.database) ||
            !PackDatabase(qvdb, bench::ScanDatabase(named, std::max<std::size_t>(1, c.sections / 10)),
                          c.smallDatabase)) {
            std::fprintf(stderr, "full_scan_bench: qvdb could not pack the database\n");
            return 1;
        }
        cases.push_back(std::move(c));
    }

    const std::array<double, 3> startLoad = bench::LoadAverage();
    // Written back before each run of either side with --cold: the tree and the databases are read from
    // the disk again, as at a user's first scan after a start.
    const auto dropCaches = [cold] {
        if (!cold)
            return;
        ::sync();
        if (std::FILE* drop = std::fopen("/proc/sys/vm/drop_caches", "w")) {
            std::fputs("3\n", drop);
            std::fclose(drop);
        }
    };
    const stdfs::path output = scratch / "scan.txt";
    // Round 0 is not counted: it reads a new tree and the databases into the page cache.
    for (int round = 0; round <= rounds; ++round) {
        std::fprintf(stderr, round == 0 ? "warming up\n" : "round %d of %d\n", round, rounds);
        for (Case& c : cases) {
            auto find = [&] {
                dropCaches();
                return RunProcess({"sh", "-c", "find \"$1\" -type f | wc -l", "sh", c.prefix.string()}, "");
            };
            auto scan = [&] {
                dropCaches();
                return RunProcess({scandrv.string(), "-p", c.database.string(), "--no-progress"},
                                  c.prefix.string(), output.string(), true, kScanFound);
            };
            ProcessRun findRun, scanRun;
            if (round % 2 == 0) {
                findRun = find();
                scanRun = scan();
            } else {
                scanRun = scan();
                findRun = find();
            }
            const std::string end = EndLine(output);
            if (!findRun.ok || !scanRun.ok || end.empty() ||
                (!c.end.empty() && Findings(end) != Findings(c.end))) {
                std::fprintf(stderr,
                             "full_scan_bench: a run failed or its findings changed (tree %s, %zu "
                             "sections)\n",
                             c.tree.c_str(), c.sections);
                return 1;
            }
            c.end = end;
            if (round == 0)
                continue;
            c.findMs.push_back(findRun.ms);
            c.scanMs.push_back(scanRun.ms);
            c.ratios.push_back(scanRun.ms / findRun.ms);
            c.findPeak.push_back(findRun.peakMb);
            c.scanPeak.push_back(scanRun.peakMb);
        }
    }

    const std::array<double, 3> load = bench::LoadAverage();
    std::printf(
        "\nWhole processes, %d rounds in alternating pairs, medians, page cache %s; nothing taken off "
        "either side. Load average at the start %.1f / %.1f / %.1f, at the end %.1f / %.1f / %.1f on "
        "%ld cores. find is `find TREE -type f | wc -l`.\n\n",
        rounds, cold ? "dropped before each run" : "warm", startLoad[0], startLoad[1], startLoad[2], load[0],
        load[1], load[2], ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-8s %7s %8s %-5s | %8s %9s | %6s %10s | %13s | %s\n", "tree", "files", "sections", "db",
                "find ms", "scan ms", "ratio", "pair ratio", "peak RSS MB", "scandrv's end line");
    std::printf("%-8s %7s %8s %-5s | %8s %9s | %6s %10s | %13s |\n", "", "", "", "", "", "", "", "median",
                "scan / find");
    for (const Case& c : cases)
        std::printf("%-8s %7zu %8zu %-5s | %8.1f %9.1f | %5.2fx %9.2fx | %6.1f / %4.1f | %s\n",
                    c.tree.c_str(), c.files, c.sections, c.clean ? "clean" : "tree", Median(c.findMs),
                    Median(c.scanMs), Median(c.scanMs) / Median(c.findMs), Median(c.ratios),
                    Median(c.scanPeak), Median(c.findPeak), c.end.c_str());

    if (counting) {
        std::printf("\nInstructions (callgrind, the whole scandrv process; the fixed part and the part per "
                    "section from the case's database and one of a tenth of its sections):\n");
        for (const Case& c : cases) {
            std::fprintf(stderr, "counting %s/%zu\n", c.tree.c_str(), c.sections);
            const Count whole = CountScan(scandrv, c.database, c.prefix, scratch);
            const Count small = CountScan(scandrv, c.smallDatabase, c.prefix, scratch);
            if (!whole.ok || !small.ok) {
                std::printf("%s/%zu: the counting run failed\n", c.tree.c_str(), c.sections);
                continue;
            }
            const double smallSections = static_cast<double>(std::max<std::size_t>(1, c.sections / 10));
            const double perSection =
                (whole.total - small.total) / (static_cast<double>(c.sections) - smallSections);
            const double fixed = whole.total - perSection * static_cast<double>(c.sections);
            // A section names an existing file, and is a finding, while the database names fewer sections
            // than it has files to name; beyond them it names none (bench::ScanDatabase).
            const auto findings = [&](std::size_t sections) {
                return sections <= c.named ? sections : c.named;
            };
            const std::size_t extraFindings =
                findings(c.sections) - findings(std::max<std::size_t>(1, c.sections / 10));
            const std::size_t extra = c.sections - std::max<std::size_t>(1, c.sections / 10);
            std::printf("\n%s (%zu files), %zu sections, %s database: %.1f M instructions (%.1f M with %.0f "
                        "sections); fixed %.1f M, %.0f a section (%s)\n",
                        c.tree.c_str(), c.files, c.sections, c.clean ? "clean" : "tree", whole.total / 1e6,
                        small.total / 1e6, smallSections, fixed / 1e6, perSection,
                        extraFindings == 0       ? "each clean"
                        : extraFindings == extra ? "each a finding"
                                                 : "some findings among them");
            std::printf("  %-50s %12s %12s\n", "part (inclusive)", "M", "M (tenth)");
            for (std::size_t i = 0; i < whole.parts.size(); ++i)
                std::printf("  %-50s %12.1f %12.1f\n", whole.parts[i].first.c_str(),
                            whole.parts[i].second / 1e6, small.parts[i].second / 1e6);
        }
    }
    if (keep)
        std::fprintf(stderr, "databases and the last scan's output kept in %s\n", scratch.c_str());
    else
        stdfs::remove_all(scratch);
    return 0;
}
