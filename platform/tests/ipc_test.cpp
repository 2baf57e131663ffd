/*
 * Tests messages between windows, found by title through socket files, and named mutexes, both
 * kept in a private folder of the user. A window answers only while its own thread waits on it or
 * is itself sending, so the tests run receivers on helper threads or in forked children. The
 * fixture points XDG_RUNTIME_DIR at a fresh folder, and WINEPREFIX selects the target within it.
 * Beyond plain sends, the tests cover programs that answer each other, owners that die, idle
 * peers, separation of targets and folders that are not private.
 */
#include "platform/ipc.h"
#include "test_files.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ipc = qv::platform::ipc;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable while it lives and puts back what was there.
class ScopedEnv {
public:
    // Copies the old value before setting the new one, since setenv may invalidate the pointer
    // that getenv returned. A variable that was not set is remembered as empty, so the destructor
    // unsets it again.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        set(value);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    void set(const std::string& value) { ::setenv(m_name, value.c_str(), 1); }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The files of one name anywhere below folder, as any program of the user could list them.
std::vector<stdfs::path> find_below(const stdfs::path& folder, const std::string& name) {
    std::vector<stdfs::path> found;
    std::error_code ec;
    // With the error code, a folder that cannot be read ends the walk quietly and what was found
    // so far is returned, instead of an exception leaving the test.
    for (auto it = stdfs::recursive_directory_iterator(folder, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name)
            found.push_back(it->path());
    return found;
}

// A connection to a socket file that sends nothing; -1 when it cannot be made.
int connect_idle(const stdfs::path& socket_path) {
    // Talks to the socket directly instead of through send_message, because the test needs a peer
    // that connects and then stays silent. The caller owns the descriptor and has to close it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socket_path.c_str());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Counts this process's open descriptors. The listing itself holds one open while it runs, so the
// number only has meaning as a difference between two calls.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& entry : stdfs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Each test gets its own endpoint folder through XDG_RUNTIME_DIR.
class IpcTest : public ::testing::Test {
protected:
    // The variable is set before the test body runs, so children forked there inherit the same
    // folder and can find the parent's windows.
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            m_old = old;
        ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        if (m_old)
            ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    platform_test::TempDir m_folder{"qv-ipc-test"};
    // Initialised from m_folder, which therefore has to be declared first.
    const std::string m_dir = m_folder.path().string();
    std::optional<std::string> m_old;
};

// Runs a window on its own thread until stopped, the way a program's message loop would.
class ServingThread {
public:
    // Returns only once the window is open or has failed to open, so a test can send at once. The
    // local flag is captured by reference, which holds because the constructor waits for it and
    // the thread does not touch it after setting it.
    ServingThread(std::string title, ipc::Handler handler) {
        std::atomic<int> ready{0};
        m_thread = std::thread([&, title = std::move(title), handler = std::move(handler)] {
            auto window = ipc::Window::open(title, handler);
            ready = window ? 1 : -1;
            if (!window)
                return;
            // Opening and waiting happen on the same thread, and the handler runs inside wait. The
            // 20 ms limit lets the loop notice m_stop without a message arriving.
            while (!m_stop)
                (*window)->wait(20ms);
        });
        while (ready == 0)
            std::this_thread::yield();
        m_opened = ready == 1;
    }
    // Sets the flag before joining, otherwise the loop would never end. After a failed open the
    // thread has already returned and the join just collects it.
    ~ServingThread() {
        m_stop = true;
        m_thread.join();
    }
    bool opened() const { return m_opened; }

private:
    std::atomic<bool> m_stop{false};
    bool m_opened = false;
    std::thread m_thread;
};

// Forks a child that runs body and exits with its return value; returns the child's pid.
template <typename F>
pid_t run_child(F body) {
    // The child ends through _exit, so it skips exit handlers and the destructors of the objects
    // it copied from the parent, among them the one that removes the temporary folder.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

// Gives -1 for a child that did not exit normally, for example one killed by a signal, so a crash
// cannot pass for exit code 0.
int wait_child(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(IpcEndpointName, KeepsPlainTitlesAndEscapesTheRest) {
    // An escape is a percent sign and two hex digits, so a blank (0x20) becomes %20. The last two
    // titles would otherwise give an empty file name and the name of the parent folder.
    struct Row {
        std::string title;
        std::string expected;
    } rows[] = {
        {"qvmon", "qvmon"},
        {"Qv Main v2.0", "Qv%20Main%20v2.0"},
        {"a/b\\c", "a%2Fb%5Cc"},
        {"\xC5\xB0\xBA\xB8", "%C5%B0%BA%B8"}, // CP949 text
        {"", "%"},
        {"..", "%.."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(ipc::endpoint_name(row.title), row.expected);
    }
}

TEST(IpcEndpointName, LongTitlesStayShortAndDistinct) {
    // The two titles differ only in their 300th character, so cutting alone would make them the
    // same name.
    std::string a(300, 'x'), b(300, 'x');
    b.back() = 'y';
    std::string c(100, '\xB0'); // escapes to three characters a byte
    for (const auto& t : {a, b, c}) {
        SCOPED_TRACE(t.size());
        EXPECT_LE(ipc::endpoint_name(t).size(), 64u);
        EXPECT_EQ(ipc::endpoint_name(t).find('/'), std::string::npos);
    }
    EXPECT_NE(ipc::endpoint_name(a), ipc::endpoint_name(b));
    // A cut never leaves half an escape behind.
    auto name = ipc::endpoint_name(c);
    auto tilde = name.find('~');
    ASSERT_NE(tilde, std::string::npos);
    // Each byte of this title becomes three characters, so whole escapes stand before the tilde
    // only if its position is a multiple of three.
    EXPECT_EQ(tilde % 3, 0u);
}

TEST_F(IpcTest, SendReturnsTheReceiversAnswerAndCarriesTheRecord) {
    std::string seen_record;
    std::thread::id handler_thread;
    // Answers unknown codes with the negated code, which shows that the code arrives unchanged and
    // that a negative answer survives the way back.
    ServingThread receiver("qvmon", [&](const ipc::Message& m) -> std::int64_t {
        handler_thread = std::this_thread::get_id();
        seen_record = m.data;
        return m.code == ipc::COPYDATA_QUERY_STATE ? 1 : -static_cast<std::int64_t>(m.code);
    });
    ASSERT_TRUE(receiver.opened());
    EXPECT_TRUE(ipc::window_exists("qvmon"));

    auto state = ipc::send_message("qvmon", ipc::COPYDATA_QUERY_STATE);
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ(*state, 1);
    // The receiver's handler must run on the thread that opened the window, not on the sender's.
    EXPECT_NE(handler_thread, std::this_thread::get_id());

    // A record with NUL bytes, as the fixed-size notice records have.
    std::string record(312, '\0');
    record.replace(0, 5, "Troj1");
    record.replace(50, 9, "C:\\a.exe\0");
    auto answer = ipc::send_message("qvmon", ipc::COPYDATA_NOTICE_FIND, record);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, -202);
    EXPECT_EQ(seen_record, record);

    // One byte above the limit is refused with an error of its own, so a caller can tell it from a
    // missing window.
    auto too_big = ipc::send_message("qvmon", 201, std::string(ipc::max_record_size + 1, 'x'));
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().code(), qv::ErrorCode::OutOfRange);
}

TEST_F(IpcTest, MissingOrSilentWindowFailsAsNotFound) {
    EXPECT_FALSE(ipc::window_exists("nobody"));
    auto missing = ipc::send_message("nobody", ipc::COPYDATA_CLOSE);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), qv::ErrorCode::NotFound);

    // A window whose thread never answers: the send gives up instead of hanging.
    std::atomic<bool> stop{false};
    std::atomic<bool> opened{false};
    // Opens the window but never waits on it, so nothing runs its handler and the 7 is never sent.
    std::thread owner([&] {
        auto window = ipc::Window::open("stuck", [](const ipc::Message&) -> std::int64_t { return 7; });
        opened = static_cast<bool>(window);
        while (!stop)
            std::this_thread::sleep_for(5ms);
    });
    while (!opened)
        std::this_thread::yield();
    auto stuck = ipc::send_message("stuck", ipc::COPYDATA_CLOSE, {}, 200ms);
    // The thread is stopped and joined before the assertions, because a failed ASSERT returns at
    // once and destroying a thread that can still be joined ends the program.
    stop = true;
    owner.join();
    ASSERT_FALSE(stuck);
    // Running out of the 200 ms gives the same error as a title nobody holds.
    EXPECT_EQ(stuck.error().code(), qv::ErrorCode::NotFound);
}

TEST_F(IpcTest, ProgramsAnsweringEachOtherDoNotDeadlock) {
    // The monitor answers a start notice with a start notice to the main program, while the main
    // program is still waiting for its own send to return.
    pid_t monitor = run_child([] {
        bool answered = false;
        auto window = ipc::Window::open("monitor", [&](const ipc::Message& m) -> std::int64_t {
            if (m.code != ipc::COPYDATA_START)
                return 0;
            // Sends from inside a handler while the main program is still blocked in its own send.
            // It can only be answered if that send also serves the main program's window.
            auto back = ipc::send_message("main", ipc::COPYDATA_START, "from monitor", 10000ms);
            answered = back && *back == 42;
            return answered ? 1 : -1;
        });
        if (!window)
            return 2;
        // At most 1000 waits of 10 ms, about ten seconds, so a lost message ends the child with
        // code 1 instead of leaving it running.
        for (int i = 0; i < 1000 && !answered; ++i)
            (*window)->wait(10ms);
        return answered ? 0 : 1;
    });

    std::string got;
    auto main_window = ipc::Window::open("main", [&](const ipc::Message& m) -> std::int64_t {
        got = m.data;
        return 42;
    });
    ASSERT_TRUE(main_window);
    // The main window is already open at this point, so the monitor's message back finds it.
    while (!ipc::window_exists("monitor"))
        std::this_thread::sleep_for(1ms);

    // Runs the whole chain: the monitor's handler sends back, this thread answers 42 during its
    // wait, the handler sees 42 and returns 1.
    auto result = ipc::send_message("monitor", ipc::COPYDATA_START, {}, 10000ms);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, 1);
    EXPECT_EQ(got, "from monitor");
    EXPECT_EQ(wait_child(monitor), 0);
}

TEST_F(IpcTest, TwoThreadsAnsweringEachOtherDoNotDeadlock) {
    std::atomic<int> b_calls{0};
    std::atomic<bool> b_ready{false}, done{false};
    std::thread b([&] {
        auto window = ipc::Window::open("B", [&](const ipc::Message&) -> std::int64_t {
            ++b_calls;
            // Calls back into the thread that is waiting for this very handler; A's answer of 10
            // plus one makes the 11 expected below.
            auto back = ipc::send_message("A", ipc::COPYDATA_PAUSE, {}, 10000ms);
            return back ? *back + 1 : -1;
        });
        b_ready = static_cast<bool>(window);
        while (!done)
            (*window)->wait(10ms);
    });
    while (!b_ready)
        std::this_thread::yield();

    std::thread::id a_handler_thread;
    auto a = ipc::Window::open("A", [&](const ipc::Message&) -> std::int64_t {
        a_handler_thread = std::this_thread::get_id();
        return 10;
    });
    ASSERT_TRUE(a);
    auto result = ipc::send_message("B", ipc::COPYDATA_START, {}, 10000ms);
    // B's loop is ended and joined before the result is asserted, so a failed assertion does not
    // leave the thread running.
    done = true;
    b.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 11);
    // One send must reach the handler exactly once, even with another message nested in it.
    EXPECT_EQ(b_calls, 1);
    // A's handler ran on A's own thread, inside its wait for B.
    EXPECT_EQ(a_handler_thread, std::this_thread::get_id());

