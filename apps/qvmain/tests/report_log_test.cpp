// The report page's logs: rows of the suite's log lines, the size rule, deletion, and the detection
// name of a row.

#include "common/log.h"
#include "qvmain/report_log.h"
#include "temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using qvmain::LogRow;

// Reduces rows to plain arrays of strings, which compare with == and print in a failure message,
// so a test can check whole rows at once.
std::vector<std::array<std::string, 3>> Texts(const std::vector<LogRow>& rows) {
    std::vector<std::array<std::string, 3>> out;
    for (const auto& r : rows)
        out.push_back({r.date, r.kind, r.message});
    return out;
}

TEST(ReportLog, LinesBecomeRowsOfThreeColumns) {
    // Korean words in code page 949 ("검사", "악성코드"), as the programs write them.
    const std::string scan = "\xB0\xCB\xBB\xE7";
    // The bytes expected back are the bytes written: the rows keep code page 949, and any
    // conversion for display belongs outside ReadLogRows.
    const std::string found = "\xBE\xC7\xBC\xBA\xC4\xDA\xB5\xE5";
    // The expected rows state the splitting rules: missing fields come back as empty strings, a
    // fourth field is dropped, and an empty field is skipped instead of kept, so "a", tab, tab,
    // "c" puts "c" in the second column.
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::array<std::string, 3>> rows;
    } cases[] = {
        {"empty", "", {}},
        {"CR LF", "d1\tk1\tm1\r\nd2\tk2\tm2\r\n", {{"d1", "k1", "m1"}, {"d2", "k2", "m2"}}},
        {"LF, no end on the last line", "d1\tk1\tm1\nd2\tk2\tm2", {{"d1", "k1", "m1"}, {"d2", "k2", "m2"}}},
        {"code page 949",
         "2007\t" + scan + "\t" + found + " (Trojan)\r\n",
         {{"2007", scan, found + " (Trojan)"}}},
        {"one field", "only\r\n", {{"only", "", ""}}},
        {"four fields", "a\tb\tc\td\r\n", {{"a", "b", "c"}}},
        {"two tabs in a row", "a\t\tc\r\n", {{"a", "c", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv_test::TempFolder folder("qv-report");
        const std::string path = folder.Write("scan.log", c.file);
        // Holds the highest position reported so far. Starting at 0 lets the empty file pass even
        // if no progress is ever reported, while a file with content must end with a report equal
        // to its full size.
        std::uint64_t last = 0;
        const auto reading = qvmain::ReadLogRows(
            path,
            [&](std::uint64_t position, std::uint64_t size) {
                EXPECT_GE(position, last);
                EXPECT_LE(position, size);
                last = position;
            },
            nullptr);
        EXPECT_EQ(Texts(reading.rows), c.rows);
        // The size counts the file's bytes, line ends included, not its rows.
        EXPECT_EQ(reading.size, c.file.size());
        EXPECT_EQ(last, c.file.size());
        EXPECT_FALSE(reading.tail_only);
    }
}

TEST(ReportLog, WrittenLinesReadBackAsTheyWereLogged) {
    qv_test::TempFolder folder("qv-report");
    const std::string programFolder = folder.path().string() + "/";
    const std::string path = programFolder + "Log/event.log";
    // The test makes no Log folder itself, yet this first append has to succeed.
    ASSERT_TRUE(common::AppendLogLine(path, "2007-04-12", "kind", "first", programFolder));
    ASSERT_TRUE(common::AppendLogLine(path, "2007-04-13", "kind", "Adware.X(C:\\a.exe)", programFolder));
    // A file name of a notice holding a tab and a line end stays one row that shows it.
    ASSERT_TRUE(
        common::AppendLogLine(path, "2007-04-14", "found", "C:\\dl\\a\tb\r\nc\r.exe-found", programFolder));
    const auto rows = qvmain::ReadLogRows(path, nullptr, nullptr).rows;
    // Written raw, the CR LF inside the third message would split it and give 4 rows. The check is
    // an ASSERT because the lines below index the rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].message, "Adware.X(C:\\a.exe)");
    EXPECT_EQ(Texts({rows[2]}), (std::vector<std::array<std::string, 3>>{
                                    {"2007-04-14", "found", "C:\\dl\\a<TAB>b<CR><LF>c<CR>.exe-found"}}));
    // The name is what stands before the opening parenthesis. A message without a parenthesis, or
    // with nothing in front of it, has no name.
    EXPECT_EQ(qvmain::DetectionNameOf(rows[1].message), "Adware.X");
    EXPECT_EQ(qvmain::DetectionNameOf(rows[0].message), std::nullopt);
    EXPECT_EQ(qvmain::DetectionNameOf("(no name)"), std::nullopt);
}

// A log larger than the page shows is kept, and its last whole lines are shown.
TEST(ReportLog, ALargeLogIsKeptAndItsTailShown) {
    const std::string line = std::string(99, 'x') + "\r\n"; // 101 bytes
    // Both sides of the limit: a log of exactly kMaxShownLogBytes is shown whole, and one byte
    // more switches to the tail.
    for (std::uint64_t size : {qvmain::kMaxShownLogBytes, qvmain::kMaxShownLogBytes + 1}) {
        SCOPED_TRACE(size);
        std::string text;
        std::size_t lines = 0;
        // Adds whole 101-byte lines while they fit, leaving 0 to 100 bytes for the head.
        while (text.size() + line.size() <= size) {
            std::string numbered = line;
            const std::string n = std::to_string(lines++);
            numbered.replace(0, n.size(), n);
            text += numbered;
        }
        text.insert(0, size - text.size(), 'h'); // the head: part of the first line
        ASSERT_EQ(text.size(), size);
        qv_test::TempFolder folder("qv-report");
        const std::string path = folder.Write("scan.log", text);
        const auto reading = qvmain::ReadLogRows(path, nullptr, nullptr);
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(std::filesystem::file_size(path), size);
        EXPECT_EQ(reading.tail_only, size > qvmain::kMaxShownLogBytes);
        ASSERT_FALSE(reading.rows.empty());
        // The last line is always there; of a larger file the cut first line is not.
        EXPECT_EQ(reading.rows.back().date.substr(0, std::to_string(lines - 1).size()),
                  std::to_string(lines - 1));
        // One byte over the limit, the tail begins inside the first line, and that partial line is
        // dropped: one row fewer than lines written.
        EXPECT_EQ(reading.rows.size(), reading.tail_only ? lines - 1 : lines);
        EXPECT_EQ(reading.rows.front().date[0] == 'h', !reading.tail_only);
    }
}

TEST(ReportLog, StopEndsTheReadingAfterTheCurrentLine) {
    qv_test::TempFolder folder("qv-report");
    const std::string path = folder.Write("scan.log", "a\r\nb\r\nc\r\n");
    int asked = 0;
    // Answers false, false, then true, so the third asking ends the reading with two of the three
    // rows kept.
    const auto reading = qvmain::ReadLogRows(path, nullptr, [&] { return ++asked > 2; });
    EXPECT_TRUE(reading.stopped);
    EXPECT_EQ(reading.rows.size(), 2u);
}

TEST(ReportLog, DeletionRemovesTheFileAndSaysWhenItCannot) {
    qv_test::TempFolder folder("qv-report");
    const std::string path = folder.Write("scan.log", "a\tb\tc\r\n");
    EXPECT_TRUE(qvmain::DeleteLog(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(qvmain::DeleteLog(path)); // already gone
    // A missing log reads as an empty one, with no error to handle.
    EXPECT_TRUE(qvmain::ReadLogRows(path, nullptr, nullptr).rows.empty());
    // Something that cannot be deleted as a file: the failure is returned, it stays.
    std::filesystem::create_directories(folder.path() / "busy.log" / "inner");
    // The inner folder matters: an empty folder can be removed by calls such as
    // std::filesystem::remove, one with content cannot.
    EXPECT_FALSE(qvmain::DeleteLog((folder.path() / "busy.log").string()));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "busy.log" / "inner"));
}

TEST(ReportLog, LogFilesAreNamedByTheLanguageFile) {
    qv_test::TempFolder folder("qv-report");
    const std::string lang = folder.Write("KR.INI", "[LANG]\r\nID_REPORT_SCAN_FILE=scan.log\r\n"
                                                    "ID_REPORT_EVENT_FILE=..\\evil.log\r\n");
    const std::string programFolder = folder.path().string() + "/";
    EXPECT_EQ(qvmain::LogFilePath(programFolder, lang, qvmain::LogKind::Scan).value_or(""),
              programFolder + "Log/scan.log");
    // The event name holds a parent-folder step, so no path is returned. The realtime log below
    // has no entry in the language file and gives the same result.
    EXPECT_FALSE(qvmain::LogFilePath(programFolder, lang, qvmain::LogKind::Event));
    EXPECT_FALSE(qvmain::LogFilePath(programFolder, lang, qvmain::LogKind::Realtime));
    const std::string config = folder.Write("QvCfg.ini", "[URL]\r\nUPDATE=http://example.com/info?name=\r\n");
    // The name is appended directly to the configured address, which therefore has to end where
    // the value belongs, here after "name=".
    EXPECT_EQ(qvmain::MalwareInfoAddress(config, "Adware.X"), "http://example.com/info?name=Adware.X");
}

} // namespace
