// SHA-1 and SHA-256 block compressions with the x86 SHA extensions. The functions carry their own
// target attributes, so the rest of the build stays plain x86-64; callers check
// cpu_has_sha_extensions() first.

#include "digest_sha_blocks.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace qv::digest {

bool cpu_has_sha_extensions() {
    // The local static queries the processor on the first call only, and the language makes other
    // threads wait for that result. Later calls are cheap, which matters because the engine is
    // chosen at every update.
    static const bool available = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // Returns 0 when the processor does not know the leaf, which counts as having no
        // extensions.
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return false;
        // Read out before the second query overwrites ecx. Besides SHA itself, the code below
        // needs SSSE3 for byte shuffles and alignr, and SSE4.1 for the blend and the lane extract.
        const bool ssse3 = (ecx & bit_SSSE3) != 0;
        const bool sse41 = (ecx & bit_SSE4_1) != 0;
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
            return false;
        const bool sha = (ebx & bit_SHA) != 0;
        return ssse3 && sse41 && sha;
    }();
    return available;
}

// Four SHA-1 rounds per step; the message schedule runs three groups ahead in msg[0..3].
// Step i uses msg[i % 4]; e alternates between the two E registers.
#define SHA1_GROUP(i, e_in, e_out, func)                                                                     \
    e_in = _mm_sha1nexte_epu32(e_in, msg[(i) % 4]);                                                          \
    e_out = abcd;                                                                                            \
    if constexpr ((i) >= 3 && (i) <= 18)                                                                     \
        msg[((i) + 1) % 4] = _mm_sha1msg2_epu32(msg[((i) + 1) % 4], msg[(i) % 4]);                           \
    abcd = _mm_sha1rnds4_epu32(abcd, e_in, func);                                                            \
    if constexpr ((i) >= 1 && (i) <= 16)                                                                     \
        msg[((i) + 3) % 4] = _mm_sha1msg1_epu32(msg[((i) + 3) % 4], msg[(i) % 4]);                           \
    if constexpr ((i) >= 2 && (i) <= 17)                                                                     \
    msg[((i) + 2) % 4] = _mm_xor_si128(msg[((i) + 2) % 4], msg[(i) % 4])

__attribute__((target("sha,ssse3,sse4.1"))) void
sha1_blocks_shani(std::uint32_t state[5], const unsigned char* data, std::size_t blocks) {
    // Reverses all 16 bytes, which turns each word from big-endian and also puts the first word in
    // the top lane, where the SHA-1 instructions expect it.
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1b reverses the four lanes, so a sits at the top.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
    // The lower lanes must be zero, since this is added to a whole message group and E belongs to
    // its first word alone.
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;
    __m128i msg[4];

    for (; blocks > 0; --blocks, data += 64) {
        // Kept for the addition after the 80 rounds that chains the blocks.
        const __m128i abcd_save = abcd;
        const __m128i e0_save = e0;
        for (int k = 0; k < 4; ++k)
            msg[k] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), byte_swap);

        // Group 0 is written out because E is still a plain value here. In later groups sha1nexte
        // derives it from an older abcd by rotating a.
        e0 = _mm_add_epi32(e0, msg[0]);
        // Saved before the rounds change abcd: its top lane, rotated, is the E of group 1.
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        SHA1_GROUP(1, e1, e0, 0);
        SHA1_GROUP(2, e0, e1, 0);
        SHA1_GROUP(3, e1, e0, 0);
        SHA1_GROUP(4, e0, e1, 0);
        // The last argument selects the round function and constant. It changes every five groups
        // of four rounds, so group 5 starts round 20.
        SHA1_GROUP(5, e1, e0, 1);
        SHA1_GROUP(6, e0, e1, 1);
        SHA1_GROUP(7, e1, e0, 1);
        SHA1_GROUP(8, e0, e1, 1);
        SHA1_GROUP(9, e1, e0, 1);
        SHA1_GROUP(10, e0, e1, 2);
        SHA1_GROUP(11, e1, e0, 2);
        SHA1_GROUP(12, e0, e1, 2);
        SHA1_GROUP(13, e1, e0, 2);
        SHA1_GROUP(14, e0, e1, 2);
        SHA1_GROUP(15, e1, e0, 3);
        SHA1_GROUP(16, e0, e1, 3);
        SHA1_GROUP(17, e1, e0, 3);
        SHA1_GROUP(18, e0, e1, 3);
        SHA1_GROUP(19, e1, e0, 3);

        // e0 holds abcd from before the last four rounds. Its a, rotated, is the final E, and
        // e0_save is added to it; the lower lanes come from e0_save and stay zero for the next
        // block.
        e0 = _mm_sha1nexte_epu32(e0, e0_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    // Undoes the lane reversal. The unaligned store is needed because state is only an array of
    // 32-bit words.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SHA1_GROUP

// Four SHA-256 rounds per step (two sha256rnds2); the schedule runs one group ahead.
#define SHA256_GROUP(i)                                                                                      \
    {                                                                                                        \
        __m128i wk = _mm_add_epi32(msg[(i) % 4],                                                             \
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha256_k + 4 * (i))));   \
        state1 = _mm_sha256rnds2_epu32(state1, state0, wk);                                                  \
        if constexpr ((i) >= 3 && (i) <= 14) {                                                               \
            const __m128i prev = _mm_alignr_epi8(msg[(i) % 4], msg[((i) + 3) % 4], 4);                       \
            msg[((i) + 1) % 4] = _mm_add_epi32(msg[((i) + 1) % 4], prev);                                    \
            msg[((i) + 1) % 4] = _mm_sha256msg2_epu32(msg[((i) + 1) % 4], msg[(i) % 4]);                     \
        }                                                                                                    \
        wk = _mm_shuffle_epi32(wk, 0x0e);                                                                    \
        state0 = _mm_sha256rnds2_epu32(state0, state1, wk);                                                  \
        if constexpr ((i) >= 1 && (i) <= 12)                                                                 \
            msg[((i) + 3) % 4] = _mm_sha256msg1_epu32(msg[((i) + 3) % 4], msg[(i) % 4]);                     \
    }

