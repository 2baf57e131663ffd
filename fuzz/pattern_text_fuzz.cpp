// Feeds any bytes to the four pattern-text parsers, checks the line grammar's promises, and runs the string
// class's multibyte walkers over the same bytes.

#include "support/arena_keyed_table.h"
#include "support/cp949.h"
#include "support/keyed_string_store.h"
#include "support/pattern_text.h"
#include "support/text_string.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Compares the fast text code with slow, simple versions of the same rules and aborts on the first
// difference. CheckLines runs the line reader in step with NextPlainLine, then loads the same text
// into three stores by different routes and requires them to agree. CheckString cuts the same
// input into a text and a needle and compares the string class with the two naive searches. The
// halves share no state, so either can fail alone.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The next line of the grammar the plain way, from `start` on: the reader must find the same line in the
// same place.
bool NextPlainLine(std::string_view text, std::size_t& start, PatternLine& line) {
    while (start < text.size()) {
        std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos)
            feed = text.size();
        std::string_view part = text.substr(start, feed - start);
        // After a last line without a newline this is one past the end of the text, which the loop
        // condition still handles.
        start = feed + 1;
        // The cut at the NUL comes before the trimming, so spaces just before the NUL are trimmed
        // too.
        part = part.substr(0, part.find('\0'));
        while (!part.empty() && cp949::IsWhiteSpace(part.front()))
            part.remove_prefix(1);
        while (!part.empty() && cp949::IsWhiteSpace(part.back()))
            part.remove_suffix(1);
        if (part.empty())
            continue;
        // The bracket test goes first, so "[a=b]" is a section named "a=b". "=x" has no key and is
        // Other, and "a=b=c" splits at the first sign into "a" and "b=c". Spaces around the sign
        // stay: "a = b" gives "a " and " b".
        const std::size_t equals = part.find('=');
        if (part.size() >= 2 && part.front() == '[' && part.back() == ']')
            line = {PatternLine::Kind::Section, part.substr(1, part.size() - 2), {}};
        else if (equals == std::string_view::npos || equals == 0)
            line = {PatternLine::Kind::Other, part, {}};
        else
            line = {PatternLine::Kind::Pair, part.substr(0, equals), part.substr(equals + 1)};
        return true;
    }
    return false;
}

// Compares addresses, not characters, so an equal text found elsewhere in the input fails. Empty
// views match wherever they point.
bool SameView(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || a.data() == b.data());
}

void CheckLines(std::string_view text) {
    CPatternLineReader reader(text);
    PatternLine line;
    int sections = 0;
    std::size_t plainAt = 0;
    PatternLine plain;
    while (reader.Next(line)) {
        Check(NextPlainLine(text, plainAt, plain));
        Check(line.kind == plain.kind && SameView(line.key, plain.key) && SameView(line.value, plain.value));
        for (std::string_view part : {line.key, line.value})
            Check(part.find('\n') == std::string_view::npos && part.find('\0') == std::string_view::npos);
        if (line.kind == PatternLine::Kind::Section) {
            ++sections;
        } else {
            // Sections are left out because "[]" has an empty name and "[ a]" one that starts with
            // a space.
            Check(!line.key.empty() && !cp949::IsWhiteSpace(line.key.front()));
            if (line.kind == PatternLine::Kind::Pair)
                Check(line.key.find('=') == std::string_view::npos);
        }
    }
    // With the check inside the loop, this proves that both readers give the same number of lines.
    Check(!NextPlainLine(text, plainAt, plain));
    CKeyedStringStore store;
    Check(store.ParsePatternText(text, CKeyedStringStore::Keep::No) == 1);
    Check(store.GetSectionCount() == sections);
    // A store that takes the text as its own holds the same names and records.
    CKeyedStringStore taken;
    Check(taken.TakePatternText(std::string(text), CKeyedStringStore::Keep::No) == 1);
    Check(taken.GetSectionCount() == sections);
    CKeyedStringStore buffered;
    // The buffer is exactly as long as the text and has no closing NUL, so a parser that counts on
    // one reads outside the allocation. Ownership passes to the store with the move.
    auto bytes = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), bytes.get());
    Check(buffered.TakePatternText(std::move(bytes), text.size(), CKeyedStringStore::Keep::No) == 1);
    Check(buffered.GetSectionCount() == sections);
    // With one or more headers the last round asks for an index past the final section, where the
    // three stores must still agree.
    for (int section = 0; section <= sections; ++section) { // section 0 also holds lines before a header
        Check(taken.SectionNameView(section) == store.SectionNameView(section));
        Check(buffered.SectionNameView(section) == store.SectionNameView(section));
        // The kept hash is the result table's hash of the name, in every form of the store.
        const std::uint64_t hash = CArenaKeyedTable::ItemOf(store.SectionNameView(section)).hash;
        Check(store.SectionNameHash(section) == hash && taken.SectionNameHash(section) == hash &&
              buffered.SectionNameHash(section) == hash);
        for (int code = 0; code <= 23; ++code)
            Check(taken.RecordView(section, static_cast<PatternKeyCode>(code)) ==
                      store.RecordView(section, static_cast<PatternKeyCode>(code)) &&
                  buffered.RecordView(section, static_cast<PatternKeyCode>(code)) ==
                      store.RecordView(section, static_cast<PatternKeyCode>(code)));
    }
    for (int section = 0; section < sections; ++section)
        for (int code = 0; code <= 23; ++code)
            Check(store.GetRecord(section, static_cast<PatternKeyCode>(code)).View().find('\n') ==
                  std::string_view::npos);
    // Keep::Yes adds to what the store holds, so 3 sections become 6. A count of INT32_MAX is
    // accepted too, and without any header the count is not checked.
    Check(store.ParsePatternText(text, CKeyedStringStore::Keep::Yes) == 1);
    Check(sections == 0 || store.GetSectionCount() == 2 * sections || store.GetSectionCount() == INT32_MAX);

    Check(store.ParseIniText(text, CKeyedStringStore::Keep::Yes) == 1);
    Check(store.ParseHashList(text, CKeyedStringStore::Keep::Yes) == 1);
    Check(store.ParseNameList(text, CKeyedStringStore::Keep::No) == 1);
    // The name list was read with Keep::No, so the count must be back at sections, not at the
    // doubled value.
    Check(store.GetSectionCount() == sections);
    store.IsSizeListed(static_cast<std::int32_t>(text.size()));
}

