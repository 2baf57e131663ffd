#pragma once

// A copy of a short run of bytes in place: for the few bytes of a name or a column put after another, where
// a call to memcpy costs more than the copy. The two runs must not overlap, as for memcpy.
//
//     qv::CopyBytes(at, name.data(), name.size());
//     at += name.size();

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {

// Up to 64 bytes as two or four moves of sixteen, eight or four bytes, the last ones ending at the end (some
// bytes copied twice), or as single bytes; without a loop. Longer runs go to memcpy.
[[gnu::always_inline]] inline void CopyBytes(void* to, const void* from, std::size_t size) {
    auto* a = static_cast<unsigned char*>(to);
    const auto* b = static_cast<const unsigned char*>(from);
    const auto move = [a, b]<std::size_t Width>(std::size_t at) {
        unsigned char bytes[Width];
        std::memcpy(bytes, b + at, Width);
        std::memcpy(a + at, bytes, Width);
    };
    if (size < 8) {
        if (size >= 4) {
            move.template operator()<4>(0);
            move.template operator()<4>(size - 4);
        } else if (size > 0) {
            a[0] = b[0];
            a[size / 2] = b[size / 2];
            a[size - 1] = b[size - 1];
        }
    } else if (size <= 16) {
        move.template operator()<8>(0);
        move.template operator()<8>(size - 8);
    } else if (size <= 32) {
        move.template operator()<16>(0);
        move.template operator()<16>(size - 16);
    } else if (size <= 64) {
        move.template operator()<16>(0);
        move.template operator()<16>(16);
        move.template operator()<16>(size - 32);
        move.template operator()<16>(size - 16);
    } else {
        std::memcpy(a, b, size);
    }
}

} // namespace qv
