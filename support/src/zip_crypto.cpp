#include "support/zip_crypto.h"

#include <zlib.h>

// The keys are stepped once a byte, each step waiting on the one before, so the loops below keep the
// three keys in registers and the CRC table in a local: a call or a reload of a key each byte doubled the
// quarantine's time for data that does not deflate.

namespace {

struct Keys {
    std::uint32_t k0, k1, k2;
    const z_crc_t* table;

    std::uint8_t Stream() const {
        const std::uint32_t t = (k2 & 0xFFFF) | 2;
        return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
    }
    void Update(std::uint8_t plain) {
        k0 = static_cast<std::uint32_t>(table[(k0 ^ plain) & 0xFF]) ^ (k0 >> 8);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = static_cast<std::uint32_t>(table[(k2 ^ (k1 >> 24)) & 0xFF]) ^ (k2 >> 8);
    }
};

} // namespace

ZipCrypto::ZipCrypto(std::string_view password) {
    Keys keys{m_keys[0], m_keys[1], m_keys[2], get_crc_table()};
    for (char c : password)
        keys.Update(static_cast<std::uint8_t>(c));
    m_keys[0] = keys.k0;
    m_keys[1] = keys.k1;
    m_keys[2] = keys.k2;
}

void ZipCrypto::Encrypt(char* data, std::size_t size) {
    Keys keys{m_keys[0], m_keys[1], m_keys[2], get_crc_table()};
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t plain = bytes[i];
        bytes[i] = static_cast<unsigned char>(plain ^ keys.Stream());
        keys.Update(plain);
    }
    m_keys[0] = keys.k0;
    m_keys[1] = keys.k1;
    m_keys[2] = keys.k2;
}

void ZipCrypto::Decrypt(char* data, std::size_t size) {
    Keys keys{m_keys[0], m_keys[1], m_keys[2], get_crc_table()};
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        const auto plain = static_cast<std::uint8_t>(bytes[i] ^ keys.Stream());
        bytes[i] = plain;
        keys.Update(plain);
    }
    m_keys[0] = keys.k0;
    m_keys[1] = keys.k1;
    m_keys[2] = keys.k2;
}
