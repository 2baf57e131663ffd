#include "support/blowfish.h"

#include "blowfish_pi.h"
#include "digest_util.h"
#include "support/md5.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using qv::LoadLe32;
using qv::StoreLe32;
using qv::digest::wipe;

// The derivation table of the database key: character i replaces the MD5 digit at key position i for
// i = 0, 3, 6, ... 30. The database builder and every reader share this one definition; changing it
// makes every existing database unreadable. Written down in docs/formats.md.
constexpr std::string_view kDerivationTable = "Xk7QmW2pR9vTtL4zN8bJ1yF6hD3sGc0E";
static_assert(kDerivationTable.size() == BlowFishEnc::kDatabaseKeyLength);

constexpr int kRounds = 16;
constexpr std::size_t kPWords = kRounds + 2;
constexpr std::size_t kSWords = 4 * 256;

void copy_if_apart(const void* src, std::size_t n, void* dst) {
    if (src != dst && n != 0)
        std::memmove(dst, src, n);
}

// The block functions inlined into the buffer loops, rounds unrolled: a database of 10,000 sections is
// some 18,000 blocks, deciphered at every load.
inline std::uint32_t Round(const std::uint32_t* s, std::uint32_t x) {
    return ((s[x >> 24] + s[256 + ((x >> 16) & 255)]) ^ s[512 + ((x >> 8) & 255)]) + s[768 + (x & 255)];
}

inline void Encipher(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t& left,
                     std::uint32_t& right) {
    std::uint32_t l = left, r = right;
#pragma GCC unroll 8
    for (int round = 0; round < kRounds; round += 2) {
        l ^= p[round];
        r ^= Round(s, l);
        r ^= p[round + 1];
        l ^= Round(s, r);
    }
    left = r ^ p[kRounds + 1];
    right = l ^ p[kRounds];
}

inline void Decipher(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t& left,
                     std::uint32_t& right) {
    std::uint32_t l = left, r = right;
#pragma GCC unroll 8
    for (int round = kRounds + 1; round > 1; round -= 2) {
        l ^= p[round];
        r ^= Round(s, l);
        r ^= p[round - 1];
        l ^= Round(s, r);
    }
    left = r ^ p[0];
    right = l ^ p[1];
}

#if defined(__x86_64__)

#define QV_GATHER __attribute__((target("avx2")))

// Round for eight blocks at once, one half of each block in a lane: the S-box words are gathered.
QV_GATHER inline __m256i WideRound(const int* s, __m256i x) {
    const __m256i low = _mm256_set1_epi32(255);
    const __m256i a = _mm256_i32gather_epi32(s, _mm256_srli_epi32(x, 24), 4);
    const __m256i b = _mm256_i32gather_epi32(s + 256, _mm256_and_si256(_mm256_srli_epi32(x, 16), low), 4);
    const __m256i c = _mm256_i32gather_epi32(s + 512, _mm256_and_si256(_mm256_srli_epi32(x, 8), low), 4);
    const __m256i d = _mm256_i32gather_epi32(s + 768, _mm256_and_si256(x, low), 4);
    return _mm256_add_epi32(_mm256_xor_si256(_mm256_add_epi32(a, b), c), d);
}

// Decipher for the 64 bytes at `in`, eight blocks, written to `out` (which may be `in`). The lanes hold
// the blocks in the order 0 1 4 5 | 2 3 6 7, which the unpacking at the end puts back.
QV_GATHER void DecipherEight(const std::uint32_t* p, const std::uint32_t* s, const unsigned char* in,
                             unsigned char* out) {
    const __m256 first = _mm256_loadu_ps(reinterpret_cast<const float*>(in));
    const __m256 second = _mm256_loadu_ps(reinterpret_cast<const float*>(in + 32));
    __m256i l = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    const int* boxes = reinterpret_cast<const int*>(s);
    for (int round = kRounds + 1; round > 1; round -= 2) {
        l = _mm256_xor_si256(l, _mm256_set1_epi32(static_cast<int>(p[round])));
        r = _mm256_xor_si256(r, WideRound(boxes, l));
        r = _mm256_xor_si256(r, _mm256_set1_epi32(static_cast<int>(p[round - 1])));
        l = _mm256_xor_si256(l, WideRound(boxes, r));
    }
    const __m256i left = _mm256_xor_si256(r, _mm256_set1_epi32(static_cast<int>(p[0])));
    const __m256i right = _mm256_xor_si256(l, _mm256_set1_epi32(static_cast<int>(p[1])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi32(left, right));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_unpackhi_epi32(left, right));
}

#undef QV_GATHER

bool CanGather() {
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
}

#endif

// True when the n bytes at a and at b overlap without being the same bytes.
bool OverlapApart(const void* a, const void* b, std::size_t n) {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    return x != y && (x < y ? y - x : x - y) < n;
}

} // namespace

EncryptionInterface::~EncryptionInterface() {
    wipe(m_keyText, sizeof m_keyText);
}

BlowFishEnc::BlowFishEnc() {
    std::copy(kDerivationTable.begin(), kDerivationTable.end(), m_derivationTable);
}

BlowFishEnc::~BlowFishEnc() {
    WipeSchedule();
}

void BlowFishEnc::WipeSchedule() {
    if (m_p)
        wipe(m_p.get(), kPWords * sizeof(std::uint32_t));
    if (m_s)
        wipe(m_s.get(), kSWords * sizeof(std::uint32_t));
    m_p.reset();
    m_s.reset();
}

