/*
 * Exercises OverwriteFile on real files in a temporary folder. One test checks which kinds of path
 * open() takes and which error code each refused kind gives. The other takes one sparse file
 * through open, data_ranges, write_at, sync and remove, then shows that remove() refuses once the
 * name leads to a different file.
 */
#include "platform/overwrite_file.h"
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace overwrite_file = qv::platform::overwrite_file;
namespace stdfs = std::filesystem;
using qv::ErrorCode;

namespace {

class OverwriteFileTest : public ::testing::Test {
protected:
    // The temporary stream closes at the end of its statement, so the data is written out before
    // the path is returned. An existing file of that name is truncated.
    std::string make(const std::string& name, const std::string& data) {
        std::ofstream(m_root / name, std::ios::binary) << data;
        return (m_root / name).string();
    }
    platform_test::TempDir m_folder{"qv-overwrite"};
    // Refers into m_folder, so it must stay declared after it.
    const stdfs::path& m_root = m_folder.path();
};

TEST_F(OverwriteFileTest, OnlyAFileWhoseBlocksAreItsOwnIsTaken) {
    make("plain", "data");
    make("ro", "data");
    stdfs::permissions(m_root / "ro", stdfs::perms::owner_read);
    make("linked", "data");
    stdfs::create_symlink(m_root / "linked", m_root / "link");
    make("hard", "data");
    // Both names now share the same blocks, so overwriting through one would change the other.
    stdfs::create_hard_link(m_root / "hard", m_root / "hard2");
    stdfs::create_directories(m_root / "folder");
    struct Row {
        const char* name;
        bool ok;
        ErrorCode code;
    } rows[] = {{"plain", true, {}},
                {"ro", false, ErrorCode::Denied},
                {"link", false, ErrorCode::Denied},
                {"hard", false, ErrorCode::Denied},
                {"folder", false, ErrorCode::Invalid},
                {"missing", false, ErrorCode::NotFound}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto file = overwrite_file::OverwriteFile::open((m_root / row.name).string());
        ASSERT_EQ(file.has_value(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(file.error().code(), row.code) << file.error().message();
        }
    }
}

TEST_F(OverwriteFileTest, DataRangesSkipHolesAndRemoveDeletesTheVeryFile) {
    const std::string path = (m_root / "sparse").string();
    {
        std::ofstream out(path, std::ios::binary);
        // Seeking past the end leaves the first 1,048,576 bytes as a hole, so the single range
        // expected below starts there and is 4096 long. This needs a file system that keeps holes.
        out.seekp(1 << 20);
        out << std::string(4096, 'x');
    }
    auto file = overwrite_file::OverwriteFile::open(path);
    ASSERT_TRUE(file);
    auto ranges = file->data_ranges();
    ASSERT_TRUE(ranges);
    ASSERT_EQ(ranges->size(), 1u);
    EXPECT_EQ((*ranges)[0].offset, 1u << 20);
    EXPECT_EQ((*ranges)[0].length, 4096u);
    ASSERT_TRUE(file->write_at(1 << 20, "yyyy", 4));
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->remove());
    EXPECT_FALSE(stdfs::exists(path));

    // A name that now leads to another file is not deleted.
    const std::string swapped = make("swapped", "one");
    auto first = overwrite_file::OverwriteFile::open(swapped);
    ASSERT_TRUE(first);
    stdfs::remove(swapped);
    // The file opened as first has lost its name, and this creates a new file under it; remove()
    // must leave that one in place.
    make("swapped", "two");
    auto removed = first->remove();
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().code(), ErrorCode::Denied);
    EXPECT_TRUE(stdfs::exists(swapped));
}

} // namespace
