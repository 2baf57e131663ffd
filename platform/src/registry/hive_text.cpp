// Wine's registry text format: the files system.reg, user.reg and userdef.reg that wineserver loads at
// start and saves at exit. Parsing and writing follow what wineserver itself reads and writes, so that a
// file Wine wrote is written back byte for byte.

#include "host_file.h"
#include "platform/text.h"
#include "registry/hive.h"
#include "support/ascii.h"
#include "support/find_byte.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::platform::registry {

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicks1601To1970 = 116'444'736'000'000'000;
constexpr size_t kMaxKeyName = 255; // characters

// Every line of a hive is trimmed: its blanks are looked up, not compared six times.
constexpr auto kSpaces = [] {
    std::array<bool, 256> spaces{};
    for (unsigned char c : {' ', '\t', '\r', '\n', '\v', '\f'})
        spaces[c] = true;
    return spaces;
}();

bool is_space(char c) {
    return kSpaces[static_cast<unsigned char>(c)];
}

// Hex data is the bulk of some hives: its digits are looked up, not compared.
constexpr auto kHexDigits = [] {
    std::array<signed char, 256> digits{};
    for (int c = 0; c < 256; ++c)
        digits[c] = static_cast<signed char>(ascii::HexDigit(static_cast<char>(c)));
    return digits;
}();

bool is_hex(char c) {
    return kHexDigits[static_cast<unsigned char>(c)] >= 0;
}

unsigned hex_value(char c) {
    return static_cast<unsigned>(kHexDigits[static_cast<unsigned char>(c)]);
}

inline std::string_view skip_space(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && is_space(s[i]))
        ++i;
    return s.substr(i);
}

// The prefix is a literal: its length is known where it is compared, and the compare is a few instructions.
template <size_t N>
inline bool starts_with(std::string_view s, const char (&prefix)[N]) {
    return s.size() >= N - 1 && std::memcmp(s.data(), prefix, N - 1) == 0;
}

[[gnu::always_inline]] inline size_t find_byte(std::string_view s, size_t from, char a, char b) {
    return qv::FindEitherByte(s, from, a, b);
}

[[gnu::always_inline]] inline size_t find_byte(std::string_view s, size_t from, char c) {
    return find_byte(s, from, c, c);
}

// The same for a search that mostly goes far (the next header over a key's lines): thirty-two bytes a step,
// one compare a byte.
size_t find_byte_far(std::string_view s, size_t from, char c) {
#if defined(__SSE2__)
    const __m128i cs = _mm_set1_epi8(c);
    const auto load = [&](size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at)), cs);
    };
    for (; from + 32 <= s.size(); from += 32) {
        const __m128i low = load(from);
        const __m128i high = load(from + 16);
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
            const auto first = static_cast<unsigned>(_mm_movemask_epi8(low));
            return first != 0 ? from + static_cast<size_t>(std::countr_zero(first))
                              : from + 16 +
                                    static_cast<size_t>(
                                        std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(high))));
        }
    }
#endif
    return find_byte(s, from, c);
}

// One UTF-8 sequence at s[i], or -1 when the bytes there are not one. Wine writes only ASCII, but a file
// edited by hand may hold UTF-8.
int decode_utf8(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    int extra = b0 >= 0xf8 ? -1 : b0 >= 0xf0 ? 3 : b0 >= 0xe0 ? 2 : b0 >= 0xc0 ? 1 : -1;
    if (extra < 0)
        return -1;
    unsigned cp = b0 & (0x3f >> extra);
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= s.size())
            return -1;
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80)
            return -1;
        cp = (cp << 6) | (b & 0x3f);
    }
    static constexpr unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return -1;
    i += extra + 1;
    return static_cast<int>(cp);
}

enum class Split { No, AtBackslash };

// Escaped text up to an unescaped `end` or the end of s, as in "Software\\Classes" or "C:\\x\x00e9t\0";
// with Split::AtBackslash also up to a decoded backslash (a path's separator), which is dropped. Returns
// where it stopped: the position of `end` or s.size(), or just past the separator; npos when s ends
// inside an escape.
size_t decode_escaped(std::string_view s, char end, std::u16string& out, Split split) {
    // No byte gives more than one unit (a four-byte UTF-8 sequence gives two): room for as many units as s
    // has bytes, and a block's more, is made once, written through a pointer, and cut to what was decoded.
    out.resize(s.size() + 16);
    char16_t* const base = out.data();
    char16_t* o = base;
    size_t i = 0;
    const auto done = [&](size_t at) {
        out.resize(static_cast<size_t>(o - base));
        return at;
    };
    while (i < s.size()) {
#if defined(__SSE2__)
        // Plain ASCII runs, the bulk of every file, are widened sixteen bytes a step up to the first
        // backslash, `end` or byte past ASCII; the units written past it are written over or cut. The last
        // bytes, fewer than sixteen, go as a block of their own filled up with `end`, which stops there.
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i ends = _mm_set1_epi8(end);
        while (i < s.size()) {
            __m128i block;
            if (s.size() - i >= 16) {
                block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
            } else {
                char last[16];
                std::memset(last, end, sizeof last);
                std::memcpy(last, s.data() + i, s.size() - i);
                block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
            }
            const auto stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, backslash), _mm_cmpeq_epi8(block, ends)), block)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(block, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8),
                             _mm_unpackhi_epi8(block, _mm_setzero_si128()));
            if (stop != 0) {
                const auto n = static_cast<size_t>(std::countr_zero(stop));
                o += n;
                i += n;
                // An escaped backslash (every separator of a path in a value) is taken here, where no
                // split is asked for, and the widening goes on.
                if (split == Split::No && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == '\\' &&
                    end != '\\') {
                    *o++ = u'\\';
                    i += 2;
                    continue;
                }
                break;
            }
            o += 16;
            i += 16;
        }
        if (i >= s.size())
            break;
#endif
        char c = s[i];
        if (c == end)
            break;
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x80) {
                *o++ = static_cast<char16_t>(c);
                ++i;
                continue;
            }
            int cp = decode_utf8(s, i);
            if (cp < 0) {
                *o++ = static_cast<unsigned char>(c);
                ++i;
            } else if (cp >= 0x10000) {
                cp -= 0x10000;
                *o++ = static_cast<char16_t>(0xd800 + (cp >> 10));
                *o++ = static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
            } else {
                *o++ = static_cast<char16_t>(cp);
            }
            continue;
        }
        if (++i >= s.size())
            return done(std::string_view::npos);
        c = s[i];
        switch (c) {
        case 'a':
            *o++ = u'\a';
            ++i;
            break;
        case 'b':
            *o++ = u'\b';
            ++i;
            break;
        case 'e':
            *o++ = u'\x1b';
            ++i;
            break;
        case 'f':
            *o++ = u'\f';
            ++i;
            break;
        case 'n':
            *o++ = u'\n';
            ++i;
            break;
        case 'r':
            *o++ = u'\r';
            ++i;
            break;
        case 't':
            *o++ = u'\t';
            ++i;
            break;
        case 'v':
            *o++ = u'\v';
            ++i;
            break;
        case 'x': {
            ++i;
            if (i >= s.size() || !is_hex(s[i])) {
                *o++ = u'x';
                break;
            }
            unsigned v = 0;
            for (int k = 0; k < 4 && i < s.size() && is_hex(s[i]); ++k, ++i)
                v = v * 16 + hex_value(s[i]);
            *o++ = static_cast<char16_t>(v);
            break;
        }
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7': {
            unsigned v = 0;
            for (int k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k, ++i)
                v = v * 8 + (s[i] - '0');
            *o++ = static_cast<char16_t>(v);
            break;
        }
        default:
            // Any other escaped byte stands for itself: \\ \" \[ \]
            *o++ = static_cast<unsigned char>(c);
            ++i;
            break;
        }
        if (split == Split::AtBackslash && o[-1] == u'\\') {
            --o;
            return done(i);
        }
    }
    return done(i);
}

// An escaped string closed by `end`: the position just past it, or npos when the string is not closed.
size_t parse_escaped(std::string_view s, char end, std::u16string& out) {
    size_t i = decode_escaped(s, end, out, Split::No);
    return i >= s.size() ? std::string_view::npos : i + 1;
}

// The bytes of a value's data (what follows its name: ="...", =str(2):"...") into the first `size` bytes of
// `bytes` (grown when short, never cut) when it is a string of ASCII whose only escapes are \\ and \", and
// its type: read_data would give those bytes, each widened to a unit, and a NUL unit. False for any other
// data, which read_data decodes.
bool plain_string(std::string_view text, uint32_t& type, std::string& bytes, size_t& size) {
    text = skip_space(text);
    if (text.empty() || text[0] != '=')
        return false;
    text = skip_space(text.substr(1));
    if (starts_with(text, "\""))
        type = 1, text.remove_prefix(1);
    else if (starts_with(text, "str:\""))
        type = 1, text.remove_prefix(5);
    else if (starts_with(text, "str(2):\""))
        type = 2, text.remove_prefix(8);
    else if (starts_with(text, "str(7):\""))
        type = 7, text.remove_prefix(8);
    else
        return false;
    // Room for every byte and a block more: sixteen bytes are copied at a time, and what stops the copy is
    // written over after it.
    if (bytes.size() < text.size() + 16)
        bytes.resize(2 * text.size() + 16);
    char* const base = bytes.data();
    char* o = base;
    size_t i = 0;
    for (;;) {
#if defined(__SSE2__)
        for (; i + 16 <= text.size(); i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                              _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(stop, block)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
            if (mask != 0) {
                const auto plain = static_cast<unsigned>(std::countr_zero(mask));
                o += plain;
                i += plain;
                break;
            }
            o += 16;
        }
#endif
        if (i >= text.size())
            return false; // unterminated: read_data fails too
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            size = static_cast<size_t>(o - base);
            return true;
        }
        if (c >= 0x80)
            return false;
        if (c == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                return false;
            *o++ = text[i + 1];
            i += 2;
            continue;
        }
        *o++ = static_cast<char>(c);
        ++i;
    }
}

