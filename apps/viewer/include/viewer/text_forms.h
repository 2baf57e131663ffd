#pragma once

// The vendor link beside the viewer's hardware rows (the numbers, sizes and dates its pages show are
// common/text_forms.h). Texts are code page 949.
//
//     GetVendorLink("NVIDIA GeForce", "product", "vga");

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

// The address of the vendor's product or driver page for a hardware row. kind is "PRODUCT" or "DRIVER",
// category "VGA", "SOUND", "CPU" or "HDD" (any case); the vendor's name is searched for the vendor. A kind
// of the two without a known vendor gives "정보없음"; any other kind an empty text.
std::string GetVendorLink(std::string_view vendor, std::string_view kind, std::string_view category);

} // namespace viewer
