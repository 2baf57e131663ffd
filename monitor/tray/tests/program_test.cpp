// The real qvmon as a process, without a display: over a target made by targetgen in a folder of its own,
// with its own program folder (a copy of qvmon, a language file, databases), and the ipc endpoints in a
// runtime folder of the test. The test is the main program: a window under ID_APP_TITLE.

#include "../../../qvcore/tests/wine_prefix_copy.h"
#include "../../ctrl/tests/test_target.h"
#include "config_parser.h"
#include "platform/guard.h"
#include "platform/ipc.h"
#include "platform/registry.h"
#include "platform/windows_keys.h"
#include "qv_paths.h"
#include "qvmon/monitor_client.h"
#include "qvmon/monitor_core.h"
#include "qvmonctrl/notice.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
namespace ipc = qv::platform::ipc;
namespace registry = qv::platform::registry;
using namespace std::chrono_literals;

constexpr const char* kLang = "[LANG]\r\n"
                              "ID_QVMON_TITLE=qvmon-under-test\r\n"
                              "ID_APP_TITLE=main-under-test\r\n"
                              "ID_QVMON_NORMAL_DB=data\\qvpattern.qvd\r\n"
                              "ID_QVMON_DB_ERROR=the database is damaged\r\n"
                              "ID_REPORT_REALTIME_FILE=realtime.log\r\n"
                              "ID_QVMON_TYPE_PROTECT=blocked\r\n"
                              "ID_QVMON_PROTECT=(blocked)\r\n"
                              "ID_QVMON_WATCH_OTHER_TITLE=watch\r\n"
                              "ID_QVMON_BTN_DEL=Delete\r\n"
                              "ID_QVMON_NOT_SUPPORT=Protection needs a newer Windows\r\n"
                              "ID_QVMON_BTN_CLOSE=Close\r\n"
                              "ID_QVMON_BTN_EXCEPT=Allow\r\n"
                              "ID_QVMON_EXCEPT_ASK=Allow this file from now on?\r\n"
                              "ID_QVMON_FIND_FILE=Found a harmful file. Press Delete to remove it now.\r\n";
constexpr const char* kTitle = "qvmon-under-test";
constexpr const char* kMainTitle = "main-under-test";

class QvmonProgram : public testing::Test {
protected:
    void SetUp() override { Prepare(m_temp.path()); }

