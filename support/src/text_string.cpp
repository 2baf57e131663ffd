#include "support/text_string.h"

#include "support/cp949.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::string_view ViewOf(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

// The first character boundary at or after start (start must not exceed the length).
std::size_t BoundaryFrom(std::string_view text, std::size_t start) {
    std::size_t at = 0;
    while (at < start)
        at += cp949::CharLength(text, at);
    return at;
}

// Offset of the first occurrence of needle that starts at a character boundary at or after the boundary at
// and ends at one, or npos. Byte matches come from the library's search; the boundary cursor only moves
// forward, so a search costs one pass over the text.
std::size_t FindTextAt(std::string_view text, std::string_view needle, std::size_t at) {
    for (std::size_t candidate = at;; ++candidate) {
        candidate = text.find(needle, candidate);
        if (candidate == std::string_view::npos)
            return std::string_view::npos;
        while (at < candidate)
            at += cp949::CharLength(text, at);
        if (at != candidate)
            continue; // the match starts at a trail byte
        // A needle ending in a lone lead byte must not match the first half of a double-byte character.
        std::size_t end = at;
        while (end < at + needle.size())
            end += cp949::CharLength(text, end);
        if (end == at + needle.size())
            return at;
    }
}

constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

unsigned CharCode(std::string_view text, std::size_t at, std::size_t length) {
    auto lead = static_cast<unsigned char>(text[at]);
    return length == 1 ? lead : lead * 256u + static_cast<unsigned char>(text[at + 1]);
}

} // namespace

CTextString::CTextString(const char* text) : m_text(ViewOf(text)) {}

CTextString::CTextString(std::string_view text) : m_text(UpToNul(text)) {}

CTextString& CTextString::Assign(const char* text) {
    std::string_view view = ViewOf(text);
    if (view.data() != m_text.data())
        m_text.assign(view);
    return *this;
}

CTextString& CTextString::CopyFrom(const CTextString& other) {
    if (&other != this)
        m_text = other.m_text;
    return *this;
}

int CTextString::AssignChars(int n, const char* source) {
    std::size_t count = n > 0 && source ? strnlen(source, static_cast<std::size_t>(n)) : 0;
    m_text.assign(source ? source : "", count);
    return GetLength();
}

CTextString& CTextString::Append(const char* text) {
    m_text.append(ViewOf(text));
    return *this;
}

CTextString& CTextString::AppendLine(std::string_view text) {
    return AppendWholeLine(UpToNul(text));
}

CTextString& CTextString::AppendWholeLine(std::string_view text) {
    const std::size_t size = m_text.size() + text.size() + 2;
    if (size > m_text.capacity()) {
        // Grown once for the line and its end (two appends would grow a short list twice), into a new
        // string while the old one lives: text may be this string's own.
        std::string grown;
        grown.reserve(std::max(size, 2 * m_text.capacity()));
        grown.append(m_text).append(text).append("\r\n");
        m_text = std::move(grown);
        return *this;
    }
    m_text.append(text).append("\r\n");
    return *this;
}

CTextString& CTextString::AppendString(const CTextString& other) {
    m_text.append(other.m_text);
    return *this;
}

CTextString& CTextString::AppendChar(char c) {
    if (c != '\0')
        m_text.push_back(c);
    return *this;
}

void CTextString::SetConcat(const CTextString& a, const CTextString& b) {
    std::string joined;
    joined.reserve(a.m_text.size() + b.m_text.size());
    joined.append(a.m_text).append(b.m_text);
    m_text = std::move(joined);
}

CTextString CTextString::ConcatStrings(const CTextString& a, const CTextString& b) {
    CTextString result;
    result.SetConcat(a, b);
    return result;
}

CTextString CTextString::ConcatStringText(const CTextString& a, const char* b) {
    CTextString result(a);
    result.Append(b);
    return result;
}

char CTextString::GetAt(int i) const {
    assert(i >= 0 && i <= GetLength());
    return m_text.data()[i];
}

