// The folder tree's source over a target's drives: a small prefix made in a temp folder.
#include "platform/target.h"
#include "uikit/folder_source.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a small prefix for each test: folders for two drives, and a `dosdevices` folder whose
// links map drive letters to them. The process id in the name keeps test processes running at the
// same time apart.
class FolderSourceTest : public testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("uikit_folders_" + std::to_string(getpid()));
        fs::create_directories(m_root / "drive_c" / "windows" / "system32");
        fs::create_directories(m_root / "drive_c" / ".hidden");
        fs::create_directories(m_root / "drive_c" / "Program Files");
        fs::create_directories(m_root / "drive_c" / "apps");
        fs::create_directories(m_root / "data" / "empty");
        fs::create_directories(m_root / "dosdevices");
        // A plain file beside the folders; the expected list below has no entry for it.
        std::ofstream(m_root / "drive_c" / "file.txt") << "x";
        // Link targets are relative to the folder that holds the link, so `../drive_c` resolves
        // from inside `dosdevices`.
        fs::create_directory_symlink("../drive_c", m_root / "dosdevices" / "c:");
        fs::create_directory_symlink("../data", m_root / "dosdevices" / "d:");
        // A dangling link: the drive list must leave E: out, which is why two drives are expected
        // and not three.
        fs::create_directory_symlink("../missing", m_root / "dosdevices" / "e:");
    }
    // `remove_all` deletes the links themselves and does not follow them.
    void TearDown() override { fs::remove_all(m_root); }
    fs::path m_root;
};

TEST_F(FolderSourceTest, DrivesThenFoldersWithHiddenOnesSortedWithoutCase) {
    auto target = qv::platform::target::Target::open(m_root.string());
    ASSERT_TRUE(target.has_value());
    const std::vector<FolderEntry> drives = ListDrives(*target);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].name, "로컬 디스크 (C:)");
    EXPECT_EQ(drives[0].windowsPath, "C:\\");
    EXPECT_TRUE(drives[0].hasSubfolders);
    EXPECT_EQ(drives[1].name, "로컬 디스크 (D:)");

    const std::vector<FolderEntry> c = ListSubfolders(drives[0]);
    std::vector<std::string> names;
    for (const FolderEntry& e : c)
        names.push_back(e.name);
    // Sorting by byte value would put "Program Files" before "apps", since capitals come first;
    // the hidden folder is listed like the others.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "apps", "Program Files", "windows"}));
    EXPECT_EQ(c[3].windowsPath, "C:\\windows");
    EXPECT_TRUE(c[3].hasSubfolders);
    EXPECT_FALSE(c[1].hasSubfolders) << "a folder without sub-folders gets no expand button";

    const std::vector<FolderEntry> d = ListSubfolders(drives[1]);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FALSE(d[0].hasSubfolders);
    EXPECT_TRUE(ListSubfolders(ComputerEntry()).empty());
    // A folder that no longer exists gives an empty list, as the computer entry does, and must not
    // throw.
    EXPECT_TRUE(ListSubfolders({"gone", (m_root / "gone").string(), "G:\\", false}).empty());
}

// Directly under the computer, just the drive with the given letter takes over the parent's check;
// deeper down a folder copies its parent's state. With 'C' and a checked computer, C: starts
// checked and D: does not.
TEST(FolderSource, StartCheckStateAndDriveFilter) {
    const struct {
        bool parent_checked, parent_is_computer;
        const char* name;
        bool checked;
    } cases[] = {
        {true, true, "로컬 디스크 (C:)", true},   {true, true, "로컬 디스크 (D:)", false},
        {false, true, "로컬 디스크 (C:)", false}, {true, false, "windows", true},
        {false, false, "windows", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartsChecked(c.parent_checked, c.parent_is_computer, c.name, 'C'), c.checked);
    }
    EXPECT_TRUE(KeptUnderComputer("로컬 디스크 (C:)"));
    EXPECT_FALSE(KeptUnderComputer("내 문서"));
}

} // namespace
