#pragma once

// MD5 with a seedable initial state, and the MD5 of a file.
//
//     Md5SeedContext ctx;
//     if (Md5File(path, 0, &ctx) > 0)
//         use(ctx.digest);                 // seed 0 is standard MD5
//
// Seed s offsets the initial state: A = 0x67452301 + 11s, B = 0xEFCDAB89 + 71s,
// C = 0x98BADCFE + 37s, D = 0x10325476 + 97s (modulo 2^32).

#include "support/md5.h"

#include <cstddef>
#include <cstdint>

struct Md5SeedContext {
    Md5Context work;
    unsigned char digest[16];
};

void Md5Init(Md5SeedContext* ctx, std::uint32_t seed);
void Md5Update(Md5SeedContext* ctx, const void* data, std::size_t size);
// Leaves the digest in ctx->digest and wipes the rest of the context.
void Md5Final(Md5SeedContext* ctx);

// Digests the file in 2048-byte reads. Returns the number of bytes read; 0 when the file cannot
// be opened, when reading fails part-way (then ctx->digest is zero) or when it is empty.
std::size_t Md5File(const char* path, std::uint32_t seed, Md5SeedContext* ctx);
