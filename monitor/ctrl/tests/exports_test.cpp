// The exports of libqvmonCtrl.so, on a target of their own: without a device, and with the host's file
// filter that the library registers in its own copy of the platform layer.

#include "platform/guard.h"
#include "platform/registry.h"
#include "qvmonctrl/exports.h"
#include "test_target.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace registry = qv::platform::registry;

namespace {

// The library's controller opens the target named by $WINEPREFIX at its first call.
class ExportsTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first test, because WINEPREFIX must be in place before any export is
    // called; the tests then share this one target and whatever earlier tests left in it.
    static void SetUpTestSuite() {
        s_target = new qvmon_test::TestTarget();
        if (s_target->Ready())
            setenv("WINEPREFIX", s_target->Folder().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_target;
        s_target = nullptr;
    }
    // Skipping here also keeps the bodies from running when WINEPREFIX was left as the environment
    // had it, which would point the library at some other prefix.
    void SetUp() override {
        if (!s_target->Ready())
            GTEST_SKIP() << s_target->Why();
    }
    static qvmon_test::TestTarget* s_target;
};

qvmon_test::TestTarget* ExportsTest::s_target = nullptr;

} // namespace

TEST_F(ExportsTest, ProtectionReportsStartedWithOrWithoutADeviceAndStopLeavesNoService) {
    EXPECT_EQ(qvmon_stop(), 0); // never started
    // 1 means started: a window title that matches nothing does not make the start fail.
    EXPECT_EQ(qvmon_start("no such window"), 1);
    EXPECT_EQ(qvmon_pause(), 0);
    EXPECT_EQ(qvmon_stop(), 0);
    // The registry files are opened only after the stop, so the check covers what the start and
    // stop together left in the target.
    auto reg = registry::Registry::open({(s_target->Folder() / "system.reg").string(),
                                         (s_target->Folder() / "user.reg").string(),
                                         (s_target->Folder() / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    EXPECT_FALSE(reg->key_exists(registry::Root::LocalMachine, "System\\CurrentControlSet\\Services\\zaraz"));
}

TEST_F(ExportsTest, DatabasesAndExceptionsThroughTheExports) {
    const std::string user =
        qvmon_test::WriteTemp(s_target->Folder() / "db", "qvuser.qvd", "[Adware.U]\nF=C:\\u.exe\n");
    EXPECT_EQ(qvmon_load_db(user.c_str(), 0), 0);
    // A missing file and a null path both come back as 1, where a loaded file gives 0.
    EXPECT_EQ(qvmon_load_db((s_target->Folder() / "db" / "missing.dat").c_str(), 0), 1);
    EXPECT_EQ(qvmon_load_db(nullptr, 0), 1);
    EXPECT_EQ(pt_load_db(user.c_str(), 0), 0); // the user file is text for the protection targets too
    EXPECT_EQ(pt_start(), 1);
    EXPECT_EQ(pt_release(), 0);
    // Same name and path as the entry loaded above. The exception is looked up at the end as a
    // value called Adware.U under the EXCEPT key.
    EXPECT_EQ(qvmon_except_add("Adware.U", "C:\\u.exe"), 0);
    qvmon_load_except_db();
    EXPECT_EQ(qvmon_repair("C:\\does\\not\\exist.exe"), 0);
    EXPECT_EQ(KivUnLoad(), 0);
    EXPECT_EQ(KivScanOpt(96), 96u);
    qvmon_unload_db();
    auto reg = registry::Registry::open({(s_target->Folder() / "system.reg").string(),
                                         (s_target->Folder() / "user.reg").string(),
                                         (s_target->Folder() / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    auto key = reg->open_key(registry::Root::CurrentUser, "Software\\MORVA\\EXCEPT");
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->has_value("Adware.U"));
}

TEST_F(ExportsTest, TheLibrarysOwnFilterRefusesAListedFile) {
    // Checked before the library starts anything, since without fanotify permission events the
    // open below would simply succeed.
    const std::string why = qv::platform::guard::filter_unavailable();
    if (!why.empty())
        GTEST_SKIP() << "fanotify permission events are not available here (" << why
                     << "): run as root with CAP_SYS_ADMIN";
    const std::string listed = s_target->WriteFile("C:\\exports\\listed.txt", "listed");
    const std::string names = qvmon_test::WriteTemp(s_target->Folder() / "db", "qvuser.qvd",
                                                    "[Adware.E]\nF=C:\\exports\\listed.txt\n");
    ASSERT_EQ(qvmon_load_db(names.c_str(), 0), 0);
    ASSERT_EQ(qvmon_start("no such window"), 1);
    // The open has to come from another process: the guard runs inside this one and lets its own
    // opens through.
    const pid_t opener = fork();
    if (opener == 0) {
        const int fd = open(listed.c_str(), O_RDONLY);
        // The errno travels as the exit code, so a refusal (EPERM, 1) is told apart from a wrong
        // path (ENOENT, 2) and from a successful open (0). _exit leaves without running the exit
        // handlers and stream flushes inherited from the test process.
        _exit(fd < 0 ? errno : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(opener, &status, 0), opener);
    EXPECT_EQ(WEXITSTATUS(status), EPERM);
    qvmon_unload_db();
    EXPECT_EQ(qvmon_stop(), 0);
}
