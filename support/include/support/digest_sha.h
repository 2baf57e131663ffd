#pragma once

// SHA-1 and SHA-256/384/512 (FIPS 180-2).
//
//     Sha2Context ctx;
//     Sha2Init(256, &ctx);                     // 32/256, 48/384 or 64/512: bytes or bits
//     Sha2Update(&ctx, data, size);
//     unsigned char digest[64];
//     Sha2Final(digest, &ctx);                 // Sha2DigestSize(&ctx) bytes, then the context is wiped
//
// On x86-64 processors with the SHA extensions, SHA-1 and SHA-256 use them; the choice is made at
// run time, so the same build runs on any x86-64. ShaSelectEngine forces the portable code.

#include <cstddef>
#include <cstdint>

struct Sha1Context {
    std::uint64_t count; // bytes so far
    std::uint32_t state[5];
    unsigned char buffer[64];
};

void Sha1Init(Sha1Context* ctx);
void Sha1Update(Sha1Context* ctx, const void* data, std::size_t size);
// Writes the 20-byte digest and zero-fills the context.
void Sha1Final(unsigned char digest[20], Sha1Context* ctx);

struct Sha2Context {
    std::uint32_t size;     // digest bytes: 32, 48 or 64
    std::uint64_t count[2]; // bytes so far, low word first
    union {
        std::uint32_t s256[8];
        std::uint64_t s512[8];
    } state;
    unsigned char buffer[128];
};

// Sets up SHA-256 for a size of 32 or 256, SHA-384 for 48 or 384, SHA-512 for 64 or 512, and
// returns 0; returns 1 and leaves the context unusable for any other size.
int Sha2Init(int size, Sha2Context* ctx);
void Sha2Update(Sha2Context* ctx, const void* data, std::size_t size);
// Writes Sha2DigestSize(ctx) bytes (at most 64) and zero-fills the context.
void Sha2Final(unsigned char* digest, Sha2Context* ctx);
inline std::size_t Sha2DigestSize(const Sha2Context* ctx) {
    return ctx->size;
}

enum class ShaEngine {
    Portable,        // plain C++ on any processor
    CpuInstructions, // the x86 SHA extensions
};

// True when this processor has the SHA extensions (and the SSSE3 and SSE4.1 they are used with).
bool ShaCpuInstructionsAvailable();
// Chooses the code for SHA-1 and SHA-256 from now on, for every thread; CpuInstructions is taken
// only where available. Returns the engine in effect. The default is the fastest available.
ShaEngine ShaSelectEngine(ShaEngine engine);
ShaEngine ShaActiveEngine();
