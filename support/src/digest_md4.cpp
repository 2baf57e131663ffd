/*
 * Computes the MD4 digest over a caller-held context. Md4Init sets the starting state and must
 * come before Md4Update, and Md4Final writes the 16-byte result. The last two pass Md4Blocks to
 * the shared helpers as the routine that runs whole 64-byte blocks through the three-round
 * transform.
 */
#include "support/digest_md4.h"

#include "digest_util.h"
#include "support/md5.h"

#include <algorithm>
#include <cstring>

namespace {

using qv::digest::rotl32;

void md4_transform(std::uint32_t state[4], const unsigned char block[64]) {
    std::uint32_t x[16];
    CMD5::DecodeLittleEndian(x, block, 64);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Picks bits without branching: v where u has a 1, w where it has a 0.
    const auto f = [](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return w ^ (u & (v ^ w)); };
    // Bitwise majority: a result bit is 1 when at least two inputs have it set.
    const auto g = [](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return (u & v) | (w & (u | v)); };
    const auto h = [](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return u ^ v ^ w; };

    static const int s1[4] = {3, 7, 11, 19};
    // The variables trade roles from line to line instead of being shifted, so four steps bring
    // them back into place.
    for (int i = 0; i < 16; i += 4) {
        a = rotl32(a + f(b, c, d) + x[i], s1[0]);
        d = rotl32(d + f(a, b, c) + x[i + 1], s1[1]);
        c = rotl32(c + f(d, a, b) + x[i + 2], s1[2]);
        b = rotl32(b + f(c, d, a) + x[i + 3], s1[3]);
    }
    static const int s2[4] = {3, 5, 9, 13};
    // Words are taken four apart: 0, 4, 8, 12, then 1, 5, 9, 13.
    for (int i = 0; i < 4; ++i) {
        a = rotl32(a + g(b, c, d) + x[i] + 0x5a827999, s2[0]);
        d = rotl32(d + g(a, b, c) + x[i + 4] + 0x5a827999, s2[1]);
        c = rotl32(c + g(d, a, b) + x[i + 8] + 0x5a827999, s2[2]);
        b = rotl32(b + g(c, d, a) + x[i + 12] + 0x5a827999, s2[3]);
    }
    static const int s3[4] = {3, 9, 11, 15};
    // With the offsets 0, 8, 4, 12 below, this gives the word order 0, 8, 4, 12, 2, 10, 6, 14,
    // then the odd words likewise.
    static const int order3[4] = {0, 2, 1, 3};
    for (int k : order3) {
        a = rotl32(a + h(b, c, d) + x[k] + 0x6ed9eba1, s3[0]);
        d = rotl32(d + h(a, b, c) + x[k + 8] + 0x6ed9eba1, s3[1]);
        c = rotl32(c + h(d, a, b) + x[k + 4] + 0x6ed9eba1, s3[2]);
        b = rotl32(b + h(c, d, a) + x[k + 12] + 0x6ed9eba1, s3[3]);
    }
    // Adding the old state back keeps the block step from being simply run in reverse.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    qv::digest::wipe(x, sizeof x);
}

// Blocks must run in order, as each starts from the state the one before left; a count of zero
// changes nothing.
void Md4Blocks(std::uint32_t state[4], const unsigned char* blocks, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        md4_transform(state, blocks + 64 * i);
}

} // namespace

void Md4Init(Md4Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void Md4Update(Md4Context* ctx, const void* data, std::size_t size) {
    qv::digest::md_update(ctx, data, size, Md4Blocks);
}

void Md4Final(unsigned char digest[16], Md4Context* ctx) {
    qv::digest::md_final(digest, ctx, Md4Blocks);
}