    // The program folder, the target and the runtime folder under base.
    void Prepare(const stdfs::path& base) {
        m_base = base;
        stdfs::create_directories(Bin() + "Lang");
        stdfs::copy_file(std::string(QV_BIN_DIR) + "/qvmon", Bin() + "qvmon");
        // The program's pictures (skingen's), as an installed program folder holds them.
        stdfs::create_directories(Bin() + "res");
        stdfs::copy(std::string(QV_BIN_DIR) + "/res/qvmon", Bin() + "res/qvmon",
                    stdfs::copy_options::recursive | stdfs::copy_options::skip_existing);
        std::ofstream(Bin() + "Lang/KR.INI", std::ios::binary) << kLang;
        auto description = targetgen::parse_description("[HKCU\\Software\\MORVA]\n");
        ASSERT_TRUE(description);
        ASSERT_TRUE(targetgen::build_target(*description, Prefix(), {}));
        stdfs::create_directories(m_base / "run");
        ::chmod((m_base / "run").c_str(), 0700);
        // The test's own ipc calls meet qvmon's in the same runtime folder.
        m_oldRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        ::setenv("XDG_RUNTIME_DIR", (m_base / "run").c_str(), 1);
        // and on the same target: endpoints are the target's.
        m_oldPrefix =
            std::getenv("WINEPREFIX") ? std::optional<std::string>(std::getenv("WINEPREFIX")) : std::nullopt;
        ::setenv("WINEPREFIX", Prefix().c_str(), 1);
    }
    void TearDown() override {
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        m_main.reset();
        if (m_oldRuntime.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        if (m_oldPrefix)
            ::setenv("WINEPREFIX", m_oldPrefix->c_str(), 1);
        else
            ::unsetenv("WINEPREFIX");
    }

    std::string Bin() const { return (m_base / "bin").string() + "/"; }
    std::string Prefix() const { return m_prefix.empty() ? (m_base / "prefix").string() : m_prefix; }
    std::string Stderr() const {
        std::ifstream in(m_base / "stderr.txt");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    registry::Registry Registry() const {
        auto reg = registry::Registry::open(
            {Prefix() + "/system.reg", Prefix() + "/user.reg", Prefix() + "/userdef.reg"});
        EXPECT_TRUE(reg) << reg.error().message();
        return std::move(*reg);
    }
    std::optional<std::string> RunValue() const {
        auto key = Registry().open_key(registry::Root::CurrentUser, qv::platform::windows_keys::kRun);
        if (!key)
            return std::nullopt;
        auto value = key->query_string(qvmon::kRunValueName);
        return value ? std::optional(*value) : std::nullopt;
    }

    // The target is a copy of the build's Wine prefix from here on.
    void UseWinePrefixCopy(const CPrefixCopy& copy) {
        m_prefix = copy.Folder();
        ::setenv("WINEPREFIX", Prefix().c_str(), 1);
    }

    // qvmon with one argument (none for nullptr), no display, its standard error into stderr.txt; on the
    // test's target unless told another prefix.
    pid_t Start(const char* argument, const std::string& prefix = {}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!m_keepDisplay)
                ::unsetenv("DISPLAY");
            ::setenv("WINEPREFIX", prefix.empty() ? Prefix().c_str() : prefix.c_str(), 1);
            const int err = ::open((m_base / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(err, 2);
            const std::string program = Bin() + "qvmon";
            if (argument)
                ::execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
            else
                ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_children.push_back(pid);
        return pid;
    }
    // The exit code once it ended within timeout, answering the main window meanwhile; nothing if not.
    std::optional<int> WaitEnd(pid_t pid, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(m_children, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            Pump(5ms);
        }
        return std::nullopt;
    }
    void Pump(std::chrono::milliseconds slice) {
        if (m_main)
            m_main->wait(slice);
        else
            std::this_thread::sleep_for(slice);
    }
    // Waits, answering the main window, until done() or timeout.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Pump(10ms);
        }
        return true;
    }
    // The stand-in main window: codes it gets are kept; handler answers them.
    void OpenMain(std::function<std::int64_t(std::uint32_t)> handler = {}) {
        auto window = ipc::Window::open(kMainTitle, [this, handler](const ipc::Message& m) -> std::int64_t {
            m_mainCodes.push_back(m.code);
            return handler ? handler(m.code) : 0;
        });
        ASSERT_TRUE(window) << window.error().message();
        m_main = std::move(*window);
    }
    // The answer is waited for as long as a loaded machine (or a sanitizer build) may need: what the test
    // checks is the answer, not how soon it comes.
    std::int64_t Send(std::uint32_t code) {
        auto answer = ipc::send_message(kTitle, code, {}, std::chrono::seconds(60));
        EXPECT_TRUE(answer) << code;
        return answer.value_or(-1);
    }
    // Until protection has started: qvmon writes its Run value right after the first start.
    bool WaitProtectionStarted() {
        return PumpUntil([&] { return RunValue().has_value(); });
    }
    std::string Realtime() const {
        return qv_test::ConfigParserValue(Bin() + "QvCfg.ini", "BASE", "REALTIME");
    }

    qv_test::TempFolder m_temp{"qv-qvmon-program"};
    stdfs::path m_base;
    std::string m_prefix;
    bool m_keepDisplay = false;
    std::string m_oldRuntime;
    std::optional<std::string> m_oldPrefix;
    std::vector<pid_t> m_children;
    std::unique_ptr<ipc::Window> m_main;
    std::vector<std::uint32_t> m_mainCodes;
};

TEST_F(QvmonProgram, AnEmptyCommandLineEndsSilentlyTouchingNothing) {
    const pid_t pid = Start(nullptr);
    EXPECT_EQ(WaitEnd(pid), 0);
    EXPECT_EQ(Stderr(), "");
    EXPECT_FALSE(stdfs::exists(Bin() + "QvCfg.ini"));
    EXPECT_FALSE(stdfs::exists(Bin() + "Log"));
    EXPECT_FALSE(RunValue());
}

TEST_F(QvmonProgram, StartsAnswersBothWaysAndASecondQvmonEndsAtOnce) {
    // The main window answers each code of qvmon by asking qvmon its state: two programs answering each
    // other, as on a 203 both ways.
    std::vector<std::int64_t> statesAsked;
    OpenMain([&](std::uint32_t code) -> std::int64_t {
        if (code == ipc::COPYDATA_START || code == ipc::COPYDATA_PAUSE)
            statesAsked.push_back(ipc::send_message(kTitle, ipc::COPYDATA_QUERY_STATE).value_or(-1));
        return 0;
    });
    const pid_t first = Start("/s");
    ASSERT_TRUE(WaitProtectionStarted()) << Stderr();
    EXPECT_EQ(qvmon::QueryProtectionState(Bin() + "Lang/KR.INI"), 1);

    // A second qvmon ends at once and touches nothing.
    ASSERT_TRUE(Registry()
                    .open_key(registry::Root::CurrentUser, qv::platform::windows_keys::kRun)
                    ->delete_value("Qvmon"));
    EXPECT_EQ(WaitEnd(Start("/s"), 10s), 0);
    EXPECT_FALSE(RunValue());

    EXPECT_EQ(Send(ipc::COPYDATA_PAUSE), 0);
    EXPECT_EQ(Send(ipc::COPYDATA_QUERY_STATE), 0);
    EXPECT_EQ(Realtime(), "0");
    EXPECT_EQ(Send(ipc::COPYDATA_START), 0);
    EXPECT_EQ(qvmon::SendMonitorCommand(Bin() + "Lang/KR.INI", ipc::COPYDATA_QUERY_STATE).value_or(-1), 1);
    EXPECT_EQ(Realtime(), "1");
    // The first 203 came when protection started.
    EXPECT_EQ(m_mainCodes, (std::vector<std::uint32_t>{203, 204, 203}));
    EXPECT_EQ(statesAsked, (std::vector<std::int64_t>{1, 0, 1}));

    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(first), 0);
    EXPECT_EQ(m_mainCodes.back(), 205u);
    EXPECT_FALSE(qvmon::MonitorRuns(Bin() + "Lang/KR.INI"));
    EXPECT_EQ(qvmon::QueryProtectionState(Bin() + "Lang/KR.INI"), 0);
}

