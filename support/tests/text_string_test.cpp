/*
 * Checks the cp949 helpers and CTextString on text that mixes single bytes with double-byte
 * characters, whose second byte may look like an ASCII letter. Most tests walk a table of rows,
 * build a CTextString from each row's bytes and compare the result with the expected bytes or
 * offset. Two tests use a reference instead: one converts all Hangul syllables with the system's
 * iconv, the other folds case with a plain walk over cp949::CharLength. The rest cover cutting at
 * a NUL, arguments that point into the object's own buffer, formatting, and the limits of indexes
 * and counts.
 */
#include "support/cp949.h"
#include "support/text_string.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <vector>

namespace {

// Double-byte characters whose trail byte is an ASCII letter (all valid code page 949 text):
// "\xB0\x41" U+CEBA, "\x81\x61" U+AC35, "\x81\x7A" U+AC55, "\xA4\x5A" U+C9C4; "\xB0\xA1" is U+AC00.

TEST(Cp949, CharLengthPairsOnlyLeadAndTrail) {
    struct Row {
        std::string text;
        // A byte offset into text, not a count of characters.
        std::size_t at;
        std::size_t length;
    };
    const Row rows[] = {
        {"a", 0, 1},         {"\xB0\x41", 0, 2}, {"\xB0\xA1", 0, 2},
        {"\x81\x7A", 0, 2},  {"\xB0", 0, 1}, // lead byte at the end stands alone
        {"\xB0 x", 0, 1},                    // a blank is no trail byte
        {"\xB0\n", 0, 1},                    // nor a line feed
        {"\xB0=", 0, 1},                     // nor a delimiter
        {"\xFF\x41", 0, 1},                  // 0xFF is no lead byte
        {"\x80\x41", 0, 1},                  // nor 0x80
        {"A\xB0\x41", 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(cp949::CharLength(row.text, row.at), row.length);
    }
    // The literal is split because a hex escape takes all the hex digits that follow it: "\x41A"
    // would be one escape, not two characters. The same split recurs in the tables below. Offset 2
    // lies between the pair and the letter, offset 1 inside the pair.
    EXPECT_TRUE(cp949::IsCharBoundary("\xB0\x41"
                                      "A",
                                      2));
    EXPECT_FALSE(cp949::IsCharBoundary("\xB0\x41"
                                       "A",
                                       1));
}

// Code page 949 text made by glibc's iconv from UTF-8.
std::string ToCp949(const std::string& utf8) {
    auto folder = std::filesystem::temp_directory_path();
    // The hash of the text is part of the name, so the different texts one test converts go to
    // different files.
    auto in =
        folder / ("text_string_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "_" + std::to_string(std::hash<std::string>{}(utf8)) + ".in");
    auto out = std::filesystem::path(in).replace_extension(".out");
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file before iconv reads it.
    std::ofstream(in, std::ios::binary) << utf8;
    std::string command = "iconv -f UTF-8 -t CP949 '" + in.string() + "' > '" + out.string() + "'";
    int status = std::system(command.c_str());
    std::error_code error;
    // With an error code, a missing output file does not throw; the size returned is then
    // meaningless, so the result is made empty instead.
    auto size = std::filesystem::file_size(out, error);
    std::string result(error ? 0 : static_cast<std::size_t>(size), '\0');
    std::ifstream(out, std::ios::binary).read(result.data(), static_cast<std::streamsize>(result.size()));
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    // Checked after both files are removed, so a failed conversion leaves none behind. It is an
    // EXPECT because a fatal assertion can return only from a function without a value.
    EXPECT_EQ(status, 0) << command;
    return result;
}

// Every Hangul syllable (U+AC00..U+D7A3), each followed by the given ASCII text, in UTF-8.
std::string AllSyllables(const std::string& after) {
    std::string utf8;
    for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) {
        // Three-byte UTF-8: the top four bits, then six, then six. U+AC00 becomes EA B0 80.
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
        utf8 += after;
    }
    return utf8;
}

TEST(TextString, AgreesWithIconvOnEveryHangulSyllable) {
    // 55203 - 44032 + 1 = 11172 syllables.
    constexpr int kSyllables = 0xD7A3 - 0xAC00 + 1;
    const std::string lower = ToCp949(AllSyllables("a"));
    const std::string upper = ToCp949(AllSyllables("A"));
    const std::string blank = ToCp949(AllSyllables(" "));
    const std::string bare = ToCp949(AllSyllables(""));
    // Each syllable must have become exactly two bytes, 22344 in all; the loop below steps by two
    // and relies on it.
    ASSERT_EQ(bare.size(), 2u * kSyllables);

    int trail_letters = 0;
    for (std::size_t at = 0; at < bare.size(); at += 2) {
        ASSERT_EQ(cp949::CharLength(bare, at), 2u) << at;
        trail_letters +=
            (bare[at + 1] >= 'A' && bare[at + 1] <= 'Z') || (bare[at + 1] >= 'a' && bare[at + 1] <= 'z');
    }
    EXPECT_GT(trail_letters, 1000); // the test means something only if many trail bytes are letters

    // The two texts differ only in the letter after each syllable, so folding one must give the
    // other exactly. A trail byte folded by mistake would show as a difference.
    CTextString text(lower);
    text.MakeUpper();
    EXPECT_TRUE(text.View() == upper);
    text.MakeLower();
    EXPECT_TRUE(text.View() == lower);

    CTextString found(upper);
    int count = 0;
    for (int at = found.FindChar('A'); at != -1; at = found.FindCharFrom('A', at + 1)) {
        // Each syllable and its letter take three bytes, so the real letters stand at 2, 5, 8 and
        // so on. Any other remainder would mean that half of a syllable was matched.
        ASSERT_EQ(at % 3, 2);
        ++count;
    }
    EXPECT_EQ(count, kSyllables);
    EXPECT_EQ(found.Replace("A", ""), kSyllables);
    EXPECT_TRUE(found.View() == bare);
    // This text has no single-byte letters left, only trail bytes that look like them, so both
    // searches must fail.
    EXPECT_EQ(CTextString(bare).Find("A"), -1);
    EXPECT_EQ(CTextString(bare).Find("a"), -1);

    CTextString spaced(blank);
    EXPECT_EQ(spaced.Replace(" ", ""), kSyllables);
    EXPECT_TRUE(spaced.View() == bare);
    CTextString trimmed(blank);
    trimmed.TrimRight();
    // Only the last blank goes, since the syllable before it stops the trim: 33516 bytes become
    // 33515.
    EXPECT_EQ(trimmed.GetLength(), static_cast<int>(blank.size()) - 1);
    EXPECT_EQ(CTextString(bare).Compare(bare.c_str()), 0);
}

TEST(TextString, HoldsBytesBeforeTheFirstNul) {
    CTextString empty;
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_STREQ(empty.GetString(), "");

    // The view is given its length so that the NUL and the bytes after it really reach the
    // constructor.
    CTextString from_view(std::string_view("ab\0cd", 5));
    EXPECT_EQ(from_view.GetLength(), 2);

    CTextString text;
    // The return value is the number of bytes kept, which may be less than the count asked for: a
    // NUL or the end of the source stops it earlier, and a negative count keeps nothing.
    EXPECT_EQ(text.AssignChars(4, "abcdef"), 4);
    EXPECT_EQ(text.View(), "abcd");
    EXPECT_EQ(text.AssignChars(5, "ab\0cdef"), 2);
    EXPECT_EQ(text.AssignChars(100, "short"), 5); // never reads past the source's end
    EXPECT_EQ(text.AssignChars(-1, "abc"), 0);

    // Appending a NUL must leave the text as it was; were it stored, the 'z' after it would lie
    // beyond the end of the text.
    text.Assign("xy").AppendChar('\0').AppendChar('z');
    EXPECT_EQ(text.View(), "xyz");
    text.AppendLine(std::string_view("ab\0cd", 5)).AppendLine("");
    EXPECT_EQ(text.View(), "xyzab\r\n\r\n");
    // The zero given to %c puts a NUL first in the formatted output, so "tail" falls behind the
    // cut and nothing is left.
    text.Format("%c%s", 0, "tail");
    EXPECT_TRUE(text.IsEmpty());

    text.Assign(nullptr);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(TextString, AssignAndConcatTolerateAliasing) {
    CTextString text("abc");
    // The source is the object's own buffer, so the bytes must not be released or overwritten
    // before they have been copied. The same holds for the calls below.
    text.Assign(text.GetString());
    EXPECT_EQ(text.View(), "abc");
    text.CopyFrom(text);
    EXPECT_EQ(text.View(), "abc");
    text.SetConcat(text, text);
    EXPECT_EQ(text.View(), "abcabc");
    text.Append(text.GetString());
    EXPECT_EQ(text.View(), "abcabcabcabc");
    text.Assign("ab").AppendLine(text.View());
    EXPECT_EQ(text.View(), "abab\r\n");
    // Lines of its own that make the list grow, and one that fits the room the growth left.
    const std::string twenty(20, 'q');
    text.Assign(twenty.c_str()).AppendLine(text.View());
    EXPECT_EQ(text.View(), twenty + twenty + "\r\n");
    text.AppendLine(text.View().substr(0, 3));
    EXPECT_EQ(text.View(), twenty + twenty + "\r\nqqq\r\n");
    std::string expected(text.View());
    // Each round appends the whole text to itself with a line end, so a length n becomes 2n + 2:
    // from 47 bytes to 96, 194, 390, 782, 1566 and 3134. The source view points into the buffer
    // that has to grow.
    for (int i = 0; i < 6; ++i) {
        text.AppendLine(text.View());
        expected += expected + "\r\n";
    }
    EXPECT_EQ(text.View(), expected);
    // A line known to hold no NUL, its own text too, the same way.
    text.Assign("ab").AppendWholeLine("cd").AppendWholeLine(text.View());
    // The view already ended in a line end and gets another one, hence the two at the end.
    EXPECT_EQ(text.View(), "abcd\r\nabcd\r\n\r\n");
    text.Assign("abcabcabcabc");
    // The temporary from Left lives until the end of the full statement, so its pointer is good
    // during the call. The other argument points into the text that Format is replacing.
    text.Format("%s-%s", text.Left(2).GetString(), text.GetString());
    EXPECT_EQ(text.View(), "ab-abcabcabcabc");
    text.Assign("aXa");
    // Both arguments lie inside the text being changed: the needle is "Xa", the replacement "aXa",
    // and the "a" before the match stays, which gives "aaXa".
    EXPECT_EQ(text.Replace(text.GetString() + 1, text.GetString()), 1);
    EXPECT_EQ(text.View(), "aaXa");

    EXPECT_EQ(CTextString::ConcatStrings("ab", "cd").View(), "abcd");
    EXPECT_EQ(CTextString::ConcatStringText("ab", "cd").View(), "abcd");
    EXPECT_EQ(CTextString("ab").AppendString("cd").View(), "abcd");

    text.Empty();
    EXPECT_TRUE(text.IsEmpty());
}

TEST(TextString, MidLeftRightClip) {
    const CTextString text("abcde");
    struct Row {
        const char* name;
        CTextString result;
        const char* expected;
    };
    // Positions and counts out of range are clamped, not refused. A negative start counts as 0 and
    // keeps the full count, so Mid(-3,2) is "ab"; a start at or past the end gives an empty text,
    // as does a negative count.
    const Row rows[] = {
        {"Mid(2,100)", text.Mid(2, 100), "cde"}, {"Mid(7,1)", text.Mid(7, 1), ""},
        {"Mid(5,1)", text.Mid(5, 1), ""},        {"Mid(-3,2)", text.Mid(-3, 2), "ab"},
        {"Mid(1,-2)", text.Mid(1, -2), ""},      {"Mid(1,2)", text.Mid(1, 2), "bc"},
        {"MidToEnd(3)", text.MidToEnd(3), "de"}, {"MidToEnd(9)", text.MidToEnd(9), ""},
        {"Left(0)", text.Left(0), ""},           {"Left(2)", text.Left(2), "ab"},
        {"Left(-1)", text.Left(-1), ""},         {"Left(9)", text.Left(9), "abcde"},
        {"Right(10)", text.Right(10), "abcde"},  {"Right(2)", text.Right(2), "de"},
        {"Right(-1)", text.Right(-1), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.result.View(), row.expected);
    }
}

TEST(TextString, CaseChangesLeaveDoubleByteCharactersAlone) {
    struct Row {
        std::string text;
        std::string upper;
        std::string lower;
    };
    const Row rows[] = {
        {"abcXYZ09_\\", "ABCXYZ09_\\", "abcxyz09_\\"},
        {"\xB0\x41", "\xB0\x41", "\xB0\x41"},
        {"\x81\x61", "\x81\x61", "\x81\x61"},
        {"a\xB0\x41z", "A\xB0\x41Z", "a\xB0\x41z"},
        {"\xA4\x5A"
         "b\x81\x7A"
         "C",
         "\xA4\x5A"
         "B\x81\x7A"
         "C",
         "\xA4\x5A"
         "b\x81\x7A"
         "c"},
        {"\xB0\xA1"
         "aB",
         "\xB0\xA1"
         "AB",
         "\xB0\xA1"
         "ab"},
        {"\xB0 a", "\xB0 A", "\xB0 a"}, // a lone lead byte does not swallow the blank
        {"x\xFF"
         "a",
         "X\xFF"
         "A",
         "x\xFF"
         "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CTextString text(row.text);
        text.MakeUpper();
        EXPECT_EQ(text.View(), row.upper);
        // Lowers the text that was just raised, not the original, so one object goes through both
        // changes and its pairs must survive each.
        text.MakeLower();
        EXPECT_EQ(text.View(), row.lower);
    }
}

TEST(TextString, CaseChangesAgreeWithACharacterWalkOnLongMixedText) {
    // Long ASCII runs (changed many bytes at a time) broken by double-byte characters and lone lead bytes
    // at every offset, against a plain walk character by character.
    auto walk = [](std::string text, char from, char to) {
        // Steps by whole characters, so a trail byte is not looked at on its own. Flipping bit
        // 0x20 turns 'a' (0x61) into 'A' (0x41) and back, so one walk serves both directions.
        for (std::size_t at = 0; at < text.size(); at += cp949::CharLength(text, at))
            if (cp949::CharLength(text, at) == 1 && text[at] >= from && text[at] <= to)
                text[at] = static_cast<char>(text[at] ^ 0x20);
        return text;
    };
    // "@[`{" holds the neighbours of the letter ranges, 0x40, 0x5B, 0x60 and 0x7B, which catch a
    // range test that is off by one.
    const std::string pieces[] = {"Program Files\\", "SYSTEM32", "@[`{", "\xB0\x41", "\x81\x7A", "\xB0\xA1",
                                  "\xB0 ",           "\xFF",     "a",    "Z",        "\x7F"};
    std::vector<std::string> texts;
    // A fixed seed, so that a failing text comes up again on the next run with the same C library.
    std::srand(949);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // From 0 to 11 pieces, so empty texts are among them.
        const int count = std::rand() % 12;
        for (int i = 0; i < count; ++i)
            text += pieces[static_cast<std::size_t>(std::rand()) % std::size(pieces)];
        texts.push_back(text);
    }
    // A double-byte character with a letter for its trail byte after ASCII runs of every length up to
    // three steps of sixteen, so that it falls at every place of a step and of the text's last bytes.
    for (const std::string tail : {"\xB0\x41", "\xB0\x41z", "\xB0\x41zZ",
                                   "\x81\x7A"
                                   "aZ\\x",
                                   "Zz"}) {
        for (std::size_t ascii = 0; ascii <= 48; ++ascii) {
            std::string text;
            for (std::size_t at = 0; at < ascii; ++at)
                text += "aZ@[`{ q"[at % 8];
            texts.push_back(text + tail);
        }
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        CTextString upper(text);
        upper.MakeUpper();
        ASSERT_EQ(upper.View(), walk(text, 'a', 'z'));
        CTextString lower(text);
        lower.MakeLower();
        ASSERT_EQ(lower.View(), walk(text, 'A', 'Z'));
        // The bytes folded in place inside a larger buffer: what lies around them is left alone, and a
        // lead byte at their end does not reach past it.
        std::string buffer = "AB" + text + "ACD";
        // The bytes around the span are capitals, so lowering one byte too many on either side
        // would change them and fail the comparison.
        CTextString::MakeLower(std::span<char>(buffer.data() + 2, text.size()));
        ASSERT_EQ(buffer, "AB" + walk(text, 'A', 'Z') + "ACD");
        ASSERT_EQ(CTextString::Lowered(text), walk(text, 'A', 'Z'));
    }
    // A lowered copy keeps every byte: a NUL inside a name does not make it another name's beginning.
    EXPECT_EQ(CTextString::Lowered(std::string_view("AB\0CD", 5)), std::string_view("ab\0cd", 5));
}

TEST(TextString, TrimStopsAtDoubleByteCharacters) {
    struct Row {
        std::string text;
        std::string left;
        std::string right;
    };
    const Row rows[] = {
        {"abc", "abc", "abc"},
        {" \t\r\n\v\f", "", ""},
        {"", "", ""},
        {"  a b  ", "a b  ", "  a b"},
        {"\r\nF=x\r\n", "F=x\r\n", "\r\nF=x"},
        {" \xB0\x41 ", "\xB0\x41 ", " \xB0\x41"},
        {"\xB0\x20", "\xB0\x20", "\xB0"}, // 0x20 is no trail byte: a blank after a lone lead byte
        {"x\xB0\xA1", "x\xB0\xA1", "x\xB0\xA1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CTextString left(row.text);
        left.TrimLeft();
        EXPECT_EQ(left.View(), row.left);
        // A fresh copy, so that each side is trimmed alone. Cutting blanks from the end cannot
        // split a pair, because no white space byte is a valid trail byte.
        CTextString right(row.text);
        right.TrimRight();
        EXPECT_EQ(right.View(), row.right);
    }
}

TEST(TextString, SearchesNeverMatchATrailByte) {
    struct Row {
        std::string text;
        std::string needle;
        // A negative start counts as 0. A start equal to the length is allowed but finds only the
        // empty needle; one past it finds nothing at all.
        int start;
        // The byte offset of the match from the beginning of the text, not from start; -1 if there
        // is none.
        int found;
    };
    const Row rows[] = {
        {"abcabc", "bc", 0, 1},
        {"abcabc", "bc", 2, 4},
        {"abcabc", "bc", 5, -1},
        {"abc", "", 3, 3}, // start may equal the length
        {"abc", "c", 3, -1},
        {"abc", "", 4, -1},
        {"abc", "", 0, 0},
        {"abc", "a", -5, 0},
        {"\xB0\x41", "A", 0, -1},
        {"\xB0\x41"
         "A",
         "A", 0, 2},
        {"\x81\x61"
         "bc",
         "ab", 0, -1},
        {"\xB0\x41"
         "A",
         "A", 1, 2},                 // a start inside a character goes on at the next one
        {"\xB0\x41", "\xB0", 0, -1}, // half a character is no match
        {"\xB0\x41\xB0", "\xB0", 0, 2},
        {"x\xB0\x41", "\xB0\x41", 0, 1},
        {"\xB0\xB0\x41", "\xB0\x41", 0, -1}, // the first \xB0 pairs with the second
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " / " + row.needle + " / " + std::to_string(row.start));
        EXPECT_EQ(CTextString(row.text).FindFrom(row.needle.c_str(), row.start), row.found);
    }
    // A null needle finds nothing, unlike the empty needle, which matches at the start position.
    EXPECT_EQ(CTextString("abc").Find(nullptr), -1);
}

TEST(TextString, FindCharSkipsTrailBytes) {
    struct Row {
        std::string text;
        char c;
        // As with FindFrom, a start inside a pair moves on to the next character: in the row with
        // 'z' and start 1, the search resumes at offset 2. A search for NUL fails and does not
        // report the terminator.
        int start;
        int found;
    };
    const Row rows[] = {
        {"a\\b\\c", '\\', 0, 1},
        {"a\\b\\c", '\\', 2, 3},
        {"a\\b\\c", '\\', 5, -1}, // start not below the length
        {"abc", 'c', 3, -1},
        {"abc", '\0', 0, -1},
        {"\xB0\x41", 'A', 0, -1},
        {"\xB0\x41"
         "A",
         'A', 0, 2},
        {"\x81\x7A"
         "z",
         'z', 1, 2},
        {"\xB0"
         "A",
         'A', 0, -1},           // "\xB0A" is one character
        {"\xB0", '\xB0', 0, 0}, // a lone lead byte is a single-byte character
        {"abc", 'a', -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " / " + std::to_string(row.start));
        EXPECT_EQ(CTextString(row.text).FindCharFrom(row.c, row.start), row.found);
    }
    // The pair takes offsets 1 and 2, so the trail byte at 2 is passed over and the real letter at
    // 3 is found.
    EXPECT_EQ(CTextString("x\xB0\x41"
                          "A")
                  .FindChar('A'),
              3);
}

TEST(TextString, ReplaceCountsAndSkipsTrailBytes) {
    struct Row {
        std::string text;
        std::string old_text;
        std::string new_text;
        // Matches are taken from left to right without overlap, and the replacement is not
        // searched again: "aaa" with "a" for "aa" gives three replacements and six letters, and
        // "aaa" with "aa" for "b" gives one and leaves the last "a". An empty old text replaces
        // nothing.
        int count;
        std::string result;
    };
    const Row rows[] = {
        {"aaa", "a", "aa", 3, "aaaaaa"},
        {"aaaa", "aa", "b", 2, "bb"},
        {"aaa", "aa", "b", 1, "ba"},
        {"abc", "", "x", 0, "abc"},
        {"abc", "x", "y", 0, "abc"},
        {"a.b.c", ".", "", 2, "abc"},
        {"C:\\x\\y", "\\", "\\\\", 2, "C:\\\\x\\\\y"},
        {"\xB0\x41"
         "A",
         "A", "b", 1,
         "\xB0\x41"
         "b"},
        {"\xB0\x41\xB0\x41", "A", "b", 0, "\xB0\x41\xB0\x41"},
        {"\xB0\x41"
         "x"
         "\xB0\x41",
         "\xB0\x41", "-", 2, "-x-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " / " + row.old_text);
        CTextString text(row.text);
        EXPECT_EQ(text.Replace(row.old_text.c_str(), row.new_text.c_str()), row.count);
        EXPECT_EQ(text.View(), row.result);
    }
}

// A pair counts as one code above all single bytes, so this order is not that of the raw bytes:
// "\xFF" sorts before "\x81\x41", although 0xFF is the larger first byte.
TEST(TextString, CompareByCharacterCodes) {
    struct Row {
        std::string a;
        std::string b;
        int sign;
    };
    const Row rows[] = {
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"a", "A", 1},
        {"\xB0\x41", "\xB0\x41", 0},
        {"\xB0\x41", "\xB0\x42", -1},
        {"\x7F", "\x81\x41", -1}, // single byte below any pair
        {"\xFF", "\x81\x41", -1}, // 0xFF is one character, below any double-byte code
        {"\xB0\xA1", "\xB0", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a + " / " + row.b);
        int result = CTextString(row.a).Compare(row.b.c_str());
        // Reduces the result to -1, 0 or 1, so the test depends only on its sign and not on its
        // size.
        EXPECT_EQ((result > 0) - (result < 0), row.sign);
    }
}

TEST(TextString, FormatGrowsToAnyLength) {
    CTextString text;
    // The lengths lie closely around 200 and 400, with 5000 far beyond. One object takes them all,
    // so each result must fully replace the one before.
    for (int length : {0, 1, 198, 199, 200, 201, 399, 400, 401, 5000}) {
        SCOPED_TRACE(length);
        std::string expected(static_cast<std::size_t>(length), 'x');
        text.Format("%s", expected.c_str());
        EXPECT_EQ(text.GetLength(), length);
        EXPECT_EQ(text.View(), expected);
    }
    // "%5.2f" pads 3.14 to five places, hence the blank after the bar, and "%08X" fills with
    // zeros. The pair must pass through "%s" unchanged.
    text.Format("%d|%5.2f|%s|%08X", -42, 3.14159, "\xB0\x41", 0xBEEFu);
    EXPECT_EQ(text.View(), "-42| 3.14|\xB0\x41|0000BEEF");
}

// GetAt works on bytes, so index 1 gives the trail byte as a plain 'A'. The index equal to the
// length is valid and reads the terminator.
TEST(TextString, GetAtReadsBytesAndTheTerminator) {
    CTextString text("\xB0\x41z");
    EXPECT_EQ(text.GetAt(0), '\xB0');
    EXPECT_EQ(text.GetAt(1), 'A');
    EXPECT_EQ(text.GetAt(3), '\0');
}

#ifndef NDEBUG
// For a text of length 2 the last valid index is 2, the terminator, so 3 and -1 are the nearest
// bad ones. The empty pattern accepts any output; the test is built only where NDEBUG is not
// defined.
TEST(TextStringDeathTest, GetAtOutOfRangeAssertsInDebug) {
    CTextString text("ab");
    EXPECT_DEATH((void)text.GetAt(3), "");
    EXPECT_DEATH((void)text.GetAt(-1), "");
}
#endif

TEST(TextString, OrdersAsBytes) {
    EXPECT_LT(CTextString("A"), CTextString("a"));
    // Holds only if bytes compare as unsigned: as a signed char, 0xB0 is negative and would sort
    // before 'z'.
    EXPECT_LT(CTextString("z"), CTextString("\xB0\x41"));
    // Equal because the view is cut at its NUL when the object is built, so the 'x' takes no part.
    EXPECT_EQ(CTextString("abc"), CTextString(std::string_view("abc\0x", 5)));
}

} // namespace
