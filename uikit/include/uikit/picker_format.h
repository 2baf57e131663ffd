#pragma once

// The text of a date and time picker from its format, written in the system picker's own pieces:
//
//     yyyy 2027   yy 27   MM 03   M 3   dd 04   d 4
//     HH 07   H 7 (24 hours)   hh 07   h 7 (12 hours, 12 for noon and midnight)   mm 05   m 5   ss 09   s 9
//     tt AM/PM   t A/P   'text' as written ('' is one quote)   any other character as written
//
//     FormatPickerText("yyyy-MM-dd", {2027, 3, 14, 0, 0, 0})   // "2027-03-14"
//
// A run of a letter longer than its longest piece is read as that piece (yyyyy as yyyy, MMM as MM).

#include <string>
#include <string_view>

struct PickerTime {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;
    int hour = 0; // 0..23
    int minute = 0;
    int second = 0;
    bool operator==(const PickerTime&) const = default;
};

std::string FormatPickerText(std::string_view format, const PickerTime& time);
// Whether the format shows a part of the date (then the picker drops a calendar down).
bool PickerFormatHasDate(std::string_view format);
