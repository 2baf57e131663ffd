#pragma once

// The text forms the viewer's pages and reports show: numbers with thousands separators, byte counts in
// B, KB, MB or GB, dates with 오전/오후 on a 12-hour clock, and the vendor link beside hardware rows.
// Texts are code page 949.
//
//     FormatSize(1536);                               // "1.50 KB"
//     FormatFileTime(info.creation_time);              // "2007-03-04 오후 01:05:06" in local time
//     GetVendorLink("NVIDIA GeForce", "product", "vga");

#include "common/text_forms.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

// The window programs' own number and size texts: "1,234,567"; "1,023 B", "1.50 KB", "2 KB", sizes of 4 GB
// and more shown whole.
using common::FormatThousands;
inline std::string FormatSize(std::uint64_t bytes) {
    return common::FormatFileSize(bytes);
}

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

// The address of the vendor's product or driver page for a hardware row. kind is "PRODUCT" or "DRIVER",
// category "VGA", "SOUND", "CPU" or "HDD" (any case); the vendor's name is searched for the vendor. A kind
// of the two without a known vendor gives "정보없음"; any other kind an empty text.
std::string GetVendorLink(std::string_view vendor, std::string_view kind, std::string_view category);

} // namespace viewer
