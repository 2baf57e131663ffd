#include "support/pattern_text.h"

#include "support/cp949.h"
#include "support/keyed_string_store.h"
#include "support/split.h"

#include <array>
#include <bit>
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

// Key words of up to seven bytes packed with their length into one number, so that one switch tells them
// apart: the bytes from the lowest up, the length in the top byte.
constexpr std::size_t kPackedWordMax = 7;

constexpr std::uint64_t PackWord(std::string_view word) {
    std::uint64_t packed = std::uint64_t{word.size()} << 56;
    for (std::size_t i = 0; i < word.size(); ++i)
        packed |= std::uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
    return packed;
}

constexpr std::optional<PatternKeyCode> FindPackedWord(std::uint64_t packed) {
    using enum PatternKeyCode;
    switch (packed) {
    case PackWord("F"):
        return File;
    case PackWord("D"):
        return Dir;
    case PackWord("R"):
        return Reg;
    case PackWord("URL"):
        return Url;
    case PackWord("REBOOT"):
        return Reboot;
    case PackWord("MR"):
        return Mr;
    case PackWord("CLASS"):
        return Class;
    case PackWord("PT"):
        return Pt;
    case PackWord("BLOCK"):
        return Block;
    case PackWord("FILE"):
        return File;
    case PackWord("REG"):
        return Reg;
    case PackWord("HOSTS"):
        return Hosts;
    case PackWord("IF_F"):
        return IfFile;
    case PackWord("RD_DIR"):
        return RdDir;
    case PackWord("RD_LEN"):
        return RdLen;
    case PackWord("MD5_SP"):
        return Md5Sp;
    case PackWord("MD5"):
        return Md5;
    case PackWord("SZ"):
        return Sz;
    case PackWord("EXT"):
        return Ext;
    case PackWord("SUB_SP"):
        return SubSp;
    case PackWord("MD5_SF"):
        return Md5Sf;
    default:
        return std::nullopt;
    }
}

// The switch and the table name the same short words with the same codes.
constexpr bool SwitchMatchesTable() {
    std::size_t shortWords = 0;
    for (const KeyWord& entry : kKeyWords) {
        if (entry.word.size() > kPackedWordMax)
            continue;
        ++shortWords;
        if (FindPackedWord(PackWord(entry.word)) != entry.code)
            return false;
    }
    return shortWords == 21;
}
static_assert(SwitchMatchesTable());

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

// The code of a key word. Most lines' words are short: one switch on the packed word, the one-letter words
// first. The longer ones are looked for in the table, by length and first byte before the rest.
inline std::optional<PatternKeyCode> KeyCodeOf(std::string_view key) {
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
    if (key.size() <= kPackedWordMax)
        return FindPackedWord(PackWord(key));
    for (const KeyWord& entry : kKeyWords)
        if (entry.word.size() == key.size() && entry.word.front() == key.front() && entry.word == key)
            return entry.code;
    return std::nullopt;
}

// cp949::IsWhiteSpace in two tests: a byte above the space is no blank, one up to it is looked up in a mask.
constexpr std::uint64_t kBlankBits = (std::uint64_t{1} << ' ') | (std::uint64_t{0x1F} << '\t');
constexpr bool IsBlank(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && ((kBlankBits >> byte) & 1) != 0;
}
static_assert([] {
    for (int c = -128; c < 128; ++c)
        if (IsBlank(static_cast<char>(c)) != cp949::IsWhiteSpace(static_cast<char>(c)))
            return false;
    return true;
}());

// Where the first NUL at or after `at` lies, or `end`.
const char* NulAfter(const char* at, const char* end) {
    if (at == end)
        return end;
    const void* nul = std::memchr(at, '\0', static_cast<std::size_t>(end - at));
    return nul ? static_cast<const char*>(nul) : end;
}

// The line feeds among the 64 bytes at `bytes`, bit i for bytes[i].
[[gnu::always_inline]] inline std::uint64_t FeedBits(const char* bytes) {
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    auto bitsAt = [&](int at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed)))}
               << at;
    };
    return bitsAt(0) | bitsAt(16) | bitsAt(32) | bitsAt(48);
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        bits |= std::uint64_t{bytes[i] == '\n'} << i;
    return bits;
#endif
}

// FeedBits of the text's last bytes, fewer than 64: looked at in a copy, zeros after them.
[[gnu::noinline]] std::uint64_t TailFeedBits(const char* bytes, std::size_t size) {
    char tail[64] = {};
    std::memcpy(tail, bytes, size);
    return FeedBits(tail);
}

// The next line feed at or after scan.at (or the end), from the feeds found 64 bytes at a time: a line
// costs a bit taken from a word rather than a search of its own.
[[gnu::always_inline]] inline const char* NextFeed(PatternLineScan& scan) {
    while (scan.feeds == 0) {
        const auto left = static_cast<std::size_t>(scan.end - scan.next);
        if (left == 0)
            return scan.end;
        scan.block = scan.next;
        scan.feeds = left >= 64 ? FeedBits(scan.block) : TailFeedBits(scan.block, left);
        scan.next = left >= 64 ? scan.next + 64 : scan.end;
    }
    const char* feed = scan.block + std::countr_zero(scan.feeds);
    scan.feeds &= scan.feeds - 1;
    return feed;
}