TEST_F(QvmonProgram, IdleConnectionsToItsEndpointDoNotKeepTheStateFromTheMainProgram) {
    const pid_t pid = Start("/s");
    ASSERT_TRUE(WaitProtectionStarted()) << Stderr();
    std::vector<stdfs::path> sockets;
    for (const auto& entry : stdfs::recursive_directory_iterator(m_base / "run"))
        if (entry.path().filename() == std::string("w-") + kTitle + ".sock")
            sockets.push_back(entry.path());
    ASSERT_EQ(sockets.size(), 1u);

    // Thirty-two programs connect to qvmon and never say a word.
    std::vector<int> idle;
    for (int i = 0; i < 32; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sockets[0].c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0) << i;
        idle.push_back(fd);
    }
    // The main program's status query still sees protection running, and qvmon still obeys.
    EXPECT_EQ(qvmon::QueryProtectionState(Bin() + "Lang/KR.INI"), 1);
    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(pid), 0);
    for (int fd : idle)
        ::close(fd);
}

TEST_F(QvmonProgram, QvmonOfAnotherTargetRunsBesideItAndNeitherHearsTheOther) {
    const std::string other = (m_base / "prefix-b").string();
    auto description = targetgen::parse_description("[HKCU\\Software\\MORVA]\n");
    ASSERT_TRUE(description);
    ASSERT_TRUE(targetgen::build_target(*description, other, {}));

    const pid_t first = Start("/s");
    ASSERT_TRUE(WaitProtectionStarted()) << Stderr();
    // A qvmon of the other target is no second qvmon: it starts, and its target gets its Run value.
    const pid_t second = Start("/s", other);
    ::setenv("WINEPREFIX", other.c_str(), 1);
    ASSERT_TRUE(PumpUntil([&] { return qvmon::MonitorRuns(Bin() + "Lang/KR.INI"); })) << Stderr();
    // Pausing the other target's qvmon leaves this target's running; closing it leaves it open.
    EXPECT_EQ(Send(ipc::COPYDATA_PAUSE), 0);
    EXPECT_EQ(Send(ipc::COPYDATA_QUERY_STATE), 0);
    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(second), 0);
    EXPECT_FALSE(qvmon::MonitorRuns(Bin() + "Lang/KR.INI"));

    ::setenv("WINEPREFIX", Prefix().c_str(), 1);
    EXPECT_TRUE(qvmon::MonitorRuns(Bin() + "Lang/KR.INI"));
    EXPECT_EQ(Send(ipc::COPYDATA_QUERY_STATE), 1);
    // A second qvmon of this same target still ends at once, also when the prefix is named through a link.
    stdfs::create_directory_symlink(Prefix(), m_base / "link-to-prefix");
    EXPECT_EQ(WaitEnd(Start("/s", (m_base / "link-to-prefix").string()), 10s), 0);
    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(first), 0);
}

TEST_F(QvmonProgram, AMessageFolderNotPrivateToTheUserEndsQvmonWithItsReason) {
    struct Row {
        const char* what;
        unsigned uid; // owner of the folder; 0 for the test's own
        mode_t mode;
        const char* reason;
    } rows[] = {
        {"made first by another user", 65534, 0700, "belongs to user 65534"},
        {"open to others", 0, 0777, "0777"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.uid != 0 && ::geteuid() != 0)
            continue;
        const stdfs::path folder = m_base / "run" / "qv-ipc";
        stdfs::remove_all(folder);
        ASSERT_EQ(::mkdir(folder.c_str(), row.mode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), row.mode), 0);
        if (row.uid != 0) {
            ASSERT_EQ(::chown(folder.c_str(), row.uid, row.uid), 0);
        }
        stdfs::remove(m_base / "stderr.txt");

        EXPECT_EQ(WaitEnd(Start("/s")), 1);
        EXPECT_NE(Stderr().find(row.reason), std::string::npos) << Stderr();
        EXPECT_NE(Stderr().find(folder.string()), std::string::npos) << Stderr();
        EXPECT_FALSE(RunValue());
        EXPECT_FALSE(stdfs::exists(Bin() + "QvCfg.ini"));
        EXPECT_TRUE(stdfs::is_empty(folder)) << "nothing is made in a folder that is not ours";
    }
}

TEST_F(QvmonProgram, ADamagedDatabaseRunsTheExitSequence) {
    stdfs::create_directories(Bin() + "data");
    std::ofstream(Bin() + "data/qvpattern.qvd", std::ios::binary) << "not a database container";
    std::ofstream(Bin() + "QvCfg.ini", std::ios::binary) << "[BASE]\r\nREALTIME=1\r\n";
    ASSERT_TRUE(Registry()
                    .create_key(registry::Root::CurrentUser, qv::platform::windows_keys::kRun)
                    ->set_string("Qvmon", "old"));
    OpenMain();
    const pid_t pid = Start("/s");
    EXPECT_EQ(WaitEnd(pid), 0);
    EXPECT_NE(Stderr().find("the database is damaged"), std::string::npos) << Stderr();
    EXPECT_EQ(m_mainCodes, std::vector<std::uint32_t>{205});
    EXPECT_FALSE(RunValue());
    EXPECT_EQ(Realtime(), "0");
}

