#include "support/zip_file.h"
#include "test_files.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>

namespace {

namespace stdfs = std::filesystem;

using platform_test::run_command;

// Compressible and not: deflate shrinks the first, the second stays about its size.
const std::string kText = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + " of a report page\r\n";
    return text;
}();

std::string Quote(const stdfs::path& path) {
    return "'" + path.string() + "'";
}

} // namespace

TEST(ZipFile, MethodForName) {
    struct Row {
        const char* name;
        ZipMethod method;
    };
    const Row rows[] = {
        {"report.zip", ZipMethod::Store},
        {"REPORT.ZIP", ZipMethod::Store},
        {"a.Z", ZipMethod::Store},
        {"a.z", ZipMethod::Store},
        {"a.zoo", ZipMethod::Store},
        {"a.arc", ZipMethod::Store},
        {"a.lzh", ZipMethod::Store},
        {"a.arj", ZipMethod::Store},
        {"a.tar.gz", ZipMethod::Store},
        {"a.TGZ", ZipMethod::Store},
        {"qvreport.html", ZipMethod::Deflate},
        {"zip", ZipMethod::Deflate},
        {"a.zipx", ZipMethod::Deflate},
        {"a.exe", ZipMethod::Deflate},
        {"", ZipMethod::Deflate},
        {"a.gzip", ZipMethod::Deflate},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZipMethodForName(row.name), row.method);
    }
}

