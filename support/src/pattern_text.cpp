#include "support/pattern_text.h"

#include "support/cp949.h"
#include "support/keyed_string_store.h"
#include "support/split.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct KeyWord {
    std::string_view word;
    PatternKeyCode code;
};

// Every word is unique, so the order only matters for speed: the words of the common codes come first.
constexpr std::array<KeyWord, 25> kKeyWords = {{
    {"F", PatternKeyCode::File},
    {"D", PatternKeyCode::Dir},
    {"R", PatternKeyCode::Reg},
    {"URL", PatternKeyCode::Url},
    {"REBOOT", PatternKeyCode::Reboot},
    {"MR", PatternKeyCode::Mr},
    {"CLASS", PatternKeyCode::Class},
    {"PT", PatternKeyCode::Pt},
    {"BLOCK", PatternKeyCode::Block},
    {"FILE", PatternKeyCode::File},
    {"REG", PatternKeyCode::Reg},
    {"HOSTS", PatternKeyCode::Hosts},
    {"IF_F", PatternKeyCode::IfFile},
    {"RD_DIR", PatternKeyCode::RdDir},
    {"RD_EVIL_STR", PatternKeyCode::RdEvilStr},
    {"RD_MAX_FILE_CNT", PatternKeyCode::RdMaxFileCnt},
    {"RD_MAX_SIZE", PatternKeyCode::RdMaxSize},
    {"RD_MIN_SIZE", PatternKeyCode::RdMinSize},
    {"RD_LEN", PatternKeyCode::RdLen},
    {"MD5_SP", PatternKeyCode::Md5Sp},
    {"MD5", PatternKeyCode::Md5},
    {"SZ", PatternKeyCode::Sz},
    {"EXT", PatternKeyCode::Ext},
    {"SUB_SP", PatternKeyCode::SubSp},
    {"MD5_SF", PatternKeyCode::Md5Sf},
}};

// The line feeds of a text, sixteen bytes at a time where the machine allows: the count sizes the room of a
// database's records before its lines are read.
std::size_t CountLineFeeds(std::string_view text) {
    std::size_t count = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (text.size() - at >= 16) {
        // Each byte of the sum counts one lane's feeds, up to 255 blocks before it could overflow.
        __m128i sums = zero;
        for (int blocks = 0; blocks < 255 && text.size() - at >= 16; ++blocks, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(bytes, feed));
        }
        const __m128i total = _mm_sad_epu8(sums, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(total)) +
                 static_cast<std::size_t>(_mm_extract_epi16(total, 4));
    }
#endif
    for (; at < text.size(); ++at)
        count += text[at] == '\n' ? 1 : 0;
    return count;
}

} // namespace

std::optional<PatternKeyCode> FindPatternKeyCode(std::string_view key) {
    // The one-letter words, which most lines of a database use, without a walk of the table; else the first
    // byte is compared before the rest, as most words differ there.
    if (key.size() == 1) {
        switch (key.front()) {
        case 'F':
            return PatternKeyCode::File;
        case 'D':
            return PatternKeyCode::Dir;
        case 'R':
            return PatternKeyCode::Reg;
        default:
            return std::nullopt;
        }
    }
    if (key.empty())
        return std::nullopt;
    for (const KeyWord& entry : kKeyWords)
        if (entry.word.size() == key.size() && entry.word.front() == key.front() && entry.word == key)
            return entry.code;
    return std::nullopt;
}

std::string_view PatternKeyWord(PatternKeyCode code) {
    for (const KeyWord& entry : kKeyWords)
        if (entry.code == code)
            return entry.word;
    return {};
}

CPatternLineReader::CPatternLineReader(std::string_view text) : m_rest(text), m_nul(nullptr) {
    m_nul = NulFrom(m_rest.data());
}

const char* CPatternLineReader::NulFrom(const char* from) const {
    const char* end = m_rest.data() + m_rest.size();
    if (from == end)
        return end;
    const void* nul = std::memchr(from, '\0', static_cast<std::size_t>(end - from));
    return nul ? static_cast<const char*>(nul) : end;
}

