#include "platform/text.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace text = qv::platform::text;

namespace {

// "한글" in code page 949 and UTF-8 (iconv -f CP949 -t UTF-8 agrees).
const std::string kHangulCp949 = "\xC7\xD1\xB1\xDB";
const std::string kHangulUtf8 = "\xED\x95\x9C\xEA\xB8\x80";

TEST(Text, ConvertsBetweenCodePage949AndUnicode) {
    struct Row {
        std::string cp949;
        std::string utf8;
    };
    const Row rows[] = {
        {"plain ascii\\path.exe", "plain ascii\\path.exe"},
        {kHangulCp949 + ".txt", kHangulUtf8 + ".txt"},
        // A two-byte character whose trail byte is 'A' (U+AC02).
        {"\x81\x41", "\xEA\xB0\x82"},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.utf8);
        auto utf8 = text::cp949_to_utf8(row.cp949);
        ASSERT_TRUE(utf8);
        EXPECT_EQ(*utf8, row.utf8);
        auto back = text::utf8_to_cp949(row.utf8);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, row.cp949);

        auto u16 = text::cp949_to_utf16(row.cp949);
        ASSERT_TRUE(u16);
        auto u16_utf8 = text::utf16_to_utf8(*u16);
        ASSERT_TRUE(u16_utf8);
        EXPECT_EQ(*u16_utf8, row.utf8);
        auto u16_cp949 = text::utf16_to_cp949(*u16);
        ASSERT_TRUE(u16_cp949);
        EXPECT_EQ(*u16_cp949, row.cp949);
    }
}

TEST(Text, RefusesOrReplacesWhatCodePage949Lacks) {
    const std::string emoji = "a\xF0\x9F\x98\x80"
                              "b"; // U+1F600
    auto strict = text::utf8_to_cp949(emoji);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().code(), qv::ErrorCode::Format);
    EXPECT_EQ(text::utf8_to_cp949_lossy(emoji), "a?b");
    EXPECT_EQ(text::utf8_to_cp949_lossy("x\xFFy" + kHangulUtf8), "x?y" + kHangulCp949); // invalid UTF-8 byte
    EXPECT_EQ(text::utf16_to_cp949_lossy(u"a\U0001F600b"), "a?b");
    EXPECT_FALSE(text::cp949_to_utf8("\xC7")); // lead byte without trail
    EXPECT_EQ(text::cp949_to_utf16_lossy("a\xC7"), u"a?");
    EXPECT_EQ(text::cp949_to_utf16_lossy("a" + kHangulCp949), u"a\uD55C\uAE00");
    EXPECT_FALSE(text::utf16_to_utf8(std::u16string(1, char16_t(0xD800))));
}

// Code page 949 of a UTF-8 text by the iconv tool, an outside oracle (the text holds no single quote).
std::string IconvCp949(const std::string& utf8) {
    const std::string command = "printf '%s' '" + utf8 + "' | iconv -f UTF-8 -t CP949";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    std::size_t n;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe != nullptr)
        pclose(pipe);
    return out;
}

// The fixed texts of the programs are written in UTF-8 and must come out as the bytes the language files
// and the engine's tables hold: the characters they use, from the common Hangul to those only the extended
// code page has, Hanja, symbols, format marks and line breaks.
TEST(Text, SpellsFixedTextsAsTheIconvToolDoes) {
    const std::string texts[] = {
        "설치된 프로그램을 분석중입니다",
        "날짜 : %04d년 %02d월 %02d일 %02d-%02d-%02d",
        "QvCleaner 정보(&A)...",
        "<br/>상세정보<br/><br/>",
        "지울 흔적이 선택되지 않았습니다.\r\n항목별 결과를 보십시오.",
        "똠방각하 흝", // only in the extension of code page 949
        "漢字 ※ ― ㈜ ①",
        "Morva 2007 실시간 감시",
    };
    for (const std::string& utf8 : texts) {
        SCOPED_TRACE(utf8);
        const std::string expected = IconvCp949(utf8);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(text::cp949(utf8), expected);
    }
    EXPECT_EQ(text::cp949(""), "");
}