// Where an escaped string closed by `end` ends, as parse_escaped finds it, without decoding it. No escape
// and no byte of a UTF-8 sequence can be `end`, and every backslash takes the byte after it: an `end` is
// escaped exactly when an odd number of backslashes stands right before it. Every key header is passed over
// so: one search for `end`, and again only when an escape took the one found (\").
size_t skip_escaped(std::string_view s, char end) {
    for (size_t from = 0;;) {
        const size_t stop = find_byte(s, from, end);
        if (stop == std::string_view::npos)
            return stop;
        size_t run = stop;
        while (run > 0 && s[run - 1] == '\\')
            --run;
        if ((stop - run) % 2 == 0)
            return stop + 1;
        from = stop + 1;
    }
}

// How many first bytes of a and b are the same: sixteen, then eight at a time while both have as many more.
size_t common_prefix(std::string_view a, std::string_view b) {
    const size_t size = std::min(a.size(), b.size());
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
        const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (same != 0xffff)
            return i + static_cast<size_t>(std::countr_one(same));
    }
#endif
    for (; i + 8 <= size; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            return i + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
    }
    while (i < size && a[i] == b[i])
        ++i;
    return i;
}

// Writes `text` escaped as wineserver does; returns the number of characters written.
// `quote` holds the two characters that need a backslash besides the backslash itself.
size_t append_escaped(std::string& out, std::u16string_view text, const char quote[2]) {
    static constexpr char kEscapes[33] = ".......abtnvfr.............e....";
    size_t start = out.size();
    char buf[16];
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool has_next = i + 1 < text.size();
        char16_t next = has_next ? text[i + 1] : 0;
        if (c > 127) {
            // A hex escape takes up to four digits: pad it when a hex digit follows.
            bool pad = has_next && next < 128 && is_hex(static_cast<char>(next));
            int n = std::snprintf(buf, sizeof buf, pad ? "\\x%04x" : "\\x%x", static_cast<unsigned>(c));
            out.append(buf, n);
            continue;
        }
        if (c < 32) {
            if (kEscapes[c] != '.') {
                out.push_back('\\');
                out.push_back(kEscapes[c]);
            } else {
                bool pad = has_next && next >= '0' && next <= '7';
                int n = std::snprintf(buf, sizeof buf, pad ? "\\%03o" : "\\%o", static_cast<unsigned>(c));
                out.append(buf, n);
            }
            continue;
        }
        if (c == '\\' || c == quote[0] || c == quote[1])
            out.push_back('\\');
        out.push_back(static_cast<char>(c));
    }
    return out.size() - start;
}

// The lines of a text, each without its "\n" and a "\r" before it.
struct Lines {
    std::string_view text;
    size_t pos = 0;         // where the next line starts
    size_t start = 0;       // where the line last given starts
    bool backslash = false; // the line last given holds a backslash: its hex data may go on to the next

    bool next(std::string_view& line) {
        if (pos >= text.size())
            return false;
        // The search for its end tells on the way whether the line holds a backslash: one pass, sixteen
        // bytes a step, looks for both.
        size_t nl = pos;
        backslash = false;
#if defined(__SSE2__)
        const __m128i newline = _mm_set1_epi8('\n');
        const __m128i slash = _mm_set1_epi8('\\');
        for (; nl + 16 <= text.size(); nl += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + nl));
            const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)));
            const auto slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, slash)));
            if (ends != 0) {
                backslash = backslash || (slashes & ((ends & (0u - ends)) - 1)) != 0;
                nl += static_cast<size_t>(std::countr_zero(ends));
                break;
            }
            backslash = backslash || slashes != 0;
        }
#endif
        for (; nl < text.size() && text[nl] != '\n'; ++nl)
            backslash = backslash || text[nl] == '\\';
        line = std::string_view(text.data() + pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = pos;
        pos = nl + 1;
        return true;
    }
};

// A setting kept as the rest of its line is written back the same way, so it must not end in a CR: the
// next read would take that CR for the line's end, and the setting would lose a byte at each save.
std::string whole_line_setting(std::string_view rest) {
    while (!rest.empty() && rest.back() == '\r')
        rest.remove_suffix(1);
    return std::string(rest);
}

enum class HexLine { Done, Continues, MalformedByte, MalformedData };

// One line of hex data, "01,02,ff,\" or "  8c,00": its bytes go to data (when given).
HexLine read_hex_line(std::string_view text, std::vector<uint8_t>* data) {
    size_t i = 0;
    if (data == nullptr) {
        // Passed over, as the index does: the bytes as Wine writes them, "8c,", are stepped over three
        // characters at a time; whatever else comes is read below, as after a comma.
#if defined(__SSE2__)
        // Sixteen bytes a step while each is a hex digit or, where a byte's comma falls, a comma; the
        // commas of a block fall at one of three places by its start's distance from a byte's.
        const __m128i zero_below = _mm_set1_epi8('0' - 1);
        const __m128i nine_above = _mm_set1_epi8('9' + 1);
        const __m128i a_below = _mm_set1_epi8('a' - 1);
        const __m128i f_above = _mm_set1_epi8('f' + 1);
        const __m128i lower = _mm_set1_epi8(0x20);
        const __m128i comma = _mm_set1_epi8(',');
        static constexpr int kCommas[3] = {0x4924, 0x2492, 0x9249}; // bits 2,5,..; 1,4,..; 0,3,..
        size_t at = 0;
        for (int phase = 0; at + 16 <= text.size(); at += 16, phase = phase == 2 ? 0 : phase + 1) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            const __m128i folded = _mm_or_si128(block, lower);
            const __m128i digits = _mm_or_si128(
                _mm_and_si128(_mm_cmpgt_epi8(block, zero_below), _mm_cmplt_epi8(block, nine_above)),
                _mm_and_si128(_mm_cmpgt_epi8(folded, a_below), _mm_cmplt_epi8(folded, f_above)));
            const int hex = _mm_movemask_epi8(digits);
            const int commas = _mm_movemask_epi8(_mm_cmpeq_epi8(block, comma));
            if ((hex | commas) != 0xffff || commas != kCommas[phase])
                break;
        }
        i = at - at % 3;
#endif
        while (i + 2 < text.size() && is_hex(text[i]) && is_hex(text[i + 1]) && text[i + 2] == ',')
            i += 3;
        if (i > 0)
            while (i < text.size() && is_space(text[i]))
                ++i;
    }
    while (i < text.size() && is_hex(text[i])) {
        unsigned v = hex_value(text[i++]);
        if (i < text.size() && is_hex(text[i]))
            v = v * 16 + hex_value(text[i++]);
        if (i < text.size() && is_hex(text[i]))
            return HexLine::MalformedByte;
        if (data)
            data->push_back(static_cast<uint8_t>(v));
        while (i < text.size() && is_space(text[i]))
            ++i;
        if (i < text.size() && text[i] == ',')
            ++i;
        while (i < text.size() && is_space(text[i]))
            ++i;
    }
    text = skip_space(text.substr(i));
    if (text.empty())
        return HexLine::Done;
    return text[0] == '\\' ? HexLine::Continues : HexLine::MalformedData;
}

// HeaderLine::modified of a header whose time is read from its text when asked for: no FILETIME a header's
// seconds give comes near it.
constexpr uint64_t kTimeInText = UINT64_MAX;

