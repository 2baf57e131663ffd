/*
 * Checks how a date and time format turns into text, and whether a format asks for a date at all.
 */
#include "uikit/picker_format.h"

#include <gtest/gtest.h>

namespace {

TEST(PickerFormat, PiecesAsTheSystemPickerShowsThem) {
    // Year, month, day, hour, minute, second. The one-digit values tell padded pieces from plain
    // ones, and hour 15 tells H from the twelve-hour h, which shows 15 - 12 = 3.
    const PickerTime afternoon{2027, 3, 4, 15, 5, 9};
    const PickerTime midnight{2009, 12, 31, 0, 0, 0};
    struct Row {
        const char* format;
        PickerTime time;
        const char* shown;
    };
    const Row rows[] = {
        {"yyyy-MM-dd", afternoon, "2027-03-04"},
        {"yy/M/d", afternoon, "27/3/4"},
        {"yyyyy MMM ddd", afternoon, "2027 03 04"}, // longer runs read as the longest piece
        {"h", afternoon, "3"},
        {"hh:mm tt", afternoon, "03:05 PM"},
        {"H:m:s t", afternoon, "15:5:9 P"},
        {"h", midnight, "12"}, // twelve hours: midnight and noon are 12
        {"HH", midnight, "00"},
        {"m", midnight, "0"},
        {"'Day' d 'of' M", afternoon, "Day 4 of 3"},
        {"'It''s' d", afternoon, "It's 4"},
        {"d''M", afternoon, "4'3"},
        {"yyyy-MM-dd", {999, 1, 2, 0, 0, 0}, "0999-01-02"},
        {"'open", afternoon, "open"}, // an unclosed quote runs to the end
        {"", afternoon, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FormatPickerText(row.format, row.time), row.shown) << row.format;
}

// Letters inside quotes do not count: 'day' leaves HH:mm a pure time. The doubled quote in
// 'o''clock' does not end the quoted part, and the d after it stands outside, so that format has a
// date.
TEST(PickerFormat, ADateInTheFormatDropsACalendar) {
    EXPECT_TRUE(PickerFormatHasDate("yyyy-MM-dd"));
    EXPECT_TRUE(PickerFormatHasDate("h 'o''clock' d"));
    EXPECT_FALSE(PickerFormatHasDate("h"));
    EXPECT_FALSE(PickerFormatHasDate("HH:mm 'day'"));
}

} // namespace
