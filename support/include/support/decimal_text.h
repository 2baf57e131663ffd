#pragma once

// An integer written as decimal digits in place, as std::to_chars writes it: for the counts and levels of
// findings, nearly all of one digit, where to_chars's general path costs several times the digit itself.
//
//     char text[qv::kMostDecimalBytes];
//     const std::string_view level(text, qv::PutDecimal(text, record.threatLevel) - text);

#include <charconv>
#include <cstddef>

namespace qv {

// Room enough for any int: a sign and ten digits.
inline constexpr std::size_t kMostDecimalBytes = 11;

// Writes value at `at`, which has kMostDecimalBytes of room; returns the end of what it wrote.
[[gnu::always_inline]] inline char* PutDecimal(char* at, int value) {
    if (static_cast<unsigned>(value) < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    return std::to_chars(at, at + kMostDecimalBytes, value).ptr;
}

} // namespace qv
