// The registry guard under the controller: saves of the target's hives by another writer become
// registry-change notices; this program's own saves give none.

#include "platform/ipc.h"
#include "platform/registry.h"
#include "qvmonctrl/controller.h"
#include "test_target.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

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

    // An edit by another writer: made on copies of the hives, which then replace the target's as a
    // registry editor would (a temporary file renamed over the hive).
    void ForeignEdit(const std::function<void(const registry::Registry&)>& edit) {
        const stdfs::path stage = m_target.Folder() / "stage";
        stdfs::create_directories(stage);
        for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
            stdfs::remove(stage / hive);
            if (stdfs::exists(m_target.Folder() / hive))
                stdfs::copy_file(m_target.Folder() / hive, stage / hive);
        }
        auto reg = registry::Registry::open({(stage / "system.reg").string(), (stage / "user.reg").string(),
                                             (stage / "userdef.reg").string()});
        ASSERT_TRUE(reg);
        edit(*reg);
        for (const char* hive : {"system.reg", "user.reg"}) {
            const std::string text = ReadAll(stage / hive);
            if (text == ReadAll(m_target.Folder() / hive))
                continue;
            const stdfs::path temp = m_target.Folder() / (std::string(hive) + ".editor");
            std::ofstream(temp, std::ios::binary) << text;
            stdfs::rename(temp, m_target.Folder() / hive);
        }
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

TEST_F(RegistryGuardTest, WinesOwnRegAddOfARunValueOnceSavedIsNoticed) {
#if defined(__SANITIZE_ADDRESS__)
    // Alone it passes under AddressSanitizer too; in the full sanitizer run beside the other Wine tests the
    // save is not noticed within the wait, which docs/monitor.md records as open. The default and the
    // ThreadSanitizer runs keep it.
    GTEST_SKIP() << "not run under AddressSanitizer: Wine's save is missed under the full run's load (open)";
#endif
    if (const std::string why = m_target.LinkWineWindows(); !why.empty())
        GTEST_SKIP() << why;
    StartWatch();
    const std::string env = "WINEPREFIX='" + m_target.Folder().string() + "' WINEDEBUG=-all ";
    ASSERT_EQ(std::system((env + "wine reg add 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' "
                                 "/v QvWine /d 'C:\\wine.exe' /f >/dev/null 2>&1; wineserver -w")
                              .c_str()),
              0);
    PumpUntil(1);
    ASSERT_FALSE(m_received.empty());
    EXPECT_EQ(m_received.front(),
              (Notice{0, "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\QvWine", 0}));
}
