// The main program's real-time switch end to end, under Xvfb and as root: the scan-options page's switch,
// pressed by the mouse, starts a copy of qvmon with "/s" over a target on a tmpfs of the test's own; a listed
// file then no longer opens from another process; pressed again, qvmon is asked its state, closes, and the
// file opens. The program folder holds the build's language files and skins and a name database of qvdb.

#include "../../ctrl/tests/test_target.h"
#include "gui_support.h"
#include "platform/guard.h"
#include "platform/ipc.h"
#include "platform/registry.h"
#include "platform/windows_keys.h"
#include "qv_paths.h"
#include "qvmain/main_frame.h"
#include "qvmain/startup_facts.h"
#include "qvmon/monitor_client.h"
#include "qvmon/monitor_core.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "uikit/skin_button.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/skinned_page.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/uiaction.h>

namespace {

namespace stdfs = std::filesystem;
namespace ipc = qv::platform::ipc;
namespace registry = qv::platform::registry;

// errno of an open by another process (0 when it opened), the UI pumped meanwhile.
int OpenInChild(const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid)
        Pump(5);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pids of processes running the program file (a copy only this test made).
std::vector<pid_t> RunningCopies(const std::string& program) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (stdfs::read_symlink(entry.path() / "exe", ec).string() == program)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

TEST(ProtectionSwitchGui, TheScanOptionsSwitchStartsAndStopsRealTimeProtection) {
    const std::string why = qv::platform::guard::filter_unavailable();
    if (!why.empty())
        GTEST_SKIP() << "fanotify permission events are not available here (" << why << ")";
    qv_test::TempFolder temp("qv-switch-gui");
    const stdfs::path base = temp.path() / "mnt";
    stdfs::create_directories(base);
    if (::mount("tmpfs", base.c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs for the test";
    struct Unmount {
        stdfs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{base};

    // The program folder: qvmon, the language files and skins of the build, the name database.
    const std::string bin = (base / "bin").string() + "/";
    stdfs::create_directories(bin + "data");
    stdfs::copy_file(std::string(QV_BIN_DIR) + "/qvmon", bin + "qvmon");
    stdfs::copy(std::string(QV_BIN_DIR) + "/Lang", bin + "Lang", stdfs::copy_options::recursive);
    stdfs::create_directory_symlink(std::string(QV_BIN_DIR) + "/SKIN", bin + "SKIN");
    std::ofstream(bin + "QvCfg.ini", std::ios::binary) << "[BASE]\r\nSKIN=default\r\n";
    const std::string packed =
        qvmon_test::PackWithQvdb(base / "db", "names.dat", "[Adware.Switch]\nF=C:\\evil\\bad.txt\n");
    ASSERT_FALSE(packed.empty());
    stdfs::copy_file(packed, bin + "data/qvmonpattern.dat");
    const std::string prefix = (base / "prefix").string();
    auto description = targetgen::parse_description("[HKCU\\Software\\MORVA]\n");
    ASSERT_TRUE(description);
    ASSERT_TRUE(targetgen::build_target(*description, prefix, {}));
    const std::string bad = prefix + "/drive_c/evil/bad.txt";
    stdfs::create_directories(prefix + "/drive_c/evil");
    std::ofstream(bad) << "listed";
    stdfs::create_directories(base / "run");
    stdfs::permissions(base / "run", stdfs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    const std::string lang = bin + "Lang/KR.INI";
    struct EndCopies {
        std::string program;
        ~EndCopies() {
            for (pid_t pid : RunningCopies(program))
                ::kill(pid, SIGKILL);
        }
    } endCopies{bin + "qvmon"};

    CSkinManager skin(LoadSkinBitmap);
    ASSERT_EQ(skin.LoadSkin(qvmain::SkinFolder(bin)), 0);
    MainFrameOptions options;
    options.program_folder = bin;
    options.lang_file = lang;
    options.ask = [](const std::string&) { return false; };
    auto* frame = new CQvMainFrame(skin, options);
    frame->Show();
    frame->ShowPage(qvmain::Page::ScanOptions, false);
    CSkinButton* button =
        frame->PageWindow(qvmain::Page::ScanOptions)->Button(SkinButtonKey::IDC_CHK_REALTIME);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return button->IsShownOnScreen(); }));
    Pump(100);
    const auto press = [&] {
        wxUIActionSimulator sim;
        sim.MouseMove(button->GetScreenRect().GetPosition() +
                      wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
        Pump(50);
        sim.MouseClick();
        Pump(50);
    };
    const auto runValue = [&] {
        auto reg =
            registry::Registry::open({prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
        return reg && reg->open_key(registry::Root::CurrentUser, qv::platform::windows_keys::kRun) &&
               reg->open_key(registry::Root::CurrentUser, qv::platform::windows_keys::kRun)
                   ->has_value(qvmon::kRunValueName);
    };

    press();
    // qvmon writes its Run value right after protection started.
    ASSERT_TRUE(WaitUntil(runValue, 30000)) << "qvmon did not start protection";
    EXPECT_TRUE(button->GetCheck());
    EXPECT_EQ(OpenInChild(bad), EPERM);
    EXPECT_EQ(qvmon::QueryProtectionState(lang), 1);

    press();
    EXPECT_TRUE(WaitUntil([&] { return RunningCopies(bin + "qvmon").empty(); }, 15000))
        << "qvmon did not end";
    EXPECT_FALSE(button->GetCheck());
    EXPECT_EQ(OpenInChild(bad), 0);
    frame->Destroy();
    Pump(50);
}

} // namespace
