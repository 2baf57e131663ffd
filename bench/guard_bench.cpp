// Latency the real-time guard adds to an open (p50, p99), beside the least any guard answering from user
// space costs: a bare fanotify listener of the same group flags and events that allows each event at once
// and reads nothing about it. Opens are timed in another process, on files of the target with the monitor
// controller running the host's file filter, on files of a folder the bare listener watches, and on files
// of a file system no listener watches.
//
// Rows are alternated in pairs (the guard first in even rounds, the bare listener first in odd ones), each
// round once with every thread of the bench and the opener pinned to one CPU (no wake-up waits for another
// CPU's run queue) and once unpinned; it prints the medians of each row and the median of each pair's ratio,
// with the load average. Goals at p50: a kept-clean program (".exe", whose clean verdict the filter keeps
// itself, as Wine starts a program by opening it) at most 1.25x the bare listener's open of a program; a
// kept-clean file (".txt", whose verdict the kernel keeps as an ignore mark) at most 1.1x the bare
// listener's open of a file it keeps the same way.
//
//     guard_bench [--rounds N] [--cpu N]
//
// Needs root (fanotify permission events); the files lie on tmpfs mounts of their own.

#include "platform/guard.h"
#include "qvmonctrl/controller.h"
#include "rate_reporter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace stdfs = std::filesystem;

namespace {

constexpr int kFiles = 200;
constexpr int kOpensEach = 10; // opens of each file in one sample

struct Latency {
    double p50 = 0; // microseconds
    double p99 = 0;
};

// Opens every file `rounds` times in a child process; the p50 and p99 of its opens.
Latency TimeOpens(const std::vector<std::string>& files, int rounds) {
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::vector<double> took;
        took.reserve(files.size() * static_cast<std::size_t>(rounds));
        for (int round = 0; round < rounds; ++round)
            for (const auto& file : files) {
                const auto start = std::chrono::steady_clock::now();
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                took.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count());
            }
        std::sort(took.begin(), took.end());
        const double result[2] = {took[took.size() / 2], took[took.size() * 99 / 100]};
        (void)!::write(out[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(out[1]);
    double result[2] = {0, 0};
    (void)!::read(out[0], result, sizeof result);
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return {result[0], result[1]};
}

std::vector<std::string> MakeFiles(const std::string& folder, const std::string& stem,
                                   const char* extension) {
    stdfs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(folder + "/" + stem + std::to_string(i) + extension);
        std::ofstream(files.back()) << "bench";
    }
    return files;
}

struct Setup {
    std::string base;
    std::vector<std::string> mounts;
    std::string prefix;
    std::vector<std::string> guardFiles;    // ".txt" of the target: kept by the kernel after their first open
    std::vector<std::string> guardPrograms; // ".exe" of the target: kept by the filter after their first open
    std::vector<std::string> firstPrograms; // ".exe" of the target opened once each: each open judged
    std::string bareFolder;
    std::vector<std::string> bareFiles;    // ".txt" the bare listener keeps (an ignore mark, as the guard's)
    std::vector<std::string> barePrograms; // ".exe": each open an event the bare listener allows
    std::vector<std::string> plainFiles;   // on a file system no listener watches

    Setup() {
        char folder[] = "/tmp/qvguard-bench-XXXXXX";
        base = ::mkdtemp(folder);
        Mount(base);
        prefix = base + "/prefix";
        stdfs::create_directories(prefix + "/dosdevices");
        stdfs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
        guardFiles = MakeFiles(prefix + "/drive_c/bench", "f", ".txt");
        guardPrograms = MakeFiles(prefix + "/drive_c/bench", "p", ".exe");
        firstPrograms = MakeFiles(prefix + "/drive_c/bench", "first", ".exe");
        // Names as long and as deep as the target's: each component costs the opener a look-up.
        bareFolder = base + "/barefx/drive_c/bench";
        bareFiles = MakeFiles(bareFolder, "f", ".txt");
        barePrograms = MakeFiles(bareFolder, "p", ".exe");
        stdfs::create_directories(base + "/plainx");
        Mount(base + "/plainx");
        plainFiles = MakeFiles(base + "/plainx/drive_c/bench", "f", ".txt");
    }

    void Mount(const std::string& folder) {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64m") == 0)
            mounts.push_back(folder);
    }

