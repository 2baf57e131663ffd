/*
 * Computes SHA-1 and the SHA-2 digests of 32, 48 and 64 bytes over data that arrives in pieces of
 * any length. An init loads the start state; updates go through feed(), which gathers partial
 * blocks in the context and hands whole ones to a compression function; a final pads, writes the
 * digest big-endian and wipes the context, so a new init must come before reuse. SHA-1 and SHA-256
 * choose at each update between portable code and the x86 SHA instructions, by a process-wide
 * switch, while the two longer digests have portable code only.
 */
#include "support/digest_sha.h"

#include "digest_sha_blocks.h"
#include "digest_util.h"

#include <atomic>
#include <cstring>

namespace qv::digest {

using BlockFunction = void (*)(std::uint32_t*, const unsigned char*, std::size_t);

// The header's extern declaration gives this const array external linkage. The x86 code loads its
// round constants from here, four at a time, and would not link without it.
const std::uint32_t sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

// For the first 64 entries the upper 32 bits equal the SHA-256 constant at the same index, which
// helps when checking the table.
const std::uint64_t sha512_k[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// Holds the caller's wish, not the outcome: each reader also asks cpu_has_sha_extensions(), so the
// default of true still ends in portable code on a processor without them. Relaxed order is enough
// because no other data is published through the flag.
std::atomic<bool> g_use_cpu{true};

// Both candidates take and leave the state as the same five words in the same order, so the engine
// may change between two updates of one message without altering the digest.
BlockFunction sha1_blocks() {
    return g_use_cpu.load(std::memory_order_relaxed) && cpu_has_sha_extensions() ? sha1_blocks_shani
                                                                                 : sha1_blocks_portable;
}

BlockFunction sha256_blocks() {
    return g_use_cpu.load(std::memory_order_relaxed) && cpu_has_sha_extensions() ? sha256_blocks_shani
                                                                                 : sha256_blocks_portable;
}

// Serves SHA-384 as well as SHA-512, since the two differ only in start values and digest length.
// The state is updated in place and carries from one 128-byte block to the next.
void sha512_blocks(std::uint64_t state[8], const unsigned char* p, std::size_t blocks) {
    std::uint64_t w[80];
    for (; blocks > 0; --blocks, p += 128) {
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBe64(p + 8 * i);
        // Each further word mixes four earlier ones: w[16] is made from w[0], w[1], w[9] and
        // w[14].
        for (int i = 16; i < 80; ++i) {
            const std::uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
            const std::uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 80; ++i) {
            // The term g ^ (e & (f ^ g)) takes the bit of f where e has a 1 and the bit of g where
            // it has a 0.
            const std::uint64_t t1 = h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) +
                                     (g ^ (e & (f ^ g))) + sha512_k[i] + w[i];
            // The last term is the bitwise majority of a, b and c.
            const std::uint64_t t2 =
                (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) | (c & (a | b)));
            // The shift runs from h upwards so that each value is read before it is overwritten;
            // t1 and t2 must be ready by now, as they need the old values.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The rounds alone could be run backwards; adding the state from before them prevents that
        // and chains this block to the earlier ones.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    // The first 16 words are the last block's message itself, so they must not stay behind on the
    // stack.
    wipe(w, sizeof w);
}

// Feeds `size` bytes through a block buffer of `block` bytes; `held` is the count before the call.
template <typename Blocks>
void feed(unsigned char* buffer, std::size_t block, std::size_t held, const unsigned char* in,
          std::size_t size, Blocks&& blocks) {
    // A block begun earlier is completed first. With block 64, held 60 and size 10, take is 4: one
    // block runs from the buffer and the other 6 bytes go to its start. held must be below block.
    if (held != 0) {
        const std::size_t take = block - held;
        // A size equal to take goes on and runs the block, so the buffer is never left full.
        if (size < take) {
            std::memcpy(buffer + held, in, size);
            return;
        }
        std::memcpy(buffer + held, in, take);
        blocks(buffer, 1);
        in += take;
        size -= take;
    }
    // Whole blocks are read straight from the caller's memory, without a copy through the buffer.
    if (size >= block)
        blocks(in, size / block);
    in += size - size % block;
    size %= block;
    // The tail goes to the start of the buffer, where the next call finds it through its own held
    // count.
    if (size != 0)
        std::memcpy(buffer, in, size);
}

} // namespace

// SHA-1 rounds with the schedule kept in 16 words.
#define SHA1_W(i)                                                                                            \
    (w[(i)&15] = rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Leaves the new a in e and moves nothing else; the caller renames the arguments instead. x must
// appear just once here, because it can expand to SHA1_W, which writes to w, and a second
// evaluation would spoil the schedule.
#define SHA1_STEP(a, b, c, d, e, f, k, x)                                                                    \
    e += rotl32(a, 5) + (f) + (k) + (x);                                                                     \
    b = rotl32(b, 30)
// Takes the bit of c where b has a 1, otherwise that of d.
#define SHA1_F1(b, c, d) (d ^ (b & (c ^ d)))
#define SHA1_F2(b, c, d) (b ^ c ^ d)
// Bitwise majority of the three words.
#define SHA1_F3(b, c, d) ((b & c) | (d & (b | c)))

void sha1_blocks_portable(std::uint32_t state[5], const unsigned char* p, std::size_t blocks) {
    // Used as a ring: word i overwrites word i - 16, so the words must be computed once each and
    // in rising order. For i = 16, SHA1_W reads slots 13, 8, 2 and 0 and stores into slot 0.
    std::uint32_t w[16];
    for (; blocks > 0; --blocks, p += 64) {
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBe32(p + 4 * i);
            // Five steps rename the registers back to where they started.
#define SHA1_FIVE(i, f, k)                                                                                   \
    SHA1_STEP(a, b, c, d, e, f(b, c, d), k, SHA1_X(i));                                                      \
    SHA1_STEP(e, a, b, c, d, f(a, b, c), k, SHA1_X(i + 1));                                                  \
    SHA1_STEP(d, e, a, b, c, f(e, a, b), k, SHA1_X(i + 2));                                                  \
    SHA1_STEP(c, d, e, a, b, f(d, e, a), k, SHA1_X(i + 3));                                                  \
    SHA1_STEP(b, c, d, e, a, f(c, d, e), k, SHA1_X(i + 4))
// May follow SHA1_FIVE, which names it, because a macro body is expanded only where it is used.
#define SHA1_X(i) ((i) < 16 ? w[i] : SHA1_W(i))
        // Shared by the four loops, as the schedule needs a round number that runs on from 0 to
        // 79.
        int i = 0;
        // The pass at i = 15 straddles the two sources of words: its first step reads w[15], its
        // other four compute words 16 to 19.
        for (; i < 20; i += 5) {
            SHA1_FIVE(i, SHA1_F1, 0x5a827999);
        }
        for (; i < 40; i += 5) {
            SHA1_FIVE(i, SHA1_F2, 0x6ed9eba1);
        }
        for (; i < 60; i += 5) {
            SHA1_FIVE(i, SHA1_F3, 0x8f1bbcdc);
        }
        for (; i < 80; i += 5) {
            SHA1_FIVE(i, SHA1_F2, 0xca62c1d6);
        }
        // 80 steps are sixteen groups of five, so a to e are back under their own names and can be
        // added in order.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    wipe(w, sizeof w);
}

#undef SHA1_W
#undef SHA1_STEP
#undef SHA1_F1
#undef SHA1_F2
#undef SHA1_F3
#undef SHA1_FIVE
#undef SHA1_X

void sha256_blocks_portable(std::uint32_t state[8], const unsigned char* p, std::size_t blocks) {
    // Keeps the whole schedule, unlike the SHA-1 code with its ring of 16 words.
    std::uint32_t w[64];
    for (; blocks > 0; --blocks, p += 64) {
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBe32(p + 4 * i);
        // The same pattern as in sha512_blocks, with 32-bit words and other shift counts.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 =
                h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + (g ^ (e & (f ^ g))) + sha256_k[i] + w[i];
            const std::uint32_t t2 =
                (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) | (c & (a | b)));
            h = g;
            g = f;
            f = e;
            // d still holds its old value here; the next line replaces it.
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    wipe(w, sizeof w);
}

} // namespace qv::digest

using namespace qv::digest;

// Tells what the build and processor offer, whatever engine is selected.
bool ShaCpuInstructionsAvailable() {
    return cpu_has_sha_extensions();
}

// Returns the engine now in force, not the one asked for: CpuInstructions comes back as Portable
// where the extensions are lacking. Contexts already in use follow the change at their next
// update.
ShaEngine ShaSelectEngine(ShaEngine engine) {
    g_use_cpu.store(engine == ShaEngine::CpuInstructions, std::memory_order_relaxed);
    return ShaActiveEngine();
}

// Repeats the test in sha1_blocks() and sha256_blocks(); change the three together, or the answer
// would no longer match the code that runs.
ShaEngine ShaActiveEngine() {
    return g_use_cpu.load(std::memory_order_relaxed) && cpu_has_sha_extensions() ? ShaEngine::CpuInstructions
                                                                                 : ShaEngine::Portable;
}

void Sha1Init(Sha1Context* ctx) {
    // Counts bytes, not bits. The buffer needs no clearing, as only bytes covered by this count
    // are read from it.
    ctx->count = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->state[4] = 0xc3d2e1f0;
}

void Sha1Update(Sha1Context* ctx, const void* data, std::size_t size) {
    // Must be taken before count grows, since it tells where the earlier partial block ends: a
    // count of 130 gives 2.
    const std::size_t held = ctx->count & 63;
    ctx->count += size;
    const BlockFunction blocks = sha1_blocks();
    feed(ctx->buffer, 64, held, static_cast<const unsigned char*>(data), size,
         [&](const unsigned char* p, std::size_t n) { blocks(ctx->state, p, n); });
}

void Sha1Final(unsigned char digest[20], Sha1Context* ctx) {
    unsigned char length[8];
    // Stored before padding starts, because Sha1Update adds the padding to count as well. The
    // shift turns bytes into bits.
    qv::StoreBe64(length, ctx->count << 3);
    const std::size_t held = ctx->count & 63;
    static const unsigned char padding[64] = {0x80};
    // Brings the count to 56 modulo 64, leaving room for the 8 length bytes, and always adds at
    // least the 0x80 byte. With 3 bytes held it adds 53; with 60 held it adds 60 and so fills a
    // second block; the most is 64, the size of the array.
    Sha1Update(ctx, padding, held < 56 ? 56 - held : 120 - held);
    // Completes the last block, so the state is final once this returns.
    Sha1Update(ctx, length, 8);
    for (int i = 0; i < 5; ++i)
        qv::StoreBe32(digest + 4 * i, ctx->state[i]);
    wipe(ctx, sizeof *ctx);
}

// Accepts the digest size in bytes or in bits, 32 or 256 alike. For other sizes it returns 1 and
// leaves the context zeroed; with size 0, Sha2Update ignores its data and Sha2Final writes no
// digest.
int Sha2Init(int size, Sha2Context* ctx) {
    static const std::uint32_t h256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    static const std::uint64_t h384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                          0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                          0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
    static const std::uint64_t h512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                          0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                          0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    std::memset(ctx, 0, sizeof *ctx);
    switch (size) {
    case 32:
    case 256:
        ctx->size = 32;
        std::memcpy(ctx->state.s256, h256, sizeof h256);
        return 0;
    case 48:
    case 384:
        ctx->size = 48;
        std::memcpy(ctx->state.s512, h384, sizeof h384);
        return 0;
    case 64:
    case 512:
        ctx->size = 64;
        std::memcpy(ctx->state.s512, h512, sizeof h512);
        return 0;
    default:
        return 1;
    }
}

void Sha2Update(Sha2Context* ctx, const void* data, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(data);
    if (ctx->size == 32) {
        const std::size_t held = ctx->count[0] & 63;
        ctx->count[0] += size;
        const BlockFunction blocks = sha256_blocks();
        feed(ctx->buffer, 64, held, in, size,
             [&](const unsigned char* p, std::size_t n) { blocks(ctx->state.s256, p, n); });
    } else if (ctx->size == 48 || ctx->size == 64) {
        const std::size_t held = ctx->count[0] & 127;
        ctx->count[0] += size;
        // A sum smaller than what was added means count[0] wrapped, so one is carried into
        // count[1].
        if (ctx->count[0] < size)
            ++ctx->count[1];
        feed(ctx->buffer, 128, held, in, size,
             [&](const unsigned char* p, std::size_t n) { sha512_blocks(ctx->state.s512, p, n); });
    }
}

void Sha2Final(unsigned char* digest, Sha2Context* ctx) {
    static const unsigned char padding[128] = {0x80};
    if (ctx->size == 32) {
        unsigned char length[8];
        qv::StoreBe64(length, ctx->count[0] << 3);
        const std::size_t held = ctx->count[0] & 63;
        Sha2Update(ctx, padding, held < 56 ? 56 - held : 120 - held);
        Sha2Update(ctx, length, 8);
        for (int i = 0; i < 8; ++i)
            qv::StoreBe32(digest + 4 * i, ctx->state.s256[i]);
    } else if (ctx->size == 48 || ctx->size == 64) {
        unsigned char length[16];
        // The byte count times 8 as a 128-bit number: the top three bits of count[0] move into the
        // upper word. A count[0] of 2^61 gives 1 here and 0 in the lower word.
        qv::StoreBe64(length, ctx->count[1] << 3 | ctx->count[0] >> 61);
        qv::StoreBe64(length + 8, ctx->count[0] << 3);
        const std::size_t held = ctx->count[0] & 127;
        // As in the 64-byte case, but 16 length bytes follow, so the target is 112 modulo 128. 111
        // bytes held take 1 byte of padding, 112 take all 128.
        Sha2Update(ctx, padding, held < 112 ? 112 - held : 240 - held);
        Sha2Update(ctx, length, 16);
        // The state is written out in full here first, so that digest receives only ctx->size
        // bytes; a 48-byte buffer is enough for SHA-384.
        unsigned char full[64];
        for (int i = 0; i < 8; ++i)
            qv::StoreBe64(full + 8 * i, ctx->state.s512[i]);
        std::memcpy(digest, full, ctx->size);
        // For SHA-384 this still holds 16 state bytes that the digest leaves out.
        wipe(full, sizeof full);
    }
    wipe(ctx, sizeof *ctx);
}
