/*
 * Checks the step from database text to the lines handed to the matcher library.
 * for_each_signature_line cuts the text into lines, one parser reads byte signatures and another
 * section digests, and the to_matcher functions write the parsed result in the matcher's form. The
 * tables pin down which lines load, which are skipped without an error and which error code the
 * rest give. The matcher lines carry a name chosen by the caller, "M" here, in place of the
 * signature's own.
 */
#include "kiven/signature_lines.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kiven::parse_md5_section_signature_line;
using kiven::parse_ndb_signature_line;
using qv::ErrorCode;

// Skipped is a success that holds no signature. Malformed and TooShort are both errors, told apart
// by their codes, Format and OutOfRange.
enum class Outcome { Loaded, Skipped, Malformed, TooShort };

struct NdbRow {
    const char* line;
    Outcome outcome;
    const char* matcher_line = ""; // as handed to the matcher library, for loaded lines
    // Set for a line that is accepted but has an offset no file can satisfy, such as an entry
    // point offset with target 0. Its matcher line is not compared.
    bool never_matches = false;
};

// A line is judged against level 23: lowest 24 skips, 10 to 22 skips, 23 to 23 loads. An empty
// lowest level sets no bound, so "::30" loads.
TEST(NdbLine, LevelsTargetsOffsetsAndGrammar) {
    // Matcher lines are not always a copy: hex digits become lower case while offsets such as EP+0
    // keep theirs, and a gap of {0} is written as a star. On length, "4142" alone is too short,
    // yet two bytes are enough on each side of a gap, so "4142{2-4}4344" loads and "4142{2}43"
    // does not.
    const NdbRow rows[] = {
        {"Demo.A:0:*:414243", Outcome::Loaded, "M:0:*:414243\n"},
        {"Demo.A:1:EP+0:E8??0000(5A|5b)C3", Outcome::Loaded, "M:1:EP+0:e8??0000(5a|5b)c3\n"},
        // levels: above 23 as lowest or below 23 as highest skips; 23 and 23 load
        {"Demo.A:0:*:414243:24", Outcome::Skipped},
        {"Demo.A:0:*:414243:10:22", Outcome::Skipped},
        {"Demo.A:0:*:414243:23:23", Outcome::Loaded, "M:0:*:414243\n"},
        {"Demo.A:0:*:414243::30", Outcome::Loaded, "M:0:*:414243\n"},
        {"Demo.A:0:*:414243:x", Outcome::Malformed},
        {"Demo.A:0:*:414243:1:y", Outcome::Malformed},
        // a level that skips the line is looked at before anything else
        {"Demo.A:x:*:zz:99", Outcome::Skipped},
        // anything after the sixth field is ignored
        {"Demo.A:0:*:414243:1:99:junk:more", Outcome::Loaded, "M:0:*:414243\n"},
        // targets: 7 and up skip, a letter or nothing is malformed
        {"Demo.A:7:*:414243", Outcome::Skipped},
        {"Demo.A:12:*:414243", Outcome::Skipped},
        {"Demo.A:6:*:414243", Outcome::Loaded, "M:6:*:414243\n"},
        {"Demo.A:a:*:414243", Outcome::Malformed},
        {"Demo.A::*:414243", Outcome::Malformed},
        {"Demo.A", Outcome::Malformed},
        // offsets
        {"Demo.A:0::414243", Outcome::Malformed},
        {"Demo.A:0:100:414243", Outcome::Loaded, "M:0:100:414243\n"},
        {"Demo.A:0:100,20:414243", Outcome::Loaded, "M:0:100,20:414243\n"},
        {"Demo.A:0:EOF-10:414243", Outcome::Loaded, "M:0:EOF-10:414243\n"},
        {"Demo.A:1:EP-4,8:414243", Outcome::Loaded, "M:1:EP-4,8:414243\n"},
        {"Demo.A:1:S2+16:414243", Outcome::Loaded, "M:1:S2+16:414243\n"},
        {"Demo.A:6:SL+0:414243", Outcome::Loaded, "M:6:SL+0:414243\n"},
        // forms that never match still load
        {"Demo.A:0:EP+0:414243", Outcome::Loaded, "", true},
        {"Demo.A:3:S0+0:414243", Outcome::Loaded, "", true},
        {"Demo.A:1:EP+x:414243", Outcome::Loaded, "", true},
        {"Demo.A:1:VI:414243", Outcome::Loaded, "", true},
        {"Demo.A:0:EOF+3:414243", Outcome::Loaded, "", true},
        {"Demo.A:0:10,x:414243", Outcome::Loaded, "", true},
        // the signature grammar
        {"Demo.A:0:*:", Outcome::Malformed},
        {"Demo.A:0:*:4142", Outcome::TooShort},
        {"Demo.A:0:*:41424", Outcome::Malformed},
        {"Demo.A:0:*:4142zz", Outcome::Malformed},
        {"Demo.A:0:*:4142{2-4}4344", Outcome::Loaded, "M:0:*:4142{2-4}4344\n"},
        {"Demo.A:0:*:4142{2-4", Outcome::Malformed},
        {"Demo.A:0:*:4142{3}4344", Outcome::Loaded, "M:0:*:4142{3}4344\n"},
        {"Demo.A:0:*:4142{-3}4344", Outcome::Loaded, "M:0:*:4142{-3}4344\n"},
        {"Demo.A:0:*:4142{5-}4344", Outcome::Loaded, "M:0:*:4142{5-}4344\n"},
        {"Demo.A:0:*:4142{0}4344", Outcome::Loaded, "M:0:*:4142*4344\n"},
        {"Demo.A:0:*:4142{4-2}4344", Outcome::Malformed},
        {"Demo.A:0:*:4142{x}4344", Outcome::Malformed},
        {"Demo.A:0:*:4142{--2}4344", Outcome::Malformed},
        {"Demo.A:0:*:4142{2}43", Outcome::TooShort},
        {"Demo.A:0:*:4142{2}4344*4546", Outcome::Loaded, "M:0:*:4142{2}4344*4546\n"},
        {"Demo.A:0:*:4142*4344", Outcome::Loaded, "M:0:*:4142*4344\n"},
        {"Demo.A:0:*:4142*", Outcome::Malformed},
        {"Demo.A:0:*:*4142", Outcome::Malformed},
        {"Demo.A:0:*:4142**4344", Outcome::Malformed},
        {"Demo.A:0:*:41*4344", Outcome::TooShort},
        {"Demo.A:0:*:4?", Outcome::TooShort},
        {"Demo.A:0:*:4??2", Outcome::Loaded, "M:0:*:4??2\n"},
        {"Demo.A:0:*:41(42|43", Outcome::Malformed},
        {"Demo.A:0:*:41(42|4)", Outcome::Malformed},
        {"Demo.A:0:*:41(42||43)", Outcome::Malformed},
        {"Demo.A:0:*:41!(42)", Outcome::Malformed},
        {"Demo.A:0:*:41[1-2]42", Outcome::Malformed},
        // names: cut before the character ahead of the marker; nothing left is malformed
        {"Adware.X [KIV]:0:*:414243", Outcome::Loaded, "M:0:*:414243\n"},
        {"[KIV]:0:*:414243", Outcome::Malformed},
        {":0:*:414243", Outcome::Malformed},
    };
    for (const NdbRow& row : rows) {
        SCOPED_TRACE(row.line);
        auto parsed = parse_ndb_signature_line(row.line);
        switch (row.outcome) {
        case Outcome::Loaded:
            ASSERT_TRUE(parsed) << parsed.error().message();
            // The outer result says the line was well formed, the inner optional that it was not
            // skipped; both must hold before the signature is read.
            ASSERT_TRUE(*parsed);
            EXPECT_EQ((*parsed)->never_matches, row.never_matches);
            if (!row.never_matches) {
                EXPECT_EQ(kiven::to_matcher_ndb_line(**parsed, "M"), row.matcher_line);
            }
            break;
        case Outcome::Skipped:
            ASSERT_TRUE(parsed) << parsed.error().message();
            // A skipped line must not look like an error, or one signature meant for another level
            // would make a whole database fail.
            EXPECT_FALSE(*parsed);
            break;
        case Outcome::Malformed:
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().code(), ErrorCode::Format);
            break;
        case Outcome::TooShort:
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().code(), ErrorCode::OutOfRange);
            break;
        }
    }
}

