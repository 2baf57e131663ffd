#pragma once

// ASCII letter case, byte by byte: for texts known to be ASCII (digests, tags, extensions, root words,
// signature names). Code page 949 text needs cp949.h or CTextString, whose case changes skip trail bytes.
//
//     if (ascii::EqualsNoCase(tag, "Qvdb")) ...
//     std::string key = ascii::Lower("HKLM");       // "hklm"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace ascii {

constexpr char ToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool HasUpper(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

inline std::string Lower(std::string text) {
    for (char& c : text)
        c = ToLower(c);
    return text;
}

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ToLower(x) == ToLower(y); });
}

constexpr bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

// Eight ASCII bytes read as one word (no byte 0x80 or above): the 0x20 bit of each capital letter, so
// that `word | CapitalBits(word)` is the word lowered. No sum carries from one byte into the next.
constexpr std::uint64_t CapitalBits(std::uint64_t word) {
    constexpr std::uint64_t kEachByte = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    const std::uint64_t fromA = word + kEachByte * (0x80 - 'A');
    const std::uint64_t pastZ = word + kEachByte * (0x80 - 'Z' - 1);
    return (fromA & ~pastZ & kHighBits) >> 2;
}

// Eight ASCII bytes read as one word, capitals lowered (as ToLower on each byte).
constexpr std::uint64_t LowerWord(std::uint64_t word) {
    return word | CapitalBits(word);
}

// The value of a hexadecimal digit in either case; -1 for any other character.
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace ascii