    // A send to a window of the calling thread reaches its handler directly.
    auto self = ipc::send_message("A", ipc::COPYDATA_QUERY_STATE);
    ASSERT_TRUE(self);
    EXPECT_EQ(*self, 10);
}

TEST_F(IpcTest, ATitleIsHeldOnceAndFreedByItsOwnerDying) {
    auto first = ipc::Window::open("QvMain", [](const ipc::Message&) -> std::int64_t { return 1; });
    ASSERT_TRUE(first);
    auto second = ipc::Window::open("QvMain", [](const ipc::Message&) -> std::int64_t { return 2; });
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code(), qv::ErrorCode::Exists);
    // Destroys the window held in the result, which gives up the title at once.
    first->reset();
    EXPECT_FALSE(ipc::window_exists("QvMain"));

    // A program that dies without closing its window leaves its socket file behind.
    pid_t dead = run_child([] {
        auto w = ipc::Window::open("QvMain", [](const ipc::Message&) -> std::int64_t { return 3; });
        if (!w)
            return 1;
        // Ends the process from within the body, without running destructors. Returning would
        // destroy the window first and remove the very situation the test needs.
        std::quick_exit(0);
    });
    ASSERT_EQ(wait_child(dead), 0);
    // The file that was left behind must not count as a window: both the query and the send have
    // to notice that nobody listens.
    EXPECT_FALSE(ipc::window_exists("QvMain"));
    EXPECT_FALSE(ipc::send_message("QvMain", 200, {}, 200ms));

    // A new owner can take the title over in spite of the leftovers, and the answer 4 proves that
    // the new window is the one replying.
    ServingThread again("QvMain", [](const ipc::Message&) -> std::int64_t { return 4; });
    ASSERT_TRUE(again.opened());
    auto r = ipc::send_message("QvMain", 200);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 4);
}

