/*
 * Exercises Result and Error through two small parsers: QV_TRY unwraps each value or leaves the
 * function with the error, and from_errno sorts errno values into codes.
 */
#include "support/result.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

qv::Result<int> parse_digit(char c) {
    if (c < '0' || c > '9')
        return qv::Error(qv::ErrorCode::Format, "not a digit");
    return c - '0';
}

qv::Result<int> add_digits(char a, char b) {
    int x = QV_TRY(parse_digit(a));
    int y = QV_TRY(parse_digit(b));
    return x + y;
}

TEST(Result, TryPropagatesTheFirstError) {
    EXPECT_EQ(add_digits('3', '4').value(), 7);
    auto failed = add_digits('3', 'x');
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), qv::ErrorCode::Format);
}

TEST(Result, ErrnoMapsToCodes) {
    EXPECT_EQ(qv::Error::from_errno(ENOENT, "open a").code(), qv::ErrorCode::NotFound);
    EXPECT_EQ(qv::Error::from_errno(EACCES, "open a").code(), qv::ErrorCode::Denied);
    // Only the caller's prefix is checked, not the words that follow it.
    EXPECT_NE(qv::Error::from_errno(EIO, "read a").message().find("read a: "), std::string::npos);
}

} // namespace
