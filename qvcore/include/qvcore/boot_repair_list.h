#pragma once

// The two list files of the boot-time repair hand-over. Both are scrambled whole: every byte XORed with
// 0xA7, no header, no length field.
//
//     "C:\qvrep.dat" (for the boot-repair driver): the paths joined by "|", each followed by one
//         C:\a\bad.exe|C:\b\worse.dll|
//     "roruzidi.dat" in the program folder (for the helper program): files, then registry lines, each
//     followed by "\r\n"
//         C:\a\bad.exe\r\nhklm\software\bad\r\n
//
//     std::string bytes = EncodeDriverList({"C:\\a\\bad.exe"});
//     for (const std::string& entry : DecodeDriverList(bytes)) ...
//
// Decoding trusts nothing: it only splits. Every entry is checked again by whoever applies it.

#include <string>
#include <string_view>
#include <vector>

inline constexpr unsigned char kBootListScramble = 0xA7;

// Every byte XORed with 0xA7; applied twice it gives the bytes back.
std::string ScrambleBootList(std::string_view bytes);

// The driver list: the entries joined by "|", each followed by one, then scrambled.
std::string EncodeDriverList(const std::vector<std::string>& entries);
// The entries of a scrambled driver list, empty parts left out.
std::vector<std::string> DecodeDriverList(std::string_view fileBytes);

// The helper list: the entries, each followed by "\r\n", then scrambled.
std::string EncodeHelperList(const std::vector<std::string>& entries);
// The entries of a scrambled helper list: its lines, empty ones left out. A line holding a lone CR or LF
// stays one entry (and no path or key).
std::vector<std::string> DecodeHelperList(std::string_view fileBytes);
