#include "platform/ipc.h"
#include "test_files.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ipc = qv::platform::ipc;
using namespace std::chrono_literals;

namespace {

// Each test gets its own endpoint folder through XDG_RUNTIME_DIR.
class IpcTest : public ::testing::Test {
protected:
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
    const std::string m_dir = m_folder.path().string();
    std::optional<std::string> m_old;
};

// Runs a window on its own thread until stopped, the way a program's message loop would.
class ServingThread {
public:
    ServingThread(std::string title, ipc::Handler handler) {
        std::atomic<int> ready{0};
        m_thread = std::thread([&, title = std::move(title), handler = std::move(handler)] {
            auto window = ipc::Window::open(title, handler);
            ready = window ? 1 : -1;
            if (!window)
                return;
            while (!m_stop)
                (*window)->wait(20ms);
        });
        while (ready == 0)
            std::this_thread::yield();
        m_opened = ready == 1;
    }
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
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

int wait_child(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(IpcEndpointName, KeepsPlainTitlesAndEscapesTheRest) {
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
    EXPECT_EQ(tilde % 3, 0u);
}

TEST_F(IpcTest, SendReturnsTheReceiversAnswerAndCarriesTheRecord) {
    std::string seen_record;
    std::thread::id handler_thread;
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
    EXPECT_NE(handler_thread, std::this_thread::get_id());

    // A record with NUL bytes, as the fixed-size notice records have.
    std::string record(312, '\0');
    record.replace(0, 5, "Troj1");
    record.replace(50, 9, "C:\\a.exe\0");
    auto answer = ipc::send_message("qvmon", ipc::COPYDATA_NOTICE_FIND, record);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, -202);
    EXPECT_EQ(seen_record, record);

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
    std::thread owner([&] {
        auto window = ipc::Window::open("stuck", [](const ipc::Message&) -> std::int64_t { return 7; });
        opened = static_cast<bool>(window);
        while (!stop)
            std::this_thread::sleep_for(5ms);
    });
    while (!opened)
        std::this_thread::yield();
    auto stuck = ipc::send_message("stuck", ipc::COPYDATA_CLOSE, {}, 200ms);
    stop = true;
    owner.join();
    ASSERT_FALSE(stuck);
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
            auto back = ipc::send_message("main", ipc::COPYDATA_START, "from monitor", 10000ms);
            answered = back && *back == 42;
            return answered ? 1 : -1;
        });
        if (!window)
            return 2;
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
    while (!ipc::window_exists("monitor"))
        std::this_thread::sleep_for(1ms);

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
    done = true;
    b.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 11);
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
    first->reset();
    EXPECT_FALSE(ipc::window_exists("QvMain"));

    // A program that dies without closing its window leaves its socket file behind.
    pid_t dead = run_child([] {
        auto w = ipc::Window::open("QvMain", [](const ipc::Message&) -> std::int64_t { return 3; });
        if (!w)
            return 1;
        std::quick_exit(0);
    });
    ASSERT_EQ(wait_child(dead), 0);
    EXPECT_FALSE(ipc::window_exists("QvMain"));
    EXPECT_FALSE(ipc::send_message("QvMain", 200, {}, 200ms));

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

    if (::geteuid() == 0) {
        pid_t other = run_child([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 2;
            auto r = ipc::send_message("private", 200, {}, 500ms);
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

    pid_t other = run_child([] {
        auto m = ipc::NamedMutex::create("QvMain");
        return !m && m.error().code() == qv::ErrorCode::Exists ? 0 : 1;
    });
    EXPECT_EQ(wait_child(other), 0);

    { auto released = std::move(*held); }
    EXPECT_TRUE(ipc::NamedMutex::create("QvMain"));
}
