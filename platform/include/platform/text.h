#pragma once

// Text at the edges of the suite. Inside, text is 8-bit code page 949 (Korean, a superset of ASCII with
// two-byte characters); host file names and the interface are UTF-8, Wine's registry files escape UTF-16.
//
//     auto host_name = QV_TRY(text::cp949_to_utf8(name));      // "\xC7\xD1.txt" -> "한.txt"
//     std::string shown = text::utf8_to_cp949_lossy(entry);    // unmappable characters become '?'
//     label->SetText(text::cp949("설치된 프로그램"));              // a fixed text of the source
//
// Case folding is Windows's: letters of every script code page 949 holds (ASCII, Latin-1, Greek, Cyrillic,
// full-width Latin) compare without regard to case; Hangul and Hanja have no case.

#include "support/result.h"

#include <string>
#include <string_view>

namespace qv::platform::text {

Result<std::string> cp949_to_utf8(std::string_view cp949);
Result<std::string> utf8_to_cp949(std::string_view utf8);

// As utf8_to_cp949, with '?' for each character code page 949 lacks (and for each invalid UTF-8 byte),
// which is what Windows shows an ANSI program for such a name.
std::string utf8_to_cp949_lossy(std::string_view utf8);

// A fixed text of the suite's source, written readably in UTF-8, in code page 949: the one way a program
// spells a built-in text (a text the language file holds comes from there instead; never hex escapes). A
// constant is converted once where it is kept:
//
//     static const std::string kTitle = text::cp949("알림");
//
// A character code page 949 lacks becomes '?', as in utf8_to_cp949_lossy.
std::string cp949(std::string_view utf8);

Result<std::string> utf16_to_cp949(std::u16string_view utf16);
std::string utf16_to_cp949_lossy(std::u16string_view utf16);
Result<std::u16string> cp949_to_utf16(std::string_view cp949);
// As cp949_to_utf16, with '?' for each byte sequence that is not a code page 949 character.
std::u16string cp949_to_utf16_lossy(std::string_view cp949);
Result<std::string> utf16_to_utf8(std::u16string_view utf16);
Result<std::u16string> utf8_to_utf16(std::string_view utf8);

// Code points of UTF-8 text; an invalid byte stands for itself as U+DC80..U+DCFF, so no two different byte
// strings decode alike.
std::u32string decode_utf8(std::string_view utf8);
// True when every byte belongs to a well-formed UTF-8 character (no overlong forms, surrogates or values
// past U+10FFFF); ASCII text is UTF-8.
bool is_valid_utf8(std::string_view utf8);

// The case-folded (lower-case) form of one code point, of UTF-8 text, and of code page 949 text (only
// single-byte letters change there: trail bytes of two-byte characters are left alone).
char32_t fold_case(char32_t c);
std::string fold_case_utf8(std::string_view utf8);
std::string fold_case_cp949(std::string_view cp949);

// Windows's case-insensitive comparison of two code page 949 texts.
bool equal_ignoring_case_cp949(std::string_view a, std::string_view b);

} // namespace qv::platform::text
