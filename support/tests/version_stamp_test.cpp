// Version stamps of the suite's own files: found in raw bytes and in this test binary, which carries one.
#include "support/version_stamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

QV_VERSION_STAMP("9.8.7", "654");

namespace {

using namespace std::string_literals;

// The marker made at run time, so that this binary holds only its own stamp whole.
std::string M() {
    std::string m = "QV-VERSION-";
    return m + "STAMP";
}

TEST(VersionStamp, FindsNamesInTheFirstStampThatHasThem) {
    const std::string stamp = "junk\0"s + M() + "\0ProductVersion\0001.2\0SpecialBuild\0\0Other\0x\0\0"s +
                              M() + "\0ProductVersion\0009\0Late\0y\0\0"s;
    const struct {
        std::string bytes;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {stamp, "ProductVersion", "1.2"},
        {stamp, "SpecialBuild", std::nullopt}, // empty value
        {stamp, "Other", "x"},
        {stamp, "Late", "y"}, // from the second stamp
        {stamp, "Missing", std::nullopt},
        {"no marker here"s, "ProductVersion", std::nullopt},
        {M() + "\0ProductVersion\0001.2"s, "ProductVersion", std::nullopt}, // cut off
        {M() + "\0ProductVersion"s, "ProductVersion", std::nullopt},
        {M() + "X\0ProductVersion\0001\0\0"s, "ProductVersion", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::FindVersionString(c.bytes, c.name), c.value);
    }
}

TEST(VersionStamp, ThisProgramCarriesItsStamp) {
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(qv::ReadVersionString(self, "ProductVersion"), "9.8.7");
    EXPECT_EQ(qv::ReadVersionString(self, "SpecialBuild"), "654");
    EXPECT_EQ(qv::ReadVersionString("/nonexistent/file", "ProductVersion"), std::nullopt);
}

} // namespace
