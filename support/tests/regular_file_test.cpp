#include "fifo_swap.h"
#include "support/database_container.h"
#include "support/digest_md5.h"
#include "support/regular_file.h"
#include "support/zip_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <istream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qv::ErrorCode;
using qv::FollowLinks;

// Each kind of thing a file's name may stand for, opened and read whole: only a regular file is read,
// nothing hangs, and each refusal carries its code.
TEST(RegularFile, ReadsOnlyARegularFileAndNeverWaits) {
    qv_test::TempFolder folder("qv-regular");
    const std::string text = folder.Write("plain.txt", "some text\n");
    const std::string fifo = (folder.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, folder.path() / "to-fifo");
    std::filesystem::create_symlink(text, folder.path() / "to-plain");
    std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");
    struct Row {
        const char* name;
        std::string path;
        FollowLinks links;
        std::uint64_t max_size;
        std::optional<ErrorCode> refused; // nothing: read whole
    };
    const auto at = [&](const char* name) { return (folder.path() / name).string(); };
    const Row rows[] = {
        {"regular file", text, FollowLinks::Yes, 100, std::nullopt},
        {"regular file, no links", text, FollowLinks::No, 100, std::nullopt},
        {"link to a regular file", at("to-plain"), FollowLinks::Yes, 100, std::nullopt},
        {"regular file at its size limit", text, FollowLinks::Yes, 10, std::nullopt},
        {"regular file past its size limit", text, FollowLinks::Yes, 9, ErrorCode::OutOfRange},
        {"FIFO no one writes to", fifo, FollowLinks::Yes, 100, ErrorCode::Denied},
        {"link to a FIFO", at("to-fifo"), FollowLinks::Yes, 100, ErrorCode::Denied},
        {"link to a FIFO, no links", at("to-fifo"), FollowLinks::No, 100, ErrorCode::Denied},
        {"link to a regular file, no links", at("to-plain"), FollowLinks::No, 100, ErrorCode::Denied},
        {"dangling link", at("dangling"), FollowLinks::Yes, 100, ErrorCode::NotFound},
        {"dangling link, no links", at("dangling"), FollowLinks::No, 100, ErrorCode::Denied},
        {"folder", folder.path().string(), FollowLinks::Yes, 100, ErrorCode::Denied},
        {"device that never ends", "/dev/zero", FollowLinks::Yes, 100, ErrorCode::Denied},
        {"missing file", at("missing"), FollowLinks::Yes, 100, ErrorCode::NotFound},
        {"below a file", text + "/below", FollowLinks::Yes, 100, ErrorCode::NotFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // First in a child, where a hang ends at the alarm instead of stopping the run.
        ASSERT_TRUE(
            fifo_swap::ReturnsInChild([&] { (void)qv::ReadRegularFile(row.path, row.max_size, row.links); }));
        auto read = qv::ReadRegularFile(row.path, row.max_size, row.links);
        if (row.refused) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code(), *row.refused) << read.error().message();
        } else {
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(*read, "some text\n");
        }
    }
}

// A stream over an opened file reads what the file held, seeks, and ends where the file ended when it was
// opened though it grows meanwhile.
TEST(RegularFile, StreamReadsTheFileAsOpened) {
    qv_test::TempFolder folder("qv-regular");
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes.push_back(static_cast<char>('a' + i % 26));
    const std::string path = folder.Write("big.bin", bytes);
    auto file = qv::RegularFile::Open(path);
    ASSERT_TRUE(file);
    folder.Write("big.bin", bytes + "grown"); // truncated and rewritten longer: the same inode grows
    qv::RegularFileBuffer buffer(*file);
    std::istream in(&buffer);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, bytes);

    in.clear();
    in.seekg(70000);
    char piece[5] = {};
    ASSERT_TRUE(in.read(piece, 4));
    EXPECT_EQ(std::string(piece), bytes.substr(70000, 4));
    in.seekg(-3, std::ios::end);
    ASSERT_TRUE(in.read(piece, 3));
    EXPECT_EQ(std::string(piece, 3), bytes.substr(bytes.size() - 3));
}

// The readers of files someone else controls, each while the file's name is swapped with a FIFO: a reader
// that looks first and opens afterwards is caught between the two and hangs.
TEST(RegularFile, ReadersNeverHangOnAFileSwappedForAFifo) {
    qv_test::TempFolder folder("qv-regular-swap");
    struct Row {
        const char* name;
        std::function<void(const std::string&)> read;
    };
    const Row rows[] = {
        {"ReadRegularFile", [](const std::string& path) { (void)qv::ReadRegularFile(path); }},
        {"Md5File",
         [](const std::string& path) {
             Md5SeedContext context;
             (void)Md5File(path.c_str(), 0, &context);
         }},
        {"ReadContainerBytes", [](const std::string& path) { (void)ReadContainerBytes(path); }},
        {"ZipFileReader::Open", [](const std::string& path) { (void)ZipFileReader::Open(path, ""); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(fifo_swap::ReadOfFifoReturns(folder.path(), row.read));
        EXPECT_TRUE(fifo_swap::ReadsReturn(folder.path(), row.read));
    }
}

} // namespace