TEST_F(QvmonProgram, WineSeesTheRunValueAfterSKeptByCloseAndGoneAfterTheExitSequence) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    if (source == nullptr || !stdfs::exists(std::string(source) + "/system.reg"))
        GTEST_SKIP() << "no Wine prefix of the build";
    CPrefixCopy copy(source);
    UseWinePrefixCopy(copy);
    OpenMain();
    const pid_t first = Start("/s");
    ASSERT_TRUE(WaitProtectionStarted()) << Stderr();
    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(first), 0);
    const std::string query =
        "wine reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' /v Qvmon";
    const std::string kept = copy.Wine(query);
    copy.Wine("wineserver -w");
    EXPECT_NE(kept.find("Qvmon"), std::string::npos) << kept;
    EXPECT_NE(kept.find("qvmon\" /R"), std::string::npos) << kept;

    // A damaged database ends qvmon through the exit sequence, which removes the value.
    stdfs::create_directories(Bin() + "data");
    std::ofstream(Bin() + "data/qvpattern.qvd", std::ios::binary) << "damaged";
    EXPECT_EQ(WaitEnd(Start("/s")), 0);
    const std::string gone = copy.Wine(query);
    copy.Wine("wineserver -w");
    EXPECT_EQ(gone.find("REG_SZ"), std::string::npos) << gone;
}

TEST_F(QvmonProgram, TheCloseCodeTakenWhileProtectionStartsEndsQvmonWithNothingStartedAfterIt) {
    // The main window answers protection's start with the close code, as the updater may send it at any
    // moment: qvmon, waiting for the answer to its 203, takes the close code inside the first start.
    std::optional<std::int64_t> closed;
    OpenMain([&](std::uint32_t code) -> std::int64_t {
        if (code == ipc::COPYDATA_START && !closed)
            closed = ipc::send_message(kTitle, ipc::COPYDATA_CLOSE, {}, 60s).value_or(-1);
        return 0;
    });
    const pid_t pid = Start("/s");
    ASSERT_TRUE(PumpUntil([&] { return closed.has_value(); }, 60s)) << Stderr();
    EXPECT_EQ(*closed, 0);
    EXPECT_EQ(WaitEnd(pid, 60s), 0) << Stderr();
    EXPECT_EQ(m_mainCodes, (std::vector<std::uint32_t>{203, 205}));
    // The rest of the start-up did not run after the close: no registry watch, no Run value.
    EXPECT_EQ(Stderr().find("registry watch"), std::string::npos) << Stderr();
    EXPECT_FALSE(RunValue());
}

// ---- The real controller: fanotify on a tmpfs of the test's own (root with CAP_SYS_ADMIN)

class QvmonGuard : public QvmonProgram {
protected:
    void SetUp() override {
        const std::string why = qv::platform::guard::filter_unavailable();
        if (!why.empty())
            GTEST_SKIP() << "fanotify permission events are not available here (" << why << ")";
        m_mount = m_temp.path() / "mnt";
        stdfs::create_directories(m_mount);
        if (::mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0) {
            m_mount.clear();
            GTEST_SKIP() << "cannot mount a tmpfs for the test";
        }
        Prepare(m_mount);
    }
    void TearDown() override {
        QvmonProgram::TearDown();
        if (!m_mount.empty())
            ::umount2(m_mount.c_str(), MNT_DETACH);
    }
    // errno of an open by another process (0 when it opened).
    int OpenInChild(const std::string& path) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            ::_exit(fd >= 0 ? 0 : errno);
        }
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) != pid)
            Pump(1ms);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() const {
        std::ifstream in(Bin() + "Log/realtime.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    stdfs::path m_mount;
};

TEST_F(QvmonGuard, AListedFileIsRefusedLoggedLetThroughWhilePausedAndRefusedAgain) {
    // The name database made by the project's database builder, in the container qvmon reads.
    const std::string names = "[Adware.Listed]\nF=C:\\evil\\bad.txt\n";
    const std::string packed = qvmon_test::PackWithQvdb(m_base / "db", "qvpattern.qvd", names);
    ASSERT_FALSE(packed.empty());
    stdfs::create_directories(Bin() + "data");
    stdfs::copy_file(packed, Bin() + "data/qvpattern.qvd");
    const std::string bad = Prefix() + "/drive_c/evil/bad.txt";
    stdfs::create_directories(Prefix() + "/drive_c/evil");
    std::ofstream(bad) << "listed";
    std::ofstream(Prefix() + "/drive_c/evil/good.txt") << "clean";

    OpenMain();
    const pid_t pid = Start("/s");
    ASSERT_TRUE(WaitProtectionStarted()) << Stderr();
    EXPECT_EQ(OpenInChild(bad), EPERM);
    EXPECT_EQ(OpenInChild(Prefix() + "/drive_c/evil/good.txt"), 0);
    EXPECT_TRUE(PumpUntil([&] { return Log().find("Adware.Listed(blocked)") != std::string::npos; }))
        << Log();
    EXPECT_NE(Log().find("\tblocked\t"), std::string::npos);

    EXPECT_EQ(Send(ipc::COPYDATA_PAUSE), 0);
    EXPECT_EQ(OpenInChild(bad), 0);
    EXPECT_EQ(Send(ipc::COPYDATA_START), 0);
    EXPECT_EQ(OpenInChild(bad), EPERM);

    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(pid), 0);
    // Nothing stays blocked once qvmon is gone.
    EXPECT_EQ(OpenInChild(bad), 0);
}

