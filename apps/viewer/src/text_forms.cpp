#include "viewer/text_forms.h"

#include "support/ascii.h"
#include "support/cp949.h"

#include <array>
#include <cstdio>

namespace viewer {

namespace {

// 오전, 오후 and 정보없음 in code page 949.
constexpr std::string_view kMorning = "\xBF\xC0\xC0\xFC";
constexpr std::string_view kAfternoon = "\xBF\xC0\xC8\xC4";
constexpr std::string_view kNoInformation = "\xC1\xA4\xBA\xB8\xBE\xF8\xC0\xBD";

// FILETIME of 1970-01-01 UTC.
constexpr std::uint64_t kUnixEpochFiletime = 116444736000000000ULL;

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii::ToUpper(c);
    return out;
}

// True when the upper-cased text holds key (ASCII) starting on a character boundary: the trail byte of a
// Korean character is never taken for a letter of the key.
bool ContainsKey(std::string_view text, std::string_view key) {
    for (size_t i = 0; i < text.size(); i += cp949::CharLength(text, i)) {
        if (text.size() - i < key.size())
            return false;
        size_t k = 0;
        while (k < key.size() && ascii::ToUpper(text[i + k]) == key[k])
            ++k;
        if (k == key.size())
            return true;
    }
    return false;
}

struct VendorLink {
    std::string_view kind;
    std::string_view category;
    std::string_view vendor;
    std::string_view address;
};

constexpr std::array<VendorLink, 6> kVendorLinks{{
    {"PRODUCT", "VGA", "NVIDIA", "https://www.nvidia.com/ko-kr/geforce/"},
    {"PRODUCT", "SOUND", "C-MEDIA", "https://www.cmedia.com.tw/"},
    {"PRODUCT", "CPU", "INTEL", "https://www.intel.co.kr/content/www/kr/ko/products/overview.html"},
    {"PRODUCT", "HDD", "SAMSUNG", "https://semiconductor.samsung.com/consumer-storage/"},
    {"DRIVER", "VGA", "NVIDIA", "https://www.nvidia.com/ko-kr/drivers/"},
    {"DRIVER", "SOUND", "C-MEDIA", "https://www.cmedia.com.tw/support/download_center"},
}};

} // namespace

std::string FormatDateTime(const std::tm& local) {
    // The pages' own clock: the hours 0 to 12 are morning as they stand, 13 to 23 afternoon less twelve.
    const bool afternoon = local.tm_hour > 12;
    const int shown = afternoon ? local.tm_hour - 12 : local.tm_hour;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %.*s %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, 4, (afternoon ? kAfternoon : kMorning).data(), shown,
                  local.tm_min, local.tm_sec);
    return text;
}

namespace {

std::optional<std::string> FormatFileTimeIn(std::uint64_t filetime, bool local) {
    if (filetime == 0)
        return std::nullopt;
    const std::int64_t seconds = (static_cast<std::int64_t>(filetime / 10000000) -
                                  static_cast<std::int64_t>(kUnixEpochFiletime / 10000000));
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm calendar{};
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
    if (!localtime_r(&when, &local) || local.tm_year + 1900 > 9999)
        return {};
    // 년, 월 and 일 in code page 949.
    char text[64];
    std::snprintf(text, sizeof text, "%04d\xB3\xE2 %02d\xBF\xF9 %02d\xC0\xCF", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string GetVendorLink(std::string_view vendor, std::string_view kind, std::string_view category) {
    const std::string upperKind = UpperAscii(kind);
    const std::string upperCategory = UpperAscii(category);
    for (const auto& row : kVendorLinks)
        if (upperKind == row.kind && upperCategory == row.category && ContainsKey(vendor, row.vendor))
            return std::string(row.address);
    if (upperKind == "PRODUCT" || upperKind == "DRIVER")
        return std::string(kNoInformation);
    return {};
}

} // namespace viewer
