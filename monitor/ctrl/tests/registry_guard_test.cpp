// The registry guard under the controller: saves of the target's hives by another writer become
// registry-change notices; this program's own saves give none.

#include "platform/ipc.h"
#include "platform/registry.h"
#include "qv_paths.h"
#include "qvmonctrl/controller.h"
#include "test_target.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <thread>

namespace ipc = qv::platform::ipc;
namespace registry = qv::platform::registry;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using registry::Root;

namespace {

struct Notice {
    std::uint32_t category = 0;
    std::string path;
    std::uint32_t processId = 0;
    bool operator==(const Notice&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Notice& n) {
    return out << "{" << n.category << ", " << n.path << ", pid " << n.processId << "}";
}

std::string ReadAll(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RegistryGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_target.Ready())
            GTEST_SKIP() << m_target.Why();
        m_title = "qvregguard-test-" + std::to_string(::getpid());
        auto window = ipc::Window::open(m_title, [this](const ipc::Message& message) -> std::int64_t {
            if (auto change = ReadRegistryChangeNotice(message.data))
                m_received.push_back({change->category, NoticeText(change->registryPath), change->processId});
            return 0;
        });
        ASSERT_TRUE(window) << window.error().message();
        m_window = std::move(*window);
    }

    void StartWatch() {
        MonitorController::Options options;
        options.targetFolder = m_target.Folder().string();
        options.hostProgram = std::string(QV_BIN_DIR) + "/qvmon";
        options.idleWait = 1ms;
        options.sendTimeout = 500ms;
        m_monitor = std::make_unique<MonitorController>(options);
        m_monitor->SetLogSink([](std::string_view) {});
        ASSERT_EQ(m_monitor->Start(m_title), 1); // the window is looked for here
        ASSERT_NE(m_monitor->StartRegistryWatch(), 0);
    }

    void TearDown() override {
        if (m_monitor) {
            m_monitor->StopRegistryWatch();
            m_monitor->Stop();
        }
        m_monitor.reset();
    }

    // An edit by another writer, made on copies of the hives: the temporary files that are to replace the
    // target's changed hives, each with the hive it replaces.
    std::vector<std::pair<stdfs::path, stdfs::path>>
    StageForeignEdit(const std::function<void(const registry::Registry&)>& edit) {
        const stdfs::path stage = m_target.Folder() / "stage";
        stdfs::create_directories(stage);
        for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
            stdfs::remove(stage / hive);
            if (stdfs::exists(m_target.Folder() / hive))
                stdfs::copy_file(m_target.Folder() / hive, stage / hive);
        }
        auto reg = registry::Registry::open({(stage / "system.reg").string(), (stage / "user.reg").string(),
                                             (stage / "userdef.reg").string()});
        EXPECT_TRUE(reg);
        if (!reg)
            return {};
        edit(*reg);
        std::vector<std::pair<stdfs::path, stdfs::path>> staged;
        for (const char* hive : {"system.reg", "user.reg"}) {
            const std::string text = ReadAll(stage / hive);
            if (text == ReadAll(m_target.Folder() / hive))
                continue;
            const stdfs::path temp = m_target.Folder() / (std::string(hive) + ".editor");
            std::ofstream(temp, std::ios::binary) << text;
            staged.emplace_back(temp, m_target.Folder() / hive);
        }
        return staged;
    }

    // The staged files replace the hives, as a registry editor saves (a temporary file renamed over it).
    static void PlaceStaged(const std::vector<std::pair<stdfs::path, stdfs::path>>& staged) {
        for (const auto& [temp, hive] : staged)
            stdfs::rename(temp, hive);
    }

    // 30,000 unwatched keys in system.reg, saved by another writer: the guard takes a while to read it.
    void WriteBulkSystemHive() {
        const stdfs::path system = m_target.Folder() / "system.reg";
        std::string text = ReadAll(system);
        if (text.empty())
            text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
        for (int i = 0; i < 30000; ++i)
            text += "\n[Software\\\\QvBulk\\\\G" + std::to_string(i / 100) + "\\\\K" + std::to_string(i) +
                    "] 1700000000\n\"V\"=\"x\"\n";
        std::ofstream(m_target.Folder() / "system.reg.bulk", std::ios::binary) << text;
        stdfs::rename(m_target.Folder() / "system.reg.bulk", system);
    }

    void ForeignEdit(const std::function<void(const registry::Registry&)>& edit) {
        PlaceStaged(StageForeignEdit(edit));
    }

    // Waits until count notices came (or a while has passed: a save of Wine's hives is read whole, slowly
    // under the sanitizers).
    void PumpUntil(std::size_t count, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_received.size() < count && std::chrono::steady_clock::now() < deadline)
            m_window->wait(5ms);
    }

    qvmon_test::TestTarget m_target{std::filesystem::temp_directory_path(), false};
    std::string m_title;
    std::unique_ptr<ipc::Window> m_window;
    std::unique_ptr<MonitorController> m_monitor;
    std::vector<Notice> m_received;
};

} // namespace

