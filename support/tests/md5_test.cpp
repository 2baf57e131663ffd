/*
 * Checks the CMD5 digest code against fixed digests, the md5sum tool and its own streaming calls.
 * A digest comes from Init, then Update for each piece of input, then Final on one Md5Context, and
 * must not depend on where the pieces are cut. The remaining tests pin the appending hex form, the
 * wiped context, a single Transform and the byte order helpers.
 */
#include "digest_oracle.h"
#include "support/md5.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using digest_test::pattern_bytes;
using digest_test::tool_digest;

std::string md5_hex(std::string_view bytes, std::size_t piece) {
    Md5Context ctx;
    CMD5::Init(&ctx);
    // An empty text makes no Update call, so Final runs straight after Init. The piece size must
    // be above zero or the loop never advances.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        CMD5::Update(&ctx, bytes.data() + at, std::min(piece, bytes.size() - at));
    unsigned char digest[16];
    CMD5::Final(digest, &ctx);
    return digest_test::hex(digest, 16);
}

TEST(Md5, HexStringPrintsUpperCaseRfcValues) {
    struct Row {
        const char* text;
        const char* hex;
    };
    const Row rows[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        char out[33] = "";
        EXPECT_EQ(CMD5::Md5HexString(row.text, out), 1);
        EXPECT_STREQ(out, row.hex);
    }
}

TEST(Md5, HexStringAppendsToTheTextInTheBuffer) {
    // Room for two digests of 32 digits and one NUL. The buffer must hold a terminated string
    // before the first call, since the digits go after that text.
    char out[65] = "";
    CMD5 md5;
    md5.Md5HexString("abc", out);
    md5.Md5HexString("abc", out);
    EXPECT_EQ(std::strlen(out), 64u);
    EXPECT_STREQ(out + 32, "900150983CD24FB0D6963F7D28E17F72");

    char from_null[33] = "";
    CMD5::Md5HexString(nullptr, from_null);
    EXPECT_STREQ(from_null, "D41D8CD98F00B204E9800998ECF8427E");

    char prefixed[40] = "key:";
    CMD5::Md5HexString("", prefixed);
    EXPECT_STREQ(prefixed, "key:D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, MatchesMd5sumAroundBlockBoundaries) {
    for (std::size_t size : digest_test::boundary_sizes()) {
        SCOPED_TRACE(size);
        std::string bytes = pattern_bytes(size, static_cast<std::uint32_t>(size));
        std::string expected = tool_digest("md5sum", bytes);
        ASSERT_EQ(expected.size(), 32u);
        EXPECT_EQ(md5_hex(bytes, bytes.size() + 1), expected);
        EXPECT_EQ(md5_hex(bytes, 1), expected);
        // MD5 works on 64-byte blocks, so cuts every 63 or 65 bytes drift one byte further from a
        // block edge each time, and leftover bytes must be carried over at changing offsets.
        EXPECT_EQ(md5_hex(bytes, 63), expected);
        EXPECT_EQ(md5_hex(bytes, 65), expected);
    }
}

TEST(Md5, MatchesMd5sumOnSeveralMegabytesReadInOddPieces) {
    std::string bytes = pattern_bytes(3 * 1024 * 1024 + 77, 7);
    std::string expected = tool_digest("md5sum", bytes);
    ASSERT_EQ(expected.size(), 32u);
    // 4093 is 61 past a multiple of 64, so its cuts fall inside blocks, while 2048 and 16000 are
    // whole numbers of blocks.
    for (std::size_t piece : {std::size_t{4093}, std::size_t{2048}, std::size_t{16000}, bytes.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(md5_hex(bytes, piece), expected);
    }
}

TEST(Md5, FinalWipesTheContext) {
    Md5Context ctx;
    CMD5::Init(&ctx);
    CMD5::Update(&ctx, "secret key text", 15);
    unsigned char digest[16];
    CMD5::Final(digest, &ctx);
    Md5Context zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST(Md5, TransformIsTheCompressionOfOnePaddedBlock) {
    // "abc" padded by hand into one block: the state after one Transform is the digest.
    unsigned char block[64] = {'a', 'b', 'c', 0x80};
    // The last eight bytes hold the message length in bits, low byte first: 3 bytes * 8 = 24, and
    // the other seven stay zero from the initializer.
    block[56] = 24;
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    CMD5::Transform(state, block);
    unsigned char digest[16];
    CMD5::EncodeLittleEndian(digest, state, 16);
    Md5Context ctx;
    CMD5::Init(&ctx);
    CMD5::Update(&ctx, "abc", 3);
    unsigned char expected[16];
    CMD5::Final(expected, &ctx);
    EXPECT_EQ(std::memcmp(digest, expected, 16), 0);
}

TEST(Md5, ByteOrderHelpersAreLeastSignificantFirst) {
    const std::uint32_t words[2] = {0x04030201, 0xddccbbaa};
    unsigned char bytes[8];
    CMD5::EncodeLittleEndian(bytes, words, 8);
    const unsigned char expected[8] = {1, 2, 3, 4, 0xaa, 0xbb, 0xcc, 0xdd};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    std::uint32_t back[2] = {};
    CMD5::DecodeLittleEndian(back, bytes, 8);
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
}

} // namespace
