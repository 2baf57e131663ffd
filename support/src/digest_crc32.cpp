#include "support/digest_crc32.h"

#include "digest_file.h"
#include "digest_util.h"

#include <array>
#include <cstring>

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

} // namespace

std::uint32_t CCrc32::Update(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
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
