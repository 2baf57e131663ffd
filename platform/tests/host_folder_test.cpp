#include "platform/host_folder.h"
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host_folder = qv::platform::host_folder;
namespace stdfs = std::filesystem;
using qv::ErrorCode;

namespace {

class HostFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        stdfs::create_directories(m_root / "in" / "sub");
        stdfs::create_directories(m_root / "out");
        std::ofstream(m_root / "in" / "file.dll", std::ios::binary) << std::string(1234, 'x');
        std::ofstream(m_root / "out" / "secret.bin", std::ios::binary) << std::string(99, 'y');
        stdfs::create_symlink(m_root / "out" / "secret.bin", m_root / "in" / "link.dll");
        stdfs::create_directory_symlink(m_root / "out", m_root / "in" / "linked");
        ASSERT_EQ(::mkfifo((m_root / "in" / "pipe").c_str(), 0600), 0);
    }
    platform_test::TempDir m_folder{"qv-host-folder"};
    const stdfs::path& m_root = m_folder.path();
};

TEST_F(HostFolderTest, ListsEveryNameAndMarksLinksAndFolders) {
    auto folder = host_folder::HostFolder::open((m_root / "in").string());
    ASSERT_TRUE(folder);
    auto entries = folder->list();
    ASSERT_TRUE(entries);
    std::map<std::string, std::pair<bool, bool>> seen; // folder, link
    for (const auto& entry : *entries)
        seen[entry.name] = {entry.folder, entry.link};
    const std::map<std::string, std::pair<bool, bool>> expected{{"file.dll", {false, false}},
                                                                {"link.dll", {false, true}},
                                                                {"linked", {false, true}},
                                                                {"pipe", {false, false}},
                                                                {"sub", {true, false}}};
    EXPECT_EQ(seen, expected);
}

// Read through the folder's own descriptor, the names and kinds are those std::filesystem sees without
// following links, also for a folder whose names fill more than one buffer of the system's reads, and for
// names of every length a record's padding can end (each name's size is read from its record).
TEST_F(HostFolderTest, ListsOnceThroughItsOwnDescriptorAsTheFileSystemSeesIt) {
    const stdfs::path many = m_root / "many";
    stdfs::create_directories(many / "sub");
    for (int i = 0; i < 600; ++i) // some 60 KB of names
        std::ofstream(many / ("a-name-long-enough-to-fill-the-buffer-sooner-" + std::to_string(i) + ".dll"));
    for (std::size_t size = 1; size <= 40; ++size)
        std::ofstream(many / std::string(size, 'n'));
    std::ofstream(many / ".hidden");
    std::ofstream(many / "...");
    stdfs::create_symlink("sub", many / "link");
    ASSERT_EQ(::mkfifo((many / "pipe").c_str(), 0600), 0);
    const auto kindOf = [](const stdfs::path& path) {
        switch (stdfs::symlink_status(path).type()) {
        case stdfs::file_type::regular:
            return host_folder::Kind::File;
        case stdfs::file_type::directory:
            return host_folder::Kind::Folder;
        case stdfs::file_type::symlink:
            return host_folder::Kind::Link;
        default:
            return host_folder::Kind::Other;
        }
    };
    for (const stdfs::path& path : {m_root / "in", many}) {
        SCOPED_TRACE(path.string());
        std::map<std::string, host_folder::Kind> expected;
        for (const auto& entry : stdfs::directory_iterator(path))
            expected[entry.path().filename().string()] = kindOf(entry.path());
        auto folder = host_folder::HostFolder::open(path.string());
        ASSERT_TRUE(folder);
        std::map<std::string, host_folder::Kind> seen;
        int count = 0;
        ASSERT_TRUE(folder->for_each_entry_once([&](std::string_view name, host_folder::Kind kind) {
            seen[std::string(name)] = kind;
            ++count;
        }));
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(count, static_cast<int>(expected.size())) << "each name once";
        // The stats and the usual listing after it still see the folder.
        EXPECT_EQ(folder->kind("pipe").value(), host_folder::Kind::Other);
        EXPECT_EQ(folder->list().value().size(), expected.size());
    }
}

TEST_F(HostFolderTest, FileSizeOfPlainFilesOnlyAndNeverThroughALink) {
    auto folder = host_folder::HostFolder::open((m_root / "in").string());
    ASSERT_TRUE(folder);
    auto size = folder->file_size("file.dll");
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, 1234u);
    struct Row {
        std::string name;
        ErrorCode code;
    };
    const Row rows[] = {
        {"link.dll", ErrorCode::Denied},           // would lead out of the folder
        {"linked", ErrorCode::Denied},             // a link to a folder outside
        {"pipe", ErrorCode::Invalid},              // not a plain file
        {"sub", ErrorCode::Invalid},               // a folder
        {"absent.dll", ErrorCode::NotFound},       //
        {"../out/secret.bin", ErrorCode::Invalid}, // one name in the folder, never a path
        {"", ErrorCode::Invalid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = folder->file_size(row.name);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), row.code);
        // A name as a listing could give it (not empty, no "/") is answered alike without its checks.
        if (row.name.empty() || row.name.find('/') != std::string::npos)
            continue;
        auto listed = folder->listed_file_size(row.name);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().code(), row.code);
    }
    auto listed = folder->listed_file_size("file.dll");
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, 1234u);
}

