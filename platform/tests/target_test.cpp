/*
 * Checks how Target reads a Wine prefix: which links become drives, which drive holds a host path,
 * which folders are refused, and how the default prefix is chosen. The TargetTest cases build a
 * small tree in a temporary folder, open it and compare the result with paths made from the same
 * folder. The last test reads a prefix made by Wine itself, and is skipped unless an environment
 * variable names one.
 */
#include "platform/target.h"
#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace target = qv::platform::target;
namespace stdfs = std::filesystem;

namespace {

// GoogleTest makes a new fixture object for each test, so every test starts with an empty folder
// of its own.
class TargetTest : public ::testing::Test {
protected:
    platform_test::TempDir m_folder{"qv-target"};
    // Resolved up front because roots are compared as strings; a temporary folder reached through
    // a symlink would otherwise differ in spelling. It is initialised from m_folder, so it has to
    // be declared after it.
    const stdfs::path m_dir = stdfs::canonical(m_folder.path());
};

TEST_F(TargetTest, DrivesComeFromTheDosdevicesLinks) {
    stdfs::create_directories(m_dir / "drive_c");
    stdfs::create_directories(m_dir / "cdrom");
    stdfs::create_directories(m_dir / "dosdevices");
    // A relative link target is resolved from the folder of the link, so "../drive_c" leads from
    // dosdevices to the drive_c beside it.
    stdfs::create_directory_symlink("../drive_c", m_dir / "dosdevices/c:");
    stdfs::create_directory_symlink("../cdrom", m_dir / "dosdevices/d:");
    stdfs::create_directory_symlink("../gone", m_dir / "dosdevices/e:"); // broken: no drive
    stdfs::create_directory_symlink("/", m_dir / "dosdevices/z:");
    stdfs::create_symlink("/dev/ttyS0", m_dir / "dosdevices/com1");
    std::ofstream(m_dir / "dosdevices/f:") << "not a folder";
    // Names a drive's link does not have: no drives either.
    stdfs::create_directory_symlink("../cdrom", m_dir / "dosdevices/G:");
    stdfs::create_directory_symlink("../cdrom", m_dir / "dosdevices/h::");
    stdfs::create_directory_symlink("../cdrom", m_dir / "dosdevices/ii:");

    auto t = target::Target::open(m_dir.string());
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->folder(), m_dir.string());
    // Three of the nine entries qualify. The check must stop the test, as the loop below indexes
    // the list.
    ASSERT_EQ(t->drives().size(), 3u);
    struct Row {
        char letter;
        std::string root;
        bool in_prefix;
    };
    const Row rows[] = {
        {'C', (m_dir / "drive_c").string(), true},
        {'D', (m_dir / "cdrom").string(), true},
        {'Z', "/", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].letter);
        const auto& d = t->drives()[i];
        EXPECT_EQ(d.letter, rows[i].letter);
        EXPECT_EQ(d.root, rows[i].root);
        EXPECT_EQ(d.in_prefix, rows[i].in_prefix);
        // Setting bit 0x20 makes the letter lower case, 'C' (0x43) to 'c' (0x63), so lookup must
        // ignore case. Comparing addresses shows that drive() points into the list and returns no
        // copy.
        EXPECT_EQ(t->drive(static_cast<char>(rows[i].letter | 0x20)), &d);
    }
    EXPECT_EQ(t->drive('E'), nullptr);
    EXPECT_EQ(t->drive('F'), nullptr);
    EXPECT_EQ(t->drive('G'), nullptr);
    EXPECT_EQ(t->drive('H'), nullptr);
    EXPECT_EQ(t->drive('I'), nullptr);

    // The file does not exist, so the answer comes from the path alone. Z: at "/" holds it too;
    // the drive with the deeper root has to win.
    EXPECT_EQ(t->drive_holding((m_dir / "drive_c/windows/x.exe").string())->letter, 'C');
    EXPECT_EQ(t->drive_holding((m_dir / "drive_c").string())->letter, 'C');
    EXPECT_EQ(t->drive_holding((m_dir / "drive_cx").string())->letter, 'Z'); // not under drive_c
    EXPECT_EQ(t->drive_holding("/usr/bin/ls")->letter, 'Z');

    // None of these files was created: the paths are formed without looking for them.
    EXPECT_EQ(t->system_reg(), (m_dir / "system.reg").string());
    EXPECT_EQ(t->user_reg(), (m_dir / "user.reg").string());
    EXPECT_EQ(t->userdef_reg(), (m_dir / "userdef.reg").string());
}

