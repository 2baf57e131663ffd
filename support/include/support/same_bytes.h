#pragma once

// Whether two runs of bytes are equal, compared a word at a time in place: for the short names and paths
// that lookups compare at every step, where a call to memcmp costs more than the comparison.
//
//     if (a.size() == b.size() && qv::SameBytes(a.data(), b.data(), a.size()))

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {

// Eight bytes a step from the end (where names and paths that share a folder differ); fewer than eight as
// two overlapping halves or single bytes, without a loop.
[[gnu::always_inline]] inline bool SameBytes(const void* one, const void* other, std::size_t size) {
    const auto* a = static_cast<const unsigned char*>(one);
    const auto* b = static_cast<const unsigned char*>(other);
    const auto same = [a, b](std::size_t at, std::size_t width) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + at, width);
        std::memcpy(&y, b + at, width);
        return x == y;
    };
    if (size < 8) {
        if (size >= 4)
            return same(0, 4) && same(size - 4, 4);
        return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
    }
    for (std::size_t end = size; end > 8; end -= 8)
        if (!same(end - 8, 8))
            return false;
    return same(0, 8); // the first eight, some of them again
}

} // namespace qv