// Info-ZIP's unzip lists the method of each member and gives back its bytes under the password; our own
// reader does the same.
TEST(ZipFile, StoredAndDeflatedMembersReadByUnzip) {
    if (run_command("command -v unzip").empty())
        GTEST_SKIP() << "unzip is not installed";
    qv_test::TempFolder dir("qv-zipfile");
    const std::string source = dir.Write("page.txt", kText);
    const std::string archivePath = (dir / "out.zip").string();
    {
        auto writer = ZipFileWriter::Create(archivePath, "123");
        ASSERT_TRUE(writer) << writer.error().message();
        ASSERT_TRUE((*writer)->AddFile("inner.zip", source, ZipMethod::Store));
        ASSERT_TRUE((*writer)->AddFile("page.txt", source, ZipMethod::Deflate));
        ASSERT_TRUE((*writer)->AddBytes("bytes.gz", kText, MemberTime::Now(), ZipMethod::Store));
        ASSERT_TRUE((*writer)->AddBytes("empty.tgz", "", MemberTime::Now(), ZipMethod::Store));
        ASSERT_TRUE((*writer)->Close());
    }
    const std::string listing = run_command("unzip -v " + Quote(archivePath));
    SCOPED_TRACE(listing);
    // unzip -v: "Length Method Size Cmpr Date Time CRC-32 Name", one line a member.
    const std::string length = std::to_string(kText.size());
    for (const char* line : {"  Stored  ", "  Defl:N  "})
        for (const char* member : {"inner.zip", "page.txt", "bytes.gz"}) {
            const bool stored = std::string_view(member) != "page.txt";
            const bool expected = stored == (std::string_view(line) == "  Stored  ");
            const std::size_t at = listing.find(member);
            ASSERT_NE(at, std::string::npos);
            const std::string row = listing.substr(listing.rfind('\n', at) + 1, at - listing.rfind('\n', at));
            EXPECT_EQ(row.find(length + line) != std::string::npos, expected) << row;
        }
    for (const char* member : {"inner.zip", "page.txt", "bytes.gz"})
        EXPECT_EQ(run_command("unzip -P 123 -p " + Quote(archivePath) + " " + member), kText) << member;
    EXPECT_EQ(run_command("unzip -P 123 -t " + Quote(archivePath) + " >/dev/null 2>&1; echo $?"), "0\n");

    auto reader = ZipFileReader::Open(archivePath, "123");
    ASSERT_TRUE(reader);
    ASSERT_EQ((*reader)->Count(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto data = (*reader)->ReadAll(i, kText.size());
        ASSERT_TRUE(data) << data.error().message();
        EXPECT_EQ(*data, kText);
    }
    EXPECT_EQ((*reader)->Member(0)->method, 0);
    EXPECT_EQ((*reader)->Member(1)->method, 8);
    EXPECT_EQ((*reader)->ReadAll(3, 0).value_or("x"), "");
}

// A member is enciphered in memory while its deflated bytes fit the writer's megabyte buffer and in the
// archive itself once they outgrow it; either way Info-ZIP's unzip, 7-Zip and our reader give back the
// same bytes under the password, and both readers check each member's CRC.
TEST(ZipFile, MembersLargerThanTheBufferReadBackByEveryReader) {
    if (run_command("command -v unzip").empty() || run_command("command -v 7z").empty())
        GTEST_SKIP() << "unzip or 7z is not installed";
    qv_test::TempFolder dir("qv-zipfile-large");
    // Noise does not deflate: 3 MB of it spills whatever the method. Text of the same size deflates
    // into the buffer; the buffer's own size, stored, fills it exactly; one byte more spills.
    std::mt19937 random(41);
    std::string noise(3 << 20, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string text;
    while (text.size() < (3u << 20))
        text += kText;
    struct Row {
        const char* name;
        std::string data;
        ZipMethod method;
        bool asFile;
    };
    const std::vector<Row> rows = {
        {"noise.bin", noise, ZipMethod::Deflate, true},
        {"noise.gz", noise, ZipMethod::Store, true},
        {"text.txt", text, ZipMethod::Deflate, true},
        {"full.gz", noise.substr(0, 1 << 20), ZipMethod::Store, true},
        {"over.gz", noise.substr(0, (1 << 20) + 1), ZipMethod::Store, true},
        {"bytes.bin", noise, ZipMethod::Deflate, false},
        {"small.txt", kText, ZipMethod::Deflate, true},
    };
    const std::string archivePath = (dir / "out.zip").string();
    {
        auto writer = ZipFileWriter::Create(archivePath, "pw41");
        ASSERT_TRUE(writer) << writer.error().message();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            if (row.asFile)
                ASSERT_TRUE((*writer)->AddFile(row.name, dir.Write(std::string("in/") + row.name, row.data),
                                               row.method));
            else
                ASSERT_TRUE((*writer)->AddBytes(row.name, row.data, MemberTime::Now(), row.method));
        }
        ASSERT_TRUE((*writer)->Close());
    }
    EXPECT_EQ(run_command("unzip -P pw41 -t " + Quote(archivePath) + " >/dev/null 2>&1; echo $?"), "0\n");
    EXPECT_EQ(run_command("7z t -ppw41 " + Quote(archivePath) + " >/dev/null 2>&1; echo $?"), "0\n");
    auto reader = ZipFileReader::Open(archivePath, "pw41");
    ASSERT_TRUE(reader);
    ASSERT_EQ((*reader)->Count(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run_command("unzip -P pw41 -p " + Quote(archivePath) + " " + row.name) == row.data, true);
        EXPECT_EQ(run_command("7z x -so -ppw41 " + Quote(archivePath) + " " + row.name + " 2>/dev/null") ==
                      row.data,
                  true);
        auto data = (*reader)->ReadAll(i, row.data.size());
        ASSERT_TRUE(data) << data.error().message();
        EXPECT_EQ(*data == row.data, true);
        EXPECT_EQ((*reader)->Member(i)->method, row.method == ZipMethod::Store ? 0 : 8);
    }
}

// A file that ends before the size it had when opened (a sysfs file states 4096 bytes and holds a few) is
// refused, and the archive stays sound: the member left behind states the size it holds, which unzip does
// not check but our reader does.
TEST(ZipFile, AFileEndingEarlyIsRefusedAndTheArchiveStaysSound) {
    const std::string shortFile = "/sys/kernel/uevent_seqnum";
    std::error_code ec;
    if (run_command("command -v unzip").empty() || std::filesystem::file_size(shortFile, ec) != 4096)
        GTEST_SKIP() << "unzip or " << shortFile << " is missing";
    qv_test::TempFolder dir("qv-zipfile-short");
    const std::string archivePath = (dir / "out.zip").string();
    {
        auto writer = ZipFileWriter::Create(archivePath, "pw");
        ASSERT_TRUE(writer);
        auto added = (*writer)->AddFile("short", shortFile);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().code(), qv::ErrorCode::Io);
        ASSERT_TRUE((*writer)->AddBytes("after.txt", kText, MemberTime::Now()));
        ASSERT_TRUE((*writer)->Close());
    }
    EXPECT_EQ(run_command("unzip -P pw -t " + Quote(archivePath) + " >/dev/null 2>&1; echo $?"), "0\n");
    EXPECT_EQ(run_command("unzip -P pw -p " + Quote(archivePath) + " after.txt"), kText);
    // Our reader checks each member's size as well as its CRC.
    auto reader = ZipFileReader::Open(archivePath, "pw");
    ASSERT_TRUE(reader);
    ASSERT_EQ((*reader)->Count(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        auto data = (*reader)->ReadAll(i, 1 << 20);
        EXPECT_TRUE(data) << i << ": " << data.error().message();
    }
}

// Anything but a plain file is refused before it is opened (a pipe would block the save, a device could
// act on being opened) and a link is never followed, whatever it points at; the archive stays sound.
TEST(ZipFile, OnlyPlainFilesAreSaved) {
    if (run_command("command -v unzip").empty())
        GTEST_SKIP() << "unzip is not installed";
    qv_test::TempFolder dir("qv-zipfile-kinds");
    const std::string plain = dir.Write("plain.txt", kText);
    stdfs::create_symlink(plain, dir / "to-plain");
    stdfs::create_symlink(dir / "nowhere", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    stdfs::create_directory(dir / "folder");
    struct Row {
        const char* name;
        qv::ErrorCode code;
    };
    const Row rows[] = {
        {"to-plain", qv::ErrorCode::Invalid}, {"dangling", qv::ErrorCode::Invalid},
        {"pipe", qv::ErrorCode::Invalid},     {"folder", qv::ErrorCode::Invalid},
        {"missing", qv::ErrorCode::NotFound},
    };
    const std::string archivePath = (dir / "out.zip").string();
    auto writer = ZipFileWriter::Create(archivePath, "pw");
    ASSERT_TRUE(writer);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto added = (*writer)->AddFile(row.name, (dir / row.name).string());
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().code(), row.code) << added.error().message();
    }
    ASSERT_TRUE((*writer)->AddFile("plain.txt", plain));
    ASSERT_TRUE((*writer)->Close());
    EXPECT_EQ(run_command("unzip -P pw -t " + Quote(archivePath) + " >/dev/null 2>&1; echo $?"), "0\n");
    EXPECT_EQ(run_command("unzip -P pw -p " + Quote(archivePath) + " plain.txt"), kText);
}

