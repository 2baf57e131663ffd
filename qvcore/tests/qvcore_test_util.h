#pragma once

// Databases for the engine's tests: pattern texts packed by the container writer into files of a
// temporary folder that lives as long as the fixture.

#include "../../support/tests/temp_folder.h"
#include "qv_paths.h"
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

// The tests' one temporary folder (support/tests/temp_folder.h).
using TempFolder = qv_test::TempFolder;

// The folder of the shell-link fixtures (platform/tests/data/lnk), among them links Wine's own shell wrote.
inline std::string LinkFixtureFolder() {
    // From the test data folder CMake names, not __FILE__: a compiler cache may make __FILE__ relative.
    return (std::filesystem::path(QV_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "platform" /
            "tests" / "data" / "lnk")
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
