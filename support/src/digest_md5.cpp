/*
 * Computes MD5 digests whose start state is shifted by a seed, leaving the hashing itself to CMD5.
 * The calls run init, updates, final, and the digest stays in the context; Md5File makes them all
 * for one file.
 */
#include "support/digest_md5.h"

#include "digest_file.h"
#include "digest_util.h"

#include <cstring>

void Md5Init(Md5SeedContext* ctx, std::uint32_t seed) {
    ctx->work.count[0] = ctx->work.count[1] = 0;
    // Seed 0 leaves MD5's usual start values; seed 1 makes state[0] 0x6745230c. The unsigned sums
    // wrap modulo 2^32.
    ctx->work.state[0] = 0x67452301u + 11u * seed;
    ctx->work.state[1] = 0xefcdab89u + 71u * seed;
    ctx->work.state[2] = 0x98badcfeu + 37u * seed;
    ctx->work.state[3] = 0x10325476u + 97u * seed;
    std::memset(ctx->digest, 0, sizeof ctx->digest);
}

void Md5Update(Md5SeedContext* ctx, const void* data, std::size_t size) {
    CMD5::Update(&ctx->work, data, size);
}

void Md5Final(Md5SeedContext* ctx) {
    CMD5::Final(ctx->digest, &ctx->work);
}

std::size_t Md5File(const char* path, std::uint32_t seed, Md5SeedContext* ctx) {
    Md5Init(ctx, seed);
    const qv::digest::FileRead read = qv::digest::read_file_pieces(
        path, 2048, [&](const unsigned char* p, std::size_t n) { Md5Update(ctx, p, n); });
    Md5Final(ctx);
    // A digest of the part read would pass for the file's; leave none.
    if (!read.opened || read.failed) {
        std::memset(ctx->digest, 0, sizeof ctx->digest);
        return 0;
    }
    return static_cast<std::size_t>(read.bytes);
}
