// The cleaners on a wineboot prefix that an attacker controls, with sentinel files outside it: folders
// swapped for links in the middle of a walk, temporary folders pointed at system folders, hard links to
// read-only host files, trees deeper than MAX_PATH, a FIFO as a registry file. Nothing outside the target
// changes, no protected folder is emptied, a refusal is reported, nothing hangs.

#include "hostile_tree.h"
#include "platform/beneath.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace stdfs = std::filesystem;
namespace beneath = qv::platform::beneath;
namespace registry = qv::platform::registry;
namespace shell = qv::platform::shell;
using hostile_test::CHostileTree;
using hostile_test::ReturnsWithin;
using hostile_test::SnapshotOf;

// The host folder of a special folder of the tree.
stdfs::path HostFolder(const CHostileTree& tree, shell::Folder folder) {
    auto target = CCleanerTarget::Open(tree.Prefix().string());
    EXPECT_TRUE(target);
    auto windows = (*target)->Shell().folder(folder);
    EXPECT_TRUE(windows);
    auto host = (*target)->Resolver().to_host(*windows);
    EXPECT_TRUE(host) << *windows;
    return *host;
}

void SetUserEnvironment(const CHostileTree& tree, const std::string& name, const std::string& value) {
    auto target = CCleanerTarget::Open(tree.Prefix().string());
    ASSERT_TRUE(target);
    auto key = (*target)->Registry().create_key(registry::Root::CurrentUser, "Environment");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_string(name, value));
}

// Swaps the folder whose host path ends in m_suffix for a link to m_to, once, when the walk reaches it.
struct SwapInWalk {
    std::string suffix;
    stdfs::path to;
    bool done = false;

    static void Hook(const std::string& hostFolder, void* context) {
        auto* self = static_cast<SwapInWalk*>(context);
        if (self->done || !hostFolder.ends_with(self->suffix))
            return;
        self->done = true;
        stdfs::rename(hostFolder, hostFolder + ".moved");
        stdfs::create_directory_symlink(self->to, hostFolder);
    }
};