// Both halves share one folder, and their order matters: the first needs dosdevices to be absent,
// the second needs it present but empty. Only its absence brings in Z:.
TEST_F(TargetTest, DriveCIsDriveCWhenItsLinkIsMissing) {
    stdfs::create_directories(m_dir / "drive_c");
    {
        auto t =
            target::Target::open(m_dir.string()); // no dosdevices folder at all: C: and Z:, as Wine makes
        ASSERT_TRUE(t);
        ASSERT_EQ(t->drives().size(), 2u);
        EXPECT_EQ(t->drive('C')->root, (m_dir / "drive_c").string());
        EXPECT_EQ(t->drive('Z')->root, "/");
    }
    stdfs::create_directories(m_dir / "dosdevices");
    {
        auto t = target::Target::open(m_dir.string()); // dosdevices without links: C: only
        ASSERT_TRUE(t);
        ASSERT_EQ(t->drives().size(), 1u);
        EXPECT_EQ(t->drive('C')->root, (m_dir / "drive_c").string());
    }
}

// An existing but empty folder gives the same code as one that does not exist; an empty path is
// told apart as Invalid.
TEST_F(TargetTest, RefusesAFolderThatIsNoPrefix) {
    auto t = target::Target::open(m_dir.string());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().code(), qv::ErrorCode::NotFound);
    auto missing = target::Target::open((m_dir / "nowhere").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), qv::ErrorCode::NotFound);
    EXPECT_EQ(target::Target::open("").error().code(), qv::ErrorCode::Invalid);
}

TEST_F(TargetTest, DefaultIsWineprefixElseDotWine) {
    stdfs::create_directories(m_dir / "p/drive_c");
    stdfs::create_directories(m_dir / "home/.wine/drive_c");
    const char* old_prefix = std::getenv("WINEPREFIX");
    const char* old_home = std::getenv("HOME");
    // Copied because a later setenv or unsetenv may invalidate the pointers getenv returned.
    std::string saved_prefix = old_prefix ? old_prefix : "", saved_home = old_home ? old_home : "";

    setenv("WINEPREFIX", (m_dir / "p").c_str(), 1);
    auto a = target::Target::open_default();
    // WINEPREFIX has to go before the second call, or it would be chosen again and HOME would not
    // be tried.
    unsetenv("WINEPREFIX");
    setenv("HOME", (m_dir / "home").c_str(), 1);
    auto b = target::Target::open_default();

    // Restored before any assertion, since a failed ASSERT returns at once and would leave the
    // changed environment to later tests. A variable that was unset is removed again, not set to
    // an empty string.
    old_prefix ? setenv("WINEPREFIX", saved_prefix.c_str(), 1) : unsetenv("WINEPREFIX");
    old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->folder(), (m_dir / "p").string());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->folder(), (m_dir / "home/.wine").string());
}

TEST(TargetWine, ReadsAPrefixMadeByWine) {
    const char* prefix = std::getenv("QV_WINE_PREFIX");
    // A variable set to nothing counts as unset.
    if (!prefix || !*prefix)
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    auto t = target::Target::open(prefix);
    ASSERT_TRUE(t) << t.error().message();
    ASSERT_NE(t->drive('C'), nullptr);
    // Canonical on the expected side, as the given prefix may itself lead through symlinks.
    EXPECT_EQ(t->drive('C')->root, stdfs::canonical(stdfs::path(prefix) / "drive_c").string());
    EXPECT_TRUE(t->drive('C')->in_prefix);
    ASSERT_NE(t->drive('Z'), nullptr);
    EXPECT_EQ(t->drive('Z')->root, "/");
    EXPECT_FALSE(t->drive('Z')->in_prefix);
    EXPECT_TRUE(stdfs::is_regular_file(t->system_reg()));
    EXPECT_TRUE(stdfs::is_regular_file(t->user_reg()));
    EXPECT_TRUE(stdfs::is_regular_file(t->userdef_reg()));
}

} // namespace
