#pragma once

// Outside oracles for the digest tests: the bytes are written to a temporary file and handed to a
// command-line tool (md5sum, sha1sum, sha256sum, rhash); its first word is the expected digest.

#include "temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace digest_test {

// A file in a temporary folder of its own, removed when the object goes away.
class TempFile {
public:
    explicit TempFile(std::string_view bytes) : m_path(m_folder.Write("data.bin", bytes)) {}

    std::string path() const { return m_path; }

private:
    qv_test::TempFolder m_folder{"qv-digest"};
    std::string m_path;
};

// Runs `command path` and returns the first whitespace-delimited word it prints.
inline std::string run_tool(const std::string& command, const std::string& path) {
    std::string line = command + " '" + path + "' 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return "popen failed";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    pclose(pipe);
    return output.substr(0, output.find_first_of(" \t\n"));
}

// The digest `command` prints for `bytes`, in lower case as the tools print it.
inline std::string tool_digest(const std::string& command, std::string_view bytes) {
    TempFile file(bytes);
    return run_tool(command, file.path());
}

// Deterministic bytes of every value, so block-boundary bugs cannot hide behind zeros.
inline std::string pattern_bytes(std::size_t size, std::uint32_t seed = 1) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// The message lengths around the 64-byte block and its 56-byte length field, plus larger ones.
inline const std::vector<std::size_t>& boundary_sizes() {
    static const std::vector<std::size_t> sizes = {0,   1,   3,   31,  32,  33,   55,   56,    57,   63,
                                                   64,  65,  111, 112, 113, 119,  120,  127,   128,  129,
                                                   191, 192, 255, 256, 257, 1000, 4096, 16000, 16001};
    return sizes;
}

// Lower-case hexadecimal, byte 0 first, as the tools print digests.
inline std::string hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace digest_test
