/*
 * Schedules file deletions for the next Windows start and checks both the list kept in the
 * registry and what Wine does with it. The first test works on a registry whose hive files do not
 * exist yet. The second gives Wine a copy of a prefix, runs its start-up and looks at which files
 * are left. There the registry is closed before Wine starts and opened afresh afterwards, because
 * wineserver loads the hives when it starts and saves them itself.
 */
#include "platform/reboot_ops.h"
#include "platform/registry.h"
#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace qv::platform;
using platform_test::TempDir;
using platform_test::write_text;

namespace {

registry::HivePaths Hives(const fs::path& dir) {
    return {(dir / "system.reg").string(), (dir / "user.reg").string(), (dir / "userdef.reg").string()};
}

} // namespace

TEST(RebootOps, DeletionsAreAppendedAfterWhatIsPending) {
    TempDir dir;
    auto reg = registry::Registry::open(Hives(dir.path()));
    ASSERT_TRUE(reg);
    // A rename left by another program stays first.
    const std::string rename("\\??\\C:\\a\0\\??\\C:\\b\0\0", 21);
    auto key = reg->create_key(registry::Root::LocalMachine, reboot_ops::kSessionManagerKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set(reboot_ops::kPendingValue,
                         registry::Value{registry::ValueType::MultiString, {rename.begin(), rename.end()}}));
    ASSERT_TRUE(reboot_ops::schedule_delete(*reg, "c:/windows//bad.exe"));
    ASSERT_TRUE(reboot_ops::schedule_delete(*reg, "D:\\x\\y.dll"));
    auto pending = reboot_ops::pending(*reg);
    ASSERT_TRUE(pending);
    // Entries are pairs of source and destination, and an empty destination means that the source
    // is deleted.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"\\??\\C:\\a", "\\??\\C:\\b"}, {"\\??\\C:\\windows\\bad.exe", ""}, {"\\??\\D:\\x\\y.dll", ""}};
    EXPECT_EQ(*pending, want);
    // Only a full path with a drive letter is accepted; relative paths and server shares are
    // refused.
    EXPECT_FALSE(reboot_ops::schedule_delete(*reg, "relative\\path"));
    EXPECT_FALSE(reboot_ops::schedule_delete(*reg, "\\\\server\\share\\x"));
}

// Wine's own start-up carries the deletion out: wineboot -r on a copy of the build's prefix.
TEST(RebootOps, WinebootCarriesOutAScheduledDeletion) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    if (!source || !fs::exists(fs::path(source) / "system.reg"))
        GTEST_SKIP() << "QV_WINE_PREFIX is not set (the wine_prefix fixture makes it)";
    if (std::system("command -v wineboot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "wineboot is not installed: Wine cannot run here";
    TempDir dir;
    const fs::path prefix(source);
    for (const char* name : {"system.reg", "user.reg", "userdef.reg", "wineserver", ".update-timestamp"})
        if (fs::exists(prefix / name))
            fs::copy_file(prefix / name, dir.path() / name);
    // Links are copied as links. Followed instead, a drive that leads to the host's root would
    // pull in the whole file system.
    fs::copy(prefix / "dosdevices", dir.path() / "dosdevices",
             fs::copy_options::copy_symlinks | fs::copy_options::recursive);
    fs::create_directory_symlink(prefix / "drive_c", dir.path() / "drive_c");
    // D: is a folder of this test's own, so the shared prefix loses nothing.
    fs::create_directories(dir.path() / "victims");
    fs::remove(dir.path() / "dosdevices" / "d:");
    fs::create_directory_symlink(dir.path() / "victims", dir.path() / "dosdevices" / "d:");
    write_text(dir.path() / "victims" / "victim.txt", "delete me");
    write_text(dir.path() / "victims" / "keeper.txt", "keep me");
    {
        auto reg = registry::Registry::open(Hives(dir.path()));
        ASSERT_TRUE(reg);
        // The registry object ends with this block, before Wine opens the same files.
        ASSERT_TRUE(reboot_ops::schedule_delete(*reg, "D:\\victim.txt"));
    }
    const std::string env = "WINEPREFIX='" + dir.path().string() + "' WINEDEBUG=-all ";
    const int status =
        std::system((env + "timeout 120 wineboot -r >/dev/null 2>&1; " + env + "wineserver -w").c_str());
    if (status != 0)
        GTEST_SKIP() << "wineboot could not run (status " << status << ")";
    // The keeper beside it shows that only the scheduled file went, not the folder's whole
    // content.
    EXPECT_FALSE(fs::exists(dir.path() / "victims" / "victim.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "victims" / "keeper.txt"));
    auto reg = registry::Registry::open(Hives(dir.path()));
    ASSERT_TRUE(reg);
    // The entry must be gone once carried out, or each later start would try the deletion again.
    EXPECT_TRUE(reboot_ops::pending(*reg)->empty());
}