// The time of a header: its seconds since 1970 after the path ("[A] 1797075717") as a FILETIME.
uint64_t header_time(const HiveText& text, const HeaderLine& header) {
    if (header.modified != kTimeInText)
        return header.modified;
    // The NUL after the text's end stops both loops. Seconds wrap at 32 bits.
    const char* c = text.data() + header.path_end + 1;
    while (is_space(*c))
        ++c;
    uint32_t seconds = 0;
    // A time has ten digits: the first eight are read as one word when the text (with its NUL) holds them.
    if (text.data() + text.size() + 1 - c >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, c, 8);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0u;
        constexpr uint64_t kThrees = 0x3030303030303030u;
        if ((word & kHighNibbles) == kThrees && ((word + 0x0606060606060606u) & kHighNibbles) == kThrees) {
            // Pairs, then fours, then the eight: each step joins neighbours as tens and units.
            word = ((word & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
            word = ((word & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
            seconds = static_cast<uint32_t>(((word & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
            c += 8;
        }
    }
    for (; *c >= '0' && *c <= '9'; ++c)
        seconds = seconds * 10 + static_cast<uint32_t>(*c - '0');
    return static_cast<uint64_t>(static_cast<int64_t>(seconds * kTicksPerSecond) + kTicks1601To1970);
}

// Reads the lines of a hive's text into its keys, from some line on.
struct Reader {
    explicit Reader(Hive::Data& data, bool quiet_reads = false)
        : hive(data), lines{data.text}, scratch(data.decoded), folded_scratch(data.decoded_folded),
          quiet(quiet_reads) {}

    Hive::Data& hive;
    Lines lines;
    std::u16string& scratch; // the hive's, kept between readers: most reads need no allocation for it
    std::u16string& folded_scratch;
    bool quiet = false; // a value read alone: its key's lines are read whole later, and warned of then
    bool timed = false; // a #time line was read

    void warn(std::string_view what) {
        if (quiet)
            return;
        const size_t number = hive.line_number(lines.start);
        hive.notes.emplace_back(number, "line " + std::to_string(number) + ": " + std::string(what));
    }

    // [Software\\Classes\\.txt] 1797075717 (rest is what follows the '['): indexed when the path is whole
    // and no name in it is too long. False, with a warning, otherwise.
    bool index_header(std::string_view rest) { return index_header(rest, skip_escaped(rest, ']')); }

    // The same, where `end` is what skip_escaped(rest, ']') gives.
    bool index_header(std::string_view rest, size_t end) {
        if (end == std::string_view::npos) {
            warn("malformed key (no closing ']')");
            return false;
        }
        // The time after the path is read when its key is built (header_time); a header without one is
        // stamped with the time it is indexed.
        uint64_t modified = kTimeInText;
        size_t digit = end;
        while (digit < rest.size() && is_space(rest[digit]))
            ++digit;
        if (digit >= rest.size() || rest[digit] < '0' || rest[digit] > '9')
            modified = filetime_now();
        // Each character takes at least a byte of the text: only a long path can hold a long name.
        if (end - 1 > kMaxKeyName) {
            parse_escaped(rest, ']', scratch);
            std::u16string_view path = scratch;
            for (size_t pos = 0; pos < path.size();) {
                size_t sep = path.find(u'\\', pos);
                if (sep == std::u16string_view::npos)
                    sep = path.size();
                if (sep - pos > kMaxKeyName) {
                    warn("key name longer than 255 characters");
                    return false;
                }
                pos = sep + 1;
            }
        }
        HeaderLine header;
        header.modified = modified;
        header.path = static_cast<uint32_t>(rest.data() - hive.text.data());
        header.path_end = static_cast<uint32_t>(header.path + end - 1);
        if (!hive.headers.empty()) {
            const HeaderLine& before = hive.headers.back();
            header.shared = static_cast<uint32_t>(common_prefix(
                std::string_view(rest.data(), end - 1),
                std::string_view(hive.text.data() + before.path, before.path_end - before.path)));
        }
        header.body = static_cast<uint32_t>(std::min(lines.pos, hive.text.size()));
        header.body_end = static_cast<uint32_t>(hive.text.size());
        hive.headers.push_back(header);
        return true;
    }

    // The next name of a header's path from `cursor` (a text offset) on, and folded, and `cursor` moved past
    // it and its separator; false when none is left. The views hold until the next call.
    bool next_component(const HeaderLine& header, uint32_t& cursor, std::u16string_view& name,
                        std::u16string_view& folded, bool& same) {
        if (cursor >= header.path_end)
            return false;
        // Nearly every name is plain ASCII ended by an escaped backslash or the path's end: it is read and
        // folded in one pass up to the first backslash, sixteen bytes at a time while the text has as many
        // more; any byte of a UTF-8 sequence (or a stray one), or a backslash that is no separator, leaves
        // the name to the decoder. `same`: the name has no capital, and folds to itself.
        const char* const text = hive.text.data();
        const size_t size = hive.text.size();
        const uint32_t room = header.path_end - cursor;
        if (hive.name_scratch.size() < room + 16u) {
            hive.name_scratch.resize(room + 16u);
            hive.folded_scratch.resize(room + 16u);
        }
        char16_t* const o = hive.name_scratch.data();
        char16_t* const f = hive.folded_scratch.data();
        uint32_t length = 0;
        unsigned capitals = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i a_below = _mm_set1_epi8('A' - 1);
        const __m128i z_above = _mm_set1_epi8('Z' + 1);
        const __m128i lower = _mm_set1_epi8(0x20);
        while (length < room && cursor + length + 16 <= size) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + cursor + length));
            // Bytes past ASCII compare below 'A' as signed: only ASCII capitals are lowered here.
            const __m128i upper =
                _mm_and_si128(_mm_cmpgt_epi8(block, a_below), _mm_cmplt_epi8(block, z_above));
            const __m128i folded_block = _mm_add_epi8(block, _mm_and_si128(upper, lower));
            const auto stop = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, backslash), block)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + length), _mm_unpacklo_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + length + 8), _mm_unpackhi_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(f + length), _mm_unpacklo_epi8(folded_block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(f + length + 8),
                             _mm_unpackhi_epi8(folded_block, zero));
            const uint32_t n = std::min<uint32_t>(stop ? std::countr_zero(stop) : 16, room - length);
            capitals |= static_cast<unsigned>(_mm_movemask_epi8(upper)) & ((1u << n) - 1);
            length += n;
            if (n < 16)
                break;
        }
#endif
        for (; length < room; ++length) {
            const char c = text[cursor + length];
            if (c == '\\' || static_cast<unsigned char>(c) >= 0x80)
                break;
            const bool capital = c >= 'A' && c <= 'Z';
            capitals |= capital;
            o[length] = static_cast<char16_t>(c);
            f[length] = static_cast<char16_t>(capital ? c + 0x20 : c);
        }
        const uint32_t end = cursor + length;
        if (length > 0 && (end == header.path_end ||
                           (text[end] == '\\' && end + 1 < header.path_end && text[end + 1] == '\\'))) {
            name = std::u16string_view(o, length);
            folded = std::u16string_view(f, length);
            same = capitals == 0;
            cursor = end == header.path_end ? end : end + 2;
            return true;
        }
        if (!next_component(header, cursor, scratch))
            return false;
        fold_name(scratch, folded_scratch);
        name = scratch;
        folded = folded_scratch;
        same = units_equal(name, folded);
        return true;
    }

    // The next name of a header's path from `cursor` on, into out; false when none is left.
    bool next_component(const HeaderLine& header, uint32_t& cursor, std::u16string& out) {
        while (cursor < header.path_end) {
            std::string_view rest(hive.text.data() + cursor, header.path_end - cursor);
            size_t used = decode_escaped(rest, ']', out, Split::AtBackslash);
            cursor = used >= rest.size() ? header.path_end : cursor + static_cast<uint32_t>(used);
            if (!out.empty())
                return true;
        }
        return false;
    }

    // #time=1dd8a2dcae71d80   #class="..."   #link
    void read_key_option(std::string_view text, KeyNode& key) {
        if (starts_with(text, "#time=")) {
            uint64_t t = 0;
            for (size_t i = 6; i < text.size(); ++i) {
                const int digit = kHexDigits[static_cast<unsigned char>(text[i])];
                if (digit < 0)
                    break;
                t = (t << 4) | static_cast<unsigned>(digit);
            }
            key.modified = t;
            timed = true;
        } else if (starts_with(text, "#class=\"")) {
            if (parse_escaped(text.substr(8), '"', scratch) == std::string_view::npos) {
                warn("unterminated key class");
                return;
            }
            key.has_class = true;
            key.class_name = scratch;
        } else if (starts_with(text, "#link")) {
            key.link = true;
        }
    }

    // "Name"=str(2):"%SystemRoot%\\x"   @=dword:00000001   "Blob"=hex:01,02,\ (continued)
    // Without a key, only passes over the lines the value takes, warning of nothing.
    void read_value(std::string_view text, KeyNode* key) {
        std::u16string name;
        if (text[0] == '@') {
            text.remove_prefix(1);
        } else {
            size_t end =
                key ? parse_escaped(text.substr(1), '"', scratch) : skip_escaped(text.substr(1), '"');
            if (end == std::string_view::npos) {
                if (key)
                    warn("unterminated value name");
                return;
            }
            if (key)
                name = scratch;
            text.remove_prefix(1 + end);
        }
        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (read_data(text, key != nullptr, type, data))
            key->set_value(std::move(name), type, std::move(data));
    }

    // What follows a value line's name (=str(2):"..."): its type and data, when `keep` (warning of what
    // fails); without, only the lines its hex data goes on to are passed over. Whether it was read.
    bool read_data(std::string_view text, bool keep, uint32_t& type, std::vector<uint8_t>& data) {
        auto fail = [&](std::string_view what) {
            if (keep)
                warn(what);
            return false;
        };
        text = skip_space(text);
        if (text.empty() || text[0] != '=')
            return fail("value without '='");
        text = skip_space(text.substr(1));
        if (!keep && !starts_with(text, "hex"))
            return false; // passed over: only hex data goes on over more lines

        type = 0;
        enum class Kind { String, Dword, Hex } kind;
        if (starts_with(text, "\"")) {
            type = 1, kind = Kind::String, text.remove_prefix(1);
        } else if (starts_with(text, "str:\"")) {
            type = 1, kind = Kind::String, text.remove_prefix(5);
        } else if (starts_with(text, "str(2):\"")) {
            type = 2, kind = Kind::String, text.remove_prefix(8);
        } else if (starts_with(text, "str(7):\"")) {
            type = 7, kind = Kind::String, text.remove_prefix(8);
        } else if (starts_with(text, "hex:")) {
            type = 3, kind = Kind::Hex, text.remove_prefix(4);
        } else if (starts_with(text, "dword:")) {
            type = 4, kind = Kind::Dword, text.remove_prefix(6);
        } else if (starts_with(text, "hex(")) {
            size_t i = 4;
            uint64_t t = 0;
            while (i < text.size() && is_hex(text[i]) && i < 4 + 16)
                t = (t << 4) | hex_value(text[i++]);
            if (i == 4 || i + 1 >= text.size() + 0 || text[i] != ')' || text[i + 1] != ':' || t > 0xffffffffu)
                return fail("malformed value type");
            type = static_cast<uint32_t>(t), kind = Kind::Hex, text.remove_prefix(i + 2);
        } else {
            return fail("unknown value type");
        }
        if (!keep && kind != Kind::Hex)
            return false; // only hex data goes on over more lines

        data.clear();
        if (kind == Kind::String) {
            if (parse_escaped(text, '"', scratch) == std::string_view::npos)
                return fail("unterminated string");
            if constexpr (std::endian::native == std::endian::little) {
                // The units as they lie in memory, and the NUL the text leaves out, are their UTF-16LE bytes.
                scratch.push_back(u'\0');
                const auto* bytes = reinterpret_cast<const uint8_t*>(scratch.data());
                data.assign(bytes, bytes + scratch.size() * 2);
            } else {
                data.resize((scratch.size() + 1) * 2);
                for (size_t i = 0; i < scratch.size(); ++i) {
                    data[2 * i] = static_cast<uint8_t>(scratch[i]);
                    data[2 * i + 1] = static_cast<uint8_t>(scratch[i] >> 8);
                }
            }
        } else if (kind == Kind::Dword) {
            size_t i = 0;
            uint32_t v = 0;
            while (i < text.size() && is_hex(text[i]))
                v = (v << 4) | hex_value(text[i++]);
            if (i == 0)
                return fail("malformed dword");
            data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
        } else {
            for (;;) {
                HexLine read = read_hex_line(text, keep ? &data : nullptr);
                if (read == HexLine::Done)
                    break;
                if (read == HexLine::MalformedByte)
                    return fail("malformed hex byte");
                if (read == HexLine::MalformedData)
                    return fail("malformed hex data");
                std::string_view next;
                if (!lines.next(next))
                    return fail("hex data continues past the end of the file");
                text = skip_space(next);
            }
        }
        return keep;
    }

    // The lines of a key below its header, up to the next header: its options (and what is neither an
    // option nor a value, warned of), or its values. Both passes step over the same lines.
    enum class Part { Options, Values };
    void read_body(const HeaderLine& header, KeyNode& key, Part part) {
        lines.pos = header.body;
        std::string_view line;
        while (lines.pos < header.body_end && lines.next(line)) {
            std::string_view text = skip_space(line);
            if (text.empty())
                continue;
            switch (text[0]) {
            case '@':
            case '"':
                if (part == Part::Values)
                    read_value(text, &key);
                else if (lines.backslash)
                    read_value(text, nullptr); // only to step over the lines its hex data goes on to
                break;
            case '#':
                if (part == Part::Options)
                    read_key_option(text, key);
                break;
            case ';':
                break;
            default:
                if (part == Part::Options)
                    warn("unrecognized input");
                break;
            }
        }
    }

    // Whether the value line `text` ("Name"=... or @=...) names the value whose folded name is `folded`:
    // where its name ends, or npos. Plain ASCII names are compared where they lie; others are decoded first.
    size_t names_value(std::string_view text, std::u16string_view folded) {
        constexpr size_t kNot = std::string_view::npos;
        if (text[0] == '@')
            return folded.empty() ? 1 : kNot;
        size_t i = 1;
        for (size_t k = 0;; ++i, ++k) {
            if (i >= text.size())
                return kNot; // unterminated: read_value would take nothing
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '"')
                return k == folded.size() ? i + 1 : kNot;
            if (c == '\\' || c >= 0x80)
                break;
            if (k >= folded.size() || folded[k] != static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 0x20 : c))
                return kNot;
        }
        const size_t end = parse_escaped(text.substr(1), '"', scratch);
        if (end == std::string_view::npos)
            return kNot;
        fold_name(scratch, folded_scratch);
        return folded_scratch == folded ? 1 + end : kNot;
    }

    // The lines of a key below its header, as read_body_value reads them, the value named `folded` read
    // into `value` (each line naming it: the last one read stands), through `spare`; whether one was read.
    // `link` is set when a line of the key makes it a link (#link), as read_body's options would set it.
    // A plain string (plain_string) is not decoded: its type goes to `value` and its bytes to `plain`
    // (through `plain_scratch`), which stays empty for a value that was decoded into `value`.
    bool read_body_data(const HeaderLine& header, std::u16string_view folded, ValueNode& value,
                        std::vector<uint8_t>& spare, bool& link, std::optional<std::string_view>& plain,
                        std::string& plain_scratch) {
        bool read = false;
        for_each_line_naming(
            header, folded,
            [&](std::string_view text, size_t end) {
                // A value named again: the bytes of the one before are widened into `value` first, since
                // the next line's attempt writes over (and may move) the scratch they stand in, and that
                // line may turn out to be no value at all, leaving the one before standing.
                if (plain) {
                    value.data.assign((plain->size() + 1) * 2, 0);
                    for (size_t i = 0; i < plain->size(); ++i)
                        value.data[2 * i] = static_cast<uint8_t>((*plain)[i]);
                    plain.reset();
                }
                uint32_t type = 0;
                if (size_t size = 0; plain_string(text.substr(end), type, plain_scratch, size)) {
                    value.type = type;
                    plain = std::string_view(plain_scratch.data(), size);
                    read = true;
                } else if (read_data(text.substr(end), true, type, spare)) {
                    value.type = type;
                    value.data.swap(spare);
                    plain.reset();
                    read = true;
                }
            },
            &link);
        return read;
    }

    // The lines of a key below its header, as read_body reads them for its values, but only the value
    // named `folded` read (each line naming it, so that the last one wins as in a whole read).
    void read_body_value(const HeaderLine& header, KeyNode& key, std::u16string_view folded) {
        for_each_line_naming(header, folded, [&](std::string_view text, size_t) { read_value(text, &key); });
    }

    // Each value line below `header` that names `folded`, in order, with where its data begins; the other
    // lines are stepped over, a hex value continued over several lines as one. `link` (when given) is set
    // at a #link line.
    template <typename Named>
    void for_each_line_naming(const HeaderLine& header, std::u16string_view folded, Named named,
                              bool* link = nullptr) {
        lines.pos = header.body;
        std::string_view line;
        while (lines.pos < header.body_end && lines.next(line)) {
            std::string_view text = skip_space(line);
            if (text.empty())
                continue;
            if (text[0] != '@' && text[0] != '"') {
                if (link != nullptr && starts_with(text, "#link"))
                    *link = true;
                continue;
            }
            if (const size_t end = names_value(text, folded); end != std::string_view::npos)
                named(text, end);
            else if (lines.backslash)
                read_value(text, nullptr); // only to step over the lines its hex data goes on to
        }
    }

    // Below a key, the header line at lines.pos that begins with its '[' (as Wine writes them), read as the
    // loop below reads it but in one pass: the search for its ']' stops at the line's end. Nothing, having
    // read nothing, when that line is to be read as any other (its ']' missing); else whether it was indexed.
    std::optional<bool> index_header_line() {
        const std::string_view all = lines.text;
        const size_t path = lines.pos + 1;
        size_t close = path;
        for (;; ++close) {
            close = find_byte(all, close, ']', '\n');
            if (close == std::string_view::npos || all[close] == '\n')
                return std::nullopt;
            size_t run = close;
            while (run > path && all[run - 1] == '\\')
                --run;
            if ((close - run) % 2 == 0)
                break;
        }
        size_t end = find_byte(all, close + 1, '\n');
        const size_t next = end == std::string_view::npos ? all.size() : end + 1;
        if (end == std::string_view::npos)
            end = all.size();
        if (all[end - 1] == '\r')
            --end;
        hive.headers.back().body_end = static_cast<uint32_t>(lines.pos);
        lines.start = lines.pos;
        lines.pos = next;
        return index_header(std::string_view(all.data() + path, end - path), close + 1 - path);
    }

    // Below a key, the next line the loop below has to read. It reads only a header line, or a value line
    // whose hex data may go on over the lines after it, only after a backslash: what lies between is passed
    // over. A line that begins (after blanks) with '[' is a header unless the line before it goes on to it,
    // which that line cannot without a backslash: a header after a blank line, as Wine writes them all, is
    // found with a search for '[' alone. Else the next line that holds a '[' or a backslash is read. npos
    // when no header is left.
    size_t next_line_below_key() {
        const std::string_view all = lines.text;
        for (size_t from = lines.pos;;) {
            const size_t bracket = find_byte_far(all, from, '[');
            if (bracket == std::string_view::npos)
                return bracket;
            size_t start = bracket;
            while (start > lines.pos && all[start - 1] != '\n' && is_space(all[start - 1]))
                --start;
            if (start > lines.pos && all[start - 1] != '\n') {
                from = bracket + 1; // a '[' within a line
                continue;
            }
            size_t before = start == lines.pos ? start : start - 1; // the line before: up to its newline
            while (before > lines.pos && all[before - 1] != '\n' && all[before - 1] != '\\')
                --before;
            if (before == lines.pos || all[before - 1] == '\n')
                return start;
            const size_t found = find_byte(all, lines.pos, '[', '\\');
            const void* newline = ::memrchr(all.data() + lines.pos, '\n', found - lines.pos);
            return newline == nullptr
                       ? lines.pos
                       : static_cast<size_t>(static_cast<const char*>(newline) - all.data()) + 1;
        }
    }

    // The whole text, first line checked already: the key headers indexed, the lines outside any key read.
    void index() {
        bool in_key = false; // the last header was indexed: the lines below it are its key's
        std::string_view line;
        const std::string_view all = lines.text;
        for (;;) {
            if (in_key) {
                lines.pos = next_line_below_key();
                if (lines.pos == std::string_view::npos)
                    break;
            }
            const size_t start = lines.pos;
            if (in_key && start < all.size() && all[start] == '[') {
                if (const std::optional<bool> indexed = index_header_line()) {
                    in_key = *indexed;
                    continue;
                }
            }
            if (!lines.next(line))
                break;
            std::string_view text = skip_space(line);
            if (text.empty())
                continue;
            switch (text[0]) {
            case '[':
                if (in_key)
                    hive.headers.back().body_end = static_cast<uint32_t>(start);
                in_key = index_header(text.substr(1));
                break;
            case '@':
            case '"':
                // Only hex data continues over more lines, and only after a backslash: a line without one
                // is passed over unread.
                if (!in_key)
                    warn("value without key");
                else if (lines.backslash)
                    read_value(text, nullptr);
                break;
            case '#':
                if (!in_key && starts_with(text, "#arch="))
                    hive.arch = whole_line_setting(text.substr(6));
                break;
            case ';':
                if (!in_key && starts_with(text, ";; All keys relative to "))
                    hive.relative_to = whole_line_setting(text.substr(24));
                break;
            default:
                if (!in_key)
                    warn("unrecognized input");
                break;
            }
        }
    }
};

