// Log lines: the first one makes the Log folder and the file; later ones are appended; line ends are CR LF.

#include "../../../platform/tests/test_files.h"
#include "common/log.h"
#include "temp_folder.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

TEST(AppendLogLine, FirstLineMakesTheFolderAndLaterLinesFollow) {
    qv_test::TempFolder folder("qv-common-log");
    // The program folder is handed over with its '/' here; the test of the dropped line leaves it
    // off.
    const std::string program = folder.path().string() + "/";
    const std::string file = program + "Log/\xEA\xB2\x80\xEC\x82\xAC.log"; // 검사.log
    ASSERT_TRUE(common::AppendLogLine(file, "2007 03 04", "scan", "started", program));
    EXPECT_EQ(platform_test::read_text(file), "2007 03 04\tscan\tstarted\r\n");
    ASSERT_TRUE(common::AppendLogLine(file, "d", "k", "second", program));
    // The first line is still there unchanged: the file is opened to append. The fields are parted
    // by tabs.
    EXPECT_EQ(platform_test::read_text(file), "2007 03 04\tscan\tstarted\r\nd\tk\tsecond\r\n");
}

// A field is outside input (a file name, a notice's name, a language text): whatever it holds, a call
// writes one line of three fields, its control bytes shown.
TEST(AppendLogLine, ControlBytesOfAFieldNeitherAddLinesNorFields) {
    struct Row {
        const char* what;
        std::string date, kind, message;
        std::string written;
    };
    // Tab, LF and CR are written by name and other control bytes as two hex digits, in the date
    // and kind as well as the message. The forged line shows why: its CR LF and tabs would
    // otherwise read as a second entry. The explicit length 5 keeps the NUL in the text, and bytes
    // from 0x80 up are letters of the code page.
    const Row rows[] = {
        {"a file name with a tab, LF and CR", "d", "k", "C:\\dir\\a\tb\nc\r.exe",
         "d\tk\tC:\\dir\\a<TAB>b<LF>c<CR>.exe\r\n"},
        {"a forged line in the message", "d", "k", "x.exe\r\n2007 01 01\tfound\tAdware.Fake(C:\\y.exe)",
         "d\tk\tx.exe<CR><LF>2007 01 01<TAB>found<TAB>Adware.Fake(C:\\y.exe)\r\n"},
        {"tabs in the date and kind", "2007\t03", "sc\nan", "m", "2007<TAB>03\tsc<LF>an\tm\r\n"},
        {"other control bytes", "d", "k", std::string("a\0b\x1b\x7f", 5), "d\tk\ta<0x00>b<0x1B><0x7F>\r\n"},
        {"code page 949 text stays", "d", "k", "\xB0\xA1\xC7\xD1.exe", "d\tk\t\xB0\xA1\xC7\xD1.exe\r\n"},
    };
    qv_test::TempFolder folder("qv-common-log");
    const std::string program = folder.path().string() + "/";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string file = program + "Log/scan.log";
        // Each row starts without a file, so the text read back is this row's line alone; removing
        // a file that is not there yet is no error.
        stdfs::remove(file);
        ASSERT_TRUE(common::AppendLogLine(file, row.date, row.kind, row.message, program));
        const std::string text = platform_test::read_text(file);
        EXPECT_EQ(text, row.written);
        // One LF and two tabs mean one line of three fields, whatever the fields held.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 2);
    }
}

TEST(AppendLogLine, AFileOutsideTheLogFolderThatCannotBeMadeIsDropped) {
    qv_test::TempFolder folder("qv-common-log");
    const std::string program = folder.path().string();
    // The file lies in a folder that does not exist and is not the program's Log folder. The call
    // makes Log, not Other, so opening the file fails with NotFound.
    auto dropped = common::AppendLogLine(program + "/Other/a.log", "d", "k", "m", program);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().code(), qv::ErrorCode::NotFound);
    EXPECT_TRUE(stdfs::is_directory(program + "/Log")); // made on the way, as the programs do
    EXPECT_FALSE(stdfs::exists(program + "/Other"));
}

TEST(AppendLogLine, LinesOfWritersAtOnceStayWhole) {
    qv_test::TempFolder folder("qv-common-log");
    const std::string program = folder.path().string() + "/";
    const std::string file = program + "Log/event.log";
    // Long lines make it likelier that a line written in several pieces would be mixed with
    // another writer's.
    const std::string message(2000, 'm');
    // Nothing has made the Log folder beforehand, so the first calls of the four writers also meet
    // over making it. The writer's number is captured by value because the loop variable moves on
    // while the threads run.
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i)
                EXPECT_TRUE(common::AppendLogLine(file, std::to_string(w), "k", message, program));
        });
    // The file is read after every writer has ended; the references they hold stay good until
    // then.
    for (auto& writer : writers)
        writer.join();
    std::istringstream lines(platform_test::read_text(file));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // One digit for the writer, a tab, "k", a tab, 2000 bytes of message and the CR make 2005;
        // getline has taken the LF away.
        ASSERT_EQ(line.size(), 1 + 1 + 1 + 1 + message.size() + 1) << count;
        EXPECT_TRUE(line.ends_with(message + "\r"));
    }
    // Four writers with 50 lines each.
    EXPECT_EQ(count, 200);
}

} // namespace
