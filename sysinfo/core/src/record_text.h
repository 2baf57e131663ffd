#pragma once

// The one writer of the records' text fields.

#include "sysinfo/records.h" // ReadField, the reader's side

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace sysinfo {

// Writes text and its NUL into field (width bytes), cut to width - 1 bytes at a character boundary of
// code page 949 so no half character is left before the NUL; bytes after the NUL keep what they held.
void WriteField(char* field, std::size_t width, std::string_view text);

template <std::size_t N>
void WriteField(char (&field)[N], std::string_view text) {
    WriteField(field, N, text);
}

} // namespace sysinfo
