// The host's guards: the file filter on fanotify, on a tmpfs of the test's own (mounted here, unmounted
// after), alone and under the controller. Opens and starts come from child processes, as the guard lets
// its own process through.

#include "platform/guard.h"
#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_driver.h"
#include "qv_paths.h"
#include "qvmonctrl/controller.h"
#include "qvmonctrl/driver_codes.h"
#include "test_target.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace guard = qv::platform::guard;
namespace ipc = qv::platform::ipc;
namespace registry = qv::platform::registry;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using qvmon_test::TestTarget;

namespace {

// ---- Child processes

pid_t Spawn(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

// The child's exit code, or nullopt when it did not end within timeout (it is then killed).
std::optional<int> Reap(pid_t pid, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(1ms);
    }
}

// 0 when the file opened, else its errno.
int OpenFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

std::optional<int> OpenInChild(const std::string& path, std::chrono::milliseconds timeout = 30s) {
    return Reap(Spawn([path] { return OpenFile(path); }), timeout);
}

// The program's exit code, or its errno + 100 when it could not be started.
std::optional<int> RunInChild(const std::string& program) {
    return Reap(Spawn([program] {
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        return 100 + errno;
    }));
}

void WriteFile(const std::string& path, std::string_view bytes) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- A tmpfs of the test's own, with a target inside

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = guard::filter_unavailable();
        if (!why.empty())
            GTEST_SKIP() << "fanotify permission events are not available here (" << why
                         << "): run as root with CAP_SYS_ADMIN";
        m_mount = m_folder.path().string();
        if (::mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0) {
            const int err = errno;
            m_mount.clear();
            GTEST_SKIP() << "cannot mount a tmpfs for the test (" << std::strerror(err)
                         << "): needs CAP_SYS_ADMIN";
        }
        m_target = std::make_unique<TestTarget>(m_mount, false);
        if (!m_target->Ready())
            GTEST_SKIP() << m_target->Why();
        // Wine's Z: is the host's root: never watched.
        stdfs::create_directory_symlink("/", m_target->Folder() / "dosdevices" / "z:");
        m_outside = (stdfs::path(m_mount) / "outside").string();
        m_log = std::make_shared<Log>();
    }

    void TearDown() override {
        m_monitor.reset();
        m_window.reset();
        StopFilter();
        m_standIns.clear();
        m_target.reset();
        if (!m_mount.empty())
            ::umount2(m_mount.c_str(), MNT_DETACH);
    }

    struct Log {
        std::mutex mutex;
        std::vector<std::string> lines;
        void Add(std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        }
        bool Has(std::string_view part) {
            std::lock_guard lock(mutex);
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.find(part) != std::string::npos; });
        }
    };

    std::string C(std::string_view windowsPath) const { return m_target->HostPath(windowsPath); }

    // ---- The filter alone, driven by the test as its controller

    void StartFilter(std::chrono::milliseconds deadline, std::uint32_t mask = 1u << 2) {
        auto reg = registry::Registry::open({(m_target->Folder() / "system.reg").string(),
                                             (m_target->Folder() / "user.reg").string(),
                                             (m_target->Folder() / "userdef.reg").string()});
        ASSERT_TRUE(reg);
        qv::UseDriverServiceTarget(*reg);
        m_standIns = guard::register_guards();
        guard::Settings settings;
        settings.deadline = deadline;
        settings.getWait = 20ms;
        settings.log = [log = m_log](std::string_view line) { log->Add(line); };
        guard::configure(settings);
        unsigned long error = 0;
        qv::InstallDriverService(kFilterServiceName, (m_target->Folder() / "ZARAZ.SYS").c_str(), 0, &error);
        std::optional<qv::platform::service::DeviceHandle> device;
        ASSERT_EQ(qv::OpenDriverDevice(kFilterServiceName, device), 1) << "error " << error;
        m_filter = std::move(device);
        std::string maskBytes(sizeof mask, '\0');
        std::memcpy(maskBytes.data(), &mask, sizeof mask);
        ASSERT_TRUE(m_filter->control(IOCTL_ZARAZ_SET_DRIVES, maskBytes, kDriveMaskSize));
        ASSERT_TRUE(m_filter->control(IOCTL_ZARAZ_START, {}, 0));
    }

    void StopFilter() {
        if (!m_filter)
            return;
        (void)m_filter->control(IOCTL_ZARAZ_STOP, {}, 0);
        qv::RemoveDriverService(kFilterServiceName);
        m_filter.reset();
    }

    // The next opened file the filter reports within timeout; "" when none.
    std::string NextOpen(std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            auto event = m_filter->control(IOCTL_ZARAZ_GET_OPEN_EVENT, {}, kDriverPathSize);
            if (event && !event->empty())
                return DriverText(*event);
        } while (std::chrono::steady_clock::now() < deadline);
        return {};
    }

    bool Answer(bool allow) {
        return m_filter->control(allow ? IOCTL_ZARAZ_ALLOW : IOCTL_ZARAZ_DENY, {}, 0).has_value();
    }

    // True when an open of path by another process came to the test for a verdict (it is allowed); false
    // when the open went on without one.
    bool Judged(const std::string& path) {
        const pid_t opener = Spawn([path] { return OpenFile(path); });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = m_filter->control(IOCTL_ZARAZ_GET_OPEN_EVENT, {}, kDriverPathSize);
            if (event && !event->empty()) {
                EXPECT_TRUE(Answer(true));
                EXPECT_EQ(Reap(opener), 0) << path;
                return true;
            }
            int status = 0;
            if (::waitpid(opener, &status, WNOHANG) == opener) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path;
                return false;
            }
        }
        ADD_FAILURE() << "the open of " << path << " neither went on nor came for a verdict";
        (void)Reap(opener, 0ms);
        return false;
    }

    // ---- The controller with the host's drivers

    void StartMonitor(std::string_view names, bool window = true) {
        MonitorController::Options options;
        options.targetFolder = m_target->Folder().string();
        options.hostProgram = std::string(QV_BIN_DIR) + "/qvmon";
        options.idleWait = 1ms;
        options.sendTimeout = 500ms;
        options.answerDeadline = 5s;
        m_monitor = std::make_unique<MonitorController>(options);
        m_monitor->SetLogSink([log = m_log](std::string_view line) { log->Add(line); });
        const std::string user = qvmon_test::WriteTemp(m_target->Folder() / "db", "qvuser.qvd", names);
        ASSERT_EQ(m_monitor->LoadDatabase(user, 0), 0);
        m_title = "qvguard-test-" + std::to_string(::getpid());
        if (window) {
            auto opened = ipc::Window::open(m_title, [this](const ipc::Message& message) -> std::int64_t {
                if (auto notice = ReadMonitorNotice(message.data))
                    m_received.emplace_back(message.code, NoticeText(notice->path));
                return 0;
            });
            ASSERT_TRUE(opened) << opened.error().message();
            m_window = std::move(*opened);
        }
        ASSERT_EQ(m_monitor->Start(m_title), 1);
        ASSERT_TRUE(qv::platform::service::Manager::is_running(kFilterServiceName))
            << "the filter did not start";
    }

    // Answers the window on this thread while the child runs; the child's exit code.
    std::optional<int> WhilePumping(pid_t child) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) != child) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return std::nullopt;
            }
            if (m_window)
                m_window->wait(1ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void PumpUntil(std::size_t notices) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (m_received.size() < notices && std::chrono::steady_clock::now() < deadline)
            m_window->wait(5ms);
    }

    qv_test::TempFolder m_folder{"qvguard"};
    std::string m_mount; // m_folder, with a tmpfs of the test's own mounted on it
    std::string m_outside;
    std::unique_ptr<TestTarget> m_target;
    std::shared_ptr<Log> m_log;
    std::vector<qv::platform::service::DriverRegistration> m_standIns;
    std::optional<qv::platform::service::DeviceHandle> m_filter;
    std::unique_ptr<MonitorController> m_monitor;
    std::string m_title;
    std::unique_ptr<ipc::Window> m_window;
    std::vector<std::pair<std::uint32_t, std::string>> m_received;
};