// A "/" or a NUL at any place of a name of any length up to a few words (and of the longest names) makes it
// no name in the folder, while the same name without one is found at its size. Each file is made with a
// size of its name's length.
TEST_F(HostFolderTest, FileSizeRefusesASlashOrNulAnywhereInANameOfAnyLength) {
    std::vector<std::size_t> sizes;
    for (std::size_t size = 1; size <= 26; ++size)
        sizes.push_back(size);
    sizes.insert(sizes.end(), {254, 255});
    for (std::size_t size : sizes) {
        std::string plain(size, 'q');
        plain.back() = 'z';
        std::ofstream(m_root / "in" / plain, std::ios::binary) << std::string(size, 'x');
    }
    auto folder = host_folder::HostFolder::open((m_root / "in").string());
    ASSERT_TRUE(folder);
    for (std::size_t size : sizes) {
        std::string plain(size, 'q');
        plain.back() = 'z';
        SCOPED_TRACE(size);
        auto found = folder->file_size(plain);
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, size);
        for (std::size_t at = 0; at < size; ++at)
            for (char bad : {'/', '\0'}) {
                std::string name = plain;
                name[at] = bad;
                auto result = folder->file_size(name);
                ASSERT_FALSE(result) << at;
                EXPECT_EQ(result.error().code(), ErrorCode::Invalid) << at;
            }
    }
    // Past the longest name a folder holds: the system's own answer, not a name found.
    EXPECT_FALSE(folder->file_size(std::string(256, 'q')));
    EXPECT_EQ(folder->file_size(std::string(300, 'q') + "/x").error().code(), ErrorCode::Invalid);
}

TEST_F(HostFolderTest, TheOpenFolderStaysTheOneOpenedWhenItsPathIsReplaced) {
    // Stats name the folder that was listed: moving it away and putting a link to elsewhere at its path
    // does not send them out.
    auto folder = host_folder::HostFolder::open((m_root / "in").string());
    ASSERT_TRUE(folder);
    stdfs::rename(m_root / "in", m_root / "moved");
    stdfs::create_directory_symlink(m_root / "out", m_root / "in");
    auto size = folder->file_size("file.dll");
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, 1234u);
    EXPECT_FALSE(folder->file_size("secret.bin"));
}

TEST_F(HostFolderTest, OpenSaysNotFoundForNothingOrAFile) {
    for (const char* name : {"absent", "in/file.dll"}) {
        SCOPED_TRACE(name);
        auto folder = host_folder::HostFolder::open((m_root / name).string());
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error().code(), ErrorCode::NotFound);
    }
}

} // namespace

namespace {

TEST_F(HostFolderTest, WritesBelowAFolderWithoutFollowingLinks) {
    auto target = host_folder::HostFolder::open_or_create((m_root / "made").string());
    ASSERT_TRUE(target) << target.error().message();
    auto sub = target->open_folder("docs", host_folder::Create::Yes);
    ASSERT_TRUE(sub);
    EXPECT_EQ(*target->kind("docs"), host_folder::Kind::Folder);

    // A link in place of a folder is refused, as is anything but a plain name.
    stdfs::create_directory_symlink(m_root / "out", m_root / "made" / "linked");
    auto linked = target->open_folder("linked", host_folder::Create::Yes);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().code(), ErrorCode::Denied);
    EXPECT_EQ(*target->kind("linked"), host_folder::Kind::Link);
    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_FALSE(target->open_folder(bad, host_folder::Create::Yes)) << bad;
    EXPECT_EQ(*target->kind("none"), host_folder::Kind::Missing);

    // A committed file replaces its name (a link there is replaced, not written through).
    stdfs::create_symlink(m_root / "out" / "secret.bin", m_root / "made" / "docs" / "a.txt");
    {
        auto file = sub->create_file("a.txt");
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("whole"));
        ASSERT_TRUE(file->commit(host_folder::Sync::Yes));
    }
    EXPECT_FALSE(stdfs::is_symlink(m_root / "made" / "docs" / "a.txt"));
    EXPECT_EQ(stdfs::file_size(m_root / "made" / "docs" / "a.txt"), 5u);
    EXPECT_EQ(stdfs::file_size(m_root / "out" / "secret.bin"), 99u);

    // One never committed leaves nothing behind.
    {
        auto file = sub->create_file("b.txt", host_folder::FileMode::Executable);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("part"));
    }
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(m_root / "made" / "docs"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

} // namespace
