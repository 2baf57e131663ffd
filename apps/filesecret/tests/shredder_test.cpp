#include "../../../platform/tests/hostile_tree.h"
#include "filesecret/shredder.h"
#include "qv_paths.h"
#include "sfx_oracle.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace filesecret;
using namespace sfx_test;

namespace {

struct Seen {
    std::vector<ShredStatus> statuses;
    std::string why;
    int passesDone = 0;
};

ShredCallbacks Recording(Seen& seen) {
    ShredCallbacks callbacks;
    callbacks.itemStatus = [&seen](const std::string&, size_t, ShredStatus status, const std::string& why) {
        seen.statuses.push_back(status);
        if (!why.empty())
            seen.why = why;
    };
    callbacks.bytesDone = [&seen](uint64_t written, uint64_t size) { seen.passesDone += written == size; };
    return callbacks;
}

TEST(Shredder, EachKindOfFileGetsItsStatus) {
    TempDir dir;
    struct Row {
        const char* what;
        std::function<std::string()> make; // returns the path to shred
        std::vector<ShredStatus> statuses;
        bool gone;
        const char* why;
        int passes;
    } rows[] = {
        {"plain file",
         [&] {
             WriteFile(dir / "plain", std::string(200000, 's'));
             return (dir / "plain").string();
         },
         {ShredStatus::Deleting, ShredStatus::Done},
         true,
         "",
         3},
        {"empty file",
         [&] {
             WriteFile(dir / "empty", "");
             return (dir / "empty").string();
         },
         {ShredStatus::Done},
         true,
         "",
         0},
        {"read-only file, even for root",
         [&] {
             WriteFile(dir / "ro", "keep");
             stdfs::permissions(dir / "ro", stdfs::perms::owner_read | stdfs::perms::group_read);
             return (dir / "ro").string();
         },
         {ShredStatus::Failed},
         false,
         "read-only",
         0},
        {"link to a file",
         [&] {
             WriteFile(dir / "target", "target");
             stdfs::create_symlink(dir / "target", dir / "link");
             return (dir / "link").string();
         },
         {ShredStatus::Failed},
         false,
         "link",
         0},
        {"file with another hard link",
         [&] {
             WriteFile(dir / "one", "shared");
             stdfs::create_hard_link(dir / "one", dir / "two");
             return (dir / "one").string();
         },
         {ShredStatus::Failed},
         false,
         "hard link",
         0},
        {"file gone since it was listed",
         [&] { return (dir / "missing").string(); },
         {ShredStatus::Failed},
         false,
         "",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = row.make();
        const std::string before = ReadFile(path);
        CShredder shredder;
        shredder.SetPassCount(3);
        Seen seen;
        EXPECT_EQ(shredder.ShredFile(path, 0, Recording(seen)), row.gone);
        EXPECT_EQ(seen.statuses, row.statuses);
        EXPECT_NE(seen.why.find(row.why), std::string::npos) << seen.why;
        EXPECT_EQ(seen.passesDone, row.passes);
        EXPECT_EQ(shredder.FailureCount(), row.gone ? 0 : 1);
        std::error_code ec;
        EXPECT_EQ(stdfs::exists(stdfs::symlink_status(path, ec)),
                  !row.gone && stdfs::path(path).filename() != "missing");
        if (!row.gone) {
            EXPECT_EQ(ReadFile(path), before) << "a refused file was written";
        }
    }
    EXPECT_EQ(ReadFile(dir / "target"), "target");
    EXPECT_EQ(ReadFile(dir / "two"), "shared");
}

// Cancelling as the last pass starts leaves the file with the previous pass's byte in every data byte.
TEST(Shredder, PassesOverwriteEveryDataByteAndLeaveHolesAlone) {
    TempDir dir;
    const auto path = (dir / "sparse").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(512 * 1024);
        out << std::string(4096, 'D');
        out.seekp(3 * 1024 * 1024 - 5);
        out << "tail!";
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    CShredder shredder;
    shredder.SetPassCount(3);
    int calls = 0;
    shredder.SetPassByteSource([&]() -> uint8_t {
        if (++calls == 3)
            shredder.Cancel();
        return static_cast<uint8_t>(0x10 * calls);
    });
    Seen seen;
    EXPECT_FALSE(shredder.ShredFile(path, 0, Recording(seen)));
    EXPECT_EQ(seen.statuses.back(), ShredStatus::Cancelled);
    EXPECT_EQ(seen.passesDone, 2);
    const std::string data = ReadFile(path);
    ASSERT_EQ(data.size(), 3u * 1024 * 1024);
    EXPECT_EQ(data.substr(512 * 1024, 4096), std::string(4096, '\x20'));
    EXPECT_EQ(data.substr(data.size() - 5), std::string(5, '\x20'));
    EXPECT_EQ(data.substr(0, 4096), std::string(4096, '\0'));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_LE(after.st_blocks, before.st_blocks) << "holes were filled";
}

TEST(Shredder, PassCountFromTheSetting) {
    TempDir dir;
    struct Row {
        const char* ini;
        int passes;
    } rows[] = {{"", 5},
                {"[SETUP]\r\nOVERWRITE=0\r\n", 5},
                {"[SETUP]\r\nOVERWRITE=21\r\n", 5},
                {"[SETUP]\r\nOVERWRITE=20\r\n", 20},
                {"[SETUP]\r\nOVERWRITE=7\r\n", 7},
                {"[SETUP]\r\nOVERWRITE=-3\r\n", 5},
                {"[ENCRYPT]\r\nOVERWRITE=9\r\n", 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ini);
        WriteFile(dir / "QvFileSecret.ini", row.ini);
        EXPECT_EQ(CShredder::PassCountFromSettings((dir / "QvFileSecret.ini").string()), row.passes);
    }
    EXPECT_EQ(CShredder::PassCountFromSettings((dir / "none.ini").string()), 5);
    for (int64_t t = 1700000000; t < 1700000300; ++t) {
        EXPECT_EQ(CShredder::PassByteForTime(t), CShredder::PassByteForTime(t)); // same second, same byte
        EXPECT_LT(CShredder::PassByteForTime(t), 255);
    }
}

TEST(Shredder, ChosenFoldersGoOnlyWhenNoFileFailed) {
    TempDir dir;
    WriteFile(dir / "A" / "x", "x");
    WriteFile(dir / "A" / "sub" / "y", "yy");
    stdfs::create_symlink(dir / "outside", dir / "A" / "link");
    WriteFile(dir / "outside", "not listed, not touched");
    stdfs::create_directories(dir / "E" / "only" / "empty");
    WriteFile(dir / "f", "f");
    CShredder shredder;
    shredder.Reset();
    for (const char* chosen : {"A", "E", "f"})
        shredder.CollectShredFiles((dir / chosen).string());
    ASSERT_EQ(shredder.EntryCount(), 3u);
    EXPECT_EQ(shredder.TotalSize(), 4u);

    Seen seen;
    const std::vector<std::string> chosen = {(dir / "A").string(), (dir / "E").string(),
                                             (dir / "f").string()};
    auto removed = shredder.RunChosen(chosen, 2, Recording(seen));
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(removed[0], ShredStatus::Done);
    EXPECT_EQ(removed[1], ShredStatus::Done); // only empty folders: no entries, removed whole
    EXPECT_FALSE(removed[2].has_value());     // deleted by its passes already
    EXPECT_FALSE(stdfs::exists(dir / "A"));
    EXPECT_FALSE(stdfs::exists(dir / "E"));
    EXPECT_EQ(ReadFile(dir / "outside"), "not listed, not touched");

    // A read-only file fails, and its folder stays with it.
    WriteFile(dir / "B" / "ro", "ro");
    WriteFile(dir / "B" / "ok", "ok");
    stdfs::permissions(dir / "B" / "ro", stdfs::perms::owner_read);
    EXPECT_TRUE(shredder.RunChosen({(dir / "B").string()}, 1, Recording(seen)).empty());
    EXPECT_EQ(shredder.FailureCount(), 1);
    EXPECT_TRUE(stdfs::exists(dir / "B" / "ro"));
    EXPECT_FALSE(stdfs::exists(dir / "B" / "ok"));
}

// A file chosen itself and inside a chosen folder too is destroyed once, not reported as failed, and the
// folder goes.
TEST(Shredder, AFileChosenTwiceIsListedOnce) {
    TempDir dir;
    WriteFile(dir / "D" / "x", "x");
    WriteFile(dir / "D" / "y", "yy");
    CShredder shredder;
    Seen seen;
    const std::vector<std::string> chosen = {(dir / "D").string(), (dir / "D" / "x").string(),
                                             (dir / "D" / "." / "y").string()};
    auto removed = shredder.RunChosen(chosen, 1, Recording(seen));
    EXPECT_EQ(shredder.EntryCount(), 2u);
    EXPECT_EQ(shredder.FailureCount(), 0);
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(removed[0], ShredStatus::Done);
    EXPECT_FALSE(stdfs::exists(dir / "D"));
}

// A sub-folder of the chosen folder swapped for a link to a host folder while an earlier file is shredded:
// the file listed below it fails untouched, nothing outside changes, and the chosen folder stays (its file
// was not overwritten, so it may not go unoverwritten).
TEST(Shredder, ASubFolderSwappedForALinkMidRunLeadsNowhere) {
    TempDir dir;
    const stdfs::path chosen = dir / "tree" / "D";
    const stdfs::path host = dir / "host";
    WriteFile(chosen / "a-first.bin", std::string(256 * 1024, 'a'));
    WriteFile(chosen / "sub" / "b", "secret b");
    WriteFile(host / "b", "host sentinel");
    WriteFile(host / "other", "another host file");
    const auto before = hostile_test::SnapshotOf(host);
    CShredder shredder;
    shredder.Reset();
    shredder.CollectShredFiles(chosen.string());
    ASSERT_EQ(shredder.EntryCount(), 2u);
    ASSERT_EQ(shredder.Entries()[0].path, (chosen / "a-first.bin").string());
    Seen seen;
    ShredCallbacks callbacks = Recording(seen);
    bool swapped = false;
    callbacks.fileStarted = [&](const std::string& path, uint64_t) {
        if (!swapped && path == (chosen / "a-first.bin").string()) {
            swapped = true;
            stdfs::rename(chosen / "sub", dir / "tree" / "sub-moved");
            stdfs::create_directory_symlink(host, chosen / "sub");
        }
    };
    shredder.SetPassCount(2);
    shredder.Run(callbacks);
    EXPECT_EQ(shredder.FailureCount(), 1);
    EXPECT_NE(seen.why.find("link"), std::string::npos) << seen.why;
    EXPECT_EQ(hostile_test::SnapshotOf(host), before);
    EXPECT_EQ(ReadFile(dir / "tree" / "sub-moved" / "b"), "secret b");
    EXPECT_FALSE(stdfs::exists(chosen / "a-first.bin"));
    // The whole run, the same swap mid-run: the failure keeps the chosen folder (removing it would delete
    // the file that was not overwritten).
    stdfs::remove(chosen / "sub");
    stdfs::rename(dir / "tree" / "sub-moved", chosen / "sub");
    WriteFile(chosen / "a-first.bin", "again");
    swapped = false;
    EXPECT_TRUE(shredder.RunChosen({chosen.string()}, 1, callbacks).empty());
    EXPECT_EQ(ReadFile(dir / "tree" / "sub-moved" / "b"), "secret b");
    EXPECT_TRUE(stdfs::is_symlink(chosen / "sub"));
    EXPECT_EQ(hostile_test::SnapshotOf(host), before);
}

// The command line: what it refuses, and a shred that did nothing is a failure.
TEST(Shredder, TheDriverRefusesBadArgumentsAndReportsMissingItems) {
    TempDir dir;
    WriteFile(dir / "x", "kept");
    const std::string driver = std::string(QV_BIN_DIR) + "/qvsecret";
    struct Row {
        const char* args;
        int code;
        const char* says; // in its output (standard output and error together)
    } rows[] = {
        {"shred nowhere", 1, "nothing is there"},   {"shred --passes abc x", 2, "from 1 to 20"},
        {"shred --passes 0 x", 2, "from 1 to 20"},  {"shred --passes 99 x", 2, "from 1 to 20"},
        {"shred --pases 2 x", 2, "unknown option"}, {"shred --passes", 2, "needs a value"},
        {"shrd x", 2, "unknown command"},           {"--help", 0, "usage: qvsecret"},
        {"shred --help", 0, "usage: qvsecret"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const std::string said = Capture(dir.path(), driver + " " + row.args + " 2>&1; echo \"exit $?\"");
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        EXPECT_NE(said.find("exit " + std::to_string(row.code) + "\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("완료되었습니다"), std::string::npos) << said;
        EXPECT_EQ(ReadFile(dir / "x"), "kept");
    }
}

// The real thing on a real file system: after shredding, the marker is nowhere in the raw image and the
// file's old blocks hold the last pass's byte.
TEST(Shredder, OnALoopMountedExt4ImageTheOldBlocksHoldTheLastPassByte) {
    TempDir dir;
    const auto image = dir / "fs.img";
    const auto mount = dir / "mnt";
    stdfs::create_directories(mount);
    if (Capture(dir.path(), "truncate -s 16M fs.img && mkfs.ext4 -q -F -b 4096 fs.img && echo ok") != "ok\n")
        GTEST_SKIP() << "mkfs.ext4 is not available";
    if (Capture(dir.path(), "mount -o loop fs.img mnt 2>&1 && echo ok").find("ok\n") == std::string::npos)
        GTEST_SKIP() << "cannot loop-mount an ext4 image here (needs root and loop devices)";
    struct Unmount {
        stdfs::path folder;
        ~Unmount() { Capture(folder, "umount mnt 2>/dev/null"); }
    } unmount{dir.path()};

    const std::string marker = "QV-SHRED-MARKER-7f3a9c";
    std::string content;
    while (content.size() < 300000)
        content += marker + std::to_string(content.size());
    WriteFile(mount / "secret.txt", content);
    // filefrag -s syncs the file first, so its extents are allocated and shown.
    const std::string frag = Capture(mount, "filefrag -s -v secret.txt");
    std::vector<std::pair<uint64_t, uint64_t>> extents; // first and last physical block
    for (size_t at = frag.find("\n   0:"); at != std::string::npos; at = frag.find("\n", at + 1)) {
        unsigned long long lf, ll, pf, pl;
        if (std::sscanf(frag.c_str() + at, " %*u: %llu.. %llu: %llu.. %llu:", &lf, &ll, &pf, &pl) == 4)
            extents.emplace_back(pf, pl);
    }
    ASSERT_FALSE(extents.empty()) << frag;

    CShredder shredder;
    shredder.SetPassCount(3);
    int pass = 0;
    shredder.SetPassByteSource([&]() -> uint8_t { return static_cast<uint8_t>(0xA0 + ++pass); });
    Seen seen;
    ASSERT_TRUE(shredder.ShredFile((mount / "secret.txt").string(), 0, Recording(seen))) << seen.why;
    ASSERT_EQ(Capture(dir.path(), "umount mnt && echo ok"), "ok\n");

    const std::string raw = ReadFile(image);
    EXPECT_EQ(raw.find(marker), std::string::npos) << "the marker survived in the raw image";
    uint64_t blocks = 0;
    for (const auto& [first, last] : extents) {
        for (uint64_t b = first; b <= last; ++b, ++blocks) {
            const std::string block = raw.substr(b * 4096, 4096);
            const size_t used =
                std::min<uint64_t>(4096, content.size() - std::min<uint64_t>(content.size(), blocks * 4096));
            ASSERT_EQ(block.substr(0, used), std::string(used, '\xA3')) << "block " << b;
        }
    }
    EXPECT_EQ(blocks, (content.size() + 4095) / 4096);
}

} // namespace
