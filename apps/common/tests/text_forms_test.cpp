// Size texts, thousands separators and the log's date-time text with the language file's words. The
// viewer shows sizes and numbers through these same functions; their cases are kept here only.

#include "common/text_forms.h"
#include "qv_paths.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

const std::string kKoreanFile = std::string(QV_TEST_DATA_DIR) + "/KR.INI";

TEST(FormatFileSize, UnitsWithTwoDecimalsCutAndWholeUnitsBare) {
    struct Row {
        std::uint64_t bytes;
        const char* text;
    };
    const Row rows[] = {
        {0, "0 B"},
        {1023, "1,023 B"},
        {1024, "1 KB"},
        {1536, "1.50 KB"},
        {2048, "2 KB"},
        {1034, "1 KB"}, // 1.0097...: the hundredths are 00
        {1035, "1.01 KB"},
        {10 * 1024 + 51, "10.04 KB"}, // hundredths cut, not rounded
        {10 * 1024 + 10, "10 KB"},    // below one hundredth: ".00" goes
        {1048575, "1,023.99 KB"},
        {1048576, "1 MB"},
        {1048576 + 524288, "1.50 MB"},
        {104857600, "100 MB"},
        {1073741823, "1,023.99 MB"},
        {1073741824, "1 GB"},
        {4294967295ULL, "3.99 GB"},
        {5ULL << 30, "5 GB"},
        {(5ULL << 30) + (1ULL << 29), "5.50 GB"}, // beyond 32 bits
        {4096ULL << 30, "4,096 GB"},
        {1100ULL << 30, "1,100 GB"},
        {UINT64_MAX, "17,179,869,183.99 GB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(common::FormatFileSize(row.bytes), row.text);
    }
}

TEST(FormatThousands, CommaEveryThreeDigits) {
    struct Row {
        std::uint64_t value;
        const char* text;
    };
    const Row rows[] = {{0, "0"},
                        {999, "999"},
                        {1000, "1,000"},
                        {123456, "123,456"},
                        {1234567, "1,234,567"},
                        {1048576, "1,048,576"},
                        {4294967295ULL, "4,294,967,295"},
                        {100000, "100,000"},
                        {UINT64_MAX, "18,446,744,073,709,551,615"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(common::FormatThousands(row.value), row.text);
    }
}

// The hour on the 12-hour clock with its word; the C library's %I and %p (C locale: AM, PM) are the oracle.
TEST(FormatLocalDateTime, TwelveHourClockWithTheMorningOrAfternoonWord) {
    const common::DateWords words = common::ReadDateWords(kKoreanFile);
    ASSERT_EQ(words.year, "\xB3\xE2"); // 년
    // 2007년 03월 04일 오전|오후 hh:mm:ss
    const std::string date = "2007\xB3\xE2 03\xBF\xF9 04\xC0\xCF ";
    const std::string morning = "\xBF\xC0\xC0\xFC ", afternoon = "\xBF\xC0\xC8\xC4 ";
    for (int hour : {0, 1, 11, 12, 13, 16, 23}) {
        SCOPED_TRACE(hour);
        std::tm local{};
        local.tm_year = 107;
        local.tm_mon = 2;
        local.tm_mday = 4;
        local.tm_hour = hour;
        local.tm_min = 48;
        local.tm_sec = 43;
        char clock[32];
        ASSERT_GT(std::strftime(clock, sizeof clock, "%p|%I:%M:%S", &local), 0u);
        const std::string c(clock);
        const std::string expected = date + (c.starts_with("AM") ? morning : afternoon) + c.substr(3);
        EXPECT_EQ(common::FormatDateTimeText(local, words), expected);
    }
}

TEST(FormatLocalDateTime, MissingWordsLeaveTheirPlacesEmpty) {
    std::tm local{};
    local.tm_year = 99;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    EXPECT_EQ(common::FormatDateTimeText(local, common::ReadDateWords("/nonexistent/KR.INI")),
              "1999 12 31  11:00:00");
    // The current time carries this year's number.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    EXPECT_TRUE(common::FormatLocalDateTime(kKoreanFile)
                    .starts_with(std::to_string(today.tm_year + 1900) + "\xB3\xE2"));
}

} // namespace