TEST(HostileCleaners, AFolderSwappedForALinkMidWalkLeavesTheHostAlone) {
    struct Row {
        const char* what;
        std::string swapped; // the end of the walked folder's host path
    };
    const Row rows[] = {
        {"a sub-folder of the cookies folder", "/Low"},
        {"the cookies folder itself", "/INetCookies"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CHostileTree tree;
        if (!tree.Ready())
            GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
        auto before = tree.HostSnapshot();
        stdfs::path cookies = HostFolder(tree, shell::Folder::Cookies);
        ASSERT_TRUE(cookies.string().ends_with("/INetCookies")) << cookies;
        for (int i = 0; i < 20; ++i) {
            CHostileTree::Write(cookies / ("root@site" + std::to_string(i) + ".txt"), "cookie");
            CHostileTree::Write(cookies / "Low" / ("root@low" + std::to_string(i) + ".txt"), "cookie");
        }
        // The host folder holds the names the walk listed before the swap.
        for (int i = 0; i < 20; ++i)
            CHostileTree::Write(tree.Host() / ("root@low" + std::to_string(i) + ".txt"), "host file");
        before = tree.HostSnapshot();

        SwapInWalk swap{row.swapped, tree.Host()};
        beneath::set_walk_hook(&SwapInWalk::Hook, &swap);
        CPrivacyCleaner cleaner(tree.Prefix().string());
        cleaner.QvClearCookie();
        beneath::set_walk_hook(nullptr, nullptr);
        EXPECT_TRUE(swap.done) << "the walk never reached the folder";
        EXPECT_EQ(tree.HostSnapshot(), before);
    }
}

TEST(HostileCleaners, TemporaryFoldersPointedAtSystemFoldersAreRefused) {
    CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    const stdfs::path c = tree.DriveC();
    ASSERT_FALSE(stdfs::is_empty(c / "windows/system32/drivers"));

    // TMP naming a folder no cleaner may empty.
    for (std::string folder :
         {"C:\\Program Files (x86)", "C:\\windows\\system32\\drivers", "C:\\users\\Public",
          "C:\\windows\\inf", "C:\\users\\root\\..", "C:\\windows\\system32\\..\\Temp\\..\\inf"}) {
        SCOPED_TRACE(folder);
        auto before = SnapshotOf(c);
        SetUserEnvironment(tree, "TMP", folder);
        CPrivacyCleaner cleaner(tree.Prefix().string());
        EXPECT_EQ(cleaner.QvClearTemp(), QVOPT_ACCESS_DENIED);
        auto after = SnapshotOf(c);
        after.erase("windows/temp"); // nothing in it, and nothing changed: only the snapshot's view
        before.erase("windows/temp");
        EXPECT_EQ(after, before);
    }

    // The Windows temporary folder made a link to the drivers folder.
    auto drivers = SnapshotOf(c / "windows/system32/drivers");
    stdfs::remove_all(c / "windows/temp");
    stdfs::create_directory_symlink("system32/drivers", c / "windows/temp");
    CPrivacyCleaner cleaner(tree.Prefix().string());
    EXPECT_NE(cleaner.QvClearWinTemp(), QVOPT_SUCCESS);
    EXPECT_EQ(SnapshotOf(c / "windows/system32/drivers"), drivers);
}

// A hard link in a cleaned folder to a read-only host file: the name goes, the host file stays read-only.
TEST(HostileCleaners, HardLinksToReadOnlyHostFilesOnlyLoseTheirName) {
    CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    auto before = tree.HostSnapshot();
    stdfs::path temp = HostFolder(tree, shell::Folder::Profile) / "Temp";
    stdfs::path cookies = HostFolder(tree, shell::Folder::Cookies);
    stdfs::create_directories(temp);
    stdfs::create_directories(cookies);
    stdfs::create_hard_link(tree.Host() / "readonly.txt", temp / "linked.txt");
    stdfs::create_hard_link(tree.Host() / "readonly.txt", cookies / "root@linked.txt");

    CPrivacyCleaner cleaner(tree.Prefix().string());
    EXPECT_EQ(cleaner.QvClearTemp(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearCookie(), QVOPT_FOLDER_WALKED);
    EXPECT_FALSE(stdfs::exists(temp / "linked.txt"));
    EXPECT_FALSE(stdfs::exists(cookies / "root@linked.txt"));
    EXPECT_EQ(tree.HostSnapshot(), before);
}

// Entries whose Windows path would pass 259 bytes stay, and the cleaner says so.
TEST(HostileCleaners, TreesDeeperThanMaxPathStayAndAreReported) {
    CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    stdfs::path temp = HostFolder(tree, shell::Folder::Profile) / "Temp";
    stdfs::path deep = temp;
    for (int i = 0; i < 30; ++i)
        deep /= "folder" + std::to_string(i);
    CHostileTree::Write(deep / "deepest.txt", "deep");
    CHostileTree::Write(temp / "shallow.txt", "shallow");
    CPrivacyCleaner cleaner(tree.Prefix().string());
    EXPECT_EQ(cleaner.QvClearTemp(), QVOPT_FILENAME_TOO_LONG);
    EXPECT_TRUE(stdfs::exists(deep / "deepest.txt"));
    EXPECT_FALSE(stdfs::exists(temp / "shallow.txt"));
}

TEST(HostileCleaners, AFifoAsTheUserHiveFailsTheRegistryCleanersWithoutHanging) {
    CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    stdfs::remove(tree.Prefix() / "user.reg");
    ASSERT_EQ(mkfifo((tree.Prefix() / "user.reg").c_str(), 0644), 0);
    int status = -1;
    ASSERT_TRUE(ReturnsWithin(
        60,
        [&] {
            CPrivacyCleaner cleaner(tree.Prefix().string());
            return cleaner.QvClearRunList() == QVOPT_SUCCESS ? 0 : 1;
        },
        &status))
        << "the cleaner hung or crashed";
    EXPECT_EQ(status, 1);
}

} // namespace