bool BlowFishEnc::SetKey(const char* key) {
    m_running = false;
    WipeSchedule();
    wipe(m_keyText, sizeof m_keyText);
    if (key == nullptr)
        return false;
    std::size_t length = 0;
    while (length < kMaxKeyLength && key[length] != '\0')
        ++length;
    std::memcpy(m_keyText, key, length);
    if (length == 0)
        return false;

    auto p = std::make_unique<std::uint32_t[]>(kPWords);
    auto s = std::make_unique<std::uint32_t[]>(kSWords);
    std::copy(blowfish_tables::kInitialP.begin(), blowfish_tables::kInitialP.end(), p.get());
    std::copy(blowfish_tables::kInitialS.begin(), blowfish_tables::kInitialS.end(), s.get());

    // Key bytes are taken cyclically over the key's length as big-endian words.
    std::size_t i = 0;
    for (std::size_t b = 0; b < kPWords; ++b) {
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | static_cast<unsigned char>(m_keyText[(i + k) % length]);
        p[b] ^= word;
        i = (i + 4) % length;
    }
    m_p = std::move(p);
    m_s = std::move(s);

    std::uint32_t left = 0, right = 0;
    for (std::size_t b = 0; b < kPWords; b += 2) {
        EncipherBlock(left, right);
        m_p[b] = left;
        m_p[b + 1] = right;
    }
    for (std::size_t w = 0; w < kSWords; w += 2) {
        EncipherBlock(left, right);
        m_s[w] = left;
        m_s[w + 1] = right;
    }
    return true;
}

void BlowFishEnc::EncipherBlock(std::uint32_t& left, std::uint32_t& right) const {
    Encipher(m_p.get(), m_s.get(), left, right);
}

void BlowFishEnc::DecipherBlock(std::uint32_t& left, std::uint32_t& right) const {
    Decipher(m_p.get(), m_s.get(), left, right);
}

void BlowFishEnc::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    if (HasKey())
        EncipherBlock(left, right);
}

void BlowFishEnc::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    if (HasKey())
        DecipherBlock(left, right);
}

std::size_t BlowFishEnc::Encrypt(const void* src, std::size_t n, void* dst,
                                 const ProgressCallback& progress) {
    if (!HasKey() || n > std::numeric_limits<std::size_t>::max() - 7)
        return 0;
    copy_if_apart(src, n, dst);
    auto* out = static_cast<unsigned char*>(dst);
    const std::size_t padded = PaddedLength(n);
    std::memset(out + n, 0, padded - n);
    m_running = true;
    const std::uint32_t* p = m_p.get();
    const std::uint32_t* s = m_s.get();
    for (std::size_t o = 0; o < padded && m_running; o += 8) {
        std::uint32_t left = LoadLe32(out + o), right = LoadLe32(out + o + 4);
        Encipher(p, s, left, right);
        StoreLe32(out + o, left);
        StoreLe32(out + o + 4, right);
        if (progress)
            progress(static_cast<std::uint32_t>(o));
    }
    return padded;
}

std::size_t BlowFishEnc::Decrypt(const void* src, std::size_t n, void* dst,
                                 const ProgressCallback& progress) {
    if (!HasKey() || n > std::numeric_limits<std::size_t>::max() - 7)
        return 0;
    // Whole blocks are read from src and written to dst, so that src is copied nowhere first; only
    // buffers that overlap at different places are copied before.
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    if (OverlapApart(src, dst, n)) {
        copy_if_apart(src, n, dst);
        in = out;
    }
    m_running = true;
    const std::uint32_t* p = m_p.get();
    const std::uint32_t* s = m_s.get();
    std::size_t o = 0;
#if defined(__x86_64__)
    // Without a callback to tell block by block, eight blocks at a time; the running flag is looked at
    // before each eight.
    if (!progress && CanGather())
        for (; n - o >= 64 && m_running; o += 64)
            DecipherEight(p, s, in + o, out + o);
#endif
    for (; o < n && m_running; o += 8) {
        std::uint32_t left = 0, right = 0;
        if (n - o >= 8) {
            left = LoadLe32(in + o);
            right = LoadLe32(in + o + 4);
        } else { // a partial last block: its bytes, and the ones that follow them in dst
            copy_if_apart(in + o, n - o, out + o);
            left = LoadLe32(out + o);
            right = LoadLe32(out + o + 4);
        }
        Decipher(p, s, left, right);
        StoreLe32(out + o, left);
        StoreLe32(out + o + 4, right);
        if (progress)
            progress(static_cast<std::uint32_t>(o));
    }
    return n;
}

int BlowFishEnc::MakeDatabaseKey(const char* text, std::size_t n, char* out) const {
    if (text == nullptr || out == nullptr || n > kDatabaseKeyLength)
        return 0;
    char hex[kDatabaseKeyLength + 1] = {};
    if (CMD5::Md5HexString(text, hex) != 1)
        return 0;
    for (std::size_t i = 0; i < n; i += 3)
        hex[i] = m_derivationTable[i];
    std::memcpy(out, hex, n);
    wipe(hex, sizeof hex);
    return 1;
}

std::size_t BlowFishEnc::XorScramble(const void* src, std::size_t n, void* dst,
                                     const ProgressCallback& progress) {
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    m_running = true;
    for (std::size_t i = 0; i < n && m_running; ++i) {
        out[i] = in[i] ^ kScrambleByte;
        if (progress)
            progress(static_cast<std::uint32_t>(i));
    }
    return n;
}
