#pragma once

// Code page 949 (Korean Unified Hangul Code): the 8-bit multibyte text of the suite.
//
// A double-byte character is a lead byte 0x81..0xFE followed by a trail byte 0x41..0x5A, 0x61..0x7A or
// 0x81..0xFE. Trail bytes include ASCII letters, so byte-wise case changes, trimming and searching would
// corrupt or mis-match Korean text; walk the text by characters with CharLength instead.
//
//     for (std::size_t i = 0; i < text.size(); i += cp949::CharLength(text, i))
//         ...
//
// A lead byte that is not followed by a valid trail byte (at the end of the text, or before a control
// character, blank, digit or punctuation) stands alone as a single-byte unit, so broken text can never make
// a walker swallow a line feed, a NUL or a delimiter.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace cp949 {

constexpr bool IsLeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
constexpr bool IsLeadByte(char b) {
    return IsLeadByte(static_cast<unsigned char>(b));
}

constexpr bool IsTrailByte(unsigned char b) {
    return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
}
constexpr bool IsTrailByte(char b) {
    return IsTrailByte(static_cast<unsigned char>(b));
}

// White space of the suite's texts: space, tab, LF, vertical tab, form feed, CR.
constexpr bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// None of these bytes is ever a trail byte, so a plain byte search for them finds only whole characters.
static_assert(!IsTrailByte(' ') && !IsTrailByte('\t') && !IsTrailByte('\n') && !IsTrailByte('\v') &&
              !IsTrailByte('\f') && !IsTrailByte('\r'));
static_assert(!IsTrailByte('=') && !IsTrailByte('[') && !IsTrailByte(']') && !IsTrailByte('\\') &&
              !IsTrailByte('|') && !IsTrailByte('\0'));

// Bytes of the character that starts at text[i] (1 or 2); i must be below text.size().
constexpr std::size_t CharLength(std::string_view text, std::size_t i) {
    return IsLeadByte(text[i]) && i + 1 < text.size() && IsTrailByte(text[i + 1]) ? 2 : 1;
}

// True when text[i] is the first byte of a character (or i is the end of the text), walking from the start.
constexpr bool IsCharBoundary(std::string_view text, std::size_t i) {
    std::size_t at = 0;
    while (at < i && at < text.size())
        at += CharLength(text, at);
    return at == i;
}

// The longest beginning of text, up to its first NUL, that fits a buffer of `size` bytes together with a
// terminating NUL and ends on a character boundary: a double-byte character is never cut in half.
constexpr std::string_view FitInBuffer(std::string_view text, std::size_t size) {
    text = text.substr(0, text.find('\0'));
    if (size == 0)
        return {};
    if (text.size() < size)
        return text; // fits whole: no character to walk over
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = at + CharLength(text, at);
        if (next > size - 1)
            break;
        at = next;
    }
    return text.substr(0, at);
}

// Copies FitInBuffer(text, size) into buffer and ends it with a NUL; buffer and text may overlap. Returns
// the bytes copied. A null buffer or a size of 0 copies nothing.
//
//     char name[50];
//     cp949::CopyToBuffer(name, sizeof name, detectionName);
inline std::size_t CopyToBuffer(char* buffer, std::size_t size, std::string_view text) {
    if (buffer == nullptr || size == 0)
        return 0;
    const std::string_view fitted = FitInBuffer(text, size);
    if (!fitted.empty()) // an empty view may hold no pointer at all
        std::memmove(buffer, fitted.data(), fitted.size());
    buffer[fitted.size()] = '\0';
    return fitted.size();
}

} // namespace cp949