constexpr std::string_view kNames =
    "[Adware.Bad]\nF=C:\\evil\\bad.txt|C:\\evil\\true.exe|C:\\evil\\hello.exe\n";

} // namespace

TEST_F(GuardTest, ListedFilesAndProgramsAreRefusedOthersGoOn) {
    WriteFile(C("C:\\evil\\bad.txt"), "listed");
    WriteFile(C("C:\\EVIL\\BAD.TXT"), "a case variant of the listed name");
    WriteFile(C("C:\\evil\\good.txt"), "clean");
    WriteFile(m_outside + "/evil/bad.txt", "the listed name outside the drive folders");
    stdfs::copy_file("/bin/true", C("C:\\evil\\true.exe"));
    stdfs::copy_file("/bin/true", C("C:\\evil\\fine.exe"));
    StartMonitor(kNames);

    struct Case {
        std::string path;
        int expected; // errno
    } cases[] = {
        {C("C:\\evil\\bad.txt"), EPERM},
        {C("C:\\EVIL\\BAD.TXT"), EPERM},
        {C("C:\\evil\\good.txt"), 0},
        {m_outside + "/evil/bad.txt", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhilePumping(Spawn([path = c.path] { return OpenFile(path); })), c.expected) << c.path;
    // An exec of a listed copy of a harmless program is refused; a clean copy runs.
    const std::string listed = C("C:\\evil\\true.exe");
    EXPECT_EQ(WhilePumping(Spawn([listed] {
                  char* argv[] = {const_cast<char*>(listed.c_str()), nullptr};
                  ::execv(listed.c_str(), argv);
                  return 100 + errno;
              })),
              100 + EPERM);
    EXPECT_EQ(RunInChild(C("C:\\evil\\fine.exe")), 0);
    // The guard's own process is never held, listed file or not.
    EXPECT_EQ(OpenFile(C("C:\\evil\\bad.txt")), 0);

    PumpUntil(3);
    ASSERT_EQ(m_received.size(), 3u);
    EXPECT_EQ(m_received[0], (std::pair<std::uint32_t, std::string>(201, "C:\\evil\\bad.txt")));
    EXPECT_EQ(m_received[1], (std::pair<std::uint32_t, std::string>(201, "C:\\EVIL\\BAD.TXT")));
    EXPECT_EQ(m_received[2], (std::pair<std::uint32_t, std::string>(201, "C:\\evil\\true.exe")));
    EXPECT_FALSE(m_log->Has("no verdict"));
}

// A listed file is known by its identity while it exists: a hard link to it and the file renamed after the
// tables were loaded are refused like its listed name; a copy of its bytes is another file.
TEST_F(GuardTest, AListedFileUnderAnotherNameIsRefused) {
    WriteFile(C("C:\\evil\\bad.txt"), "listed");
    WriteFile(C("C:\\evil\\hello.exe"), "listed too");
    stdfs::create_directories(C("C:\\cache"));
    stdfs::create_hard_link(C("C:\\evil\\bad.txt"), C("C:\\cache\\alias.dat"));
    stdfs::copy_file(C("C:\\evil\\bad.txt"), C("C:\\cache\\copy.dat"));
    StartMonitor(kNames);
    stdfs::rename(C("C:\\evil\\hello.exe"), C("C:\\cache\\renamed.dat"));
    struct Case {
        const char* path;
        int expected; // errno
    } cases[] = {
        {"C:\\cache\\alias.dat", EPERM},
        {"C:\\cache\\renamed.dat", EPERM},
        {"C:\\cache\\copy.dat", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhilePumping(Spawn([path = C(c.path)] { return OpenFile(path); })), c.expected) << c.path;
    PumpUntil(2);
    ASSERT_EQ(m_received.size(), 2u);
    EXPECT_EQ(m_received[0], (std::pair<std::uint32_t, std::string>(201, "C:\\cache\\alias.dat")));
    EXPECT_EQ(m_received[1], (std::pair<std::uint32_t, std::string>(201, "C:\\cache\\renamed.dat")));
}

// A listed file is the same inode under a name in a folder outside the prefix (same file system): opens and
// starts through such a name are refused like its listed name, before and after a pause. Nothing else
// outside is held: an unlisted file there, an unlisted file of the prefix linked there, and a file of the
// host that a listed name only leads to.
TEST_F(GuardTest, AListedFileLinkedFromOutsideThePrefixIsRefusedThere) {
    WriteFile(C("C:\\evil\\bad.txt"), "listed");
    WriteFile(C("C:\\evil\\clean.txt"), "not listed");
    stdfs::copy_file("/bin/true", C("C:\\evil\\true.exe"));
    WriteFile(m_outside + "/plain.dat", "a file of the host");
    WriteFile(m_outside + "/host.dat", "the host's file a listed name leads to");
    stdfs::create_directories(C("C:\\links"));
    stdfs::create_symlink(m_outside + "/host.dat", C("C:\\links\\host.dat"));
    stdfs::create_hard_link(C("C:\\evil\\bad.txt"), m_outside + "/before.dat");
    stdfs::create_hard_link(C("C:\\evil\\true.exe"), m_outside + "/run-me");
    stdfs::create_hard_link(C("C:\\evil\\clean.txt"), m_outside + "/clean-link.dat");
    StartMonitor("[Adware.Bad]\nF=C:\\evil\\bad.txt|C:\\evil\\true.exe|C:\\links\\host.dat\n");
    // A link made while protection runs is the same file too.
    stdfs::create_hard_link(C("C:\\evil\\bad.txt"), m_outside + "/after.dat");

    struct Case {
        std::string path;
        int expected; // errno
    } cases[] = {
        {m_outside + "/before.dat", EPERM}, {m_outside + "/after.dat", EPERM}, {m_outside + "/plain.dat", 0},
        {m_outside + "/clean-link.dat", 0}, {m_outside + "/host.dat", 0},
    };
    const auto exec = [this](const std::string& program) {
        return WhilePumping(Spawn([program] {
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execv(program.c_str(), argv);
            return 100 + errno;
        }));
    };
    for (const char* phase : {"first start", "after a pause"}) {
        SCOPED_TRACE(phase);
        for (const auto& c : cases)
            EXPECT_EQ(WhilePumping(Spawn([path = c.path] { return OpenFile(path); })), c.expected) << c.path;
        EXPECT_EQ(exec(m_outside + "/run-me"), 100 + EPERM);
        ASSERT_EQ(m_monitor->Pause(), 0); // the registry guard is not open: its pause fails
        EXPECT_EQ(OpenInChild(m_outside + "/before.dat"), 0) << "paused";
        ASSERT_EQ(m_monitor->Start(m_title), 1);
    }
    // The notices name the listed file.
    PumpUntil(6);
    ASSERT_EQ(m_received.size(), 6u);
    EXPECT_EQ(m_received[0], (std::pair<std::uint32_t, std::string>(201, "C:\\evil\\bad.txt")));
    EXPECT_EQ(m_received[2], (std::pair<std::uint32_t, std::string>(201, "C:\\evil\\true.exe")));
    EXPECT_TRUE(m_log->Has("through " + m_outside + "/before.dat"));
    EXPECT_FALSE(m_log->Has("no verdict"));
}

// The filter alone: an open of a listed file through a name outside the drive folders comes for a verdict
// under the listed path; an open of an unlisted file there never comes (the filter does not hold it).
TEST_F(GuardTest, TheFilterHandsOutAnOpenThroughAnOutsideLinkUnderTheListedPath) {
    WriteFile(C("C:\\evil\\bad.txt"), "listed");
    WriteFile(m_outside + "/plain.dat", "a file of the host");
    stdfs::create_hard_link(C("C:\\evil\\bad.txt"), m_outside + "/alias.dat");
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, C("C:\\evil\\bad.txt").c_str(), 0, STATX_INO | STATX_BTIME, &sx), 0);
    guard::ListedFile listed;
    listed.identity.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    listed.identity.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME)
        listed.identity.birth =
            static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec;
    listed.path = "c:\\evil\\bad.txt";
    // A listed name that holds another file by now than the one listed: neither is marked.
    WriteFile(C("C:\\evil\\since.txt"), "made after the list");
    stdfs::create_hard_link(C("C:\\evil\\since.txt"), m_outside + "/since.dat");
    guard::ListedFile stale = listed;
    stale.identity.inode += 1;
    stale.path = "c:\\evil\\since.txt";
    StartFilter(5s);
    ASSERT_TRUE(m_filter->control(IOCTL_ZARAZ_SET_LISTED, guard::encode_listed_files({listed, stale}), 0));
    EXPECT_FALSE(Judged(m_outside + "/plain.dat"));
    EXPECT_FALSE(Judged(m_outside + "/since.dat"));

    const pid_t opener = Spawn([path = m_outside + "/alias.dat"] { return OpenFile(path); });
    EXPECT_EQ(NextOpen(), "C:\\evil\\bad.txt"); // as the drive spells it
    ASSERT_TRUE(Answer(false));
    EXPECT_EQ(Reap(opener), EPERM);

    // A new list replaces the old one: the file is no longer listed, its outside name is let through.
    ASSERT_TRUE(m_filter->control(IOCTL_ZARAZ_SET_LISTED, guard::encode_listed_files({}), 0));
    EXPECT_FALSE(Judged(m_outside + "/alias.dat"));
    EXPECT_FALSE(m_filter->control(IOCTL_ZARAZ_SET_LISTED, std::string("short"), 0));
}

