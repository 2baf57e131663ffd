#include "support/digest_crc32.h"

#include "digest_file.h"
#include "digest_util.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Eight tables for slicing-by-8: table[k][b] is the CRC of byte b followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_tables() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][b] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 255];
    return t;
}

constexpr auto tables = make_tables();

std::uint32_t UpdateBySlices(std::uint32_t crc, const unsigned char* p, std::size_t size) {
    for (; size >= 8; size -= 8, p += 8) {
        const std::uint32_t lo = qv::LoadLe32(p) ^ crc;
        const std::uint32_t hi = qv::LoadLe32(p + 4);
        crc = tables[7][lo & 255] ^ tables[6][(lo >> 8) & 255] ^ tables[5][(lo >> 16) & 255] ^
              tables[4][lo >> 24] ^ tables[3][hi & 255] ^ tables[2][(hi >> 8) & 255] ^
              tables[1][(hi >> 16) & 255] ^ tables[0][hi >> 24];
    }
    for (; size > 0; --size, ++p)
        crc = (crc >> 8) ^ tables[0][(crc ^ *p) & 255];
    return crc;
}

#if defined(__x86_64__)

// x^n modulo the polynomial, bit-reflected as the CRC keeps its state (bit 31 is x^0), shifted left once
// for the carry-less products of reflected operands: the folding constants below.
constexpr std::uint64_t ReflectedPower(unsigned n) {
    std::uint32_t v = 0x80000000u;
    for (; n > 0; --n)
        v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    return static_cast<std::uint64_t>(v) << 1;
}

#define QV_FOLDING __attribute__((target("pclmul,sse4.1")))

QV_FOLDING inline __m128i Load16(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// A lane carried forward: its low half times the constants' low half, its high half times their high half.
QV_FOLDING inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                                       _mm_clmulepi64_si128(lane, constants, 0x11)),
                         next);
}

// Folding with carry-less multiplication: four 16-byte lanes are carried 512 bits forward at a time
// (x^544 and x^480 for each lane's halves), folded into one (x^160, x^96), brought to 64 bits (x^64) and
// reduced to 32 by Barrett's method with the polynomial and floor(x^64 / P), both reflected, 33 bits.
// About 0.2 instructions a byte where the slices take 1.5; size is at least 64, a multiple of 16.
QV_FOLDING std::uint32_t UpdateByFolding(std::uint32_t crc, const unsigned char* p, std::size_t size) {
    constexpr std::uint64_t kPolynomial = ReflectedPower(32) | 1;
    constexpr std::uint64_t kQuotient = 0x1F7011641; // floor(x^64 / P), reflected
    static_assert(kPolynomial == 0x1DB710641);
    __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load16(p + 16), x3 = Load16(p + 32), x4 = Load16(p + 48);
    p += 64;
    size -= 64;
    const __m128i by4 = _mm_set_epi64x(static_cast<long long>(ReflectedPower(480)),
                                       static_cast<long long>(ReflectedPower(544)));
    for (; size >= 64; size -= 64, p += 64) {
        x1 = Fold(x1, by4, Load16(p));
        x2 = Fold(x2, by4, Load16(p + 16));
        x3 = Fold(x3, by4, Load16(p + 32));
        x4 = Fold(x4, by4, Load16(p + 48));
    }
    const __m128i by1 = _mm_set_epi64x(static_cast<long long>(ReflectedPower(96)),
                                       static_cast<long long>(ReflectedPower(160)));
    x1 = Fold(x1, by1, x2);
    x1 = Fold(x1, by1, x3);
    x1 = Fold(x1, by1, x4);
    for (; size >= 16; size -= 16, p += 16)
        x1 = Fold(x1, by1, Load16(p));

    // 128 bits to 64: the low half carried 64 bits on (x^96) onto the high half.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by1, 0x10));
    // 64 bits to 32 bits plus the 32 to reduce: the low word carried 32 bits on (x^64).
    const __m128i by64 = _mm_set_epi64x(0, static_cast<long long>(ReflectedPower(64)));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), by64, 0x00));
    // Barrett reduction.
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kQuotient), static_cast<long long>(kPolynomial));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

#undef QV_FOLDING

bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#endif

} // namespace

std::uint32_t CCrc32::Update(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (size >= 256 && CanFold()) {
        const std::size_t folded = size & ~std::size_t{15};
        crc = UpdateByFolding(crc, p, folded);
        p += folded;
        size -= folded;
    }
#endif
    return UpdateBySlices(crc, p, size);
}

int CCrc32::TextChecksum(const char* text, std::uint32_t* out) {
    *out = text == nullptr ? 0 : ~Update(0xFFFFFFFFu, text, std::strlen(text));
    return 0;
}

int CCrc32::FileChecksum(const char* path, std::uint32_t* out) {
    std::uint32_t crc = 0xFFFFFFFFu;
    const qv::digest::FileRead read = qv::digest::read_file_pieces(
        path, 4096, [&](const unsigned char* p, std::size_t n) { crc = Update(crc, p, n); });
    *out = ~crc;
    return read.failed ? 23 : 0;
}