// Asked again and again from its start, qvmon says "starting" (never "paused") until its guard judges opens:
// at the first "running", a listed file is refused; the main program then hears 203.
TEST_F(QvmonGuard, TheStateSaysRunningOnlyOnceAListedFileIsRefused) {
    const std::string names = "[Adware.Listed]\nF=C:\\evil\\bad.txt\n";
    const std::string packed = qvmon_test::PackWithQvdb(m_base / "db", "qvpattern.qvd", names);
    ASSERT_FALSE(packed.empty());
    stdfs::create_directories(Bin() + "data");
    stdfs::copy_file(packed, Bin() + "data/qvpattern.qvd");
    const std::string bad = Prefix() + "/drive_c/evil/bad.txt";
    stdfs::create_directories(Prefix() + "/drive_c/evil");
    std::ofstream(bad) << "listed";

    OpenMain();
    const pid_t pid = Start("/s");
    std::vector<std::int64_t> answers; // each answer that differs from the one before
    ASSERT_TRUE(PumpUntil(
        [&] {
            auto answer = ipc::send_message(kTitle, ipc::COPYDATA_QUERY_STATE);
            if (!answer)
                return false; // the window is not open yet
            if (answers.empty() || answers.back() != *answer)
                answers.push_back(*answer);
            if (*answer != ipc::PROTECTION_RUNNING)
                return false;
            EXPECT_EQ(OpenInChild(bad), EPERM) << "said running while a listed file opened";
            return true;
        },
        30s))
        << Stderr();
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back(), ipc::PROTECTION_RUNNING);
    for (std::size_t i = 0; i + 1 < answers.size(); ++i)
        EXPECT_EQ(answers[i], ipc::PROTECTION_STARTING) << i;
    EXPECT_TRUE(PumpUntil([&] { return !m_mainCodes.empty(); }));
    EXPECT_EQ(m_mainCodes, std::vector<std::uint32_t>{203});

    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(pid), 0);
}

// ---- The pop-ups in real windows (on a display of its own; skipped without one)

class QvmonPopups : public QvmonProgram {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0' || qvmon_test::Run("command -v xdotool").empty())
            GTEST_SKIP() << "no display or no xdotool";
        QvmonProgram::SetUp();
        m_keepDisplay = true;
    }
    // The visible window named exactly title; 0 when none within 10 s.
    unsigned long FindWindow(const std::string& title) {
        unsigned long id = 0;
        PumpUntil(
            [&] {
                const std::string out =
                    qvmon_test::Run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
                id = out.empty() ? 0 : std::stoul(out);
                return id != 0;
            },
            10s);
        return id;
    }
    struct Geometry {
        int x = -1, y = -1, width = 0, height = 0;
        bool shaped = false;
    };
    // xwininfo's geometry of the window, and whether it has a window shape of its own.
    Geometry Info(unsigned long id) {
        Geometry g;
        std::istringstream out(qvmon_test::Run("xwininfo -shape -id " + std::to_string(id)));
        std::string line;
        while (std::getline(out, line)) {
            auto value = [&](const char* key) {
                return std::stoi(line.substr(line.find(key) + std::strlen(key)));
            };
            if (line.find("Absolute upper-left X:") != std::string::npos)
                g.x = value("X:");
            else if (line.find("Absolute upper-left Y:") != std::string::npos)
                g.y = value("Y:");
            else if (line.find("  Width:") != std::string::npos)
                g.width = value("Width:");
            else if (line.find("  Height:") != std::string::npos)
                g.height = value("Height:");
            else if (line.find("Window shape extents") != std::string::npos)
                g.shaped = true;
        }
        return g;
    }
    // The screen's pixel at x, y as "#RRGGBB".
    std::string Pixel(int x, int y) {
        const std::string out =
            qvmon_test::Run("import -window root -depth 8 -crop 1x1+" + std::to_string(x) + "+" +
                            std::to_string(y) + " txt:- 2>/dev/null");
        const auto hash = out.find('#', out.find('\n'));
        return hash == std::string::npos ? "" : out.substr(hash, 7);
    }
    std::string Record202(const char* name, const char* path) {
        MonitorNotice notice{};
        WriteNoticeText(notice.itemName, name);
        WriteNoticeText(notice.path, path);
        return std::string(reinterpret_cast<const char*>(&notice), sizeof notice);
    }
};

