#pragma once

// TextHash: the hash of a short text for the arena tables and keyed stores, read eight bytes a step and
// mixed at the end so that the low bits (a slot) and the high bits (a tag) both depend on every byte. The
// library's hash (std::hash) takes a call and some hundred instructions for a section's name; this takes
// a few dozen. Not for anything kept on disk: the value may change from one build to the next.
//
//     const std::uint64_t h = qv::TextHash(name);
//     std::string_view key = raw;                    // may hold a NUL
//     const std::uint64_t cut = qv::TextHashUpToNul(key);  // key now ends before its first NUL

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv {

namespace text_hash_detail {

inline constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15u;
inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

inline std::uint64_t Load(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

inline std::uint64_t Step(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    return hash ^ (hash >> 29);
}

inline std::uint64_t Finish(std::uint64_t hash, std::size_t size) {
    hash ^= size * kMultiplier;
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9u;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebu;
    return hash ^ (hash >> 31);
}

// The high bit of each zero byte of word; the lowest one set is exact (a borrow runs only upwards).
inline std::uint64_t ZeroBytes(std::uint64_t word) {
    return (word - kOnes) & ~word & kHighs;
}

// The last `size - at` (1 to 7) bytes of a text of `size` bytes, the first in the low byte: a text of
// eight bytes or more gives them from one read of its last eight bytes.
inline std::uint64_t LoadTail(const char* bytes, std::size_t at, std::size_t size) {
    if (size >= 8)
        return Load(bytes + size - 8) >> (8 * (8 - (size - at)));
    std::uint64_t word = 0;
    for (std::size_t i = at; i < size; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i - at));
    return word;
}

} // namespace text_hash_detail

// The hash of text, every byte of it (a NUL too).
inline std::uint64_t TextHash(std::string_view text) {
    using namespace text_hash_detail;
    const char* bytes = text.data();
    const std::size_t size = text.size();
    std::uint64_t hash = 0;
    std::size_t at = 0;
    for (; size - at >= 8; at += 8)
        hash = Step(hash, Load(bytes + at));
    if (at < size)
        hash = Step(hash, LoadTail(bytes, at, size));
    return Finish(hash, size);
}

// Cuts text before its first NUL (when it holds one) and returns TextHash of what is left: one pass for
// both, as the keyed tables take their keys.
inline std::uint64_t TextHashUpToNul(std::string_view& text) {
    using namespace text_hash_detail;
    const char* bytes = text.data();
    const std::size_t size = text.size();
    std::uint64_t hash = 0;
    std::size_t at = 0;
    for (; size - at >= 8; at += 8) {
        const std::uint64_t word = Load(bytes + at);
        if (const std::uint64_t zeros = ZeroBytes(word); zeros != 0) {
            const std::size_t kept = static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
            if (kept > 0)
                hash = Step(hash, word & ((std::uint64_t{1} << (8 * kept)) - 1));
            text = text.substr(0, at + kept);
            return Finish(hash, at + kept);
        }
        hash = Step(hash, word);
    }
    if (at == size)
        return Finish(hash, size);
    std::uint64_t word = LoadTail(bytes, at, size);
    // The bytes above the tail's read zero: only a NUL among the tail's own counts.
    const std::uint64_t zeros = ZeroBytes(word) & ((std::uint64_t{1} << (8 * (size - at))) - 1);
    std::size_t end = size;
    if (zeros != 0) {
        end = at + static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
        word &= (std::uint64_t{1} << (8 * (end - at))) - 1;
        text = text.substr(0, end);
    }
    if (end > at)
        hash = Step(hash, word);
    return Finish(hash, end);
}

} // namespace qv
