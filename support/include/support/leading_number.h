#pragma once

// The decimal number at the start of a text, as the C library's atoi reads it: leading white space, an
// optional sign, digits, stopping at the first other character; 0 when there are none. Numbers beyond 32
// bits are held at the nearest limit (atoi's result there is undefined).
//
//     LeadingNumber("  -7px") == -7;   LeadingNumber("x") == 0;   LeadingNumber("99999999999") == INT32_MAX

#include <cstdint>
#include <string_view>

namespace qv {

int32_t LeadingNumber(std::string_view text);

} // namespace qv