TEST(Text, FoldsCaseAsWindowsDoes) {
    struct Row {
        std::string a;
        std::string b;
        bool equal;
    };
    const Row rows[] = {
        {"KERNEL32.DLL", "kernel32.dll", true},
        {"Program Files", "PROGRAM FILES", true},
        {kHangulCp949 + "ABC", kHangulCp949 + "abc", true},
        // The trail byte 0x41 ('A') of U+AC02 must not fold to 'a' (0x81 0x61 is another character).
        {"\x81\x41", "\x81\x61", false},
        // Full-width A and a, Greek Sigma and sigma, Cyrillic Ya and ya: all in code page 949.
        {"\xA3\xC1", "\xA3\xE1", true},
        {"\xA5\xD2", "\xA5\xF2", true},
        {"\xAC\xC1", "\xAC\xF1", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.a + " / " + row.b);
        EXPECT_EQ(text::equal_ignoring_case_cp949(row.a, row.b), row.equal);
    }
    // The comparison answers as the whole folds compare, for every pair of a set of texts: plain ones,
    // ones that begin alike and go on past ASCII, trail bytes that look like letters, bytes that are no
    // character of code page 949, and one text the other's beginning.
    const std::string texts[] = {"",
                                 "a",
                                 "A",
                                 "ab",
                                 "Ab",
                                 "abc",
                                 "ABD",
                                 "ab" + kHangulCp949,
                                 "AB" + kHangulCp949,
                                 "ab" + kHangulCp949 + "c",
                                 kHangulCp949,
                                 "\x81\x41",
                                 "\x81\x61",
                                 "\xA3\xC1x",
                                 "\xA3\xE1X",
                                 "x\xC7",
                                 "X\xC7",
                                 "x\xFF\xFF",
                                 "\xC0\xAF"};
    for (const std::string& a : texts)
        for (const std::string& b : texts) {
            SCOPED_TRACE(a + " / " + b);
            EXPECT_EQ(text::equal_ignoring_case_cp949(a, b),
                      text::fold_case_cp949(a) == text::fold_case_cp949(b));
        }
    EXPECT_EQ(text::fold_case_cp949("\x81\x41"
                                    "B"),
              "\x81\x41"
              "b");
    EXPECT_EQ(text::fold_case_utf8("\xC3\x84Z\xD0\x96"), "\xC3\xA4z\xD0\xB6"); // ÄZЖ -> äzж
    EXPECT_EQ(text::fold_case_utf8("\xC5\xB8\xC5\xB9"), "\xC3\xBF\xC5\xBA");   // ŸŹ -> ÿź
}

TEST(Text, DecodesInvalidUtf8ByteByByte) {
    auto d = text::decode_utf8("a\xC0\xAF\xE2\x82\xAC");
    ASSERT_EQ(d.size(), 4u); // 'a', two refused bytes of an overlong '/', then the euro sign
    EXPECT_EQ(d[0], U'a');
    EXPECT_EQ(d[1], char32_t(0xDCC0));
    EXPECT_EQ(d[2], char32_t(0xDCAF));
    EXPECT_EQ(d[3], U'\u20AC');
}

TEST(Text, TellsValidUtf8) {
    struct Row {
        std::string text;
        bool valid;
    } rows[] = {
        {"", true},
        {"plain", true},
        {"\xED\x95\x9C\xEA\xB8\x80", true}, // 한글
        {"\xC7\xD1\xB1\xDB", false},        // 한글 in code page 949
        {"\xC0\xAF", false},                // overlong '/'
        {"\xED\xB2\x80", false},            // an encoded surrogate
        {"\xF4\x90\x80\x80", false},        // past U+10FFFF
        {"ok\xE2\x82", false},              // cut off at the end
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(text::is_valid_utf8(row.text), row.valid);
    }
}

} // namespace