TEST_F(QvmonPopups, TheAlertShowsShapedInTheCornerDeletesMovesAndTheWatchDialogShows) {
    const std::string found = Prefix() + "/drive_c/found/bad.exe";
    stdfs::create_directories(Prefix() + "/drive_c/found");
    std::ofstream(found) << "found";
    const pid_t pid = Start("/s");
    ASSERT_TRUE(WaitProtectionStarted()) << Stderr();
    const std::string screen = qvmon_test::Run("xdpyinfo 2>/dev/null | awk '/dimensions:/{print $2}'");
    const int screenWidth = std::stoi(screen.substr(0, screen.find('x')));
    const int screenHeight = std::stoi(screen.substr(screen.find('x') + 1));

    ASSERT_TRUE(ipc::send_message(kTitle, ipc::COPYDATA_NOTICE_FIND,
                                  Record202("Adware.Popup", "C:\\found\\bad.exe")));
    const unsigned long alert = FindWindow(kTitle);
    ASSERT_NE(alert, 0u) << Stderr();
    // The shape is set once the window is mapped: wait for it on a slow run instead of racing it.
    PumpUntil([&] { return Info(alert).shaped; }, 10s);
    const Geometry g = Info(alert);
    EXPECT_EQ(g.x + g.width, screenWidth);
    EXPECT_EQ(g.y + g.height, screenHeight);
    EXPECT_TRUE(g.shaped) << "the alert is not shaped";
    // Its keyed corner shows the screen behind it, a point inside shows its face.
    EXPECT_EQ(Pixel(g.x + 1, g.y + 1), Pixel(g.x - 5, g.y - 5));
    EXPECT_EQ(Pixel(g.x + 100, g.y + 60), "#FFFFFF");
    // The picture beside the name (label 1002, bitmap 141 of the program's resources) at 25, 45.
    EXPECT_TRUE(PumpUntil([&] { return Pixel(g.x + 25 + 4, g.y + 45 + 10) == "#C81E1E"; }, 10s))
        << Pixel(g.x + 25 + 4, g.y + 45 + 10);
    // QV_POPUP_SHOT names a file for a screenshot to look at.
    if (const char* shot = std::getenv("QV_POPUP_SHOT"))
        qvmon_test::Run("import -window root '" + std::string(shot) + "'");

    // Delete: the file goes.
    const int dx = g.x + g.width - 80, dy = g.y + g.height - 125;
    qvmon_test::Run("xdotool mousemove " + std::to_string(dx) + " " + std::to_string(dy) + " click 1");
    EXPECT_TRUE(PumpUntil([&] { return !stdfs::exists(found); }, 10s)) << "the delete button did not delete";

    // Dragged by its face, the alert's new place is saved.
    const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    qvmon_test::Run("xdotool mousemove " + at(g.x + 120, g.y + 20) +
                    " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + at(g.x + 100, g.y) +
                    " sleep 0.2 mousemove " + at(g.x + 60, g.y - 40) + " sleep 0.2 mousemove " +
                    at(g.x + 20, g.y - 100) + " sleep 0.2 mouseup 1");
    EXPECT_TRUE(PumpUntil([&] { return Info(alert).x < g.x; }, 10s)) << "the alert was not dragged";
    const std::string moved = std::to_string(Info(alert).x);
    EXPECT_TRUE(PumpUntil(
        [&] { return qv_test::ConfigParserValue(Bin() + "QvCfg.ini", "QVMON", "ALERT_INIT_POS_X") == moved; },
        10s))
        << moved;

    // A registry notice shows the watch dialog.
    RegistryChangeNotice change{};
    WriteNoticeText(change.programPath, "C:\\writer.exe");
    WriteNoticeText(change.registryPath, "C:\\writer.exe /auto");
    change.category = 0;
    ASSERT_TRUE(ipc::send_message(kTitle, ipc::COPYDATA_NOTICE_REGISTRY,
                                  std::string(reinterpret_cast<const char*>(&change), sizeof change)));
    EXPECT_NE(FindWindow(std::string(kTitle) + " - watch"), 0u);
    if (const char* shot = std::getenv("QV_POPUP_SHOT")) {
        Pump(500ms);
        qvmon_test::Run("import -window root '" + std::string(shot) + ".watch.png'");
    }

    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(pid), 0) << Stderr();
}