TEST_F(RegistryGuardTest, EditsOfWatchedPlacesBecomeNoticesOfTheirCategory) {
    StartWatch();
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string bho = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
    const std::string toolbar = "Software\\Microsoft\\Internet Explorer\\Toolbar";
    const std::string main = "Software\\Microsoft\\Internet Explorer\\Main";
    const std::string windows = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
    const std::string guid = "{0D2AC2A1-3B8F-4C1E-9D3A-5E6F7A8B9C0D}";
    struct Case {
        Root root;
        std::string key;
        std::optional<std::string> value; // nothing: the key itself is made
        std::optional<std::uint32_t> category;
        std::string path;
    } cases[] = {
        {Root::CurrentUser, run, "QvUser", 0, "HKCU\\" + run + "\\QvUser"},
        {Root::LocalMachine, run, "QvMachine", 0, "HKLM\\" + run + "\\QvMachine"},
        {Root::LocalMachine, bho + "\\" + guid, std::nullopt, 1, "HKLM\\" + bho + "\\" + guid},
        {Root::LocalMachine, toolbar, guid, 2, "HKLM\\" + toolbar + "\\" + guid},
        {Root::CurrentUser, main, "Start Page", 3, "HKCU\\" + main + "\\Start Page"},
        {Root::CurrentUser, main, "Window Title", std::nullopt, ""},
        {Root::LocalMachine, windows, "AppInit_DLLs", 4, "HKLM\\" + windows + "\\AppInit_DLLs"},
        {Root::LocalMachine, "Software\\QvUnwatched", "Value", std::nullopt, ""},
        {Root::CurrentUser, run + "Once", "QvLast", 0, "HKCU\\" + run + "Once\\QvLast"},
    };
    std::vector<Notice> expected;
    for (const auto& c : cases) {
        ForeignEdit([&](const registry::Registry& reg) {
            auto key = reg.create_key(c.root, c.key);
            ASSERT_TRUE(key) << key.error().message();
            if (c.value) {
                ASSERT_TRUE(key->set_string(*c.value, "C:\\evil\\evil.dll"));
            }
        });
        if (c.category) {
            expected.push_back({*c.category, c.path, 0});
            PumpUntil(expected.size());
            ASSERT_EQ(m_received, expected) << "after the edit of " << c.path;
        }
    }
}

