/*
 * Computes the MD2 digest of a message fed in pieces. Update gathers input into 16-byte blocks,
 * and Transform mixes each one into the state and a running checksum. Final pads the message, runs
 * the checksum through as one more block and hands out the first 16 state bytes. Between calls
 * m_count stays below 16, which Update and Final both rely on.
 */
#include "support/digest_md2.h"

#include "digest_util.h"

#include <algorithm>
#include <cstring>

namespace {

// The permutation of 0..255 built from the digits of pi (RFC 1319).
const unsigned char pi_subst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243,
    192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,
    103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142,
    187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,
    128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179,
    72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184, 56,  210, 150, 164, 125, 182,
    118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100, 113, 135, 32,  134, 91,  207, 101,
    230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,  97,  105, 52,  64,  126, 15,
    85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,  44,  83,  13,  110,
    133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193, 171, 250,
    36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,
    49,  68,  80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20,
};

} // namespace

CMD2::~CMD2() {
    qv::digest::wipe(m_state, sizeof m_state);
    qv::digest::wipe(m_checksum, sizeof m_checksum);
    qv::digest::wipe(m_buffer, sizeof m_buffer);
}

void CMD2::Init() {
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_checksum, 0, sizeof m_checksum);
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_count = 0;
}

void CMD2::Transform(const unsigned char block[16]) {
    for (int i = 0; i < 16; ++i) {
        m_state[16 + i] = block[i];
        m_state[32 + i] = static_cast<unsigned char>(m_state[i] ^ block[i]);
    }
    // t runs on from byte to byte and round to round, so a change in one state byte reaches those
    // after it.
    unsigned t = 0;
    for (unsigned round = 0; round < 18; ++round) {
        for (unsigned char& x : m_state) {
            x ^= pi_subst[t];
            t = x;
        }
        // The mask keeps t a valid table index: 250 in round 17 gives 267, which wraps to 11.
        t = (t + round) & 255;
    }
    // Chaining starts from the last checksum byte left by the preceding block, which makes the
    // checksum depend on block order.
    unsigned char l = m_checksum[15];
    for (int i = 0; i < 16; ++i)
        l = m_checksum[i] ^= pi_subst[block[i] ^ l];
}

void CMD2::Update(const void* data, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // With 10 bytes held and 20 arriving, 6 complete the block and 14 stay held.
        const std::size_t take = std::min(size, 16 - m_count);
        std::memcpy(m_buffer + m_count, in, take);
        m_count += take;
        in += take;
        size -= take;
        if (m_count == 16) {
            Transform(m_buffer);
            m_count = 0;
        }
    }
}

void CMD2::Final(unsigned char digest[16]) {
    // Padding is n bytes of value n: 13 held bytes get three 3s, and an empty buffer gets a full
    // block of 16s. Update therefore ends on a block boundary, with the padding already counted in
    // the checksum.
    const std::size_t n = 16 - m_count;
    unsigned char padding[16];
    std::memset(padding, static_cast<int>(n), n);
    Update(padding, n);
    unsigned char checksum[16];
    std::memcpy(checksum, m_checksum, 16);
    Transform(checksum);
    std::memcpy(digest, m_state, 16);
    // Clears the message remains and leaves the object ready for another message.
    Init();
}