void append_key(std::string& out, const KeyNode& key, const KeyNode& base,
                std::vector<std::u16string_view>& path) {
    if (&key != &base)
        path.push_back(key.name);
    if (!key.values.empty() || key.subkeys.empty() || key.has_class || key.link) {
        // Components are joined by an escaped backslash; names escape '[' and ']' besides it.
        out += "\n[";
        for (size_t i = 0; i < path.size(); ++i) {
            if (i)
                out += "\\\\";
            append_escaped(out, path[i], "[]");
        }
        char buf[64];
        // Wine prints the signed difference; subtracting unsigned and reading the bits back as signed gives
        // the same number without overflow for any #time a file may hold.
        const auto since_1970 = static_cast<int64_t>(key.modified - static_cast<uint64_t>(kTicks1601To1970));
        auto seconds = static_cast<unsigned>(since_1970 / static_cast<int64_t>(kTicksPerSecond));
        int n = std::snprintf(buf, sizeof buf, "] %u\n#time=%x%08x\n", seconds,
                              static_cast<unsigned>(key.modified >> 32), static_cast<unsigned>(key.modified));
        out.append(buf, n);
        if (key.has_class) {
            out += "#class=\"";
            append_escaped(out, key.class_name, "\"\"");
            out += "\"\n";
        }
        if (key.link)
            out += "#link\n";
        for (const ValueNode& value : key.values) {
            size_t count;
            if (!value.name.empty()) {
                out += '"';
                count = 1 + append_escaped(out, value.name, "\"\"");
                out += "\"=";
                count += 2;
            } else {
                out += "@=";
                count = 2;
            }
            const auto& d = value.data;
            bool string_type = value.type == 1 || value.type == 2 || value.type == 7;
            // Strings are written as text only when they end in a NUL, which the text form leaves out.
            if (string_type && d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 &&
                d[d.size() - 2] == 0) {
                if (value.type != 1) {
                    n = std::snprintf(buf, sizeof buf, "str(%x):", value.type);
                    out.append(buf, n);
                }
                out += '"';
                std::u16string units(d.size() / 2 - 1, u'\0');
                for (size_t i = 0; i < units.size(); ++i)
                    units[i] = static_cast<char16_t>(d[2 * i] | (d[2 * i + 1] << 8));
                append_escaped(out, units, "\"\"");
                out += "\"\n";
                continue;
            }
            if (value.type == 4 && d.size() == 4) {
                n = std::snprintf(buf, sizeof buf, "dword:%08x\n",
                                  static_cast<unsigned>(d[0] | (d[1] << 8) | (d[2] << 16)) |
                                      (static_cast<unsigned>(d[3]) << 24));
                out.append(buf, n);
                continue;
            }
            n = value.type == 3 ? std::snprintf(buf, sizeof buf, "hex:")
                                : std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
            out.append(buf, n);
            count += n;
            static constexpr char kHex[] = "0123456789abcdef";
            for (size_t i = 0; i < d.size(); ++i) {
                out += kHex[d[i] >> 4];
                out += kHex[d[i] & 15];
                count += 2;
                if (i + 1 < d.size()) {
                    out += ',';
                    if (++count > 76) {
                        out += "\\\n  ";
                        count = 2;
                    }
                }
            }
            out += '\n';
        }
    }
    for (const auto& sub : key.subkeys)
        append_key(out, *sub, base, path);
    if (&key != &base)
        path.pop_back();
}

