#pragma once

// Records as the caller hands them over: every byte a marker, so a test sees exactly which bytes the
// library wrote.

#include <cstring>
#include <string>
#include <string_view>

namespace sysinfo_test {

inline constexpr unsigned char kMarker = 0xAB;

template <typename Record>
Record Marked() {
    Record r;
    std::memset(&r, kMarker, sizeof r);
    return r;
}

// Writes text and one NUL into a copy of a marked field, as the library's writer should.
template <std::size_t N>
void Expect(char (&field)[N], std::string_view text) {
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

template <typename Record>
std::string Bytes(const Record& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

template <std::size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

} // namespace sysinfo_test
