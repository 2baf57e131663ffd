/*
 * Checks that CPrivateFolder makes a separate owner-only folder for each object and that the
 * CPrivateFile objects written into it remove their files when they go. Failed calls must return
 * an error and create nothing.
 */
#include "../src/private_folder.h"
#include "kiven_test_util.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <vector>

namespace {

using namespace kiven_test;
using kiven::CPrivateFile;
using kiven::CPrivateFolder;

TEST(PrivateFolder, FilesAreOwnerOnlyDistinctWhileTheyExistAndRemovedAfterwards) {
    CScratch scratch;
    CPrivateFolder folder;
    auto path = folder.Path((scratch / "base").string());
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(fs::status(*path).permissions(), fs::perms::owner_all);
    {
        // Nested steps hold several files at once, all made within the same second.
        std::vector<CPrivateFile> files;
        // The vector keeps the files on disk until the block ends, so the 50 names are tested
        // against files that still exist.
        std::set<fs::path> names;
        for (int i = 0; i < 50; ++i) {
            auto file = CPrivateFile::Write(*path, ".ndb", "secret text");
            ASSERT_TRUE(file) << file.error().message();
            EXPECT_EQ(fs::status(file->path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(read_file(file->path()), "secret text");
            EXPECT_EQ(file->path().filename().string().substr(0, 4), "KIV_");
            names.insert(file->path());
            files.push_back(std::move(*file));
        }
        EXPECT_EQ(names.size(), 50u);
    }
    // The block has destroyed the file objects, while the folder itself stays until Remove.
    EXPECT_TRUE(fs::is_empty(*path));

    // A second engine in the same base gets a folder of its own.
    CPrivateFolder other;
    auto other_path = other.Path((scratch / "base").string());
    ASSERT_TRUE(other_path);
    EXPECT_NE(*other_path, *path);

    // Must take away this object's folder only, not the shared base with the other engine's folder
    // in it.
    folder.Remove();
    EXPECT_FALSE(fs::exists(*path));
    EXPECT_TRUE(fs::exists(*other_path));
}

TEST(PrivateFolder, FailuresLeaveNothingBehind) {
    CScratch scratch;
    auto missing = CPrivateFile::Write(scratch / "no-such-folder", ".ndb", "text");
    EXPECT_FALSE(missing);
    EXPECT_FALSE(fs::exists(scratch / "no-such-folder"));

    write_file(scratch / "plain-file", "x");
    CPrivateFolder folder;
    // No folder can be made below a regular file, so Path has to report the failure.
    EXPECT_FALSE(folder.Path((scratch / "plain-file" / "below").string()));
}

} // namespace