size_t count_keys(const KeyNode& key) {
    size_t n = 1;
    for (const auto& sub : key.subkeys)
        n += count_keys(*sub);
    return n;
}

size_t count_values(const KeyNode& key) {
    size_t n = key.values.size();
    for (const auto& sub : key.subkeys)
        n += count_values(*sub);
    return n;
}

} // namespace

uint64_t filetime_now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    return static_cast<uint64_t>(ticks + kTicks1601To1970);
}

void fold_name(std::u16string_view name, std::u16string& out) {
    out.assign(name);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') // nearly every name is ASCII: no call for it
            c = static_cast<char16_t>(c + 0x20);
        else if (c >= 0x80)
            c = static_cast<char16_t>(text::fold_case(c)); // a surrogate stays as it is
    }
}

std::u16string fold_name(std::u16string_view name) {
    std::u16string out;
    fold_name(name, out);
    return out;
}

KeyNode* KeyNode::find_subkey(std::u16string_view folded_name, size_t* index) const {
    auto it =
        std::lower_bound(subkeys.begin(), subkeys.end(), folded_name,
                         [](const KeyNodePtr& k, std::u16string_view n) { return units_less(k->folded, n); });
    if (index)
        *index = static_cast<size_t>(it - subkeys.begin());
    return it != subkeys.end() && units_equal((*it)->folded, folded_name) ? it->get() : nullptr;
}

const ValueNode* KeyNode::find_value(std::u16string_view folded_name, size_t* index) const {
    auto it =
        std::lower_bound(values.begin(), values.end(), folded_name,
                         [](const ValueNode& v, std::u16string_view n) { return units_less(v.folded, n); });
    if (index)
        *index = static_cast<size_t>(it - values.begin());
    return it != values.end() && units_equal(it->folded, folded_name) ? &*it : nullptr;
}

KeyNode& KeyNode::add_subkey(std::u16string key_name, uint64_t modified_time) {
    KeyNodePtr node(new KeyNode());
    const size_t length = key_name.size();
    node->own = std::move(key_name);
    node->own += fold_name(node->own);
    node->name = std::u16string_view(node->own).substr(0, length);
    node->folded = std::u16string_view(node->own).substr(length);
    node->modified = modified_time;
    size_t index = subkeys.size();
    // Hives come sorted: appending is the common case.
    if (!subkeys.empty() && !units_less(subkeys.back()->folded, node->folded))
        find_subkey(node->folded, &index);
    return **subkeys.insert(subkeys.begin() + static_cast<ptrdiff_t>(index), std::move(node));
}

void KeyNode::set_value(std::u16string value_name, uint32_t type, std::vector<uint8_t> data) {
    std::u16string folded_name = fold_name(value_name);
    size_t index = values.size();
    if (!values.empty() && !units_less(values.back().folded, folded_name)) {
        if (find_value(folded_name, &index)) {
            values[index].type = type;
            values[index].data = std::move(data);
            return;
        }
    }
    values.insert(values.begin() + static_cast<ptrdiff_t>(index),
                  ValueNode{std::move(value_name), std::move(folded_name), type, std::move(data)});
}

bool KeyNode::delete_value(std::u16string_view folded_name) {
    size_t index;
    if (!find_value(folded_name, &index))
        return false;
    values.erase(values.begin() + static_cast<ptrdiff_t>(index));
    return true;
}

