/*
 * Computes MD5 digests, in steps over a caller's context or in one call as uppercase hex. Init,
 * Update and Final must run in that order, since all progress between calls lies in the
 * Md5Context; Update may be repeated to feed a message in pieces. Update and Final leave the
 * buffering to shared digest helpers and hand them TransformBlocks, which works out the rounds.
 * Md5HexString runs the whole sequence on a context of its own.
 */
#include "support/md5.h"

#include "digest_util.h"

#include <cstdio>
#include <cstring>

namespace {

using qv::LoadLe32;
using qv::digest::rotl32;

// One step: a = b + ((a + f(b, c, d) + x + t) <<< s). The round functions are written so that
// each needs few dependent operations; G also splits into two independent adds.
#define MD5_F(a, b, c, d, x, t, s)                                                                           \
    a += (((c ^ d) & b) ^ d) + (x) + (t);                                                                    \
    a = rotl32(a, s) + b
// The two masked terms never share a set bit, so adding them equals OR-ing them: b's bit where d
// has a 1, c's elsewhere. With d=0xF0, b=0xAA, c=0x55 they are 0xA0 and 0x05, together 0xA5.
#define MD5_G(a, b, c, d, x, t, s)                                                                           \
    a += (x) + (t) + (~d & c);                                                                               \
    a += (d & b);                                                                                            \
    a = rotl32(a, s) + b
#define MD5_H(a, b, c, d, x, t, s)                                                                           \
    a += (b ^ c ^ d) + (x) + (t);                                                                            \
    a = rotl32(a, s) + b
#define MD5_I(a, b, c, d, x, t, s)                                                                           \
    a += ((~d | b) ^ c) + (x) + (t);                                                                         \
    a = rotl32(a, s) + b

} // namespace