namespace {

// The character walk of FlipCase from the boundary `at` on: eight bytes below 0x80 at once (no lead byte
// among them, so each is a character of its own), else one character. Out of line, so that the sixteen-byte
// steps before it, which settle most texts, need no registers saved.
template <char First, char Last>
[[gnu::noinline]] void FlipCaseFrom(char* bytes, std::size_t size, std::size_t at) {
    while (at < size) {
        std::uint64_t word;
        if (size - at >= 8 && (std::memcpy(&word, bytes + at, 8), (word & kHighBits) == 0)) {
            const std::uint64_t fromFirst = word + kEachByte * static_cast<std::uint64_t>(0x80 - First);
            const std::uint64_t pastLast = word + kEachByte * static_cast<std::uint64_t>(0x7F - Last);
            word ^= ((fromFirst & ~pastLast) & kHighBits) >> 2;
            std::memcpy(bytes + at, &word, 8);
            at += 8;
            continue;
        }
        const char c = bytes[at];
        if (c >= First && c <= Last)
            bytes[at] = static_cast<char>(c ^ 0x20);
        else if (cp949::IsLeadByte(c) && at + 1 < size && cp949::IsTrailByte(bytes[at + 1]))
            ++at;
        ++at;
    }
}

// Moves the ASCII letters of single-byte characters from one case range (First to Last) to the other (their
// 0x20 bit flips); a double-byte character is stepped over whole, its trail byte left as it is.
template <char First, char Last>
void FlipCase(char* bytes, std::size_t size) {
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes below 0x80 at once; at each step the byte at `at` begins a character. A byte is a letter
    // of the range when, moved so that First lands on -128, it is below -128 plus the range's size: one
    // signed comparison.
    const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - First));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + (Last - First + 1)));
    const __m128i flip = _mm_set1_epi8(0x20);
    // The 0x20 bit of each letter of the range.
    const auto flips = [&](__m128i block) {
        return _mm_and_si128(_mm_cmplt_epi8(_mm_add_epi8(block, shift), limit), flip);
    };
    while (size - at >= 16) {
        auto* const at16 = reinterpret_cast<__m128i*>(bytes + at);
        const __m128i block = _mm_loadu_si128(at16);
        if (_mm_movemask_epi8(block) != 0)
            return FlipCaseFrom<First, Last>(bytes, size, at);
        _mm_storeu_si128(at16, _mm_xor_si128(block, flips(block)));
        at += 16;
    }
    if (at == size)
        return;
    // The last few bytes of a longer text: its last sixteen, changing only those from `at` on.
    if (size >= 16) {
        const std::size_t rest = size - at;
        auto* const last16 = reinterpret_cast<__m128i*>(bytes + size - 16);
        const __m128i block = _mm_loadu_si128(last16);
        if ((static_cast<unsigned>(_mm_movemask_epi8(block)) >> (16 - rest)) == 0) {
            // Byte i of kFromAt + rest is 0xFF for the bytes at `at` and after.
            static constexpr auto kFromAt = [] {
                std::array<unsigned char, 32> mask{};
                for (std::size_t i = 16; i < mask.size(); ++i)
                    mask[i] = 0xFF;
                return mask;
            }();
            const __m128i fromAt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFromAt.data() + rest));
            _mm_storeu_si128(last16, _mm_xor_si128(block, _mm_and_si128(flips(block), fromAt)));
            return;
        }
    }
#endif
    FlipCaseFrom<First, Last>(bytes, size, at);
}

} // namespace

void CTextString::MakeUpper() {
    FlipCase<'a', 'z'>(m_text.data(), m_text.size());
}

void CTextString::MakeLower() {
    FlipCase<'A', 'Z'>(m_text.data(), m_text.size());
}

void CTextString::MakeLower(std::span<char> bytes) {
    FlipCase<'A', 'Z'>(bytes.data(), bytes.size());
}

std::string CTextString::Lowered(std::string_view text) {
    std::string lower(text);
    MakeLower(lower);
    return lower;
}

