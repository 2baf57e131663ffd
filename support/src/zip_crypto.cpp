#include "support/zip_crypto.h"

#include <zlib.h>

namespace {

std::uint32_t Crc(std::uint32_t crc, std::uint8_t c) {
    static const z_crc_t* table = get_crc_table();
    return static_cast<std::uint32_t>(table[(crc ^ c) & 0xFF]) ^ (crc >> 8);
}

} // namespace

ZipCrypto::ZipCrypto(std::string_view password) {
    for (char c : password)
        Update(static_cast<std::uint8_t>(c));
}

void ZipCrypto::Encrypt(char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto plain = static_cast<std::uint8_t>(data[i]);
        data[i] = static_cast<char>(plain ^ Stream());
        Update(plain);
    }
}

void ZipCrypto::Decrypt(char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto plain = static_cast<std::uint8_t>(static_cast<std::uint8_t>(data[i]) ^ Stream());
        data[i] = static_cast<char>(plain);
        Update(plain);
    }
}

std::uint8_t ZipCrypto::Stream() const {
    const std::uint32_t t = (m_keys[2] & 0xFFFF) | 2;
    return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
}

void ZipCrypto::Update(std::uint8_t c) {
    m_keys[0] = Crc(m_keys[0], c);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
    m_keys[2] = Crc(m_keys[2], static_cast<std::uint8_t>(m_keys[1] >> 24));
}
