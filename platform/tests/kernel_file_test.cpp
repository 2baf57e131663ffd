/*
 * Checks that read_kernel_file returns a file's full text, and that a file over the byte limit or
 * a missing path yields an error code rather than partial text.
 */
#include "platform/kernel_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace {

using qv::ErrorCode;
using qv::platform::read_kernel_file;

// A kernel file states no size (stat says 0) yet is read whole: cat is the judge.
TEST(KernelFile, ReadsAProcFileWhole) {
    auto text = read_kernel_file("/proc/version");
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_FALSE(text->empty());
    EXPECT_EQ(*text, platform_test::run_command("cat /proc/version"));
}

TEST(KernelFile, RefusesMoreThanTheLimitAndSaysWhenMissing) {
    platform_test::TempDir dir("qv-kernel-file");
    const std::string ten = (dir.path() / "ten").string();
    platform_test::write_text(ten, "0123456789");
    // The limit is inclusive: the ten-byte file passes with max 10, while max 9 gives OutOfRange
    // instead of the first nine bytes.
    const struct {
        std::string path;
        uint64_t max;
        // Empty when the read must succeed; the loop then compares the text instead of the code.
        std::optional<ErrorCode> error;
    } cases[] = {
        {ten, 10, std::nullopt},
        {ten, 9, ErrorCode::OutOfRange},
        {(dir.path() / "missing").string(), 10, ErrorCode::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " max " + std::to_string(c.max));
        auto text = read_kernel_file(c.path, c.max);
        if (c.error) {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().code(), *c.error);
        } else {
            ASSERT_TRUE(text) << text.error().message();
            EXPECT_EQ(*text, "0123456789");
        }
    }
}

} // namespace
