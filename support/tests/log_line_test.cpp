// The visible form of log fields: no byte that ends a line or a field survives, every other byte (code page
// 949 lead and trail bytes included) is kept as it is.

#include "support/log_line.h"

#include <gtest/gtest.h>

namespace {

TEST(LogLine, EachByteIsKeptOrShownWithoutAControlByte) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char c = static_cast<char>(b);
        const std::string shown = log_line::VisibleText(std::string_view(&c, 1));
        if (b >= 0x20 && b != 0x7F) {
            EXPECT_EQ(shown, std::string(1, c));
            continue;
        }
        ASSERT_GT(shown.size(), 2u);
        EXPECT_EQ(shown.front(), '<');
        EXPECT_EQ(shown.back(), '>');
        for (char s : shown)
            EXPECT_TRUE(static_cast<unsigned char>(s) >= 0x20 && s != 0x7F) << shown;
    }
    // Distinct bytes stay distinct, so a reader tells a tab from a line end.
    EXPECT_EQ(log_line::VisibleText("a\tb\nc\rd\x01"), "a<TAB>b<LF>c<CR>d<0x01>");
    std::string appended = "x:";
    log_line::AppendVisible(appended, std::string_view("\0y", 2));
    EXPECT_EQ(appended, "x:<0x00>y");
}

} // namespace
