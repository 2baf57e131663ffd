#pragma once

// MD4 (RFC 1320).
//
//     Md4Context ctx;
//     Md4Init(&ctx);
//     Md4Update(&ctx, data, size);
//     unsigned char digest[16];
//     Md4Final(digest, &ctx);              // the context is wiped

#include <cstddef>
#include <cstdint>

struct Md4Context {
    std::uint32_t count[2]; // bit count, low word first
    std::uint32_t state[4];
    unsigned char buffer[64];
};

void Md4Init(Md4Context* ctx);
void Md4Update(Md4Context* ctx, const void* data, std::size_t size);
void Md4Final(unsigned char digest[16], Md4Context* ctx);
