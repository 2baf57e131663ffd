/*
 * Looks up a web address for a hardware vendor in a fixed table. Kind and category must equal a
 * row's words apart from ASCII case, while the vendor text need only contain the row's key.
 */
#include "viewer/text_forms.h"

#include "platform/text.h"
#include "support/ascii.h"
#include "support/cp949.h"

#include <array>
#include <cstdio>

namespace viewer {

namespace {

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii::ToUpper(c);
    return out;
}

// True when the upper-cased text holds key (ASCII) starting on a character boundary: the trail byte of a
// Korean character is never taken for a letter of the key.
bool ContainsKey(std::string_view text, std::string_view key) {
    // Steps by whole characters; once fewer bytes remain than the key has, no later start can fit
    // either.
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

// The first three fields must be in capitals, since only the caller's text is upper-cased before
// comparing.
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

// "driver", "vga" and "nVidia Corporation" reach the NVIDIA driver row. A known kind without a
// matching row gives the "no information" text, and an unknown kind an empty string.
std::string GetVendorLink(std::string_view vendor, std::string_view kind, std::string_view category) {
    const std::string upperKind = UpperAscii(kind);
    const std::string upperCategory = UpperAscii(category);
    for (const auto& row : kVendorLinks)
        if (upperKind == row.kind && upperCategory == row.category && ContainsKey(vendor, row.vendor))
            return std::string(row.address);
    if (upperKind == "PRODUCT" || upperKind == "DRIVER")
        return qv::platform::text::cp949("정보없음");
    return {};
}

} // namespace viewer