TEST_F(IpcTest, EndpointsAreClosedToOtherUsers) {
    ServingThread receiver("private", [](const ipc::Message&) -> std::int64_t { return 1; });
    ASSERT_TRUE(receiver.opened());
    struct stat st {};
    ASSERT_EQ(::stat((m_dir + "/qv-ipc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Only root can change to another user. The group is given up before the user, because after
    // setuid the right to change the group is gone.
    if (::geteuid() == 0) {
        pid_t other = run_child([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 2;
            auto r = ipc::send_message("private", 200, {}, 500ms);
            // 0 means that the send was refused, 1 that it got through, and 2 above that the user
            // could not be changed, so a failed setup does not look like a pass.
            return r ? 1 : 0;
        });
        EXPECT_EQ(wait_child(other), 0);
    }

    // A folder that others may enter is refused rather than used.
    ASSERT_EQ(::chmod((m_dir + "/qv-ipc").c_str(), 0777), 0);
    auto refused = ipc::send_message("private", 200, {}, 200ms);
    EXPECT_FALSE(refused);
    auto mutex = ipc::NamedMutex::create("x");
    ASSERT_FALSE(mutex);
    EXPECT_EQ(mutex.error().code(), qv::ErrorCode::Denied);
    ASSERT_EQ(::chmod((m_dir + "/qv-ipc").c_str(), 0700), 0);
}

TEST_F(IpcTest, NamedMutexAllowsOneHolder) {
    auto held = ipc::NamedMutex::create("QvMain");
    ASSERT_TRUE(held);
    auto again = ipc::NamedMutex::create("QvMain");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), qv::ErrorCode::Exists);
    EXPECT_TRUE(ipc::NamedMutex::create("qvmon")); // another name is another mutex

    // The name has to be refused in another process too, not just for a second attempt in this
    // one.
    pid_t other = run_child([] {
        auto m = ipc::NamedMutex::create("QvMain");
        return !m && m.error().code() == qv::ErrorCode::Exists ? 0 : 1;
    });
    EXPECT_EQ(wait_child(other), 0);

    { auto released = std::move(*held); }
    // The mutex was moved into a variable whose scope has ended, so the name is free again
    // although the emptied result still exists.
    EXPECT_TRUE(ipc::NamedMutex::create("QvMain"));
}

TEST_F(IpcTest, IdlePeersNeitherHoldUpAnAnswerNorPileUp) {
    ServingThread receiver("qvmon", [](const ipc::Message& m) -> std::int64_t {
        return m.code == ipc::COPYDATA_QUERY_STATE ? 1 : 0;
    });
    ASSERT_TRUE(receiver.opened());
    // The socket file is named after the title, between "w-" and ".sock". Exactly one match shows
    // that the idle peers below reach the right window.
    const auto sockets = find_below(m_dir, "w-qvmon.sock");
    ASSERT_EQ(sockets.size(), 1u);
    // Taken once the receiver's window is open, so its own descriptors are part of the starting
    // count.
    const std::size_t before = open_descriptors();

    // Forty peers connect and say nothing; the last stops in the middle of its header.
    constexpr std::size_t kIdle = 40;
    std::vector<int> idle;
    for (std::size_t i = 0; i < kIdle; ++i) {
        idle.push_back(connect_idle(sockets[0]));
        ASSERT_GE(idle.back(), 0) << i;
    }
    ASSERT_EQ(::send(idle.back(), "QVM1", 4, MSG_NOSIGNAL), 4);

    // The status query still gets its answer within the usual time.
    auto state = ipc::send_message("qvmon", ipc::COPYDATA_QUERY_STATE);
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ(*state, 1);
    // The receiver keeps only a bounded number of them open (our own ends are the other forty).
    EXPECT_LE(open_descriptors() - before, kIdle + ipc::max_pending_peers);

    // Every idle peer is let go: beyond the bound at once, the rest when their time is up.
    for (int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        // A closed connection also makes the descriptor readable. The wait is up to 20 seconds per
        // peer, to allow for those released only when their time is up.
        EXPECT_EQ(::poll(&p, 1, 20000), 1) << "an idle peer is never closed";
        char byte;
        // Reads 0 at a normal close and -1 after a reset; a 1 would mean that the receiver had
        // sent data to a peer that never finished a request.
        EXPECT_LE(::read(fd, &byte, 1), 0) << "closed (a reset when its bytes were never read)";
        ::close(fd);
    }
    auto again = ipc::send_message("qvmon", ipc::COPYDATA_QUERY_STATE);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 1);
}