namespace {

// Sub-keys in a few sorted runs (a file Wine wrote, then keys appended to it) are merged run by run: each
// merge is one pass, where a sort from nothing compares the long shared beginnings of names again and
// again. Many runs are sorted as a whole.
void sort_runs(std::vector<KeyNodePtr>& keys) {
    const auto less = [](const KeyNodePtr& a, const KeyNodePtr& b) {
        return units_less(a->folded, b->folded);
    };
    constexpr size_t kMaxRuns = 8;
    std::vector<size_t> ends;
    for (size_t i = 1; i < keys.size() && ends.size() < kMaxRuns; ++i)
        if (less(keys[i], keys[i - 1]))
            ends.push_back(i);
    if (ends.size() >= kMaxRuns) {
        std::sort(keys.begin(), keys.end(), less);
        return;
    }
    ends.push_back(keys.size());
    for (size_t r = 1; r < ends.size(); ++r)
        std::inplace_merge(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(ends[r - 1]),
                           keys.begin() + static_cast<ptrdiff_t>(ends[r]), less);
}

} // namespace

void KeyNodeDelete::operator()(KeyNode* key) const {
    if (key->in_block)
        key->~KeyNode();
    else
        delete key;
}

// Inlined into build, which makes nearly every key: the calls cost a third of their work.
[[gnu::always_inline]] inline KeyNodePtr Hive::Data::new_key() {
    constexpr size_t kBlock = 256; // keys
    if (key_room == 0) {
        key_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlock * sizeof(KeyNode)));
        key_room = kBlock;
    }
    void* room = key_blocks.back().get() + (kBlock - key_room) * sizeof(KeyNode);
    --key_room;
    // Every member has its initialiser: nothing is zeroed first.
    KeyNodePtr key(new (room) KeyNode);
    key->in_block = true;
    return key;
}

[[gnu::always_inline]] inline void Hive::Data::name_key(KeyNode& key, std::u16string_view name,
                                                        std::u16string_view folded, bool same) {
    // A name already in lower case (most of Wine's below the top levels) is kept once for both.
    const size_t units = same ? name.size() : name.size() + folded.size();
    if (units > name_room) {
        constexpr size_t kBlock = 32 * 1024; // units
        const size_t size = std::max(kBlock, units);
        name_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size));
        name_next = name_blocks.back().get();
        name_room = size;
    }
    std::memcpy(name_next, name.data(), name.size() * sizeof(char16_t));
    key.name = std::u16string_view(name_next, name.size());
    if (same) {
        key.folded = key.name;
    } else {
        std::memcpy(name_next + name.size(), folded.data(), folded.size() * sizeof(char16_t));
        key.folded = std::u16string_view(name_next + name.size(), folded.size());
    }
    name_next += units;
    name_room -= units;
}

void Hive::Data::build(KeyNode& key) {
    if (key.unbuilt.empty())
        return;
    const HeaderList here = std::exchange(key.unbuilt, {});
    if (key.modified == kTimeInText) {
        // A key named by its own header first takes that one's time below.
        const HeaderLine& first = headers[runs[here.first].first];
        if (first.path + runs[here.first].offset < first.path_end)
            key.modified = header_time(text, first);
    }
    Reader reader(*this);
    std::u16string_view name;
    std::u16string_view folded;
    bool same = false; // the name folds to itself
    KeyNode* last = nullptr;
    // Sub-keys come sorted from a file Wine wrote and are appended. Once a name comes out of order (a file
    // edited or appended to), the keys made so far stay sorted and are searched; the later ones are looked
    // up by name, and all are sorted once at the end, not each inserted in its place.
    size_t sorted = SIZE_MAX; // how many sub-keys are in order, once one is not
    std::unordered_map<std::u16string_view, KeyNode*> later;
    // The sub-keys are gathered in a vector kept between builds, then moved into one block of their size.
    std::vector<KeyNodePtr>& subkeys = subkey_scratch;
    subkeys.clear();
    for (auto& sub : key.subkeys) // none for a key of the text
        subkeys.push_back(std::move(sub));
    key.subkeys.clear();
    const auto by_name = [](const KeyNodePtr& k, std::u16string_view n) { return units_less(k->folded, n); };
    for (uint32_t r = here.first; r != HeaderList::kEnd; r = runs[r].next) {
        const HeaderRun run = runs[r]; // runs grows below
        const uint32_t run_end = run.first + run.count;
        for (uint32_t index = run.first; index < run_end;) {
            const HeaderLine& header = headers[index];
            uint32_t cursor = header.path + run.offset;
            if (!reader.next_component(header, cursor, name, folded, same)) {
                // The key's own header: its time, then its lines, whose #time (Wine writes one for every
                // key) stands over it: the header's is read only when none comes.
                reader.timed = false;
                reader.read_body(header, key, Reader::Part::Options);
                if (!reader.timed)
                    key.modified = header_time(text, header);
                append(key.unread_values, index);
                ++index;
                continue;
            }
            // The lines after it whose paths begin with the same bytes, up to where this name ended, name
            // the same sub-key (Wine writes a key's lines together): they go down with it undecoded. When
            // the name ended at a plain separator its bytes decode alike in each; when it ended the path,
            // each must end there too or go on with a plain separator. A name ended by an escape that takes
            // more digits when more follow (\x5c) is decoded line by line.
            uint32_t offset = cursor - header.path;
            uint32_t until = index + 1;
            if (text[cursor - 2] == '\\' && text[cursor - 1] == '\\') {
                while (until < run_end && headers[until].shared >= offset)
                    ++until;
            } else if (cursor == header.path_end) {
                const auto goes_on = [&](const HeaderLine& line) {
                    const uint32_t length = line.path_end - line.path;
                    return length == offset || (length >= offset + 2 && text[line.path + offset] == '\\' &&
                                                text[line.path + offset + 1] == '\\');
                };
                while (until < run_end && headers[until].shared >= offset && goes_on(headers[until]))
                    ++until;
                offset += 2; // past the separator, or past the end of a line naming the sub-key itself
            }
            // Headers come depth first: most name the sub-key the one before named. A name after the last
            // sub-key's, when that one came last, is new and in order: one compare tells both.
            const bool next_in_order = sorted == SIZE_MAX && last != nullptr &&
                                       last == subkeys.back().get() && units_less(last->folded, folded);
            KeyNode* sub =
                !next_in_order && last != nullptr && units_equal(last->folded, folded) ? last : nullptr;
            if (next_in_order) {
            } else if (sub == nullptr && sorted == SIZE_MAX) {
                // A name after the last one is new: only one out of order is searched for.
                if (!subkeys.empty() && !units_less(subkeys.back()->folded, folded)) {
                    const auto found = std::lower_bound(subkeys.begin(), subkeys.end(), folded, by_name);
                    if (found != subkeys.end() && units_equal((*found)->folded, folded))
                        sub = found->get();
                    else
                        sorted = subkeys.size();
                }
            } else if (sub == nullptr) {
                const auto in_order = std::lower_bound(
                    subkeys.begin(), subkeys.begin() + static_cast<ptrdiff_t>(sorted), folded, by_name);
                if (in_order != subkeys.begin() + static_cast<ptrdiff_t>(sorted) &&
                    units_equal((*in_order)->folded, folded)) {
                    sub = in_order->get();
                } else if (const auto found = later.find(folded); found != later.end()) {
                    sub = found->second;
                }
            }
            if (sub == nullptr) {
                KeyNodePtr node = new_key();
                name_key(*node, name, folded, same);
                node->modified = kTimeInText; // its first header's, read when it is built
                sub = node.get();
                subkeys.push_back(std::move(node));
                if (sorted != SIZE_MAX)
                    later.emplace(sub->folded, sub);
            }
            append_run(sub->unbuilt, index, until - index, offset);
            last = sub;
            index = until;
        }
    }
    if (sorted != SIZE_MAX)
        sort_runs(subkeys);
    key.subkeys.reserve(subkeys.size());
    std::move(subkeys.begin(), subkeys.end(), std::back_inserter(key.subkeys));
    subkeys.clear();
}

size_t Hive::Data::line_number(size_t offset) {
    // Only a warning asks: the index passes over lines without counting them.
    if (line_starts.empty()) {
        line_starts.push_back(0);
        const std::string_view all = text;
        for (size_t nl = all.find('\n'); nl != std::string_view::npos; nl = all.find('\n', nl + 1))
            line_starts.push_back(nl + 1);
    }
    return static_cast<size_t>(std::upper_bound(line_starts.begin(), line_starts.end(), offset) -
                               line_starts.begin());
}

void Hive::Data::read_values(KeyNode& key) {
    if (key.unread_values.empty())
        return;
    const HeaderList here = std::exchange(key.unread_values, {});
    Reader reader(*this);
    for (uint32_t index = here.first; index != HeaderList::kEnd; index = headers[index].next)
        reader.read_body(headers[index], key, Reader::Part::Values);
}

const ValueNode* Hive::Data::read_value(KeyNode& key, std::u16string_view folded_name) {
    if (key.unread_values.empty())
        return key.find_value(folded_name);
    // A value read alone before came from the last line naming it: it stands until the key is read whole.
    if (const ValueNode* value = key.find_value(folded_name))
        return value;
    Reader reader(*this, true);
    for (uint32_t index = key.unread_values.first; index != HeaderList::kEnd; index = headers[index].next)
        reader.read_body_value(headers[index], key, folded_name);
    return key.find_value(folded_name);
}

