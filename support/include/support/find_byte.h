#pragma once

// The first of two bytes in a short text, sixteen bytes a step: for the lines of a hive and the paths of
// rules, most of them shorter than what the library's search costs to set up.
//
//     const std::size_t at = qv::FindEitherByte(line, 0, '\\', '\n');   // npos when neither is there

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

#if defined(__SSE2__)
// A mask of the sixteen bytes from p on that are `a` or `b`, bit i for byte i.
class EitherByteBlocks {
public:
    EitherByteBlocks(char a, char b) : m_as(_mm_set1_epi8(a)), m_bs(_mm_set1_epi8(b)) {}
    [[gnu::always_inline]] unsigned Hits(const char* p) const {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, m_as), _mm_cmpeq_epi8(block, m_bs))));
    }

private:
    __m128i m_as;
    __m128i m_bs;
};
#endif

// The first byte of s from `from` on that is `a` or `b`; npos when none.
[[gnu::always_inline]] inline std::size_t FindEitherByte(std::string_view s, std::size_t from, char a,
                                                         char b) {
#if defined(__SSE2__)
    const EitherByteBlocks blocks(a, b);
    const auto hits = [&](std::size_t at) { return blocks.Hits(s.data() + at); };
    for (; from + 16 <= s.size(); from += 16)
        if (const unsigned found = hits(from); found != 0)
            return from + static_cast<std::size_t>(std::countr_zero(found));
    if (from < s.size() && s.size() >= 16) {
        // The last sixteen bytes, less those before `from`.
        const std::size_t at = s.size() - 16;
        const unsigned found = hits(at) >> (from - at);
        return found != 0 ? from + static_cast<std::size_t>(std::countr_zero(found)) : std::string_view::npos;
    }
#endif
    for (; from < s.size(); ++from)
        if (s[from] == a || s[from] == b)
            return from;
    return std::string_view::npos;
}

// The last byte of s that is `a` or `b`; npos when none. For the last separator of a path.
[[gnu::always_inline]] inline std::size_t FindLastEitherByte(std::string_view s, char a, char b) {
    std::size_t end = s.size(); // the bytes from end on are searched
#if defined(__SSE2__)
    const EitherByteBlocks blocks(a, b);
    const auto hits = [&](std::size_t at) { return blocks.Hits(s.data() + at); };
    const auto last = [](unsigned found) { return static_cast<std::size_t>(31 - std::countl_zero(found)); };
    for (; end >= 16; end -= 16)
        if (const unsigned found = hits(end - 16); found != 0)
            return end - 16 + last(found);
    if (end > 0 && s.size() >= 16) {
        // The first sixteen bytes, less those from `end` on.
        const unsigned found = hits(0) & ((1u << end) - 1);
        return found != 0 ? last(found) : std::string_view::npos;
    }
#endif
    while (end > 0) {
        --end;
        if (s[end] == a || s[end] == b)
            return end;
    }
    return std::string_view::npos;
}

} // namespace qv
