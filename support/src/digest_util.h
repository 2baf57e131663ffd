#pragma once

// Big-endian loads and stores, rotations, wiping and hex printing shared by the digest and cipher
// routines; the little-endian ones are support/byte_order.h.

#include "support/byte_order.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv::digest {

inline std::uint32_t rotl32(std::uint32_t x, int s) {
    return std::rotl(x, s);
}
inline std::uint32_t rotr32(std::uint32_t x, int s) {
    return std::rotr(x, s);
}
inline std::uint64_t rotr64(std::uint64_t x, int s) {
    return std::rotr(x, s);
}

// Zero-fills memory that held message or state bytes; the barrier keeps the compiler from
// dropping the stores as dead.
inline void wipe(void* p, std::size_t size) {
    std::memset(p, 0, size);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

// The buffered update and the final padding MD4 and MD5 share: 64-byte blocks, the message length in bits
// counted in ctx->count (low word first) and appended little-endian after the 0x80 padding.
// blocks(state, data, n) runs the digest's compression over n whole blocks.
template <typename Context, typename Blocks>
void md_update(Context* ctx, const void* data, std::size_t size, Blocks blocks) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t held = (ctx->count[0] >> 3) & 63;
    const std::uint64_t bits =
        (std::uint64_t{ctx->count[1]} << 32 | ctx->count[0]) + (std::uint64_t{size} << 3);
    ctx->count[0] = static_cast<std::uint32_t>(bits);
    ctx->count[1] = static_cast<std::uint32_t>(bits >> 32);
    if (held != 0) {
        const std::size_t take = 64 - held;
        if (size < take) {
            std::memcpy(ctx->buffer + held, in, size);
            return;
        }
        std::memcpy(ctx->buffer + held, in, take);
        blocks(ctx->state, ctx->buffer, 1);
        in += take;
        size -= take;
    }
    blocks(ctx->state, in, size / 64);
    in += size & ~std::size_t{63};
    size &= 63;
    if (size != 0)
        std::memcpy(ctx->buffer, in, size);
}

template <typename Context, typename Blocks>
void md_final(unsigned char digest[16], Context* ctx, Blocks blocks) {
    unsigned char bits[8];
    StoreLe32(bits, ctx->count[0]);
    StoreLe32(bits + 4, ctx->count[1]);
    const std::size_t held = (ctx->count[0] >> 3) & 63;
    static const unsigned char padding[64] = {0x80};
    md_update(ctx, padding, held < 56 ? 56 - held : 120 - held, blocks);
    md_update(ctx, bits, 8, blocks);
    for (int i = 0; i < 4; ++i)
        StoreLe32(digest + 4 * i, ctx->state[i]);
    wipe(ctx, sizeof *ctx);
}

enum class HexCase { Lower, Upper };

// Writes 2 * size hexadecimal characters and a NUL, byte 0 first.
inline void hex(char* out, const unsigned char* bytes, std::size_t size, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 15];
    }
    *out = '\0';
}

} // namespace qv::digest
