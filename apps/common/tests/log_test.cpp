// Log lines: the first one makes the Log folder and the file; later ones are appended; line ends are CR LF.

#include "../../../platform/tests/test_files.h"
#include "common/log.h"
#include "temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

TEST(AppendLogLine, FirstLineMakesTheFolderAndLaterLinesFollow) {
    qv_test::TempFolder folder("qv-common-log");
    const std::string program = folder.path().string() + "/";
    const std::string file = program + "Log/\xEA\xB2\x80\xEC\x82\xAC.log"; // 검사.log
    ASSERT_TRUE(common::AppendLogLine(file, "2007 03 04", "scan", "started", program));
    EXPECT_EQ(platform_test::read_text(file), "2007 03 04\tscan\tstarted\r\n");
    ASSERT_TRUE(common::AppendLogLine(file, "d", "k", "two\nlines", program));
    EXPECT_EQ(platform_test::read_text(file), "2007 03 04\tscan\tstarted\r\nd\tk\ttwo\r\nlines\r\n");
}

TEST(AppendLogLine, AFileOutsideTheLogFolderThatCannotBeMadeIsDropped) {
    qv_test::TempFolder folder("qv-common-log");
    const std::string program = folder.path().string();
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
    const std::string message(2000, 'm');
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i)
                EXPECT_TRUE(common::AppendLogLine(file, std::to_string(w), "k", message, program));
        });
    for (auto& writer : writers)
        writer.join();
    std::istringstream lines(platform_test::read_text(file));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_EQ(line.size(), 1 + 1 + 1 + 1 + message.size() + 1) << count;
        EXPECT_TRUE(line.ends_with(message + "\r"));
    }
    EXPECT_EQ(count, 200);
}

} // namespace