TEST(ListedFiles, ARoundTripKeepsEachFileAndDamagedBytesAreRefused) {
    const std::vector<guard::ListedFile> files = {
        {{1, 2, 3}, "c:\\evil\\bad.txt"},
        {{0xFFFFFFFFFFFFFFFFull, 0x0102030405060708ull, 0}, "c:\\\xB9\xE9\\x.exe"},
    };
    const std::string bytes = guard::encode_listed_files(files);
    EXPECT_EQ(guard::decode_listed_files(bytes), files);
    EXPECT_EQ(guard::decode_listed_files(""), std::vector<guard::ListedFile>{});
    for (const std::string& damaged : {bytes.substr(0, bytes.size() - 1), bytes.substr(0, 23),
                                       std::string(24, '\0') + "\0", bytes + std::string(30, 'x')})
        EXPECT_EQ(guard::decode_listed_files(damaged), std::nullopt) << damaged.size();
}

TEST_F(GuardTest, TenThousandOpensFromSeveralProcessesAllComplete) {
    constexpr int kProcesses = 4;
    constexpr int kOpens = 2500;
    constexpr int kFiles = 50;
    // Files of two names are never kept as clean, so every open is an event with its answer.
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(C("C:\\many\\f" + std::to_string(i) + ".exe"), "clean");
        stdfs::create_hard_link(C("C:\\many\\f" + std::to_string(i) + ".exe"),
                                C("C:\\many\\f" + std::to_string(i) + ".alias"));
    }
    WriteFile(C("C:\\evil\\bad.txt"), "listed");
    StartMonitor(kNames, false);
    // The children only open: every path is made here (a forked child of a threaded process must not
    // allocate).
    std::vector<std::vector<std::string>> plans(kProcesses);
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kOpens; ++i)
            plans[p].push_back(i % 10 == 0 ? C("C:\\evil\\bad.txt")
                                           : C("C:\\many\\f" + std::to_string((i + p) % kFiles) + ".exe"));
    std::vector<pid_t> openers;
    for (int p = 0; p < kProcesses; ++p)
        openers.push_back(Spawn([&plan = plans[p]] {
            for (std::size_t i = 0; i < plan.size(); ++i)
                if (OpenFile(plan[i]) != (i % 10 == 0 ? EPERM : 0))
                    return 1;
            return 0;
        }));
    for (pid_t opener : openers)
        EXPECT_EQ(Reap(opener, 60s), 0);
    // Every event got the controller's answer: none was left to the deadline or answered twice.
    EXPECT_FALSE(m_log->Has("no verdict"));
    EXPECT_FALSE(m_log->Has("took no answer"));
    EXPECT_FALSE(m_log->Has("was not taken"));
}