// The first '=' of text, or npos; `end` is where the bytes that may be read end.
inline std::size_t EqualsIn(std::string_view text, const char* end) {
#if defined(__SSE2__)
    if (end - text.data() >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('='))));
        if (bits != 0) { // the first '=' from the text's start: past its end, the text holds none
            const auto at = static_cast<std::size_t>(__builtin_ctz(bits));
            return at < text.size() ? at : std::string_view::npos;
        }
        if (text.size() <= 16)
            return std::string_view::npos;
        const std::size_t at = text.find('=', 16);
        return at;
    }
#endif
    (void)end;
    return text.find('=');
}

// The next nonblank line of the scan by the grammar (CPatternLineReader::Next). Here rather than in the
// reader so that the pattern parse has it inlined.
[[gnu::always_inline]] inline bool ReadLine(PatternLineScan& scan, PatternLine& line) {
    while (scan.at != scan.end) {
        const char* start = scan.at;
        const char* feed = NextFeed(scan);
        auto length = static_cast<std::size_t>(feed - start);
        scan.at = feed == scan.end ? feed : feed + 1;
        if (scan.nul < feed) { // a NUL ends the line's text; look for the next one past the line
            length = static_cast<std::size_t>(scan.nul - start);
            scan.nul = NulAfter(scan.at, scan.end);
        }
        // Blanks trimmed from both ends: `first` bytes before the text.
        std::size_t first = 0;
        while (first < length && IsBlank(start[first]))
            ++first;
        while (length > first && IsBlank(start[length - 1]))
            --length;
        if (first == length)
            continue;
        const std::string_view text(start + first, length - first);

        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            line = {PatternLine::Kind::Section, text.substr(1, text.size() - 2), {}};
            return true;
        }
        const std::size_t equals = EqualsIn(text, scan.end);
        if (equals == std::string_view::npos || equals == 0)
            line = {PatternLine::Kind::Other, text, {}};
        else
            line = {PatternLine::Kind::Pair, text.substr(0, equals), text.substr(equals + 1)};
        return true;
    }
    return false;
}

} // namespace

std::optional<PatternKeyCode> FindPatternKeyCode(std::string_view key) {
    return KeyCodeOf(key);
}

std::string_view PatternKeyWord(PatternKeyCode code) {
    for (const KeyWord& entry : kKeyWords)
        if (entry.code == code)
            return entry.word;
    return {};
}

PatternLineScan::PatternLineScan(std::string_view text)
    : end(text.data() + text.size()), at(text.data()), nul(NulAfter(at, end)), block(at), next(at) {}

CPatternLineReader::CPatternLineReader(std::string_view text) : m_scan(text) {}

bool CPatternLineReader::Next(PatternLine& line) {
    return ReadLine(m_scan, line);
}

void CKeyedStringStore::ForgetText() {
    m_records.Clear();
    ClearEntries();
    m_section_names.Clear();
    m_section_count = 0;
}

// [Adware.Example]
// F=%ProgramFiles%\Example\example.exe
int CKeyedStringStore::ParsePatternText(std::string_view text, Keep keep) {
    if (keep == Keep::No)
        ForgetText();
    // The values are parts of the text, so they fit in its size, and a record is a line of it. Room for a
    // record every eight bytes held ten times the records of a real database (25 MB at 50,000 sections).
    m_records.Reserve(text.size(), CountLineFeeds(text) + 1);
    ParsePatternLines(text, false);
    return 1;
}

int CKeyedStringStore::TakePatternText(std::string&& text, Keep keep) {
    if (keep == Keep::No)
        ForgetText();
    // The names held in the kept text are copied before the table lets that text go.
    m_section_names.Keep({});
    if (!m_records.Adopt(text))
        return ParsePatternText(text, Keep::Yes);
    ParseAdoptedText();
    return 1;
}

int CKeyedStringStore::TakePatternText(std::unique_ptr<char[]>&& bytes, std::size_t size, Keep keep) {
    if (keep == Keep::No)
        ForgetText();
    m_section_names.Keep({});
    if (!m_records.Adopt(bytes, size))
        return ParsePatternText(std::string_view(bytes.get(), size), Keep::Yes);
    ParseAdoptedText();
    return 1;
}

void CKeyedStringStore::ParseAdoptedText() {
    // No count of the lines first: room for a record every sixteen bytes is only reserved, and the pages
    // that no record reaches are never touched. The section names stay in the text, as the values do.
    m_records.Reserve(0, m_records.AdoptedText().size() / 16);
    m_section_names.Keep(m_records.AdoptedText());
    ParsePatternLines(m_records.AdoptedText(), true);
}

void CKeyedStringStore::ParsePatternLines(std::string_view text, bool kept) {
    // A header takes its name and three bytes more ("[", "]", a line feed); a real database's sections
    // are some hundred bytes. Reserved only: the pages no name reaches are never touched. The names of a
    // kept text are not copied.
    m_section_names.Reserve(kept ? 0 : text.size() / 4, text.size() / 16);
    int section = 0;
    PatternLineScan scan(text);
    PatternLine line;
    while (ReadLine(scan, line)) {
        if (line.kind == PatternLine::Kind::Section) {
            section = m_section_count;
            m_section_names.Set(static_cast<std::size_t>(section), line.key);
            CountSection();
        } else if (line.kind == PatternLine::Kind::Pair) {
            // A line holds no NUL: nothing to cut.
            if (auto code = KeyCodeOf(line.key)) {
                if (kept)
                    m_records.SetKept(section, *code, line.value);
                else
                    m_records.Set(section, *code, line.value);
            }
        }
    }
}

// [Options]
// Language=Korean
int CKeyedStringStore::ParseIniText(std::string_view text, Keep keep) {
    if (keep == Keep::No)
        ForgetText();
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
        ClearEntries();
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
