#pragma once

// CCrc32: the CRC-32 of ISO-HDLC and zlib (reflected polynomial 0xEDB88320, initial value and
// final complement all ones).
//
//     std::uint32_t crc;
//     CCrc32::TextChecksum("abc", &crc);           // crc == 0x352441c2
//     if (CCrc32::FileChecksum(path, &crc) != 0) { /* read error */ }

#include <cstddef>
#include <cstdint>

class CCrc32 {
public:
    virtual ~CCrc32() = default;

    // The CRC-32 of the bytes up to the NUL (a null text reads as empty). Returns 0.
    static int TextChecksum(const char* text, std::uint32_t* out);
    // The CRC-32 of the file, read in 4096-byte pieces. Returns 0, or 23 when reading raised an
    // error. A file that cannot be opened leaves the checksum 0 and returns 0.
    static int FileChecksum(const char* path, std::uint32_t* out);

    // Continues a checksum: start with crc = 0xFFFFFFFF and complement the end result.
    static std::uint32_t Update(std::uint32_t crc, const void* data, std::size_t size);
};