// A saved file's member carries the second the file was last written, to the two seconds the archive
// keeps: date(1) gives the local time unzip must list. Whole seconds, which copies and unpacked files
// often have, once came out a second early, and an even one two seconds early.
TEST(ZipFile, MemberTimeIsTheFilesOwnSecond) {
    if (run_command("command -v unzip").empty() || run_command("command -v date").empty())
        GTEST_SKIP() << "unzip or date is not installed";
    qv_test::TempFolder dir("qv-zipfile-time");
    struct Row {
        const char* name;
        std::int64_t seconds;
        long nanoseconds;
    };
    const Row rows[] = {
        {"even", 1577880000, 0},           {"odd", 1577880001, 0},      {"even-late", 1577880002, 999999999},
        {"odd-half", 1577880003, 5000000}, {"next-day", 1577923199, 1},
    };
    const std::string archivePath = (dir / "out.zip").string();
    {
        auto writer = ZipFileWriter::Create(archivePath, "pw");
        ASSERT_TRUE(writer);
        for (const Row& row : rows) {
            const std::string file = dir.Write(std::string("in/") + row.name, kText);
            const timespec times[2] = {{row.seconds, row.nanoseconds}, {row.seconds, row.nanoseconds}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            ASSERT_TRUE((*writer)->AddFile(row.name, file));
        }
        ASSERT_TRUE((*writer)->Close());
    }
    // unzip -Z -T: "... defN 20200101.120000 even", one line a member.
    const std::string listing = run_command("unzip -Z -T " + Quote(archivePath));
    SCOPED_TRACE(listing);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int64_t even = row.seconds - row.seconds % 2;
        const std::string expected =
            run_command("date -d @" + std::to_string(even) + " +%Y%m%d.%H%M%S | tr -d '\\n'");
        EXPECT_NE(listing.find(expected + " " + row.name + "\n"), std::string::npos) << expected;
    }
}
