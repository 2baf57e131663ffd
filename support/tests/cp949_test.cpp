#include "support/cp949.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// "가" in code page 949 (iconv -f UTF-8 -t CP949): lead 0xB0, trail 0xA1. "갂" ends in an ASCII-range
// trail byte (0x81 0x41), which a byte-wise cut would leave behind as a stray "A".
const std::string kGa = "\xB0\xA1";
const std::string kTrailA = "\x81\x41";

TEST(Cp949Buffer, CopiesWhatFitsWithItsNulAndNeverHalfACharacter) {
    struct Row {
        std::string text;
        std::size_t size;
        std::string expected;
    };
    const Row rows[] = {
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"abc", 1, ""},
        {"abc", 0, ""},
        {"a" + kGa, 3, "a"},             // the character would need the NUL's byte
        {"a" + kGa, 4, "a" + kGa},       //
        {"ab" + kTrailA + "c", 4, "ab"}, // not "ab\x81"
        {"ab" + kTrailA + "c", 5, "ab" + kTrailA},
        {std::string("ab\0cd", 5), 10, "ab"}, // ends at a NUL
        {"x\xB0", 10, "x\xB0"},               // a lone lead byte at the end is a character of its own
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " into " + std::to_string(row.size));
        EXPECT_EQ(cp949::FitInBuffer(row.text, row.size), row.expected);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        const std::size_t copied = cp949::CopyToBuffer(buffer, row.size, row.text);
        EXPECT_EQ(copied, row.expected.size());
        if (row.size > 0) {
            EXPECT_EQ(std::string(buffer), row.expected);
        } else {
            EXPECT_EQ(buffer[0], '#') << "nothing written into no room";
        }
    }
    EXPECT_EQ(cp949::CopyToBuffer(nullptr, 10, "abc"), 0u);
}

} // namespace