// The alert's two glyph buttons carry their words on the screen (tesseract reads them from a screenshot),
// and the green check allows nothing until the question it asks is answered yes: "no" leaves SCAN_EXCEPT
// unwritten and the alert up; "yes" writes it and hides the alert.
TEST_F(QvmonPopups, TheAlertsButtonsSayWhatTheyDoAndAllowingAsksFirst) {
    if (qvmon_test::Run("command -v tesseract").empty())
        GTEST_SKIP() << "no tesseract";
    const pid_t pid = Start("/s");
    ASSERT_TRUE(WaitProtectionStarted()) << Stderr();
    stdfs::create_directories(Prefix() + "/drive_c/Program Files/Some Long Vendor Name");
    std::ofstream(Prefix() + "/drive_c/Program Files/Some Long Vendor Name/bad.exe") << "found";
    ASSERT_TRUE(
        ipc::send_message(kTitle, ipc::COPYDATA_NOTICE_FIND,
                          Record202("Adware.Popup", "C:\\Program Files\\Some Long Vendor Name\\bad.exe")));
    const unsigned long alert = FindWindow(kTitle);
    ASSERT_NE(alert, 0u) << Stderr();
    PumpUntil([&] { return Info(alert).shaped; }, 10s);
    const Geometry g = Info(alert);
    const std::string shot = (m_base / "alert.png").string();

    // The sentence wraps within the alert and the path box shows the drive and the file's name: both
    // were cut at the box's right edge. tesseract reads them from the screen, one region each.
    const auto readRegion = [&](int x, int y, int width, int height) {
        qvmon_test::Run("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) +
                        "+" + std::to_string(g.x + x) + "+" + std::to_string(g.y + y) + " '" + shot +
                        "' && mogrify -colorspace gray -scale 400% '" + shot + "'");
        std::istringstream out(qvmon_test::Run("tesseract '" + shot + "' - --psm 6 2>/dev/null"));
        std::string text, word;
        while (out >> word)
            text += (text.empty() ? "" : " ") + word;
        return text;
    };
    std::string sentence, path;
    EXPECT_TRUE(PumpUntil(
        [&] {
            sentence = readRegion(45, 158, g.width - 70, 47);
            return sentence.find("Found a harmful file") != std::string::npos &&
                   sentence.find("remove it now") != std::string::npos;
        },
        10s))
        << sentence;
    EXPECT_TRUE(PumpUntil(
        [&] {
            path = readRegion(45, 130, g.width - 70, 22);
            return path.starts_with("C:") && path.ends_with("bad.exe");
        },
        10s))
        << path;
    if (const char* keep = std::getenv("QV_POPUP_SHOT"))
        qvmon_test::Run("import -window root -crop " + std::to_string(g.width) + "x" +
                        std::to_string(g.height) + "+" + std::to_string(g.x) + "+" + std::to_string(g.y) +
                        " '" + std::string(keep) + ".alert.png'");
    // The strip right of the glyphs, from the first glyph's row to the last's, read by tesseract.
    const auto read = [&] {
        qvmon_test::Run("import -window root -crop 110x90+" + std::to_string(g.x + 40) + "+" +
                        std::to_string(g.y + g.height - 112) + " '" + shot +
                        "' && mogrify -colorspace gray -scale 400% '" + shot + "'");
        return qvmon_test::Run("tesseract '" + shot + "' - --psm 6 2>/dev/null");
    };
    std::string words;
    EXPECT_TRUE(PumpUntil(
        [&] {
            words = read();
            return words.find("Close") != std::string::npos && words.find("Allow") != std::string::npos;
        },
        10s))
        << words;
    if (const char* keep = std::getenv("QV_POPUP_SHOT"))
        qvmon_test::Run("cp '" + shot + "' '" + std::string(keep) + ".buttons.png'");

    const auto exceptWritten = [&] {
        auto key = Registry().open_key(registry::Root::CurrentUser, "Software\\MORVA");
        return key && key->query_dword("SCAN_EXCEPT").has_value();
    };
    // The question: a second window under the monitor's title.
    const auto question = [&] {
        unsigned long found = 0;
        PumpUntil(
            [&] {
                std::istringstream out(qvmon_test::Run("xdotool search --onlyvisible --name '^" +
                                                       std::string(kTitle) + "$' 2>/dev/null"));
                for (std::string line; std::getline(out, line);)
                    if (!line.empty() && std::stoul(line) != alert)
                        found = std::stoul(line);
                return found != 0;
            },
            10s);
        return found;
    };
    const std::string check = std::to_string(g.x + 11 + 14) + " " + std::to_string(g.y + g.height - 60 + 15);
    // "no" first (the focus moves from the default "예" to "아니요"), then "yes".
    for (const char* answer : {"Tab space", "Return"}) {
        SCOPED_TRACE(answer);
        qvmon_test::Run("xdotool mousemove " + check + " click 1");
        const unsigned long box = question();
        ASSERT_NE(box, 0u) << "the green check asked nothing\n" << Stderr();
        if (const char* keep = std::getenv("QV_POPUP_SHOT"))
            qvmon_test::Run("import -window root '" + std::string(keep) + ".question.png'");
        EXPECT_FALSE(exceptWritten()) << "allowed before the answer";
        qvmon_test::Run("xdotool windowfocus --sync " + std::to_string(box) + " key " + answer);
        ASSERT_TRUE(PumpUntil(
            [&] {
                return qvmon_test::Run("xwininfo -id " + std::to_string(box) + " 2>&1").find("IsViewable") ==
                       std::string::npos;
            },
            10s));
        if (std::string(answer) != "Return") {
            // qvmon writes the answer it got on its standard error.
            EXPECT_TRUE(PumpUntil([&] { return Stderr().find("-> no") != std::string::npos; }, 10s))
                << Stderr();
            EXPECT_FALSE(exceptWritten()) << "allowed on no";
            EXPECT_NE(qvmon_test::Run("xwininfo -id " + std::to_string(alert)).find("IsViewable"),
                      std::string::npos)
                << "the alert went away on no";
        } else {
            EXPECT_TRUE(PumpUntil(exceptWritten, 10s)) << Stderr();
        }
    }

    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(pid), 0) << Stderr();
}