namespace {

// How the first name of a header's path from `cursor` on (cursor < path_end) reads: Plain, its bytes
// (ASCII, no escape) ending at `end` (the path's end or a doubled-backslash separator with a plain byte
// after it), or Unsure (an escape, a byte past ASCII, an empty name), which only a decode tells.
enum class FirstName { Plain, Unsure };
// Inlined into the peeks, which ask it of every header line below a key: a call each cost them a tenth.
[[gnu::always_inline]] inline FirstName first_name(const HiveText& text, uint32_t cursor, uint32_t path_end,
                                                   uint32_t& end) {
    uint32_t i = cursor;
#if defined(__SSE2__)
    // Sixteen bytes a step to the first backslash or byte past ASCII, while the text has as many more.
    const __m128i backslash = _mm_set1_epi8('\\');
    while (i < path_end && i + 16 <= text.size()) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const auto stop =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, backslash), block)));
        if (stop != 0) {
            i = std::min(path_end, i + static_cast<uint32_t>(std::countr_zero(stop)));
            break;
        }
        i = std::min(path_end, i + 16);
    }
#endif
    for (; i < path_end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
            return FirstName::Unsure;
        if (c == '\\') {
            if (i + 2 >= path_end || text[i + 1] != '\\' || text[i + 2] == '\\')
                return FirstName::Unsure;
            break;
        }
    }
    end = i;
    return i == cursor ? FirstName::Unsure : FirstName::Plain;
}

// Whether plain ASCII bytes fold to `folded`.
bool folds_to(const char* bytes, size_t size, std::u16string_view folded) {
    if (size != folded.size())
        return false;
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (folded[i] != static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 0x20 : c))
            return false;
    }
    return true;
}

} // namespace

bool Hive::Data::may_link(const HeaderLine& header) const {
    // Only a line that begins with "#link" makes a link: lines without those bytes need not be read. Every
    // key of Wine's has a #time line: "#l" is looked for, sixteen places a step, not each '#'.
    const std::string_view body(text.data() + header.body, header.body_end - header.body);
    size_t at = 0;
#if defined(__SSE2__)
    // The text has a NUL after its end: a block and the byte after it may be read while they are in the
    // text, past the body too (what lies past it is masked off).
    const __m128i hash = _mm_set1_epi8('#');
    const __m128i ell = _mm_set1_epi8('l');
    for (; at < body.size() && header.body + at + 16 <= text.size(); at += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body.data() + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body.data() + at + 1));
        auto pairs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, hash), _mm_cmpeq_epi8(next, ell))));
        if (body.size() - at < 16)
            pairs &= (1u << (body.size() - at)) - 1;
        for (; pairs != 0; pairs &= pairs - 1)
            if (body.substr(at + static_cast<size_t>(std::countr_zero(pairs)), 5) == "#link")
                return true;
    }
#endif
    if (at >= body.size())
        return false;
    for (at = find_byte(body, at, '#'); at != std::string_view::npos; at = find_byte(body, at + 1, '#'))
        if (body.substr(at, 5) == "#link")
            return true;
    return false;
}

void Hive::Data::widen_peeked() {
    if (!peeked_plain)
        return;
    const std::string_view bytes = *peeked_plain;
    peeked.data.assign((bytes.size() + 1) * 2, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        peeked.data[2 * i] = static_cast<uint8_t>(bytes[i]);
    peeked_plain.reset();
}

Hive::Data::Peek Hive::Data::peek_value(KeyNode& key, std::u16string_view folded_sub,
                                        std::u16string_view folded_value, const ValueNode*& out) {
    const Peek got = peek_value_kept(key, folded_sub, folded_value, out);
    if (out == &peeked)
        widen_peeked();
    return got;
}

Hive::Data::Peek Hive::Data::peek_value_kept(KeyNode& key, std::u16string_view folded_sub,
                                             std::u16string_view folded_value, const ValueNode*& out) {
    out = nullptr;
    if (key.unbuilt.empty()) {
        if (key.link)
            return Peek::Unsure;
        if (folded_sub.empty()) {
            out = read_value(key, folded_value);
            return out ? Peek::Found : Peek::Absent;
        }
        KeyNode* sub = key.find_subkey(folded_sub);
        return sub ? peek_value_kept(*sub, {}, folded_value, out) : Peek::Absent;
    }
    if (!key.subkeys.empty() || !key.values.empty())
        return Peek::Unsure; // only a key of the text waits to be built, with nothing of its own yet
    return peek_lines(
        [&](auto&& line) {
            for (uint32_t r = key.unbuilt.first; r != HeaderList::kEnd; r = runs[r].next) {
                const HeaderRun& run = runs[r];
                for (uint32_t index = run.first; index < run.first + run.count; ++index)
                    if (!line(headers[index], headers[index].path + run.offset))
                        return;
            }
        },
        folded_sub, folded_value, out);
}

template <typename Each>
Hive::Data::Peek Hive::Data::peek_lines(Each&& each, std::u16string_view folded_sub,
                                        std::u16string_view folded_value, const ValueNode*& out) {
    out = nullptr;
    // The key's own options (a link is walked through) and, for the sub-key, its options, each into a key of
    // its own kept for this; the value's lines read in the order a build hands them down.
    KeyNode& own = peek_keys[0];
    KeyNode& named = peek_keys[1];
    peeked_plain.reset();
    own.link = false;
    named.link = false;
    bool found = false;
    bool unsure = false;
    Reader reader(*this, true);
    // Whether a plain first name of `size` bytes at `at` folds to folded_sub: sixteen bytes compared at once
    // with folded_sub's, narrowed when first needed and kept for the next peek below the same name (each
    // unit ASCII, or no plain name matches it).
    const auto names_sub = [&](uint32_t at, size_t size) {
        if (size != folded_sub.size())
            return false;
#if defined(__SSE2__)
        if (size <= 16 && at + 16 <= text.size()) {
            if (!units_equal(peek_sub, folded_sub)) {
                peek_sub.assign(folded_sub);
                peek_sub_fits = true;
                std::memset(peek_sub_bytes, 0, sizeof peek_sub_bytes);
                for (size_t i = 0; i < size; ++i) {
                    if (folded_sub[i] >= 0x80)
                        peek_sub_fits = false;
                    peek_sub_bytes[i] = static_cast<char>(folded_sub[i]);
                }
            }
            if (!peek_sub_fits)
                return false;
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('A' - 1)),
                                                _mm_cmplt_epi8(block, _mm_set1_epi8('Z' + 1)));
            const __m128i lowered = _mm_add_epi8(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
            const auto same = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(lowered, _mm_loadu_si128(reinterpret_cast<const __m128i*>(peek_sub_bytes)))));
            const unsigned wanted = (1u << size) - 1;
            return (same & wanted) == wanted;
        }
#endif
        return folds_to(text.data() + at, size, folded_sub);
    };
    const auto read_named = [&](const HeaderLine& header, KeyNode& options) {
        found = reader.read_body_data(header, folded_value, peeked, peek_spare, options.link, peeked_plain,
                                      peeked_plain_bytes) ||
                found;
    };
    each([&](const HeaderLine& header, uint32_t cursor) {
        if (cursor >= header.path_end) {
            if (folded_sub.empty())
                read_named(header, own);
            else if (may_link(header))
                reader.read_body(header, own, Reader::Part::Options);
            return true;
        }
        // A header of a key below: its first name tells which, when it is plain.
        uint32_t end = 0;
        if (first_name(text, cursor, header.path_end, end) == FirstName::Unsure) {
            // Below the key itself, a path that begins with a plain byte names a key below it; one that
            // begins with an escape might decode to nothing more and name the key itself.
            unsure = !folded_sub.empty() || text[cursor] == '\\';
            return !unsure;
        }
        if (!folded_sub.empty() && end == header.path_end && names_sub(cursor, end - cursor))
            read_named(header, named);
        return true;
    });
    if (unsure || own.link || named.link)
        return Peek::Unsure;
    out = found ? &peeked : nullptr;
    return found ? Peek::Found : Peek::Absent;
}

namespace {

// How plain ASCII names a and b (a_size and b_size bytes) compare once folded, as units_less orders their
// folded names: below 0, 0 or above 0.
int compare_folded(const char* a, size_t a_size, const char* b, size_t b_size) {
    const auto fold = [](char c) { return static_cast<unsigned char>(ascii::ToLower(c)); };
    const size_t size = std::min(a_size, b_size);
    size_t i = 0;
    // Eight bytes a step: the survey's reader compares each class's name with the one before, and most
    // names are GUIDs alike in their first bytes.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= size; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            x = ascii::LowerWord(x);
            y = ascii::LowerWord(y);
            if (x != y) {
                // The first differing byte is the lowest one; byte-swapped, the words order as those bytes.
                x = __builtin_bswap64(x);
                y = __builtin_bswap64(y);
                return x < y ? -1 : 1;
            }
        }
    }
    for (; i < size; ++i)
        if (fold(a[i]) != fold(b[i]))
            return fold(a[i]) < fold(b[i]) ? -1 : 1;
    return a_size < b_size ? -1 : a_size > b_size ? 1 : 0;
}

} // namespace

