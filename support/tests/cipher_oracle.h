#pragma once

// Outside oracles for the cipher and container tests: OpenSSL's low-level Blowfish, and the zip and
// unzip commands run in a temporary folder.

// BF_* is deprecated in OpenSSL 3 but still the plain reference implementation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "digest_oracle.h"
#include "temp_folder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <openssl/blowfish.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace cipher_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Deterministic bytes of every value (the digest tests' generator).
inline Bytes pattern_bytes(std::size_t size, std::uint32_t seed = 1) {
    const std::string text = digest_test::pattern_bytes(size, seed);
    return Bytes(text.begin(), text.end());
}

// OpenSSL reads each half big-endian; ours little-endian. Swapping each 4-byte word on the way in and
// out makes OpenSSL compute this cipher's bytes. `data` must be a multiple of 8 bytes.
inline Bytes openssl_ecb(std::string_view key, Bytes data, bool encrypt) {
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    auto swap_words = [&data] {
        for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
    };
    swap_words();
    for (std::size_t o = 0; o + 8 <= data.size(); o += 8)
        BF_ecb_encrypt(data.data() + o, data.data() + o, &schedule, encrypt ? BF_ENCRYPT : BF_DECRYPT);
    swap_words();
    return data;
}

// The tests' temporary folder with the cipher tests' byte helpers.
class TempDir : public qv_test::TempFolder {
public:
    TempDir() : qv_test::TempFolder("qv-cipher") {}

    void write(std::string_view name, const Bytes& bytes) const {
        std::ofstream out(path() / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes read(std::string_view name) const {
        std::ifstream in(path() / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs a shell command inside the folder; true when it exits with status 0.
    bool run(const std::string& command) const {
        std::string line = "cd '" + path().string() + "' && (" + command + ") >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }
};

} // namespace cipher_test