// The cut falls one character before the marker, whatever that character is, and drops all that
// follows. In "Adware.X [KIV]" the marker starts at index 9, so 8 characters stay; in "A[KIV]" it
// starts at 1, so nothing does. A marker at index 0 must also give an empty name rather than step
// below the start.
TEST(NdbLine, NamesAreCutBeforeTheMarker) {
    struct Row {
        const char* name;
        const char* stored;
    } rows[] = {
        {"Adware.X [KIV]", "Adware.X"},
        {"Adware.X-[KIV]tail", "Adware.X"},
        {"Adware.X", "Adware.X"},
        {"A[KIV]", ""},
        {"[KIV]", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kiven::strip_kiv_marker(row.name), row.stored);
    }
}

// The matcher wants the fields in another order: name, digest, size becomes size, digest, name,
// with the digest in lower case. Runs of separators collapse here, unlike in byte signature lines,
// where an empty field keeps its place. A digest must have exactly 32 hex digits; the failing rows
// try 31, 16 and a "g".
TEST(Md5Line, FieldsDigestAndSize) {
    struct Row {
        const char* line;
        bool loads;
        const char* matcher_line = "";
    } rows[] = {
        {"Worm.A:D41D8CD98F00B204E9800998ECF8427E:4096", true, "4096:d41d8cd98f00b204e9800998ecf8427e:M\n"},
        // a run of separators counts as one
        {"Worm.A::d41d8cd98f00b204e9800998ecf8427e:::512", true, "512:d41d8cd98f00b204e9800998ecf8427e:M\n"},
        // the size is its leading digits; none gives 0
        {"Worm.A:d41d8cd98f00b204e9800998ecf8427e:12kb", true, "12:d41d8cd98f00b204e9800998ecf8427e:M\n"},
        {"Worm.A:d41d8cd98f00b204e9800998ecf8427e:kb", true, "0:d41d8cd98f00b204e9800998ecf8427e:M\n"},
        {"Worm.A:d41d8cd98f00b204e9800998ecf8427e:1:extra", true, "1:d41d8cd98f00b204e9800998ecf8427e:M\n"},
        {"Worm.A:d41d8cd98f00b204e9800998ecf8427e", false},
        {"Worm.A", false},
        {":d41d8cd98f00b204e9800998ecf8427e:10", false},
        {"Worm.A:d41d8cd98f00b204e9800998ecf8427:10", false},
        {"Worm.A:d41d8cd98f00b204e9800998ecf8427g:10", false},
        {"Worm.A:d41d8cd98f00b204:10", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        auto parsed = parse_md5_section_signature_line(row.line);
        // Has to stop the test on a mismatch, as the lines below read either the value or the
        // error.
        ASSERT_EQ(parsed.has_value(), row.loads);
        if (row.loads) {
            EXPECT_EQ(parsed->name, "Worm.A");
            EXPECT_EQ(kiven::to_matcher_md5_line(*parsed, "M"), row.matcher_line);
        } else {
            EXPECT_EQ(parsed.error().code(), ErrorCode::Format);
        }
    }
}

// Trailing carriage returns are dropped, even two in a row, and a last line without a line feed
// still counts. A text that yields no line is an error, and so is a line of 8192 characters, while
// 8191 still pass.
TEST(SignatureText, LinesEndAtLineFeedsAndEmptyOnesAreSkipped) {
    struct Row {
        std::string text;
        std::vector<std::string> lines;
        bool ok;
    } rows[] = {
        {"a\nb\n", {"a", "b"}, true},
        {"a\r\n\r\n\n\nb", {"a", "b"}, true},
        {"a\r\r\n", {"a"}, true},
        {"\n\n\n", {}, false},
        {"", {}, false},
        {"\r\n", {}, false},
        {std::string(8191, 'x'), {std::string(8191, 'x')}, true},
        {std::string(8192, 'x'), {}, false},
    };
    for (const Row& row : rows) {
        // Shortened so that the rows with thousands of characters do not flood a failure message.
        SCOPED_TRACE(row.text.substr(0, 20));
        std::vector<std::string> seen;
        auto walked =
            kiven::for_each_signature_line(row.text, [&](std::string_view line) -> qv::Result<void> {
                // Copies the line, since a view is only good while the text behind it lives.
                seen.emplace_back(line);
                return {};
            });
        EXPECT_EQ(walked.has_value(), row.ok);
        // For a failing text only the error counts; lines seen before it are not compared.
        if (row.ok) {
            EXPECT_EQ(seen, row.lines);
        }
    }
}

// An error returned by the callback ends the walk and becomes its result, so a caller can stop at
// the first bad line.
TEST(SignatureText, StopsAtTheFirstFailingLine) {
    int visited = 0;
    auto walked = kiven::for_each_signature_line("a\nb\nc\n", [&](std::string_view line) -> qv::Result<void> {
        ++visited;
        if (line == "b")
            return qv::Error(ErrorCode::Format, "bad");
        return {};
    });
    EXPECT_FALSE(walked);
    // Counts "a" and the failing "b"; a 3 would mean that the walk went on to "c".
    EXPECT_EQ(visited, 2);
}

} // namespace