// On a Windows older than NT 5 qvmon refuses to run: the user who switched protection on reads why in a box
// titled as the main program (tesseract reads its text), not only on standard error; answered, qvmon ends
// with 1 and leaves nothing behind.
TEST_F(QvmonPopups, AnOlderWindowsIsRefusedInAWindow) {
    if (qvmon_test::Run("command -v tesseract").empty())
        GTEST_SKIP() << "no tesseract";
    ASSERT_TRUE(Registry()
                    .create_key(registry::Root::LocalMachine, qv::platform::windows_keys::kWindowsNt)
                    ->set_string("CurrentVersion", "4.0"));
    const pid_t pid = Start("/s");
    const unsigned long box = FindWindow(kMainTitle);
    ASSERT_NE(box, 0u) << "no box said why\n" << Stderr();
    const std::string shot = (m_base / "refusal.png").string();
    std::string words;
    EXPECT_TRUE(PumpUntil(
        [&] {
            qvmon_test::Run("import -window " + std::to_string(box) + " '" + shot +
                            "' && mogrify -scale 200% '" + shot + "'");
            words = qvmon_test::Run("tesseract '" + shot + "' - 2>/dev/null");
            return words.find("newer Windows") != std::string::npos;
        },
        10s))
        << words;
    if (const char* keep = std::getenv("QV_POPUP_SHOT"))
        qvmon_test::Run("cp '" + shot + "' '" + std::string(keep) + ".refusal.png'");
    qvmon_test::Run("xdotool windowfocus --sync " + std::to_string(box) + " key Return");
    EXPECT_EQ(WaitEnd(pid), 1) << Stderr();
    EXPECT_NE(Stderr().find("Protection needs a newer Windows"), std::string::npos) << Stderr();
    EXPECT_FALSE(RunValue());
    EXPECT_FALSE(stdfs::exists(Bin() + "QvCfg.ini"));
}

// A Run value written by a program of the target, Wine's own regedit importing a .reg file, brings the watch
// dialog up with its writer: the program's path, the description of its version resource (as exiftool reads
// the same file), its icon in the dialog's icon place, and the value that changed.
TEST_F(QvmonPopups, ARunValueWrittenByAProgramOfTheTargetShowsItsWriterInTheWatchDialog) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    if (source == nullptr || !stdfs::exists(std::string(source) + "/system.reg"))
        GTEST_SKIP() << "no Wine prefix of the build";
    CPrefixCopy copy(source);
    UseWinePrefixCopy(copy);
    const pid_t pid = Start("/s");
    ASSERT_TRUE(PumpUntil([&] { return Stderr().find("the registry watch runs") != std::string::npos; }))
        << Stderr();

    std::ofstream(copy.Folder() + "/drive_c/evil.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
           "\"Evil\"=\"C:\\\\evil.exe /hide\"\r\n";
    copy.Wine("wine 'C:\\windows\\regedit.exe' /s 'C:\\evil.reg'");
    // The server saves the hive when it ends.
    copy.Wine("wineserver -w");
    const unsigned long watch = FindWindow(std::string(kTitle) + " - watch");
    ASSERT_NE(watch, 0u) << Stderr();
    const std::string description =
        qvmon_test::Run("exiftool -s3 -FileDescription '" + copy.Folder() + "/drive_c/windows/regedit.exe'");
    ASSERT_FALSE(description.empty());
    const std::string err = Stderr();
    EXPECT_NE(err.find("C:\\windows\\regedit.exe ("), std::string::npos) << err;
    EXPECT_NE(err.find(description.substr(0, description.find('\n')) + ", icon) changed "), std::string::npos)
        << err;
    EXPECT_NE(err.find("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Evil"), std::string::npos)
        << err;

    // The icon's square (25, 145, 32 x 32 in the dialog) shows the icon, not the dialog's white.
    Pump(500ms);
    const Geometry g = Info(watch);
    const std::string pixels = qvmon_test::Run("import -window root -crop 32x32+" + std::to_string(g.x + 25) +
                                               "+" + std::to_string(g.y + 145) + " txt:- 2>/dev/null");
    int coloured = 0;
    for (std::size_t at = pixels.find('#'); at != std::string::npos; at = pixels.find('#', at + 1))
        coloured += pixels.compare(at, 7, "#FFFFFF") != 0 ? 1 : 0;
    EXPECT_GT(coloured, 100) << "no icon in the watch dialog";
    if (const char* shot = std::getenv("QV_POPUP_SHOT"))
        qvmon_test::Run("import -window root -crop " + std::to_string(g.width) + "x" +
                        std::to_string(g.height) + "+" + std::to_string(g.x) + "+" + std::to_string(g.y) +
                        " '" + std::string(shot) + ".writer.png'");

    EXPECT_EQ(Send(ipc::COPYDATA_CLOSE), 0);
    EXPECT_EQ(WaitEnd(pid), 0) << Stderr();
}

} // namespace