TEST_F(IpcTest, TwoTargetsOfOneUserNeverMeetWhileOneTargetFindsItselfUnderAnySpelling) {
    platform_test::TempDir targets{"qv-ipc-targets"};
    // The base is resolved first, so that a link somewhere above the temporary folder does not add
    // a second spelling to the ones under test.
    const stdfs::path a = stdfs::canonical(targets.path()) / "a";
    const stdfs::path b = stdfs::canonical(targets.path()) / "b";
    stdfs::create_directories(a / "drive_c");
    stdfs::create_directories(b / "drive_c");
    stdfs::create_directory_symlink(a, targets.path() / "link-to-a");

    // Set before main_a opens its window, so that window belongs to target a and stays there when
    // the variable changes below.
    ScopedEnv prefix("WINEPREFIX", a.string());
    std::atomic<int> a_got{0};
    ServingThread main_a("QvMain", [&](const ipc::Message& m) -> std::int64_t {
        a_got += m.code == ipc::COPYDATA_CLOSE ? 1 : 0;
        return 1;
    });
    ASSERT_TRUE(main_a.opened());
    auto instance_a = ipc::NamedMutex::create("QvMain");
    ASSERT_TRUE(instance_a);

    // The link, the path through drive_c/.. and the trailing slash all lead to a and must count as
    // the same target. The last row resolves to a folder beside a that does not exist, which must
    // neither fail oddly nor match a.
    struct Row {
        std::string prefix;
        bool same_target;
    } rows[] = {
        {b.string(), false},
        {(targets.path() / "link-to-a").string(), true},
        {(a / "drive_c" / "..").string(), true},
        {a.string() + "/", true},
        {(b / ".." / "a-not-made").string(), false},
    };
    int sent_to_a = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prefix);
        prefix.set(row.prefix);
        EXPECT_EQ(ipc::window_exists("QvMain"), row.same_target);
        // For another target this runs before a window is opened there, so the send has to fail
        // and must not fall through to main_a.
        auto sent = ipc::send_message("QvMain", ipc::COPYDATA_CLOSE, {}, 2s);
        EXPECT_EQ(static_cast<bool>(sent), row.same_target);
        sent_to_a += row.same_target ? 1 : 0;

        auto mutex = ipc::NamedMutex::create("QvMain");
        EXPECT_EQ(!mutex && mutex.error().code() == qv::ErrorCode::Exists, row.same_target);
        // The other target's program of the same title opens its own window and hears only its own.
        auto window = ipc::Window::open("QvMain", [](const ipc::Message&) -> std::int64_t { return 2; });
        EXPECT_EQ(!window && window.error().code() == qv::ErrorCode::Exists, row.same_target);
        if (window) {
            auto own = ipc::send_message("QvMain", ipc::COPYDATA_QUERY_STATE);
            // The window opened here answers 2 and main_a answers 1, so the value tells which of
            // the two was reached.
            EXPECT_EQ(own.value_or(-1), 2);
        }
    }
    // Three rows name target a, so main_a must have received exactly three close messages.
    EXPECT_EQ(a_got, sent_to_a);
}

