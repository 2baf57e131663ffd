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

namespace copy_bytes_internal {

// One move of Width bytes at `at`, through a local so that the compiler emits plain loads and stores.
template <std::size_t Width>
[[gnu::always_inline]] inline void Move(unsigned char* a, const unsigned char* b, std::size_t at) {
    unsigned char bytes[Width];
    std::memcpy(bytes, b + at, Width);
    std::memcpy(a + at, bytes, Width);
}

} // namespace copy_bytes_internal

// At most 16 bytes as two moves of eight or four bytes, the second ending at the end (some bytes copied
// twice), or as single bytes; without a loop. For a fixed room of 16 bytes, where the compiler must see that
// nothing longer is ever copied.
[[gnu::always_inline]] inline void CopyShortBytes(void* to, const void* from, std::size_t size) {
    using copy_bytes_internal::Move;
    auto* a = static_cast<unsigned char*>(to);
    const auto* b = static_cast<const unsigned char*>(from);
    if (size >= 8) {
        Move<8>(a, b, 0);
        Move<8>(a, b, size - 8);
    } else if (size >= 4) {
        Move<4>(a, b, 0);
        Move<4>(a, b, size - 4);
    } else if (size > 0) {
        a[0] = b[0];
        a[size / 2] = b[size / 2];
        a[size - 1] = b[size - 1];
    }
}

// Up to 64 bytes as two or four moves of sixteen, eight or four bytes, the last ones ending at the end (some
// bytes copied twice), or as single bytes; without a loop. Longer runs go to memcpy.
[[gnu::always_inline]] inline void CopyBytes(void* to, const void* from, std::size_t size) {
    using copy_bytes_internal::Move;
    auto* a = static_cast<unsigned char*>(to);
    const auto* b = static_cast<const unsigned char*>(from);
    if (size <= 16) {
        CopyShortBytes(to, from, size);
    } else if (size <= 32) {
        Move<16>(a, b, 0);
        Move<16>(a, b, size - 16);
    } else if (size <= 64) {
        Move<16>(a, b, 0);
        Move<16>(a, b, 16);
        Move<16>(a, b, size - 32);
        Move<16>(a, b, size - 16);
    } else {
        std::memcpy(a, b, size);
    }
}

} // namespace qv
