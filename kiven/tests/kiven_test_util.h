#pragma once

// Small helpers shared by the engine's tests: a scratch folder, files, hex, and real outside files.

#include "../../support/tests/temp_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kiven_test {

namespace fs = std::filesystem;

// The packed and plain test executables of Debian's clamav-testfiles.
inline const fs::path kTestFiles = "/usr/share/clamav-testfiles";

// A folder of its own for one test, removed afterwards (the tests' one temporary folder).
using CScratch = qv_test::TempFolder;

inline fs::path write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string out(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return out;
}

inline std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The EICAR anti-virus test string, put together at run time so that no file of the project holds it.
inline std::string eicar() {
    std::string head = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
    std::string tail = "-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    return head + "EICAR" + tail;
}

// Bytes that hold no signature of the tests (a fixed pseudo-random stream).
inline std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(generator() % 200 + 20);
    return out;
}

// The standard output of a shell command.
inline std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

} // namespace kiven_test
