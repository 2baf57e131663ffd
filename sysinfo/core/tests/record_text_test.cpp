#include "record_text.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(RecordText, CutsAtACharacterBoundaryAndLeavesTheRest) {
    struct Row {
        const char* text;
        const char* written; // what the 6-byte field holds before its NUL
    } rows[] = {
        {"abc", "abc"},
        {"abcdefgh", "abcde"},
        {"ab\xC7\xD1\xB1\xDB", "ab\xC7\xD1"}, // two Korean characters: the second does not fit in 5 bytes
        {"abcd\xC7\xD1", "abcd"},             // the half character is not kept
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        char field[8];
        std::memset(field, 0xAB, sizeof field);
        sysinfo::WriteField(field, 6, row.text);
        const std::size_t n = std::strlen(row.written);
        EXPECT_EQ(std::string(field, n), row.written);
        EXPECT_EQ(field[n], '\0');
        for (std::size_t i = n + 1; i < sizeof field; ++i)
            EXPECT_EQ(static_cast<unsigned char>(field[i]), 0xAB) << i;
    }
}
