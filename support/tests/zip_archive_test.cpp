/*
 * Round trips of archives held in memory: a member list is written to bytes under a password,
 * which may be empty, and read back whole, through a name filter or one member at a time. Failures
 * are forced with wrong passwords, a size limit and flipped bytes, and matched to error codes
 * where the cause is certain. The last test goes through files in a temporary folder, so that
 * another implementation checks each direction; without its tools it is skipped.
 */
#include "support/zip_archive.h"
#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace stdfs = std::filesystem;

using platform_test::run_command;

std::vector<std::uint8_t> ReadBytes(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so a failure here shows up later as an
    // unreadable archive.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 42,890 bytes of repetitive lines, "80861000 TAB device 0" up to "80862999 TAB device 1999".
const std::string kText = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "8086" + std::to_string(1000 + i) + "\tdevice " + std::to_string(i) + "\r\n";
    return text;
}();

} // namespace

TEST(ZipArchive, RoundTripWithAndWithoutPassword) {
    for (const char* password : {"", "7Q7vPADoMtBO7j8r5qXc"}) {
        SCOPED_TRACE(password);
        auto archive =
            WriteZipArchive({{"P.DLL", kText}, {"empty", ""}, {"V.DLL", "8086\tIntel\r\n"}}, password);
        ASSERT_TRUE(archive);
        auto members = ReadZipMembers(*archive, password);
        ASSERT_TRUE(members) << members.error().message();
        ASSERT_EQ(members->size(), 3u);
        EXPECT_EQ((*members)[0].name, "P.DLL");
        EXPECT_EQ((*members)[0].data, kText);
        EXPECT_EQ((*members)[1].data, "");
        EXPECT_EQ((*members)[2].data, "8086\tIntel\r\n");
        auto only = ReadZipMembers(*archive, password, [](std::string_view name) { return name == "V.DLL"; });
        ASSERT_TRUE(only);
        ASSERT_EQ(only->size(), 1u);
    }
}

TEST(ZipArchive, WrongPasswordDamageAndLimits) {
    auto archive = WriteZipArchive({{"P.DLL", kText}}, "right");
    ASSERT_TRUE(archive);
    // A wrong password and a missing one give the same code as a malformed archive, so callers
    // cannot tell them apart by it.
    EXPECT_EQ(ReadZipMembers(*archive, "wrong").error().code(), qv::ErrorCode::Format);
    EXPECT_EQ(ReadZipMembers(*archive, "").error().code(), qv::ErrorCode::Format);
    // The empty braces mean no filter; the limit of 100 is far below the text's 42,890 bytes.
    EXPECT_EQ(ReadZipMembers(*archive, "right", {}, 100).error().code(), qv::ErrorCode::OutOfRange);
    auto damaged = *archive;
    // Local header 30 bytes, name 5, cipher header 12: with no extra field the data starts at
    // offset 47.
    damaged[60] ^= 0x55; // inside the enciphered data
    EXPECT_FALSE(ReadZipMembers(damaged, "right"));
    EXPECT_EQ(ReadZipMembers(std::vector<std::uint8_t>{'P', 'K'}).error().code(), qv::ErrorCode::Format);

    // Members visited before a damaged one stay visited.
    auto two = WriteZipArchive({{"A", "first"}, {"B", kText}}, "right");
    // A holds five bytes, so the archive's midpoint falls in B's data and A stays intact.
    ASSERT_TRUE(two);
    (*two)[two->size() / 2] ^= 0x55;
    int visited = 0;
    EXPECT_FALSE(VisitZipMembers(*two, "right", {}, [&](ZipMember&&) { ++visited; }));
    EXPECT_EQ(visited, 1);
}

// Info-ZIP's unzip reads what we write, and we read what its zip writes, both enciphered.
TEST(ZipArchive, InfoZipOracles) {
    if (run_command("command -v zip unzip").empty())
        GTEST_SKIP() << "zip and unzip are not installed";
    platform_test::TempDir dir("qv-zip");
    auto archive = WriteZipArchive({{"P.DLL", kText}}, "s3cret");
    ASSERT_TRUE(archive);
    const stdfs::path ours = dir.path() / "ours.zip";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // unzip opens it.
    std::ofstream(ours, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive->data()), static_cast<std::streamsize>(archive->size()));
    EXPECT_EQ(run_command("unzip -P s3cret -p '" + ours.string() + "' P.DLL 2>&1"), kText);
    // A wrong password passes the cipher's one-byte check about once in 256 headers and then yields garbage
    // that fails the CRC: never the text.
    EXPECT_NE(run_command("unzip -P wrong -p '" + ours.string() + "' P.DLL 2>/dev/null"), kText);

    std::ofstream(dir.path() / "P.DLL", std::ios::binary) << kText;
    std::ofstream(dir.path() / "tiny.txt", std::ios::binary) << "x";
    // The second run appends to the same archive, which fixes the member order checked below; -0
    // stores its member uncompressed.
    run_command("cd '" + dir.path().string() +
                "' && zip -q -P s3cret theirs.zip P.DLL && zip -q -0 -P s3cret theirs.zip tiny.txt");
    auto members = ReadZipMembers(ReadBytes(dir.path() / "theirs.zip"), "s3cret");
    ASSERT_TRUE(members) << members.error().message();
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ((*members)[0].data, kText);
    EXPECT_EQ((*members)[1].data, "x");
}
