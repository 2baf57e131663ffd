#pragma once

// Big-endian loads and stores, rotations, wiping and hex printing shared by the digest and cipher
// routines; the little-endian ones are support/little_endian.h.

#include "support/little_endian.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv::digest {

inline std::uint32_t rotl32(std::uint32_t x, int s) {
    return std::rotl(x, s);
}
inline std::uint32_t rotr32(std::uint32_t x, int s) {
    return std::rotr(x, s);
}
inline std::uint64_t rotr64(std::uint64_t x, int s) {
    return std::rotr(x, s);
}

inline std::uint32_t load_be32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    return v;
}

inline std::uint64_t load_be64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

inline void store_be32(unsigned char* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline void store_be64(unsigned char* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Zero-fills memory that held message or state bytes; the barrier keeps the compiler from
// dropping the stores as dead.
inline void wipe(void* p, std::size_t size) {
    std::memset(p, 0, size);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

enum class HexCase { Lower, Upper };

// Writes 2 * size hexadecimal characters and a NUL, byte 0 first.
inline void hex(char* out, const unsigned char* bytes, std::size_t size, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 15];
    }
    *out = '\0';
}

} // namespace qv::digest