TEST_F(IpcTest, AMessageFolderNotPrivateToTheUserIsRefusedWithItsReason) {
    // Where this target's endpoints live, learnt from a window opened in a clean runtime folder.
    {
        auto w = ipc::Window::open("probe", [](const ipc::Message&) -> std::int64_t { return 0; });
    }
    // The lock file is still there after the window has closed, which is what lets the test learn
    // the folder's name.
    const auto probe = find_below(m_dir, "w-probe.lock");
    ASSERT_EQ(probe.size(), 1u);
    const stdfs::path runtime = m_dir + "/qv-ipc";
    const stdfs::path folder = probe[0].parent_path();
    ASSERT_EQ(folder.parent_path(), runtime);
    platform_test::TempDir elsewhere{"qv-ipc-elsewhere"};

    // A row damages a good folder in one way and names a part of the message that must explain it.
    // The lambdas refer to the paths above and run later, inside the loop.
    struct Row {
        const char* what;
        std::function<void()> spoil;
        std::string reason;
        bool needs_root;
    } rows[] = {
        {"runtime folder made first by another user",
         [&] { ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0); }, "belongs to user 65534", true},
        {"target folder made first by another user",
         [&] { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); }, "belongs to user 65534", true},
        {"target folder others may enter", [&] { ASSERT_EQ(::chmod(folder.c_str(), 0755), 0); }, "0755",
         false},
        {"target folder a link to a private folder",
         [&] {
             stdfs::remove_all(folder);
             stdfs::create_directory_symlink(elsewhere.path(), folder);
         },
         "not a folder", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Giving a folder to another user takes root, so those rows are passed over for an
        // ordinary user.
        if (row.needs_root && ::geteuid() != 0)
            continue;
        // Starts over for each row, so the damage of the previous one is gone; opening and closing
        // the probe window then makes both folders properly again.
        stdfs::remove_all(runtime);
        {
            auto w = ipc::Window::open("probe", [](const ipc::Message&) -> std::int64_t { return 0; });
        }
        row.spoil();

        auto window = ipc::Window::open("QvMain", [](const ipc::Message&) -> std::int64_t { return 1; });
        ASSERT_FALSE(window);
        EXPECT_EQ(window.error().code(), qv::ErrorCode::Denied);
        // The message has to give the cause as well as the folder's path, so that a user can find
        // out what to repair.
        EXPECT_NE(window.error().message().find(row.reason), std::string::npos) << window.error().message();
        EXPECT_NE(window.error().message().find(runtime.string()), std::string::npos)
            << window.error().message();
        auto mutex = ipc::NamedMutex::create("QvMain");
        ASSERT_FALSE(mutex);
        EXPECT_EQ(mutex.error().code(), qv::ErrorCode::Denied);
        EXPECT_FALSE(ipc::send_message("QvMain", ipc::COPYDATA_CLOSE, {}, 200ms));
        // The refusal has to come before anything is created: no lock file for the title may
        // appear in the folder that was turned down.
        EXPECT_TRUE(find_below(runtime, "w-QvMain.lock").empty());
        EXPECT_TRUE(stdfs::is_empty(elsewhere.path())) << "nothing is made where the link leads";
    }
}