TEST_F(GuardTest, NoOpenStaysBlockedPastTheDeadlineAPauseOrAStop) {
    WriteFile(C("C:\\held\\a.txt"), "a");
    WriteFile(C("C:\\held\\b.txt"), "b");
    WriteFile(m_outside + "/z.txt", "reached through Z: only");
    StartFilter(300ms, (1u << 2) | (1u << 25)); // Z: asked for too: refused

    // A verdict held past the deadline: the open goes on, the late answer finds nothing to answer.
    const pid_t late = Spawn([path = C("C:\\held\\a.txt")] { return OpenFile(path); });
    EXPECT_EQ(NextOpen(), "C:\\held\\a.txt");
    EXPECT_EQ(Reap(late, 15s), 0);
    EXPECT_FALSE(Answer(false));
    EXPECT_TRUE(m_log->Has("no verdict for C:\\held\\a.txt"));
    // Z: is never watched: nobody answers and the open goes on at once.
    EXPECT_EQ(OpenInChild(m_outside + "/z.txt", 200ms), 0);

    // A pause answers the event handed out and the one still queued.
    const pid_t handed = Spawn([path = C("C:\\held\\a.txt")] { return OpenFile(path); });
    EXPECT_EQ(NextOpen(), "C:\\held\\a.txt");
    const pid_t queued = Spawn([path = C("C:\\held\\b.txt")] { return OpenFile(path); });
    std::this_thread::sleep_for(50ms); // let the second open reach the queue
    ASSERT_TRUE(m_filter->control(IOCTL_ZARAZ_PAUSE, {}, 0));
    EXPECT_EQ(Reap(handed, 1s), 0);
    EXPECT_EQ(Reap(queued, 1s), 0);
    EXPECT_FALSE(Answer(false));

    // A stop does the same; the filter resumes first.
    ASSERT_TRUE(m_filter->control(IOCTL_ZARAZ_START, {}, 0));
    const pid_t stopped = Spawn([path = C("C:\\held\\b.txt")] { return OpenFile(path); });
    EXPECT_EQ(NextOpen(), "C:\\held\\b.txt");
    StopFilter();
    EXPECT_EQ(Reap(stopped, 1s), 0);
}