    ~Setup() {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        std::error_code ignored;
        stdfs::remove_all(base, ignored);
    }
};

// The least a guard answering opens in user space can cost: the file filter's group flags and events on
// one folder, every event allowed at once with nothing read about it, and the ".txt" files kept by the
// kernel as the filter keeps a clean file's verdict.
class BareListener {
public:
    explicit BareListener(const Setup& files) {
        m_fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_QUEUE,
                                O_RDONLY | O_LARGEFILE | O_CLOEXEC);
        if (m_fan < 0 || ::fanotify_mark(m_fan, FAN_MARK_ADD | FAN_MARK_DONT_FOLLOW | FAN_MARK_ONLYDIR,
                                         FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                         files.bareFolder.c_str()) != 0)
            return;
        for (const auto& file : files.bareFiles)
            if (::fanotify_mark(m_fan, FAN_MARK_ADD | FAN_MARK_IGNORED_MASK, FAN_OPEN_PERM, AT_FDCWD,
                                file.c_str()) != 0)
                return;
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { Run(); });
        m_ready = true;
    }

    ~BareListener() {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        for (int fd : {m_stop, m_fan})
            if (fd >= 0)
                ::close(fd);
    }

    bool Ready() const { return m_ready; }

private:
    void Run() {
        alignas(fanotify_event_metadata) char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{m_fan, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0)
                return;
            const ssize_t n = ::read(m_fan, buffer, sizeof buffer);
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(fanotify_event_metadata)) <= n;) {
                fanotify_event_metadata meta{};
                std::memcpy(&meta, buffer + at, sizeof meta);
                at += meta.event_len;
                if (meta.fd < 0)
                    continue;
                const fanotify_response answer{meta.fd, FAN_ALLOW};
                (void)!::write(m_fan, &answer, sizeof answer);
                ::close(meta.fd);
            }
        }
    }

    int m_fan = -1;
    int m_stop = -1;
    bool m_ready = false;
    std::thread m_thread;
};

// Puts every thread of this process (the guard's and the controller's too) on one CPU, or back on all it
// was allowed; a child forked by the main thread inherits it. Unpinned samples start from the same place
// for both sides of a pair: every thread moved to one CPU (another each round) and let go again, since
// where a listener's thread last slept decides where the scheduler wakes it, and a wake-up of an idle
// virtual CPU costs tens of microseconds on its own.
class Affinity {
public:
    explicit Affinity(int cpu) {
        CPU_ZERO(&m_all);
        (void)::sched_getaffinity(0, sizeof m_all, &m_all);
        m_cpu = cpu;
        if (m_cpu < 0 || !CPU_ISSET(m_cpu, &m_all))
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &m_all))
                    m_cpu = c; // the last one allowed
    }
    ~Affinity() { Pin(false); }

    int Cpu() const { return m_cpu; }

    void Pin(bool pinned) const {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_cpu, &one);
        Set(pinned ? one : m_all);
    }

    // Unpinned, every thread starting from the n-th CPU allowed.
    void LetGoFrom(int n) const {
        const int count = CPU_COUNT(&m_all);
        int cpu = 0;
        for (int c = 0, seen = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &m_all) && seen++ == n % count)
                cpu = c;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        Set(one);
        Set(m_all);
    }

private:
    static void Set(const cpu_set_t& cpus) {
        std::error_code ec;
        for (const auto& task : stdfs::directory_iterator("/proc/self/task", ec))
            (void)::sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof(cpu_set_t), &cpus);
    }

    cpu_set_t m_all;
    int m_cpu = -1;
};

enum Row { kGuardProgram, kBareProgram, kGuardFile, kBareFile, kPlainFile, kRows };
constexpr const char* kRowNames[kRows] = {"kept \".exe\", guard", "\".exe\", bare listener",
                                          "kept \".txt\", guard", "kept \".txt\", bare listener",
                                          "\".txt\", no listener on the file system"};