Hive::Data::Peek Hive::Data::peek_first_value(KeyNode& key, unsigned levels, std::u16string_view folded_sub,
                                              std::u16string_view folded_value, const ValueNode*& out,
                                              bool& none) {
    out = nullptr;
    none = false;
    if (key.unbuilt.empty() || !key.subkeys.empty() || !key.values.empty())
        return Peek::Unsure;
    auto& lines = peek_lines_scratch;
    lines.clear();
    for (uint32_t r = key.unbuilt.first; r != HeaderList::kEnd; r = runs[r].next) {
        const HeaderRun& run = runs[r];
        for (uint32_t index = run.first; index < run.first + run.count; ++index)
            lines.push_back({index, headers[index].path + run.offset, 0});
    }
    const Peek got = peek_first_lines(lines, levels, folded_sub, folded_value, out, none);
    if (out == &peeked)
        widen_peeked();
    return got;
}

Hive::Data::Peek Hive::Data::peek_first_lines(std::vector<PeekLine>& lines, unsigned levels,
                                              std::u16string_view folded_sub,
                                              std::u16string_view folded_value, const ValueNode*& out,
                                              bool& none) {
    out = nullptr;
    none = false;
    for (unsigned level = 0; level < levels; ++level) {
        // The least plain first name below the key; a link of the key itself is walked by a build.
        const PeekLine* least = nullptr;
        for (PeekLine& line : lines) {
            const HeaderLine& header = headers[line.index];
            if (line.cursor >= header.path_end) {
                if (may_link(header))
                    return Peek::Unsure;
                continue;
            }
            if (first_name(text, line.cursor, header.path_end, line.end) == FirstName::Unsure)
                return Peek::Unsure;
            if (least == nullptr ||
                compare_folded(text.data() + line.cursor, line.end - line.cursor, text.data() + least->cursor,
                               least->end - least->cursor) < 0)
                least = &line;
        }
        if (least == nullptr) {
            none = true;
            return Peek::Absent;
        }
        // The lines of that sub-key, in file order, each going on past its name.
        const PeekLine first = *least;
        size_t kept = 0;
        for (const PeekLine& line : lines) {
            const HeaderLine& header = headers[line.index];
            if (line.cursor >= header.path_end || line.end - line.cursor != first.end - first.cursor ||
                compare_folded(text.data() + line.cursor, line.end - line.cursor, text.data() + first.cursor,
                               first.end - first.cursor) != 0)
                continue;
            lines[kept++] = {line.index, line.end == header.path_end ? line.end : line.end + 2, 0};
        }
        lines.resize(kept);
    }
    return peek_lines(
        [&](auto&& line) {
            for (const PeekLine& kept : lines)
                if (!line(headers[kept.index], kept.cursor))
                    return;
        },
        folded_sub, folded_value, out);
}

Hive::Data::Peek Hive::Data::list_values(KeyNode& key, unsigned levels, std::u16string_view folded_sub,
                                         std::u16string_view folded_value, ListedValue each) {
    if (key.unbuilt.empty() || !key.subkeys.empty() || !key.values.empty())
        return Peek::Unsure;
    // The lines of the sub-key being gathered, each going on past its name, and where its name lies in the
    // first of them. A build groups a sub-key's lines by their folded first name; Wine writes a key's lines
    // together and its sub-keys in order, so a name that is not after the one before is a file edited by
    // hand, which a build sorts: that one is left to the build.
    std::vector<PeekLine>& group = list_lines_scratch;
    group.clear();
    uint32_t name_at = 0;
    uint32_t name_size = 0;
    const auto finish = [&]() -> bool {
        const ValueNode* out = nullptr;
        Peek got = Peek::Unsure;
        if (levels == 0) {
            got = peek_lines(
                [&](auto&& line) {
                    for (const PeekLine& kept : group)
                        if (!line(headers[kept.index], kept.cursor))
                            return;
                },
                folded_sub, folded_value, out);
        } else {
            bool none = false;
            got = peek_first_lines(group, levels, folded_sub, folded_value, out, none);
        }
        if (got == Peek::Unsure)
            return false;
        if (got == Peek::Found) {
            const ListedData data = out == &peeked && peeked_plain
                                        ? ListedData{out->type, nullptr, *peeked_plain}
                                        : ListedData{out->type, out, {}};
            each(std::string_view(text.data() + name_at, name_size), &data);
        } else {
            each(std::string_view(text.data() + name_at, name_size), nullptr);
        }
        return true;
    };
    for (uint32_t r = key.unbuilt.first; r != HeaderList::kEnd; r = runs[r].next) {
        const HeaderRun& run = runs[r];
        // The line before in this run, if it named a sub-key, and where that name ended in its path: a line
        // whose path begins with the same bytes up to the same end names the same sub-key (most do), which
        // the index's count of shared bytes tells without a comparison.
        uint32_t last_index = HeaderList::kEnd;
        uint32_t last_end = 0;
        for (uint32_t index = run.first; index < run.first + run.count; ++index) {
            const HeaderLine& header = headers[index];
            const uint32_t cursor = header.path + run.offset;
            if (cursor >= header.path_end) {
                // The key's own line: only a link changes what lies below it.
                if (may_link(header))
                    return Peek::Unsure;
                continue;
            }
            uint32_t end = 0;
            if (first_name(text, cursor, header.path_end, end) == FirstName::Unsure)
                return Peek::Unsure;
            const uint32_t size = end - cursor;
            const bool same_as_last = last_index != HeaderList::kEnd && index == last_index + 1 &&
                                      last_end == end - header.path && header.shared >= end - header.path;
            last_index = index;
            last_end = end - header.path;
            const int order =
                group.empty()  ? 1
                : same_as_last ? 0
                               : compare_folded(text.data() + cursor, size, text.data() + name_at, name_size);
            if (order < 0)
                return Peek::Unsure;
            if (order > 0) {
                if (!group.empty() && !finish())
                    return Peek::Unsure;
                group.clear();
                name_at = cursor;
                name_size = size;
            }
            group.push_back({index, end == header.path_end ? end : end + 2, 0});
        }
    }
    if (!group.empty() && !finish())
        return Peek::Unsure;
    return Peek::Found;
}

void Hive::Data::build_all() {
    if (whole)
        return;
    std::vector<KeyNode*> stack = {&root};
    while (!stack.empty()) {
        KeyNode* key = stack.back();
        stack.pop_back();
        build(*key);
        read_values(*key);
        for (const auto& sub : key->subkeys)
            stack.push_back(sub.get());
    }
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    warnings.clear();
    for (auto& note : notes)
        warnings.push_back(std::move(note.second));
    notes = {};
    text = {};
    headers = {};
    runs = {};
    line_starts = {};
    whole = true;
}

Hive::Hive() : m_data(std::make_unique<Data>()) {}
Hive::~Hive() = default;
Hive::Hive(Hive&&) noexcept = default;
Hive& Hive::operator=(Hive&&) noexcept = default;

qv::Result<Hive> Hive::index(std::string text) {
    HiveText copy{std::make_unique_for_overwrite<char[]>(text.size() + 1), text.size()};
    std::memcpy(copy.bytes.get(), text.c_str(), text.size() + 1);
    return Data::index(std::move(copy));
}

qv::Result<Hive> Hive::read(const std::string& path) {
    internal::FileBytes file = QV_TRY(internal::read_regular_file_bytes(path));
    auto hive = Data::index(HiveText{std::move(file.bytes), file.size});
    if (!hive)
        return qv::Error(hive.error().code(), path + ": " + hive.error().message());
    return hive;
}

qv::Result<Hive> Hive::Data::index(HiveText text) {
    if (text.size() >= UINT32_MAX)
        return qv::Error(qv::ErrorCode::Format, "registry file larger than 4 GB");
    Hive hive;
    Data& data = *hive.m_data;
    data.text = std::move(text);
    data.whole = false;
    Reader reader(data);
    std::string_view first;
    if (!reader.lines.next(first) || !starts_with(first, "WINE REGISTRY Version 2") ||
        !skip_space(first.substr(23)).empty())
        return qv::Error(qv::ErrorCode::Format,
                         "not a Wine registry file (no \"WINE REGISTRY Version 2\" line)");
    reader.index();
    // Each header is handed down a level at a time: room for a run of each, once.
    data.runs.reserve(data.headers.size());
    if (!data.headers.empty())
        data.append_run(data.root.unbuilt, 0, static_cast<uint32_t>(data.headers.size()), 0);
    return hive;
}

qv::Result<Hive> Hive::parse(std::string_view text) {
    Hive hive = QV_TRY(index(std::string(text)));
    hive.m_data->build_all();
    return hive;
}

std::string Hive::format() const {
    m_data->build_all();
    std::string out = "WINE REGISTRY Version 2\n;; All keys relative to " + m_data->relative_to + "\n";
    if (!m_data->arch.empty())
        out += "\n#arch=" + m_data->arch + "\n";
    std::vector<std::u16string_view> path;
    append_key(out, m_data->root, m_data->root, path);
    return out;
}

const std::vector<std::string>& Hive::warnings() const {
    m_data->build_all();
    return m_data->warnings;
}
size_t Hive::key_count() const {
    m_data->build_all();
    return count_keys(m_data->root) - 1;
}
size_t Hive::value_count() const {
    m_data->build_all();
    return count_values(m_data->root);
}

} // namespace qv::platform::registry
