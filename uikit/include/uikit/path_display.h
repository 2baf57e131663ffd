#pragma once

// The text a path box shows for a path too long for it: the beginning of the folder part, "..\" and the
// file name, so the name stays readable. Texts are code page 949; lengths count bytes, as the box's own
// limit does.
//
//     ShortenPathForDisplay("C:\\Program Files\\Suite\\quarantine\\a.exe", 20)   // "C:\\Program..\\a.exe"

#include <string>
#include <string_view>

// The full text when it is at most `max_length` bytes. Otherwise the first (max_length - name - 2) bytes,
// then "..\", then the file name (what follows the last backslash; the whole text without one). A name
// longer than that leaves no beginning: "..\" and the whole name. The beginning ends on a character
// boundary, so a double-byte character is never cut in half (it is left out whole).
std::string ShortenPathForDisplay(std::string_view full, int max_length);