// White-space bytes are never trail bytes (cp949.h), so trimming byte by byte steps over double-byte
// characters exactly.
void CTextString::TrimLeft() {
    std::size_t at = 0;
    while (at < m_text.size() && cp949::IsWhiteSpace(m_text[at]))
        ++at;
    m_text.erase(0, at);
}

void CTextString::TrimRight() {
    std::size_t end = m_text.size();
    while (end > 0 && cp949::IsWhiteSpace(m_text[end - 1]))
        --end;
    m_text.resize(end);
}

int CTextString::FindCharFrom(char c, int start) const {
    std::size_t from = start > 0 ? static_cast<std::size_t>(start) : 0;
    if (c == '\0' || from >= m_text.size())
        return -1;
    for (std::size_t at = 0; at < m_text.size();) {
        std::size_t length = cp949::CharLength(m_text, at);
        if (length == 1 && at >= from && m_text[at] == c)
            return static_cast<int>(at);
        at += length;
    }
    return -1;
}

int CTextString::FindFrom(const char* text, int start) const {
    if (!text)
        return -1;
    std::size_t from = start > 0 ? static_cast<std::size_t>(start) : 0;
    if (from > m_text.size())
        return -1;
    std::size_t found = FindTextAt(m_text, text, BoundaryFrom(m_text, from));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

CTextString CTextString::Mid(int start, int count) const {
    std::size_t from = start > 0 ? static_cast<std::size_t>(start) : 0;
    if (from >= m_text.size() || count <= 0)
        return CTextString();
    return CTextString(std::string_view(m_text).substr(from, static_cast<std::size_t>(count)));
}

CTextString CTextString::Left(int n) const {
    return CTextString(std::string_view(m_text).substr(0, n > 0 ? static_cast<std::size_t>(n) : 0));
}

CTextString CTextString::Right(int n) const {
    std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (count >= m_text.size())
        return *this;
    return CTextString(std::string_view(m_text).substr(m_text.size() - count));
}

int CTextString::Compare(const char* text) const {
    std::string_view a = m_text;
    std::string_view b = ViewOf(text);
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t length_a = cp949::CharLength(a, i);
        std::size_t length_b = cp949::CharLength(b, j);
        unsigned code_a = CharCode(a, i, length_a);
        unsigned code_b = CharCode(b, j, length_b);
        if (code_a != code_b)
            return code_a < code_b ? -1 : 1;
        i += length_a;
        j += length_b;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

void CTextString::Format(const char* format, ...) {
    // Formatted into a scratch buffer first: the arguments may point into this string.
    if (!format) {
        m_text.clear();
        return;
    }
    char scratch[200];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (needed < 0) {
        // An encoding error: no text can be produced.
        va_end(again);
        m_text.clear();
        return;
    }
    if (static_cast<std::size_t>(needed) < sizeof scratch) {
        va_end(again);
        m_text.assign(UpToNul(std::string_view(scratch, static_cast<std::size_t>(needed))));
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    va_end(again);
    m_text.assign(UpToNul(std::string_view(buffer.data(), static_cast<std::size_t>(needed))));
}

int CTextString::Replace(const char* old_text, const char* new_text) {
    // Copies: either text may point into this string.
    std::string old_copy(ViewOf(old_text));
    std::string new_copy(ViewOf(new_text));
    if (old_copy.empty())
        return 0;
    int count = 0;
    std::string result;
    std::size_t done = 0;
    // A match ends at a character boundary, so the search can go on from there.
    for (std::size_t found = FindTextAt(m_text, old_copy, 0); found != std::string_view::npos;
         found = FindTextAt(m_text, old_copy, found + old_copy.size())) {
        if (count == 0)
            result.reserve(m_text.size());
        result.append(m_text, done, found - done).append(new_copy);
        done = found + old_copy.size();
        ++count;
    }
    if (count == 0)
        return 0;
    result.append(m_text, done, std::string::npos);
    m_text = std::move(result);
    return count;
}
