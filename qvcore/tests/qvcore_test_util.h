#pragma once

// Databases for the engine's tests: pattern texts packed by the container writer into files of a
// temporary folder that lives as long as the fixture.

#include "support/blowfish.h"
#include "support/database_container.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qvcore_test {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("qvcore-test-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& Path() const { return m_path; }

    std::string Write(const std::string& name, std::string_view bytes) const {
        std::filesystem::path file = m_path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::filesystem::path m_path;
};

// The folder of the shell-link fixtures (platform/tests/data/lnk), among them links Wine's own shell wrote.
inline std::string LinkFixtureFolder() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "platform" / "tests" /
            "data" / "lnk")
        .string();
}

inline std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The container of `text` in `format` (the database key for Blowfish bodies).
inline std::string PackDatabase(std::string_view text, ContainerFormat format) {
    BlowFishEnc cipher;
    EXPECT_TRUE(SetDatabaseKey(cipher));
    PatternDatabaseContainer container(std::move(format), cipher);
    auto bytes = container.Write(text);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message());
    return bytes ? AsText(*bytes) : std::string();
}

inline std::string PackBlowfish(std::string_view text) {
    return PackDatabase(text, ContainerFormat::Database(ContainerCipher::Blowfish));
}

inline std::string PackXor(std::string_view text) {
    return PackDatabase(text, ContainerFormat::Database(ContainerCipher::Xor));
}

} // namespace qvcore_test
