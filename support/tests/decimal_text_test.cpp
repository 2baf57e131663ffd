/*
 * Compares qv::PutDecimal with std::to_chars, value by value, in a buffer filled with '#'
 * beforehand, so that the text and the bytes after it can both be checked.
 */
#include "support/decimal_text.h"

#include <charconv>
#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The digits std::to_chars writes, for every value around one digit's ends and the int's ends, and nothing
// written past them.
TEST(PutDecimal, WritesWhatToCharsWrites) {
    std::vector<int> values;
    for (int value = -120; value <= 120; ++value)
        values.push_back(value);
    for (int value : {INT_MIN, INT_MIN + 1, -1000000000, 999999999, 1000000000, INT_MAX - 1, INT_MAX})
        values.push_back(value);
    for (int value : values) {
        // INT_MIN of a 32-bit int takes 11 characters with its sign, so to_chars reports an error
        // below if kMostDecimalBytes is smaller than that.
        char expected[qv::kMostDecimalBytes];
        const auto [end, error] = std::to_chars(expected, expected + sizeof expected, value);
        ASSERT_EQ(error, std::errc());
        // The extra byte leaves at least one '#' after the longest text.
        std::string room(qv::kMostDecimalBytes + 1, '#');
        char* const written = qv::PutDecimal(room.data(), value);
        ASSERT_EQ(std::string(room.data(), written), std::string(expected, end)) << value;
        EXPECT_EQ(room.substr(static_cast<std::size_t>(written - room.data())),
                  std::string(room.size() - static_cast<std::size_t>(written - room.data()), '#'))
            << value;
    }
}