TEST_F(GuardTest, AKilledGuardLeavesNoOpenBlocked) {
    WriteFile(C("C:\\held\\a.txt"), "a");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string helper = std::string(QV_BIN_DIR) + "/guard_hold";
    const std::string prefix = m_target->Folder().string();
    const pid_t guardPid = Spawn([&] {
        ::dup2(out[1], 1);
        char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(prefix.c_str()), nullptr};
        ::execv(helper.c_str(), argv);
        return 127;
    });
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char line[2048];
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr) << "the guard did not start";
    ASSERT_STREQ(line, "ready\n");
    const pid_t opener = Spawn([path = C("C:\\held\\a.txt")] { return OpenFile(path); });
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
    EXPECT_STREQ(line, "held C:\\held\\a.txt\n");
    EXPECT_EQ(Reap(opener, 200ms), std::nullopt) << "the open was not held"; // held, then killed
    const pid_t second = Spawn([path = C("C:\\held\\a.txt")] { return OpenFile(path); });
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
    ::kill(guardPid, SIGKILL);
    EXPECT_EQ(Reap(guardPid, 15s), 128 + SIGKILL);
    EXPECT_EQ(Reap(second, 2s), 0); // the kernel lets the held open go when the guard's descriptor closes
    std::fclose(lines);
}

