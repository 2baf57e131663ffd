#pragma once

// CMD5: the MD5 digest (RFC 1321) of a text, printed as 32 upper-case hexadecimal characters.
//
//     char hex[33] = "";
//     CMD5::Md5HexString("abc", hex);          // hex == "900150983CD24FB0D6963F7D28E17F72"
//
//     Md5Context ctx;
//     CMD5::Init(&ctx);
//     CMD5::Update(&ctx, data, size);          // as often as needed
//     unsigned char digest[16];
//     CMD5::Final(digest, &ctx);               // ctx is wiped
//
// The operations need no object; they are static so both CMD5::Init(...) and md5.Init(...) work.

#include <cstddef>
#include <cstdint>

// The working context of one digest: bit count (low word first), state A, B, C, D, and the
// partial input block.
struct Md5Context {
    std::uint32_t count[2];
    std::uint32_t state[4];
    unsigned char buffer[64];
};

class CMD5 {
public:
    virtual ~CMD5() = default;

    // Appends the digest of `text` (up to its NUL) to the NUL-terminated text in `out` as 32
    // upper-case hexadecimal characters, digest byte 0 first. `out` must have room for 32 more
    // characters and the NUL. A null text reads as the empty text. Returns 1.
    static int Md5HexString(const char* text, char* out);

    // Standard initial A, B, C, D; count 0.
    static void Init(Md5Context* ctx);
    // Adds `size` bytes to the digest.
    static void Update(Md5Context* ctx, const void* data, std::size_t size);
    // Pads, appends the bit length, writes the 16-byte digest and zero-fills the context.
    static void Final(unsigned char digest[16], Md5Context* ctx);
    // The MD5 compression of one 64-byte block into `state`.
    static void Transform(std::uint32_t state[4], const unsigned char block[64]);

    // Writes `size` bytes of `in` as 32-bit words, least significant byte first (`size` a multiple of 4).
    static void EncodeLittleEndian(unsigned char* out, const std::uint32_t* in, std::size_t size);
    // Reads `size` bytes into 32-bit words, least significant byte first (`size` a multiple of 4).
    static void DecodeLittleEndian(std::uint32_t* out, const unsigned char* in, std::size_t size);

    // The compression of `blocks` consecutive 64-byte blocks; Update's inner loop.
    static void TransformBlocks(std::uint32_t state[4], const unsigned char* data, std::size_t blocks);
};
