/*
 * Checks qv::LeadingNumber against std::atoi on short texts, then pins the clamped results INT_MAX
 * and INT_MIN for numbers outside int's range, where atoi is undefined and cannot supply the
 * expected value.
 */
#include "support/leading_number.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(LeadingNumber, ReadsAsAtoiDoes) {
    const char* rows[] = {"",      "12", "  -7x",      "+3",          "abc", "1 2",
                          "\t\n5", "-0", "2147483647", "-2147483648", "0x10"};
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        EXPECT_EQ(qv::LeadingNumber(row), std::atoi(row)); // the C library is the oracle where it is defined
    }
    EXPECT_EQ(qv::LeadingNumber("99999999999"), INT_MAX);
    EXPECT_EQ(qv::LeadingNumber("-99999999999"), INT_MIN);
    EXPECT_EQ(qv::LeadingNumber("2147483648"), INT_MAX);
}

} // namespace
