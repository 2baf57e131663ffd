// What the pages show of a file: version strings beside exiftool's reading of Wine's own libraries, icons
// of Wine's programs as ImageMagick decodes them, sizes beyond 32 bits, and the creation and access times
// beside stat(1) and GNU date.

#include "command_output.h"
#include "common/file_facts.h"
#include "common/text_forms.h"
#include "date_oracle.h"
#include "temp_target.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace common;
using qv_test::TempTarget;
namespace stdfs = std::filesystem;

constexpr const char* kWineLibraries = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

TEST(FileFactsTest, VersionStringsAgreeWithExiftool) {
    if (!stdfs::exists(std::string(kWineLibraries) + "/kernel32.dll"))
        GTEST_SKIP() << "Wine's libraries are not installed";
    TempTarget target;
    const char* files[] = {"kernel32.dll", "shell32.dll", "msxml3.dll", "notepad.exe", "activeds.tlb"};
    const char* keys[] = {"FileVersion", "CompanyName", "FileDescription"};
    // One exiftool run: a line per file, its name and then each key's value ("-" when it is not there).
    std::string command = "exiftool -q -q -T -FileName";
    for (const char* key : keys)
        command += std::string(" -") + key;
    for (const char* file : files)
        command +=
            " '" +
            target
                .Copy(std::string("C:\\windows\\system32\\") + file, std::string(kWineLibraries) + "/" + file)
                .string() +
            "'";
    std::istringstream lines(qv_viewer_test::CommandOutput(command));
    size_t seen = 0;
    for (std::string line; std::getline(lines, line); ++seen) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        ASSERT_EQ(fields.size(), 1 + std::size(keys)) << line;
        for (size_t k = 0; k < std::size(keys); ++k) {
            SCOPED_TRACE(fields[0] + " " + keys[k]);
            const auto ours = common::GetFileVersionString(target.Resolver(),
                                                           "c:\\WINDOWS\\system32\\" + fields[0], keys[k]);
            EXPECT_EQ(ours.value_or("-"), fields[1 + k]);
        }
    }
    EXPECT_EQ(seen, std::size(files));
    EXPECT_FALSE(common::GetFileVersionString(target.Resolver(), "C:\\windows\\missing.dll", "FileVersion"));
}

TEST(FileFactsTest, IconsOfWinesProgramsAsImageMagickReadsThem) {
    if (!stdfs::exists(std::string(kWineLibraries) + "/notepad.exe"))
        GTEST_SKIP() << "Wine's libraries are not installed";
    TempTarget target;
    target.Copy("C:\\windows\\notepad.exe", std::string(kWineLibraries) + "/notepad.exe");
    target.Copy("C:\\windows\\system32\\kernel32.dll", std::string(kWineLibraries) + "/kernel32.dll");
    const auto icon = common::GetFileIcon(target.Resolver(), "c:\\WINDOWS\\Notepad.EXE");
    ASSERT_FALSE(icon.empty());
    const stdfs::path ico = target.Write("C:\\icon.ico", std::string(icon.begin(), icon.end()));
    EXPECT_EQ(qv_viewer_test::CommandOutput("identify -format '%wx%h' 'ico:" + ico.string() + "'"), "16x16");
    // No icon: a library without one, a missing file, a folder.
    for (const char* path : {"C:\\windows\\system32\\kernel32.dll", "C:\\missing.exe", "C:\\windows"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(common::GetFileIcon(target.Resolver(), path).empty());
    }
}

TEST(FileFactsTest, SizesOfFilesFoldersAndMissingFiles) {
    TempTarget target;
    target.Write("C:\\a.txt", "hello");
    const stdfs::path big = target.Write("C:\\big.bin", "");
    stdfs::resize_file(big, (std::uint64_t{5} << 30) + 3); // sparse: no disk taken
    struct Row {
        const char* path;
        std::uint64_t size;
    };
    const Row rows[] = {
        {"C:\\a.txt", 5},
        {"c:\\A.TXT", 5},
        {"C:\\big.bin", (std::uint64_t{5} << 30) + 3}, // not cut to its low 32 bits
        {"C:\\windows", 0},
        {"C:\\missing.txt", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(common::GetFileSizeOf(target.Resolver(), row.path), row.size);
    }
    EXPECT_EQ(common::FormatFileSize(common::GetFileSizeOf(target.Resolver(), "C:\\big.bin")), "5 GB");
}

TEST(FileFactsTest, TimesInLocalTimeAgreeWithStatAndDate) {
    TempTarget target;
    const stdfs::path file = target.Write("C:\\Program Files\\Bar\\bar.dll", "MZ");
    const char* zone = "KST-9";
    qv_viewer_test::TimeZone tz(zone);
    // 2007-03-04 03:05:06 UTC: 12:05:06 in Seoul, 오전 12:05:06 on the pages.
    qv_viewer_test::CommandOutput("touch -a -d @1172977506 '" + file.string() + "'");
    EXPECT_EQ(
        common::GetFileAccessTimeText(target.Resolver(), "c:\\program files\\bar\\BAR.DLL").value_or("?"),
        qv_viewer_test::DateOracle(zone, 1172977506));

    // The birth time where the file system keeps one (stat's %W), else the last write.
    qv_viewer_test::CommandOutput("touch -m -d @1172934306 '" + file.string() + "'");
    std::int64_t created = std::stoll(qv_viewer_test::CommandOutput("stat -c %W '" + file.string() + "'"));
    if (created == 0)
        created = std::stoll(qv_viewer_test::CommandOutput("stat -c %Y '" + file.string() + "'"));
    EXPECT_EQ(
        common::GetFileCreationTimeText(target.Resolver(), "C:\\Program Files\\Bar\\bar.dll").value_or("?"),
        qv_viewer_test::DateOracle(zone, created));

    // A host program (seen through Z:), whose file system may say "born at 0" for a birth it never kept.
    const std::string host_file = "/usr/bin/sleep";
    created = std::stoll(qv_viewer_test::CommandOutput("stat -c %W " + host_file));
    if (created == 0)
        created = std::stoll(qv_viewer_test::CommandOutput("stat -c %Y " + host_file));
    EXPECT_EQ(common::GetFileCreationTimeText(target.Resolver(), "Z:\\usr\\bin\\sleep").value_or("?"),
              qv_viewer_test::DateOracle(zone, created));

    EXPECT_FALSE(common::GetFileCreationTimeText(target.Resolver(), "C:\\missing.dll"));
    EXPECT_FALSE(common::GetFileAccessTimeText(target.Resolver(), "C:\\missing.dll"));
}

} // namespace