struct Series {
    std::vector<double> p50[kRows], p99[kRows];
    std::vector<double> programRatios, fileRatios, fileToPlainRatios, bareToPlainRatios;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    int cpu = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--cpu" && i + 1 < argc)
            cpu = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: guard_bench [--rounds N] [--cpu N]\n");
            return arg == "-h" || arg == "--help" ? 0 : 2;
        }
    }
    const std::string why = qv::platform::guard::filter_unavailable();
    if (!why.empty()) {
        std::fprintf(stderr, "the file filter cannot run here: %s\n", why.c_str());
        return 1;
    }
    const std::string startLoad = bench::LoadAverageText();
    Setup files;
    BareListener bare(files);
    if (!bare.Ready()) {
        std::fprintf(stderr, "the bare listener could not watch %s\n", files.bareFolder.c_str());
        return 1;
    }
    MonitorController::Options options;
    options.targetFolder = files.prefix;
    options.idleWait = std::chrono::milliseconds(1);
    MonitorController monitor(options);
    monitor.SetLogSink([](std::string_view) {});
    const std::string names = files.prefix + "/qvuser.qvd";
    std::ofstream(names) << "[Adware.Bench]\nF=C:\\bench\\listed.txt\n";
    monitor.LoadDatabase(names, 0);
    if (monitor.Start("no window") != 1 || !monitor.Running()) {
        std::fprintf(stderr, "the monitor did not start\n");
        return 1;
    }

    // Each first open is judged by the controller, then kept.
    const Latency judged = TimeOpens(files.firstPrograms, 1);
    (void)TimeOpens(files.guardFiles, 1);
    (void)TimeOpens(files.guardPrograms, 1);
    (void)TimeOpens(files.bareFiles, 1);

    const Affinity affinity(cpu);
    Series series[2]; // pinned, unpinned
    const std::array<std::pair<Row, const std::vector<std::string>*>, kRows> order = {{
        {kGuardProgram, &files.guardPrograms},
        {kBareProgram, &files.barePrograms},
        {kGuardFile, &files.guardFiles},
        {kBareFile, &files.bareFiles},
        {kPlainFile, &files.plainFiles},
    }};
    for (int round = 0; round < rounds; ++round) {
        for (int pinned = 1; pinned >= 0; --pinned) {
            affinity.Pin(pinned == 1);
            Series& s = series[pinned == 1 ? 0 : 1];
            Latency took[kRows];
            // Each pair side by side, the guard first in even rounds and second in odd ones.
            for (std::size_t i = 0; i < order.size(); ++i) {
                const auto& [row, list] = order[round % 2 == 0 ? i : order.size() - 1 - i];
                if (pinned == 0)
                    affinity.LetGoFrom(round);
                took[row] = TimeOpens(*list, kOpensEach);
                s.p50[row].push_back(took[row].p50);
                s.p99[row].push_back(took[row].p99);
            }
            auto ratio = [&](Row a, Row b, std::vector<double>& out) {
                if (took[a].p50 > 0 && took[b].p50 > 0)
                    out.push_back(took[a].p50 / took[b].p50);
            };
            ratio(kGuardProgram, kBareProgram, s.programRatios);
            ratio(kGuardFile, kBareFile, s.fileRatios);
            ratio(kGuardFile, kPlainFile, s.fileToPlainRatios);
            ratio(kBareProgram, kPlainFile, s.bareToPlainRatios);
        }
    }
    affinity.Pin(false);
    monitor.Stop();

    std::printf("Opens of %d files x %d in another process, %d rounds of alternated pairs, each round pinned "
                "(every thread on CPU %d) and unpinned; medians of the samples' p50 and p99 in us. Load "
                "average at the start %s, at the end %s, on %ld cores.\n\n",
                kFiles, kOpensEach, rounds, affinity.Cpu(), startLoad.c_str(),
                bench::LoadAverageText().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-44s %9s %9s   %9s %9s\n", "opens", "pinned", "p99", "unpinned", "p99");
    for (int row = 0; row < kRows; ++row)
        std::printf("%-44s %9.2f %9.2f   %9.2f %9.2f\n", kRowNames[row], bench::Median(series[0].p50[row]),
                    bench::Median(series[0].p99[row]), bench::Median(series[1].p50[row]),
                    bench::Median(series[1].p99[row]));
    std::printf("%-44s %9.2f %9.2f   (the first open of each, unpinned, once)\n",
                "\".exe\" judged by the controller, guard", judged.p50, judged.p99);
    std::printf("\n%-58s %8s %9s %6s\n", "median of the pairs' p50 ratios", "pinned", "unpinned", "goal");
    auto line = [&](const char* what, std::vector<double> Series::*ratios, const char* goal) {
        std::printf("%-58s %8.2f %9.2f %6s\n", what, bench::Median(series[0].*ratios),
                    bench::Median(series[1].*ratios), goal);
    };
    line("kept \".exe\", guard / \".exe\", bare listener", &Series::programRatios, "1.25");
    line("kept \".txt\", guard / kept \".txt\", bare listener", &Series::fileRatios, "1.10");
    line("kept \".txt\", guard / no listener", &Series::fileToPlainRatios, "");
    line("\".exe\", bare listener / no listener", &Series::bareToPlainRatios, "");
    return 0;
}