// A clean verdict is kept for a plain file by the kernel, for a program by the filter itself (Wine starts a
// program by opening it, so the kernel must keep seeing its opens); either ends alike.
TEST_F(GuardTest, AKeptCleanVerdictEndsWhenTheFileOrItsNameOrTheTablesChange) {
    for (const std::string extension : {".txt", ".exe"}) {
        SCOPED_TRACE(extension);
        auto file = [&](const std::string& name) { return "C:\\cache\\" + name + extension; };
        WriteFile(C(file("clean")), "clean");
        WriteFile(C(file("other")), "another clean file");
        WriteFile(C(file("two")), "a second name");
        WriteFile(C(file("third")), "a third");
        StartFilter(5s);
        const std::string clean = C(file("clean"));
        ASSERT_TRUE(Judged(clean));
        EXPECT_FALSE(Judged(clean)) << "a clean verdict is kept";

        // Written: judged again.
        std::ofstream(clean, std::ios::app) << "more";
        EXPECT_TRUE(Judged(clean));
        EXPECT_FALSE(Judged(clean));

        // Another clean file renamed onto the name: judged again under it. The folder watch sees the rename
        // a moment after the kernel made it.
        const std::string other = C(file("other"));
        ASSERT_TRUE(Judged(other));
        ASSERT_FALSE(Judged(other));
        stdfs::rename(other, C(file("renamed")));
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(Judged(C(file("renamed"))));
        stdfs::rename(C(file("renamed")), clean);
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(Judged(clean)) << "a kept name given another file";

        // Linked onto another name: judged again under either.
        const std::string two = C(file("two"));
        ASSERT_TRUE(Judged(two));
        ASSERT_FALSE(Judged(two));
        stdfs::create_hard_link(two, C(file("link")));
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(Judged(C(file("link"))));
        EXPECT_TRUE(Judged(two)) << "a file of two names is never kept";

        // The tables changed: every file is judged again.
        const std::string third = C(file("third"));
        ASSERT_TRUE(Judged(third));
        ASSERT_FALSE(Judged(third));
        ASSERT_TRUE(m_filter->control(IOCTL_ZARAZ_FORGET_VERDICTS, {}, 0));
        EXPECT_TRUE(Judged(third));
        EXPECT_TRUE(Judged(clean));

        // An answer given at the deadline is never kept.
        StopFilter();
        StartFilter(200ms);
        const pid_t late = Spawn([third] { return OpenFile(third); });
        EXPECT_EQ(NextOpen(), "C:\\cache\\third" + extension);
        EXPECT_EQ(Reap(late, 15s), 0);
        EXPECT_TRUE(Judged(third));
        StopFilter();
        stdfs::remove_all(stdfs::path(clean).parent_path());
    }
}

