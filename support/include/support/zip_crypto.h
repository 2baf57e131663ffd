#pragma once

// ZipCrypto: the traditional PKWARE zip cipher (APPNOTE.TXT 6.1), three keys stepped by CRC-32 over the
// plain text. Debian's minizip has no working copy of it (built against a CRC table of the wrong element
// type on 64-bit hosts, and none at all for reading), so the suite's archives encipher here and move the
// finished bytes through minizip raw.
//
//     ZipCrypto cipher("password");
//     cipher.Encrypt(header, 12);          // the 12-byte encryption header first, then the member's bytes
//     cipher.Encrypt(data, size);

#include <cstddef>
#include <cstdint>
#include <string_view>

class ZipCrypto {
public:
    explicit ZipCrypto(std::string_view password);

    // In place; the stream goes on from call to call.
    void Encrypt(char* data, std::size_t size);
    void Decrypt(char* data, std::size_t size);

    // The size of the encryption header in front of each enciphered member.
    static constexpr std::size_t kHeaderSize = 12;

private:
    std::uint32_t m_keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};