TEST_F(RegistryGuardTest, ThisProgramsOwnSavesGiveNoNotice) {
    StartWatch();
    auto reg = registry::Registry::open({(m_target.Folder() / "system.reg").string(),
                                         (m_target.Folder() / "user.reg").string(),
                                         (m_target.Folder() / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    ASSERT_TRUE(reg->create_key(Root::CurrentUser, run)->set_string("QvOwn", "C:\\own.exe"));
    ForeignEdit([&](const registry::Registry& r) {
        ASSERT_TRUE(r.create_key(Root::CurrentUser, run)->set_string("QvOther", "C:\\other.exe"));
    });
    PumpUntil(1);
    EXPECT_EQ(m_received, (std::vector<Notice>{{0, "HKCU\\" + run + "\\QvOther", 0}}));
}

TEST_F(RegistryGuardTest, AnotherWritersSaveRightBehindThisProgramsOwnIsNoticedAsTheirs) {
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    auto reg = registry::Registry::open({(m_target.Folder() / "system.reg").string(),
                                         (m_target.Folder() / "user.reg").string(),
                                         (m_target.Folder() / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    StartWatch();
    // Many unwatched keys, saved by another writer: the guard takes a while to read system.reg again after
    // this program's save.
    WriteBulkSystemHive();
    const auto staged = StageForeignEdit([&](const registry::Registry& r) {
        ASSERT_TRUE(r.create_key(Root::CurrentUser, run)->set_string("QvOther", "C:\\other.exe"));
    });
    ASSERT_EQ(staged.size(), 1u);
    // The other writer's save lands as soon as this program's is in place: the guard sees them in one batch
    // or this program's alone, and reads system.reg (large) before user.reg.
    const int saves = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(saves, 0);
    ASSERT_GE(::inotify_add_watch(saves, m_target.Folder().c_str(), IN_MOVED_TO), 0);
    std::thread other([&] {
        alignas(inotify_event) char buffer[4096];
        for (bool seen = false; !seen;) {
            pollfd ready{saves, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0)
                break;
            const ssize_t n = ::read(saves, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                inotify_event event{};
                std::memcpy(&event, buffer + at, sizeof event);
                seen = seen || (event.len > 0 && std::string(buffer + at + sizeof event) == "system.reg");
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
        PlaceStaged(staged);
    });
    const bool ownSaved =
        static_cast<bool>(reg->create_key(Root::LocalMachine, run)->set_string("QvOwn", "C:\\own.exe"));
    other.join();
    ::close(saves);
    ASSERT_TRUE(ownSaved);
    // A last edit of the other writer's: notices come in order, so one for this program's own change would
    // come before it.
    ForeignEdit([&](const registry::Registry& r) {
        ASSERT_TRUE(r.create_key(Root::CurrentUser, run)->set_string("QvLast", "C:\\last.exe"));
    });
    PumpUntil(2);
    EXPECT_EQ(m_received, (std::vector<Notice>{{0, "HKCU\\" + run + "\\QvOther", 0},
                                               {0, "HKCU\\" + run + "\\QvLast", 0}}));
}

// This program saves user.reg and another writer saves over it before the guard reads it (the guard is
// still reading a large system.reg): this program's change is still its own, the other's still theirs.
TEST_F(RegistryGuardTest, AnotherWritersSaveRightOverThisProgramsOwnKeepsEachChangeItsWriter) {
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    WriteBulkSystemHive();
    auto reg = registry::Registry::open({(m_target.Folder() / "system.reg").string(),
                                         (m_target.Folder() / "user.reg").string(),
                                         (m_target.Folder() / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    StartWatch();
    ASSERT_TRUE(reg->create_key(Root::CurrentUser, run)->set_string("QvOwn", "C:\\own.exe"));
    ForeignEdit([&](const registry::Registry& r) {
        ASSERT_TRUE(r.create_key(Root::CurrentUser, run)->set_string("QvOther", "C:\\other.exe"));
    });
    ForeignEdit([&](const registry::Registry& r) {
        ASSERT_TRUE(r.create_key(Root::CurrentUser, run)->set_string("QvLast", "C:\\last.exe"));
    });
    PumpUntil(2);
    EXPECT_EQ(m_received, (std::vector<Notice>{{0, "HKCU\\" + run + "\\QvOther", 0},
                                               {0, "HKCU\\" + run + "\\QvLast", 0}}));
}

TEST_F(RegistryGuardTest, WinesOwnRegAddOfARunValueOnceSavedIsNoticed) {
    if (const std::string why = m_target.LinkWineWindows(); !why.empty())
        GTEST_SKIP() << why;
    StartWatch();
    const std::string env = "export WINEPREFIX='" + m_target.Folder().string() + "' WINEDEBUG=-all; ";
    // Wine's server saves the hives every 30 s while it runs and when it ends: Wine runs on a thread of its
    // own while the window takes the notice, which would be dropped if it waited past the send timeout.
    std::atomic<int> exit{-1};
    std::thread wine([&] {
        exit = std::system((env + "wine reg add 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' "
                                  "/v QvWine /d 'C:\\wine.exe' /f >/dev/null 2>&1 && wineserver -w")
                               .c_str());
    });
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (exit.load() == -1 && std::chrono::steady_clock::now() < deadline)
        m_window->wait(5ms);
    if (exit.load() == -1)
        (void)std::system((env + "wineserver -k").c_str());
    wine.join();
    ASSERT_EQ(exit.load(), 0);
    PumpUntil(1);
    ASSERT_FALSE(m_received.empty());
    // The writer (Wine's reg.exe, whose server saved the hive) is put down when the guard saw it run; that
    // is a matter of timing for a program this short, so only the change itself is checked here.
    EXPECT_EQ(m_received.front().category, 0u);
    EXPECT_EQ(m_received.front().path, "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\QvWine");
}
