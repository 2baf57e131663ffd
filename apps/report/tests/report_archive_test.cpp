#include "report/report_archive.h"
#include "temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace stdfs = std::filesystem;

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string Quote(const stdfs::path& path) {
    return "'" + path.string() + "'";
}

std::tm Time(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Bytes of every value, so that a member cut or mangled anywhere shows.
std::string Binary(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

} // namespace

TEST(ReportArchive, NamesAndPassword) {
    struct Row {
        std::tm time;
        const char* name;
    };
    const Row rows[] = {
        {Time(2007, 12, 4, 15, 30, 45), "20071204153045.zip"},
        {Time(2026, 1, 2, 3, 4, 5), "20260102030405.zip"},
        {Time(1999, 12, 31, 23, 59, 59), "19991231235959.zip"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ReportArchiveName(row.time), row.name);
    EXPECT_EQ(ReportArchivePassword().size(), 3u);
    EXPECT_EQ(ReportArchivePassword().find_first_not_of("0123456789"), std::string::npos);

    struct NameRow {
        const char* path;
        const char* member;
    };
    const NameRow names[] = {
        {"C:\\Program Files\\Bad\\bad.dll", "bad.dll"},
        {"/home/u/.wine/drive_c/x/report.zip", "report.zip"},
        {"C:\\\xB8\xF0\xB8\xA3\\\xC7\xD1.exe", "\xC7\xD1.exe"},
        {"plain.txt", "plain.txt"},
        {"C:\\folder\\", ""},
    };
    for (const NameRow& row : names)
        EXPECT_EQ(ReportMemberName(row.path), row.member) << row.path;
}

// Windows unpacks without regard to letter case: a member of another case is the same name, numbered too;
// the page's name is never given to a sample.
TEST(ReportArchive, MemberNamesAreUniqueInAnyLetterCase) {
    qv_test::TempFolder dir("qv-report-names");
    auto archive = CReportArchive::Create(dir.path(), Time(2007, 12, 4, 15, 30, 45));
    ASSERT_TRUE(archive) << archive.error().message();
    const std::string file = dir.Write("f", "bytes");
    for (const char* name : {"same.dll", "SAME_2.DLL", "README", ".profile"})
        ASSERT_TRUE((*archive)->AddFile(name, file));
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Same.DLL", "Same_3.DLL"}, // same.dll and same_2.dll are taken
        {"other.dll", "other.dll"},           {"readme", "readme_2"}, {".Profile", ".Profile_2"},
        {"QvReport.HTML", "QvReport_2.HTML"}, {"a.b.exe", "a.b.exe"},
    };
    for (const auto& [name, unique] : cases)
        EXPECT_EQ((*archive)->UniqueMemberName(name), unique) << name;
    (*archive)->Remove();
}

// The archive as the analysts open it: Info-ZIP's unzip and 7-Zip under the password, every member in the
// order added, byte for byte, the attachment that is a zip archive stored and the rest deflated.
TEST(ReportArchive, OutsideToolsReadEveryMember) {
    if (Shell("command -v unzip 7z").empty())
        GTEST_SKIP() << "unzip and 7z are not installed";
    qv_test::TempFolder dir("qv-report-archive");
    const std::string first = Binary(300000, 1), second = Binary(70000, 2), attachment = Binary(50000, 3);
    const std::string page = "<html><body>\xB8\xF0\xB8\xA3 report</body></html>\r\n";
    const std::string a = dir.Write("a/same.dll", first);
    const std::string b = dir.Write("b/same.dll", second);
    const std::string zip = dir.Write("user/report.zip", attachment);

    auto archive = CReportArchive::Create(dir.path(), Time(2007, 12, 4, 15, 30, 45));
    ASSERT_TRUE(archive) << archive.error().message();
    const stdfs::path path = (*archive)->Path();
    EXPECT_EQ(path.filename(), "20071204153045.zip");
    EXPECT_EQ(path.parent_path().parent_path(), dir.path());
    EXPECT_EQ(stdfs::status(path.parent_path()).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
    ASSERT_EQ((*archive)->AddSample(a).value(), "same.dll");
    EXPECT_FALSE((*archive)->AddSample(dir / "missing.exe")); // no member, the archive goes on
    ASSERT_EQ((*archive)->AddSample(b).value(), "same_2.dll");
    ASSERT_TRUE((*archive)->AddPage(page));
    ASSERT_TRUE((*archive)->AddAttachment(zip));
    ASSERT_TRUE((*archive)->Close());

    const std::string pw = ReportArchivePassword();
    const std::string listing = Shell("unzip -v " + Quote(path));
    SCOPED_TRACE(listing);
    // Names in order, the duplicate numbered, nothing for the missing sample.
    const std::size_t s1 = listing.find("same.dll"), s2 = listing.find("same_2.dll", s1 + 1),
                      p = listing.find("qvreport.html"), z = listing.find("report.zip");
    ASSERT_TRUE(s1 < s2 && s2 < p && p < z && z != std::string::npos);
    EXPECT_EQ(listing.find("missing"), std::string::npos);
    const std::string zipRow = listing.substr(listing.rfind('\n', z) + 1, z - listing.rfind('\n', z));
    EXPECT_NE(zipRow.find("Stored"), std::string::npos) << zipRow;
    EXPECT_EQ(Shell("unzip -v " + Quote(path) + " | grep -c Defl:N"), "3\n");

    EXPECT_EQ(Shell("unzip -P " + pw + " -t " + Quote(path) + " >/dev/null 2>&1; echo $?"), "0\n");
    EXPECT_EQ(Shell("unzip -P " + pw + " -p " + Quote(path) + " qvreport.html"), page);
    EXPECT_EQ(Shell("unzip -P " + pw + " -p " + Quote(path) + " report.zip"), attachment);
    // Each sample alone under its own name.
    EXPECT_EQ(Shell("unzip -P " + pw + " -p " + Quote(path) + " same.dll"), first);
    EXPECT_EQ(Shell("unzip -P " + pw + " -p " + Quote(path) + " same_2.dll"), second);
    EXPECT_NE(Shell("7z t -p" + pw + " " + Quote(path)).find("Everything is Ok"), std::string::npos);
    EXPECT_EQ(Shell("7z x -so -p" + pw + " " + Quote(path) + " report.zip 2>/dev/null"), attachment);
    // Under another password nothing opens. The traditional cipher checks a password by one byte, so a wrong
    // one passes that check for about one member in 256 and fails later on the member's CRC: unzip then ends
    // with 2 instead of 82. Either is a refusal; only 0 would be a fault.
    EXPECT_NE(Shell("unzip -P 000 -t " + Quote(path) + " >/dev/null 2>&1; echo $?"), "0\n");

    (*archive)->Remove();
    EXPECT_FALSE(stdfs::exists(path));
    EXPECT_FALSE(stdfs::exists(path.parent_path()));
}

// Two runs started in the same second write archives of the same name that never meet; a run cancelled
// before it closed its archive removes it whole.
TEST(ReportArchive, SameSecondAndCancel) {
    qv_test::TempFolder dir("qv-report-archive");
    const std::string sample = dir.Write("s.exe", Binary(1000, 4));
    const std::tm now = Time(2026, 12, 13, 1, 2, 3);
    auto one = CReportArchive::Create(dir.path(), now);
    auto two = CReportArchive::Create(dir.path(), now);
    ASSERT_TRUE(one && two);
    EXPECT_EQ((*one)->Path().filename(), (*two)->Path().filename());
    EXPECT_NE((*one)->Path(), (*two)->Path());
    ASSERT_TRUE((*one)->AddSample(sample));
    ASSERT_TRUE((*two)->AddSample(sample));
    (*one)->Remove();
    EXPECT_FALSE(stdfs::exists((*one)->Path().parent_path()));
    ASSERT_TRUE((*two)->Close());
    auto reader = ZipFileReader::Open((*two)->Path().string(), ReportArchivePassword());
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->Count(), 1u);
    EXPECT_EQ((*reader)->ReadAll(0, 1 << 20).value_or(""), Binary(1000, 4));
    EXPECT_FALSE((*two)->AddSample(sample)); // closed
    (*two)->Remove();
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);

    // Links are not followed for samples (their paths come from the target's own data), but the user's
    // chosen attachment is the file its link names.
    stdfs::create_symlink(sample, dir / "link.exe");
    auto three = CReportArchive::Create(dir.path(), now);
    ASSERT_TRUE(three);
    EXPECT_FALSE((*three)->AddSample(dir / "link.exe"));
    EXPECT_TRUE((*three)->AddAttachment(dir / "link.exe"));
    ASSERT_TRUE((*three)->Close());
    auto readBack = ZipFileReader::Open((*three)->Path().string(), ReportArchivePassword());
    ASSERT_TRUE(readBack);
    ASSERT_EQ((*readBack)->Count(), 1u);
    EXPECT_EQ((*readBack)->Member(0)->name, "link.exe");
    (*three)->Remove();
}