// The plain way to search by characters: try every character boundary, and accept a match that ends on one.
int NaiveFind(std::string_view text, std::string_view needle) {
    // The test runs at the end of the text as well, so an empty needle is found at 0 in an empty
    // text. A character length must not carry at beyond the end, because substr would throw.
    // Needle B0 matches the first byte of the character B0 41 but ends inside it, so it is
    // rejected.
    for (std::size_t at = 0;; at += cp949::CharLength(text, at)) {
        if (text.substr(at, needle.size()) == needle && cp949::IsCharBoundary(text, at + needle.size()))
            return static_cast<int>(at);
        if (at >= text.size())
            return -1;
    }
}

int NaiveFindChar(std::string_view text, char c) {
    // Two-byte characters are stepped over whole, so an 'A' that is the second byte of B0 41 is
    // not found.
    for (std::size_t at = 0; at < text.size(); at += cp949::CharLength(text, at))
        if (cp949::CharLength(text, at) == 1 && text[at] == c)
            return static_cast<int>(at);
    return -1;
}

void CheckString(std::string_view bytes) {
    // The first byte splits the rest into a text and a needle.
    if (bytes.empty())
        return;
    // The cut is at most one less than the size. Ten bytes starting with 13 give a cut of 3: bytes
    // 1 to 3 are the text and bytes 4 to 9 the needle.
    std::size_t cut = static_cast<unsigned char>(bytes[0]) % bytes.size();
    CTextString text(bytes.substr(1, cut));
    std::string needle(bytes.substr(1 + cut > bytes.size() ? bytes.size() : 1 + cut));
    needle.resize(needle.size() < 8 ? needle.size() : 8);
    // Find takes a C string, so the needle ends at its first NUL here to give both searches the
    // same one.
    needle = needle.substr(0, needle.find('\0'));

    int length = text.GetLength();
    int found = text.Find(needle.c_str());
    Check(found == NaiveFind(text, needle));
    if (!needle.empty())
        Check(text.FindChar(needle[0]) == NaiveFindChar(text, needle[0]));

    CTextString upper(text);
    upper.MakeUpper();
    Check(upper.GetLength() == length);
    CTextString trimmed(text);
    trimmed.TrimLeft();
    trimmed.TrimRight();
    Check(trimmed.GetLength() <= length);

    CTextString replaced(text);
    int count = replaced.Replace(needle.c_str(), "\xB0\x41");
    // Each hit swaps the needle for two bytes: two hits of a five-byte needle shorten the text by
    // 6.
    Check(count >= 0 && replaced.GetLength() == length + count * (2 - static_cast<int>(needle.size())));
    Check(text.Compare(text.GetString()) == 0);
    // When nothing was found this starts at -1, and the result must still be no longer than 3.
    Check(text.Mid(found, 3).GetLength() <= 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckLines(bytes);
    CheckString(bytes);
    return 0;
}
