#include "support/ascii.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A word is lowered as each of its bytes is: every pair of ASCII bytes side by side, in both orders, so
// that a carry or borrow from one byte into its neighbour would show.
TEST(Ascii, LowerWordLowersEachByteAlone) {
    for (int a = 0; a < 0x80; ++a) {
        for (int b = 0; b < 0x80; ++b) {
            char bytes[8];
            for (int i = 0; i < 8; ++i)
                bytes[i] = static_cast<char>(i % 2 == 0 ? a : b);
            std::uint64_t word = 0;
            std::memcpy(&word, bytes, 8);
            const std::uint64_t lowered = ascii::LowerWord(word);
            char out[8];
            std::memcpy(out, &lowered, 8);
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(out[i], ascii::ToLower(bytes[i])) << a << " " << b << " at " << i;
            EXPECT_EQ(ascii::CapitalBits(word) != 0, ascii::HasUpper(std::string_view(bytes, 8)));
        }
    }
}

} // namespace