// Host names are UTF-8; members carry the name as Windows spells it, in code page 949, and a character the
// code page lacks becomes "?" as Windows shows it.
TEST(ReportArchive, MemberNamesInCodePage949) {
    qv_test::TempFolder dir("qv-report-archive");
    const std::string korean =
        dir.Write("\xED\x95\x9C\xEA\xB8\x80.exe", "MZ");               // the Korean word for Korean script
    const std::string other = dir.Write("\xF0\x9F\x98\x80.dll", "MZ"); // an emoji
    auto archive = CReportArchive::Create(dir.path(), Time(2026, 12, 13, 1, 2, 3));
    ASSERT_TRUE(archive);
    ASSERT_TRUE((*archive)->AddSample(korean));
    ASSERT_TRUE((*archive)->AddAttachment(other));
    ASSERT_TRUE((*archive)->Close());
    auto reader = ZipFileReader::Open((*archive)->Path().string(), ReportArchivePassword());
    ASSERT_TRUE(reader);
    ASSERT_EQ((*reader)->Count(), 2u);
    EXPECT_EQ((*reader)->Member(0)->name, "\xC7\xD1\xB1\xDB.exe");
    EXPECT_EQ((*reader)->Member(1)->name, "?.dll");
    (*archive)->Remove();
}