// Needs blocks * 64 readable bytes at p; zero blocks leave state as it was. The registers stay in
// locals from block to block and reach state only at the end.
void CMD5::TransformBlocks(std::uint32_t state[4], const unsigned char* p, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, p += 64) {
        const std::uint32_t x0 = LoadLe32(p), x1 = LoadLe32(p + 4), x2 = LoadLe32(p + 8),
                            x3 = LoadLe32(p + 12), x4 = LoadLe32(p + 16), x5 = LoadLe32(p + 20),
                            x6 = LoadLe32(p + 24), x7 = LoadLe32(p + 28), x8 = LoadLe32(p + 32),
                            x9 = LoadLe32(p + 36), x10 = LoadLe32(p + 40), x11 = LoadLe32(p + 44),
                            x12 = LoadLe32(p + 48), x13 = LoadLe32(p + 52), x14 = LoadLe32(p + 56),
                            x15 = LoadLe32(p + 60);
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // The register being updated goes a, d, c, b and round again. Each step reads the result
        // of the one before, so the steps cannot be reordered. This round takes the words in
        // order.
        MD5_F(a, b, c, d, x0, 0xd76aa478, 7);
        MD5_F(d, a, b, c, x1, 0xe8c7b756, 12);
        MD5_F(c, d, a, b, x2, 0x242070db, 17);
        MD5_F(b, c, d, a, x3, 0xc1bdceee, 22);
        MD5_F(a, b, c, d, x4, 0xf57c0faf, 7);
        MD5_F(d, a, b, c, x5, 0x4787c62a, 12);
        MD5_F(c, d, a, b, x6, 0xa8304613, 17);
        MD5_F(b, c, d, a, x7, 0xfd469501, 22);
        MD5_F(a, b, c, d, x8, 0x698098d8, 7);
        MD5_F(d, a, b, c, x9, 0x8b44f7af, 12);
        MD5_F(c, d, a, b, x10, 0xffff5bb1, 17);
        MD5_F(b, c, d, a, x11, 0x895cd7be, 22);
        MD5_F(a, b, c, d, x12, 0x6b901122, 7);
        MD5_F(d, a, b, c, x13, 0xfd987193, 12);
        MD5_F(c, d, a, b, x14, 0xa679438e, 17);
        MD5_F(b, c, d, a, x15, 0x49b40821, 22);

        // Words five apart, starting at 1 and wrapping at 16: 1, 6, 11, then 16 which is 0.
        MD5_G(a, b, c, d, x1, 0xf61e2562, 5);
        MD5_G(d, a, b, c, x6, 0xc040b340, 9);
        MD5_G(c, d, a, b, x11, 0x265e5a51, 14);
        MD5_G(b, c, d, a, x0, 0xe9b6c7aa, 20);
        MD5_G(a, b, c, d, x5, 0xd62f105d, 5);
        MD5_G(d, a, b, c, x10, 0x02441453, 9);
        MD5_G(c, d, a, b, x15, 0xd8a1e681, 14);
        MD5_G(b, c, d, a, x4, 0xe7d3fbc8, 20);
        MD5_G(a, b, c, d, x9, 0x21e1cde6, 5);
        MD5_G(d, a, b, c, x14, 0xc33707d6, 9);
        MD5_G(c, d, a, b, x3, 0xf4d50d87, 14);
        MD5_G(b, c, d, a, x8, 0x455a14ed, 20);
        MD5_G(a, b, c, d, x13, 0xa9e3e905, 5);
        MD5_G(d, a, b, c, x2, 0xfcefa3f8, 9);
        MD5_G(c, d, a, b, x7, 0x676f02d9, 14);
        MD5_G(b, c, d, a, x12, 0x8d2a4c8a, 20);

        // Words three apart, starting at 5: 5, 8, 11, 14, then 17 which is 1.
        MD5_H(a, b, c, d, x5, 0xfffa3942, 4);
        MD5_H(d, a, b, c, x8, 0x8771f681, 11);
        MD5_H(c, d, a, b, x11, 0x6d9d6122, 16);
        MD5_H(b, c, d, a, x14, 0xfde5380c, 23);
        MD5_H(a, b, c, d, x1, 0xa4beea44, 4);
        MD5_H(d, a, b, c, x4, 0x4bdecfa9, 11);
        MD5_H(c, d, a, b, x7, 0xf6bb4b60, 16);
        MD5_H(b, c, d, a, x10, 0xbebfbc70, 23);
        MD5_H(a, b, c, d, x13, 0x289b7ec6, 4);
        MD5_H(d, a, b, c, x0, 0xeaa127fa, 11);
        MD5_H(c, d, a, b, x3, 0xd4ef3085, 16);
        MD5_H(b, c, d, a, x6, 0x04881d05, 23);
        MD5_H(a, b, c, d, x9, 0xd9d4d039, 4);
        MD5_H(d, a, b, c, x12, 0xe6db99e5, 11);
        MD5_H(c, d, a, b, x15, 0x1fa27cf8, 16);
        MD5_H(b, c, d, a, x2, 0xc4ac5665, 23);

        // Words seven apart, starting at 0: 0, 7, 14, then 21 which is 5.
        MD5_I(a, b, c, d, x0, 0xf4292244, 6);
        MD5_I(d, a, b, c, x7, 0x432aff97, 10);
        MD5_I(c, d, a, b, x14, 0xab9423a7, 15);
        MD5_I(b, c, d, a, x5, 0xfc93a039, 21);
        MD5_I(a, b, c, d, x12, 0x655b59c3, 6);
        MD5_I(d, a, b, c, x3, 0x8f0ccc92, 10);
        MD5_I(c, d, a, b, x10, 0xffeff47d, 15);
        MD5_I(b, c, d, a, x1, 0x85845dd1, 21);
        MD5_I(a, b, c, d, x8, 0x6fa87e4f, 6);
        MD5_I(d, a, b, c, x15, 0xfe2ce6e0, 10);
        MD5_I(c, d, a, b, x6, 0xa3014314, 15);
        MD5_I(b, c, d, a, x13, 0x4e0811a1, 21);
        MD5_I(a, b, c, d, x4, 0xf7537e82, 6);
        MD5_I(d, a, b, c, x11, 0xbd3af235, 10);
        MD5_I(c, d, a, b, x2, 0x2ad7d2bb, 15);
        MD5_I(b, c, d, a, x9, 0xeb86d391, 21);

        // Adding back the values from before the block chains it to the earlier ones; the unsigned
        // sums wrap at 2^32, as MD5 requires.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

void CMD5::Transform(std::uint32_t state[4], const unsigned char block[64]) {
    TransformBlocks(state, block, 1);
}

void CMD5::Init(Md5Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void CMD5::Update(Md5Context* ctx, const void* data, std::size_t size) {
    qv::digest::md_update(ctx, data, size, TransformBlocks);
}

void CMD5::Final(unsigned char digest[16], Md5Context* ctx) {
    qv::digest::md_final(digest, ctx, TransformBlocks);
}

// size counts bytes of out, not words of in. Only whole words are written: a size of 10 stores 8
// bytes and leaves the last two alone.
void CMD5::EncodeLittleEndian(unsigned char* out, const std::uint32_t* in, std::size_t size) {
    for (std::size_t i = 0; i + 4 <= size; i += 4)
        qv::StoreLe32(out + i, in[i / 4]);
}

void CMD5::DecodeLittleEndian(std::uint32_t* out, const unsigned char* in, std::size_t size) {
    for (std::size_t i = 0; i + 4 <= size; i += 4)
        out[i / 4] = LoadLe32(in + i);
}

int CMD5::Md5HexString(const char* text, char* out) {
    Md5Context ctx;
    Init(&ctx);
    // A null text is hashed as an empty one.
    if (text != nullptr)
        Update(&ctx, text, std::strlen(text));
    unsigned char digest[16];
    Final(digest, &ctx);
    // The digits are appended, so out must already hold a NUL-terminated string, if only an empty
    // one, with room for 32 digits more: after "A=" they start at out + 2. The digest is finished
    // by now, so text may lie in out.
    char* end = out + std::strlen(out);
    qv::digest::hex(end, digest, 16, qv::digest::HexCase::Upper);
    return 1;
}
