#include "support/digest_gost.h"

#include "digest_util.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using qv::LoadLe32;
using qv::StoreLe32;

// The S-boxes of the GOST R 34.11-94 test parameter set; row k substitutes the k-th nibble,
// least significant first.
constexpr unsigned char sbox[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
};

// Byte-wise tables of the GOST 28147-89 round function: substitution and rotation by 11 combined.
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_round_tables() {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (unsigned j = 0; j < 4; ++j)
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint32_t v =
                static_cast<std::uint32_t>(sbox[2 * j + 1][b >> 4] << 4 | sbox[2 * j][b & 15]) << (8 * j);
            t[j][b] = v << 11 | v >> 21;
        }
    return t;
}

constexpr auto round_tables = make_round_tables();

inline std::uint32_t round_function(std::uint32_t x) {
    return round_tables[0][x & 255] ^ round_tables[1][(x >> 8) & 255] ^ round_tables[2][(x >> 16) & 255] ^
           round_tables[3][x >> 24];
}

// GOST 28147-89 encryption of one 8-byte block (simple replacement mode).
void encrypt_block(const std::uint32_t key[8], const unsigned char in[8], unsigned char out[8]) {
    std::uint32_t n1 = LoadLe32(in), n2 = LoadLe32(in + 4);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 8; i += 2) {
            n2 ^= round_function(n1 + key[i]);
            n1 ^= round_function(n2 + key[i + 1]);
        }
    for (int i = 7; i > 0; i -= 2) {
        n2 ^= round_function(n1 + key[i]);
        n1 ^= round_function(n2 + key[i - 1]);
    }
    StoreLe32(out, n2);
    StoreLe32(out + 4, n1);
}

// A(y4 || y3 || y2 || y1) = (y1 ^ y2) || y4 || y3 || y2, with 64-bit y1 in bytes 0..7.
void transform_a(unsigned char y[32]) {
    unsigned char y1[8];
    std::memcpy(y1, y, 8);
    std::memmove(y, y + 8, 24);
    for (int i = 0; i < 8; ++i)
        y[24 + i] = static_cast<unsigned char>(y1[i] ^ y[i]);
}

// psi(y16 || ... || y1) = (y1 ^ y2 ^ y3 ^ y4 ^ y13 ^ y16) || y16 || ... || y2, 16-bit words.
void transform_psi(unsigned char y[32]) {
    const unsigned char lo = y[0] ^ y[2] ^ y[4] ^ y[6] ^ y[24] ^ y[30];
    const unsigned char hi = y[1] ^ y[3] ^ y[5] ^ y[7] ^ y[25] ^ y[31];
    std::memmove(y, y + 2, 30);
    y[30] = lo;
    y[31] = hi;
}

// The step function: H = psi^61(H ^ psi(M ^ psi^12(S))), S the four encryptions of H.
void compress(unsigned char h[32], const unsigned char m[32]) {
    // C3 of the key schedule; C2 and C4 are zero.
    static const unsigned char c3[32] = {0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0xff, 0x00, 0xff,
                                         0x00, 0xff, 0x00, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff, 0x00,
                                         0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff};
    unsigned char u[32], v[32], s[32];
    std::memcpy(u, h, 32);
    std::memcpy(v, m, 32);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            transform_a(u);
            if (i == 2)
                for (int k = 0; k < 32; ++k)
                    u[k] ^= c3[k];
            transform_a(v);
            transform_a(v);
        }
        // Key K = P(U ^ V): key byte 4k + j is byte 8j + k of U ^ V.
        std::uint32_t key[8];
        for (int k = 0; k < 8; ++k)
            key[k] = static_cast<std::uint32_t>(u[k] ^ v[k]) |
                     static_cast<std::uint32_t>(u[8 + k] ^ v[8 + k]) << 8 |
                     static_cast<std::uint32_t>(u[16 + k] ^ v[16 + k]) << 16 |
                     static_cast<std::uint32_t>(u[24 + k] ^ v[24 + k]) << 24;
        encrypt_block(key, h + 8 * i, s + 8 * i);
        qv::digest::wipe(key, sizeof key);
    }
    for (int i = 0; i < 12; ++i)
        transform_psi(s);
    for (int k = 0; k < 32; ++k)
        s[k] ^= m[k];
    transform_psi(s);
    for (int k = 0; k < 32; ++k)
        s[k] ^= h[k];
    for (int i = 0; i < 61; ++i)
        transform_psi(s);
    std::memcpy(h, s, 32);
}

// sum += block, both 256-bit numbers least significant byte first.
void add_256(unsigned char sum[32], const unsigned char block[32]) {
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        carry += static_cast<unsigned>(sum[i]) + block[i];
        sum[i] = static_cast<unsigned char>(carry);
        carry >>= 8;
    }
}

void process_block(GostContext* ctx, const unsigned char block[32]) {
    compress(ctx->hash, block);
    add_256(ctx->sum, block);
}

} // namespace

void GostInit(GostContext* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
}

void GostUpdate(GostContext* ctx, const void* data, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(data);
    ctx->length += size;
    if (ctx->held != 0) {
        const std::size_t take = std::min(size, 32 - ctx->held);
        std::memcpy(ctx->buffer + ctx->held, in, take);
        ctx->held += take;
        in += take;
        size -= take;
        if (ctx->held < 32)
            return;
        process_block(ctx, ctx->buffer);
        ctx->held = 0;
    }
    for (; size >= 32; size -= 32, in += 32)
        process_block(ctx, in);
    std::memcpy(ctx->buffer, in, size);
    ctx->held = size;
}

void GostFinal(unsigned char digest[32], GostContext* ctx) {
    if (ctx->held != 0) {
        std::memset(ctx->buffer + ctx->held, 0, 32 - ctx->held);
        process_block(ctx, ctx->buffer);
    }
    unsigned char length[32] = {};
    const std::uint64_t bits = ctx->length << 3;
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bits >> (8 * i));
    length[8] = static_cast<unsigned char>(ctx->length >> 61);
    compress(ctx->hash, length);
    compress(ctx->hash, ctx->sum);
    std::memcpy(digest, ctx->hash, 32);
    qv::digest::wipe(ctx, sizeof *ctx);
}