__attribute__((target("sha,ssse3,sse4.1"))) void
sha256_blocks_shani(std::uint32_t state[8], const unsigned char* data, std::size_t blocks) {
    // Swaps the bytes within each word but keeps the words in order, unlike the SHA-1 mask.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The instructions want the state as ABEF and CDGH.
    __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
    // From the top lane down, t is CDAB and state1 is EFGH. Joined and shifted by 8 bytes they
    // give ABEF. This must come before the blend, which overwrites EF.
    __m128i state0 = _mm_alignr_epi8(t, state1, 8);
    // Puts CD from t above GH, giving CDGH.
    state1 = _mm_blend_epi16(state1, t, 0xf0);
    __m128i msg[4];

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef_save = state0;
        const __m128i cdgh_save = state1;
        for (int k = 0; k < 4; ++k)
            msg[k] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), byte_swap);
        // Each group adds its round constants to four message words and runs four rounds. Groups 0
        // to 3 use the words as loaded; from group 3 to 14 each also finishes the next four, so
        // group 3 leaves words 16 to 19 in msg[0].
        SHA256_GROUP(0)
        SHA256_GROUP(1)
        SHA256_GROUP(2)
        SHA256_GROUP(3)
        SHA256_GROUP(4)
        SHA256_GROUP(5)
        SHA256_GROUP(6)
        SHA256_GROUP(7)
        SHA256_GROUP(8)
        SHA256_GROUP(9)
        SHA256_GROUP(10)
        SHA256_GROUP(11)
        SHA256_GROUP(12)
        SHA256_GROUP(13)
        SHA256_GROUP(14)
        SHA256_GROUP(15)
        state0 = _mm_add_epi32(state0, abef_save);
        state1 = _mm_add_epi32(state1, cdgh_save);
    }
    // Reverses the packing. In memory order t becomes A B E F and state1 becomes G H C D; the
    // blend then yields A to D and the byte shift E to H.
    t = _mm_shuffle_epi32(state0, 0x1b);
    state1 = _mm_shuffle_epi32(state1, 0xb1);
    state0 = _mm_blend_epi16(t, state1, 0xf0);
    // Needs the shuffled state1 and t, so t has to outlive the blend above.
    state1 = _mm_alignr_epi8(state1, t, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

#undef SHA256_GROUP

} // namespace qv::digest

#else

namespace qv::digest {

// Constantly false on other processors, so the engine choice falls to the portable functions.
bool cpu_has_sha_extensions() {
    return false;
}
// Must exist here too, because sha1_blocks() names it on every platform and the link would fail
// without it. Forwarding gives the same state.
void sha1_blocks_shani(std::uint32_t state[5], const unsigned char* data, std::size_t blocks) {
    sha1_blocks_portable(state, data, blocks);
}
void sha256_blocks_shani(std::uint32_t state[8], const unsigned char* data, std::size_t blocks) {
    sha256_blocks_portable(state, data, blocks);
}

} // namespace qv::digest

#endif
