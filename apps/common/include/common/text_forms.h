#pragma once

// Texts the window programs show and log: numbers with thousands separators, byte counts, the local
// date-time of log lines with the language file's unit words, and strings of a file's version information.
// Texts are code page 949.
//
//     common::FormatFileSize(1536);                       // "1.50 KB"
//     common::FormatLocalDateTime(langFile);              // "2007년 03월 04일 오후 13:05:06" (Korean file)
//     common::FormatFileTime(info.creation_time);         // "2007-03-04 오후 01:05:06" in local time

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform::path {
class Resolver;
}
namespace qv::platform::ini {
class Document;
}

namespace common {

// "1234567" -> "1,234,567".
std::string FormatThousands(std::uint64_t value);

// Below 1024: "1,023 B"; then KB, MB and GB with two decimals cut (not rounded), ".00" left out ("2 KB",
// "1.50 KB", "1,023.99 KB"). Sizes of 4 GB and more are shown whole, not cut to 32 bits.
std::string FormatFileSize(std::uint64_t bytes);

// The unit words of the date-time text, from section LANG of the language file.
struct DateWords {
    std::string year;      // ID_YEAR
    std::string month;     // ID_MONTH
    std::string day;       // ID_DAY
    std::string morning;   // ID_A.M
    std::string afternoon; // ID_P.M
};
DateWords ReadDateWords(const std::string& languageFile);
DateWords ReadDateWords(const qv::platform::ini::Document& language);

// "%04d%s %02d%s %02d%s %s %02d:%02d:%02d": year, month and day each with its word, then the morning word
// (hours 0 to 11) or the afternoon word (12 to 23) and the hour on the 12-hour clock (01 to 12), minute and
// second: "2007년 03월 04일 오후 04:48:43".
std::string FormatDateTimeText(const std::tm& local, const DateWords& words);
// The local time now, in that form, with the words of languageFile.
std::string FormatLocalDateTime(const std::string& languageFile);

// "%04d-%02d-%02d 오전|오후 %02d:%02d:%02d" on the pages' 12-hour clock: the hours 0 to 12 with 오전 as
// they stand (00:05 is 오전 00:05, 12:05 is 오전 12:05), 13 to 23 with 오후 less twelve (13:05 is 오후
// 01:05).
std::string FormatDateTime(const std::tm& local);

// A FILETIME (100 ns since 1601-01-01 UTC) in local time as FormatDateTime shows it; nothing when the time
// cannot be converted (0, or beyond what the system's calendar holds).
std::optional<std::string> FormatFileTime(std::uint64_t filetime);
// The same without turning the time into local time: the calendar of the UTC time itself.
std::optional<std::string> FormatFileTimeUtc(std::uint64_t filetime);

// A driver's date as the network and storage pages show it, "%04d년 %02d월 %02d일" of the local date of a
// time in seconds since 1970; empty when the calendar cannot hold it.
std::string FormatDriverDate(std::int64_t seconds);

// A string of a target file's version information ("ProductVersion", "CompanyName"), from the table of
// its first translation; nothing when the file has no version information or no such string, or it is
// empty.
std::optional<std::string> GetFileVersionString(qv::platform::path::Resolver& resolver,
                                                std::string_view windowsPath, std::string_view name);

} // namespace common