// A folder renamed onto a listed place takes no clean verdict with it: the kernel keeps a plain file's by
// inode and the filter a program's by identity, so the folder watch must drop both for the files that
// arrive under new names.
TEST_F(GuardTest, AKeptCleanFileMovedWithItsFolderOntoAListedNameIsRefused) {
    for (const std::string name : {"bad.txt", "hello.exe"}) {
        SCOPED_TRACE(name);
        const std::string kept = C("C:\\safe\\" + name);
        WriteFile(kept, "clean where it lies");
        StartMonitor(kNames, false);
        EXPECT_EQ(OpenInChild(kept), 0);
        EXPECT_EQ(OpenInChild(kept), 0); // kept as clean
        stdfs::rename(C("C:\\safe"), C("C:\\evil"));
        // The folder watch sees the rename a moment after the kernel made it: opens in that moment may go
        // on; then every one is refused.
        const std::string listed = C("C:\\evil\\" + name);
        std::optional<int> opened = 0;
        for (const auto deadline = std::chrono::steady_clock::now() + 15s;
             opened == 0 && std::chrono::steady_clock::now() < deadline;)
            opened = OpenInChild(listed);
        EXPECT_EQ(opened, EPERM);
        EXPECT_EQ(OpenInChild(listed), EPERM);
        m_monitor.reset();
        stdfs::remove_all(C("C:\\evil"));
    }
}

// A program kept as clean for plain opens is still judged, as a start, each time Wine's loader opens it.
TEST_F(GuardTest, AKeptProgramIsJudgedAgainWhenWineOpensIt) {
    // A stand-in for Wine's loader: a program of that name outside the watched folders that opens its
    // argument.
    const std::string loader = m_outside + "/wine64";
    stdfs::create_directories(m_outside);
    stdfs::copy_file("/bin/cat", loader);
    const std::string program = C("C:\\cache\\tool.exe");
    WriteFile(program, "a program");
    StartFilter(5s);
    ASSERT_TRUE(Judged(program));
    ASSERT_FALSE(Judged(program));
    for (int start = 0; start < 2; ++start) {
        const pid_t wine = Spawn([&] {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            char* argv[] = {const_cast<char*>(loader.c_str()), const_cast<char*>(program.c_str()), nullptr};
            ::execv(loader.c_str(), argv);
            return 127;
        });
        std::string started;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (started.empty() && std::chrono::steady_clock::now() < deadline)
            if (auto event = m_filter->control(IOCTL_ZARAZ_GET_START_EVENT, {}, kDriverPathSize);
                event && !event->empty())
                started = DriverText(*event);
        EXPECT_EQ(started, "C:\\cache\\tool.exe") << "start " << start;
        EXPECT_TRUE(m_filter->control(IOCTL_ZARAZ_ALLOW, std::string("start"), 0)) << "start " << start;
        EXPECT_EQ(Reap(wine), 0) << "start " << start;
    }
    EXPECT_FALSE(Judged(program)) << "plain opens stay kept";

    // A process whose plain open was let through, then started as Wine's loader (the same process, the same
    // pid), is judged as Wine when it opens the program again.
    const pid_t becomesWine = Spawn([&] {
        if (OpenFile(program) != 0)
            return 50;
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        char* argv[] = {const_cast<char*>(loader.c_str()), const_cast<char*>(program.c_str()), nullptr};
        ::execv(loader.c_str(), argv);
        return 127;
    });
    std::string started;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (started.empty() && std::chrono::steady_clock::now() < deadline)
        if (auto event = m_filter->control(IOCTL_ZARAZ_GET_START_EVENT, {}, kDriverPathSize);
            event && !event->empty())
            started = DriverText(*event);
    EXPECT_EQ(started, "C:\\cache\\tool.exe") << "a plain opener that became Wine's loader";
    if (!started.empty()) {
        EXPECT_TRUE(m_filter->control(IOCTL_ZARAZ_ALLOW, std::string("start"), 0));
    }
    EXPECT_EQ(Reap(becomesWine), 0);
}

