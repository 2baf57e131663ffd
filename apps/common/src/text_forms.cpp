/*
 * Turns sizes, dates and file versions into display text. Two clock styles live side by side:
 * FormatDateTimeText sets words from a language file around the numbers and shows noon and
 * midnight as 12, while FormatDateTime has fixed Korean words and shows midnight as 00. Both
 * FILETIME functions pass through FormatFileTimeIn and then FormatDateTime; their results and the
 * driver date come out in code page 949.
 */
#include "common/text_forms.h"

#include "common/settings.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"

#include <cstdio>

namespace common {

std::string FormatThousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the count of digits left, itself included, is a
        // multiple of three: 1234567 gets one at index 1 and at index 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string FormatFileSize(std::uint64_t bytes) {
    constexpr std::uint64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024;
    if (bytes < kKb)
        return FormatThousands(bytes) + " B";
    const std::uint64_t unit = bytes < kMb ? kKb : bytes < kGb ? kMb : kGb;
    const char* name = unit == kKb ? "KB" : unit == kMb ? "MB" : "GB";
    // The hundredths of bytes / unit, from the remainder: bytes * 100 would overflow for the largest sizes.
    const unsigned hundredths = static_cast<unsigned>(bytes % unit * 100 / unit);
    char tail[16];
    // The hundredths are cut, not rounded: 1536 bytes give "1.50 KB", and 1048575 give "1,023.99
    // KB" rather than "1,024.00 KB".
    std::snprintf(tail, sizeof tail, ".%02u %s", hundredths, name);
    std::string text = FormatThousands(bytes / unit) + tail;
    // Whole amounts lose the fraction, so 2048 bytes read "2 KB"; the number part holds no dot, so
    // a match can only lie in the tail.
    if (const size_t zeros = text.find(".00"); zeros != std::string::npos)
        text.erase(zeros, 3);
    return text;
}

DateWords ReadDateWords(const std::string& languageFile) {
    // Reads the file afresh, past the table that GetLangText uses for file paths, and parses it
    // once for all the words.
    return ReadDateWords(qv::platform::ini::Document::read(languageFile));
}

DateWords ReadDateWords(const qv::platform::ini::Document& language) {
    return DateWords{
        .year = GetLangText("LANG", "ID_YEAR", language),
        .month = GetLangText("LANG", "ID_MONTH", language),
        .day = GetLangText("LANG", "ID_DAY", language),
        .morning = GetLangText("LANG", "ID_A.M", language),
        .afternoon = GetLangText("LANG", "ID_P.M", language),
    };
}

std::string FormatDateTimeText(const std::tm& local, const DateWords& words) {
    // The 12-hour clock its morning and afternoon words belong to ("오후 04:48:43"; noon is 오후 12, midnight
    // 오전 12): a 24-hour hour after "오후" read as a contradiction.
    const std::string& half = local.tm_hour >= 12 ? words.afternoon : words.morning;
    // Hour 16 gives 4, while 0 and 12 both give 12.
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    // Sized from the words, since a language file may hold long ones. snprintf's closing zero
    // needs room too, and the resize below cuts the text to the length written.
    std::string text(64 + words.year.size() + words.month.size() + words.day.size() + half.size(), '\0');
    const int length =
        std::snprintf(text.data(), text.size(), "%04d%s %02d%s %02d%s %s %02d:%02d:%02d",
                      local.tm_year + 1900, words.year.c_str(), local.tm_mon + 1, words.month.c_str(),
                      local.tm_mday, words.day.c_str(), half.c_str(), hour, local.tm_min, local.tm_sec);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

std::string FormatLocalDateTime(const std::string& languageFile) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatDateTimeText(local, ReadDateWords(languageFile));
}

std::optional<std::string> GetFileVersionString(qv::platform::path::Resolver& resolver,
                                                std::string_view windowsPath, std::string_view name) {
    auto value = qv::platform::fs::read_version_string(resolver, windowsPath, name);
    // An empty version string counts as none.
    if (!value || value->empty())
        return std::nullopt;
    return std::move(*value);
}

namespace {

// FILETIME of 1970-01-01 UTC.
constexpr std::uint64_t kUnixEpochFiletime = 116444736000000000ULL;

} // namespace

std::string FormatDateTime(const std::tm& local) {
    // The pages' own clock: the hours 0 to 12 are morning as they stand, 13 to 23 afternoon less twelve.
    const bool afternoon = local.tm_hour > 12;
    const int shown = afternoon ? local.tm_hour - 12 : local.tm_hour;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, afternoon ? "오후" : "오전", shown, local.tm_min,
                  local.tm_sec);
    return qv::platform::text::cp949(text);
}

namespace {

std::optional<std::string> FormatFileTimeIn(std::uint64_t filetime, bool local) {
    // Zero is taken as no time set, not as a date in 1601.
    if (filetime == 0)
        return std::nullopt;
    // FILETIME counts 100-nanosecond steps, so 10000000 make a second. Both sides are divided and
    // made signed before the subtraction, so a time before 1970 comes out negative instead of
    // wrapping; 116444736010000000 gives 1.
    const std::int64_t seconds = (static_cast<std::int64_t>(filetime / 10000000) -
                                  static_cast<std::int64_t>(kUnixEpochFiletime / 10000000));
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm calendar{};
    // A year past 9999 would no longer fit the four-digit form.
    if ((local ? localtime_r(&when, &calendar) : gmtime_r(&when, &calendar)) == nullptr ||
        calendar.tm_year + 1900 > 9999)
        return std::nullopt;
    return FormatDateTime(calendar);
}

} // namespace

std::optional<std::string> FormatFileTime(std::uint64_t filetime) {
    return FormatFileTimeIn(filetime, true);
}

std::optional<std::string> FormatFileTimeUtc(std::uint64_t filetime) {
    return FormatFileTimeIn(filetime, false);
}

std::string FormatDriverDate(std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Unlike the FILETIME functions, failure gives an empty text, and 0 seconds is formatted as a
    // real date.
    if (!localtime_r(&when, &local) || local.tm_year + 1900 > 9999)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d년 %02d월 %02d일", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return qv::platform::text::cp949(text);
}

} // namespace common