bool CPatternLineReader::Next(PatternLine& line) {
    while (!m_rest.empty()) {
        const char* start = m_rest.data();
        const void* feed = std::memchr(start, '\n', m_rest.size());
        std::size_t length =
            feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) : m_rest.size();
        std::string_view text(start, length);
        m_rest.remove_prefix(feed ? length + 1 : length);

        if (m_nul < start + length) { // a NUL ends the line's text; look for the next one past the line
            text = text.substr(0, static_cast<std::size_t>(m_nul - start));
            m_nul = NulFrom(m_rest.data());
        }
        text = TrimBlanks(text);
        if (text.empty())
            continue;

        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            line = {PatternLine::Kind::Section, text.substr(1, text.size() - 2), {}};
            return true;
        }
        // Key words are a few bytes long: a plain loop finds the '=' sooner than a library search.
        std::size_t equals = 0;
        while (equals < text.size() && text[equals] != '=')
            ++equals;
        if (equals == text.size())
            equals = std::string_view::npos;
        if (equals == std::string_view::npos || equals == 0)
            line = {PatternLine::Kind::Other, text, {}};
        else
            line = {PatternLine::Kind::Pair, text.substr(0, equals), text.substr(equals + 1)};
        return true;
    }
    return false;
}

// [Adware.Example]
// F=%ProgramFiles%\Example\example.exe
int CKeyedStringStore::ParsePatternText(std::string_view text, Keep keep) {
    if (keep == Keep::No) {
        m_records.Clear();
        m_entries.clear();
        m_section_names.Clear();
        m_section_count = 0;
    }
    // The values are parts of the text, so they fit in its size, and a record is a line of it. Room for a
    // record every eight bytes held ten times the records of a real database (25 MB at 50,000 sections).
    const std::size_t lines = CountLineFeeds(text) + 1;
    m_records.Reserve(text.size(), lines);
    int section = 0;
    CPatternLineReader reader(text);
    PatternLine line;
    while (reader.Next(line)) {
        if (line.kind == PatternLine::Kind::Section) {
            section = m_section_count;
            m_section_names.Set(static_cast<std::size_t>(section), line.key);
            CountSection();
        } else if (line.kind == PatternLine::Kind::Pair) {
            if (auto code = FindPatternKeyCode(line.key))
                m_records.Set(section, *code, line.value); // a line holds no NUL: nothing to cut
        }
    }
    return 1;
}

// [Options]
// Language=Korean
int CKeyedStringStore::ParseIniText(std::string_view text, Keep keep) {
    if (keep == Keep::No) {
        m_records.Clear();
        m_entries.clear();
        m_section_names.Clear();
        m_section_count = 0;
    }
    std::string_view section;
    CPatternLineReader reader(text);
    PatternLine line;
    while (reader.Next(line)) {
        if (line.kind == PatternLine::Kind::Section)
            section = line.key;
        else if (line.kind == PatternLine::Kind::Pair)
            SetEntry(section, line.key, line.value);
    }
    return 1;
}

// [Trojan.Example]
// NAME=Trojan.Example
// SIZE=24576
int CKeyedStringStore::ParseHashList(std::string_view text, Keep keep) {
    return ParseList(text, keep, ListKeys::NameRebootSize);
}

int CKeyedStringStore::ParseNameList(std::string_view text, Keep keep) {
    return ParseList(text, keep, ListKeys::NameOnly);
}

int CKeyedStringStore::ParseList(std::string_view text, Keep keep, ListKeys keys) {
    if (keep == Keep::No) {
        m_entries.clear();
        m_section_names.Clear();
        m_size_flags.clear();
        m_section_count = 0;
    }
    std::string_view section;
    CPatternLineReader reader(text);
    PatternLine line;
    while (reader.Next(line)) {
        if (line.kind == PatternLine::Kind::Section) {
            section = line.key;
            CountSection();
        } else if (line.kind == PatternLine::Kind::Pair) {
            if (line.key == "NAME" || (keys == ListKeys::NameRebootSize && line.key == "REBOOT"))
                SetEntry(section, line.key, line.value);
            else if (keys == ListKeys::NameRebootSize && line.key == "SIZE")
                m_size_flags.emplace(line.value);
        }
    }
    return 1;
}