TEST_F(GuardTest, AReloadedDatabaseJudgesAKeptCleanFileAgain) {
    WriteFile(C("C:\\cache\\later.txt"), "clean until the database names it");
    StartMonitor(kNames, false);
    const std::string later = C("C:\\cache\\later.txt");
    EXPECT_EQ(OpenInChild(later), 0);
    EXPECT_EQ(OpenInChild(later), 0); // kept as clean
    const std::string user = qvmon_test::WriteTemp(m_target->Folder() / "db", "qvuser.qvd",
                                                   "[Adware.Later]\nF=C:\\cache\\later.txt\n");
    ASSERT_EQ(m_monitor->LoadDatabase(user, 0), 0);
    EXPECT_EQ(OpenInChild(later), EPERM);
}

TEST_F(GuardTest, ProtectionStartsAndBlocksWhileTheTargetsWineserverRuns) {
    if (qvmon_test::Run("command -v wineserver").empty())
        GTEST_SKIP() << "wineserver is not installed";
    const std::string env = "WINEPREFIX='" + m_target->Folder().string() + "' WINEDEBUG=-all ";
    ASSERT_EQ(std::system((env + "wineserver -p").c_str()), 0);
    struct Kill {
        std::string env;
        ~Kill() { (void)std::system((env + "wineserver -k").c_str()); }
    } killAfter{env};
    ASSERT_TRUE(registry::Registry::wineserver_running((m_target->Folder() / "system.reg").string()));
    WriteFile(C("C:\\evil\\bad.txt"), "listed");
    StartMonitor(kNames, false);
    EXPECT_EQ(OpenInChild(C("C:\\evil\\bad.txt")), EPERM);
    m_monitor->Stop();
    EXPECT_FALSE(qv::platform::service::Manager::is_running(kFilterServiceName));
}

TEST_F(GuardTest, WineStartingAListedProgramIsRefused) {
    // The build's Windows folder serves the target (a link: never marked); the program lies on the tmpfs.
    if (const std::string why = m_target->LinkWineWindows(); !why.empty())
        GTEST_SKIP() << why;
    const stdfs::path windows = m_target->Folder() / "drive_c" / "windows";
    stdfs::create_directories(stdfs::path(C("C:\\evil\\hello.exe")).parent_path());
    stdfs::copy_file(windows / "system32" / "hostname.exe", C("C:\\evil\\hello.exe"));
    StartMonitor(kNames);
    const std::string env = "WINEPREFIX='" + m_target->Folder().string() + "' WINEDEBUG=-all ";
    // Wine runs from a thread of the test while the window is answered here.
    std::atomic<int> exit{-1};
    std::thread wine(
        [&] { exit = std::system((env + "wine 'C:\\evil\\hello.exe' >/dev/null 2>&1").c_str()); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (exit.load() == -1 && std::chrono::steady_clock::now() < deadline)
        m_window->wait(1ms);
    (void)std::system((env + "wineserver -k").c_str());
    wine.join();
    EXPECT_NE(exit.load(), 0);
    PumpUntil(1);
    ASSERT_FALSE(m_received.empty());
    EXPECT_EQ(m_received[0], (std::pair<std::uint32_t, std::string>(201, "C:\\evil\\hello.exe")));
}
