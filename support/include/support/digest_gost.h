#pragma once

// GOST R 34.11-94 with the S-boxes of its test parameter set (the set that `rhash --gost94`
// computes).
//
//     GostContext ctx;
//     GostInit(&ctx);
//     GostUpdate(&ctx, data, size);
//     unsigned char digest[32];
//     GostFinal(digest, &ctx);             // the context is wiped

#include <cstddef>
#include <cstdint>

struct GostContext {
    unsigned char hash[32];
    unsigned char sum[32]; // 256-bit sum of the message blocks, least significant byte first
    std::uint64_t length;  // message bytes so far
    unsigned char buffer[32];
    std::size_t held;
};

void GostInit(GostContext* ctx);
void GostUpdate(GostContext* ctx, const void* data, std::size_t size);
// Writes the 32-byte digest: the eight 32-bit result words, each least significant byte first.
void GostFinal(unsigned char digest[32], GostContext* ctx);
