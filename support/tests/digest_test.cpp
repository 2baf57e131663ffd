/*
 * Checks CRC-32, GOST, MD2, MD4 and seeded MD5 against outside tools, fixed tables and their own
 * results for other piece sizes. The helpers near the top turn a message into hex text by running
 * the start, update and finish steps, and the tests expect one result however the message is cut.
 * For the file functions, a TempFile gives the code and the tool the same bytes on disk. The other
 * tests settle start states, reuse after Final, and what null, missing or unreadable input
 * returns.
 */
#include "digest_oracle.h"
#include "support/digest_crc32.h"
#include "support/digest_gost.h"
#include "support/digest_md2.h"
#include "support/digest_md4.h"
#include "support/digest_md5.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using digest_test::hex;
using digest_test::pattern_bytes;
using digest_test::TempFile;
using digest_test::tool_digest;

// The padding to eight digits keeps leading zeros as the tool does, so a CRC of 0 becomes
// 00000000; the ninth byte holds the terminating nul.
std::string crc32_hex(std::uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

// Each digest fed in pieces of `piece` bytes.
std::string crc32_of(std::string_view bytes, std::size_t piece) {
    // Update works on the raw register, so the caller supplies the all-ones start and the final
    // inversion. An empty message leaves the start value, whose inversion is 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        crc = CCrc32::Update(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
    return crc32_hex(~crc);
}

std::string gost_of(std::string_view bytes, std::size_t piece) {
    GostContext ctx;
    GostInit(&ctx);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        GostUpdate(&ctx, bytes.data() + at, std::min(piece, bytes.size() - at));
    unsigned char digest[32];
    GostFinal(digest, &ctx);
    return hex(digest, 32);
}

std::string md2_of(std::string_view bytes, std::size_t piece) {
    // There is no separate start call: a new object is ready for Update.
    CMD2 md2;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        md2.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    unsigned char digest[16];
    md2.Final(digest);
    return hex(digest, 16);
}

std::string md4_of(std::string_view bytes, std::size_t piece) {
    Md4Context ctx;
    Md4Init(&ctx);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        Md4Update(&ctx, bytes.data() + at, std::min(piece, bytes.size() - at));
    unsigned char digest[16];
    Md4Final(digest, &ctx);
    return hex(digest, 16);
}

std::string seeded_md5_of(std::string_view bytes, std::size_t piece, std::uint32_t seed) {
    Md5SeedContext ctx;
    Md5Init(&ctx, seed);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        Md5Update(&ctx, bytes.data() + at, std::min(piece, bytes.size() - at));
    // Md5Final leaves the digest inside the context instead of filling a caller's buffer, so it is
    // read from there.
    Md5Final(&ctx);
    return hex(ctx.digest, 16);
}

TEST(Digests, MatchOutsideToolsAroundBlockBoundaries) {
    for (std::size_t size : digest_test::boundary_sizes()) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern_bytes(size, static_cast<std::uint32_t>(size) + 55);
        const std::string crc32 = tool_digest("rhash --simple --crc32", bytes);
        const std::string gost = tool_digest("rhash --simple --gost94", bytes);
        const std::string md4 = tool_digest("rhash --simple --md4", bytes);
        const std::string md5 = tool_digest("md5sum", bytes);
        // These lengths show that rhash ran and printed digests; a tool that cannot be started
        // yields an empty word.
        ASSERT_EQ(crc32.size(), 8u);
        ASSERT_EQ(gost.size(), 64u);
        ASSERT_EQ(md4.size(), 32u);
        // 31 and 33 lie on either side of the 32-byte GOST block, as 63 and 65 do for the 64-byte
        // block of MD4 and MD5, so updates begin and end inside blocks.
        for (std::size_t piece : {bytes.size() + 1, std::size_t{1}, std::size_t{31}, std::size_t{33},
                                  std::size_t{63}, std::size_t{65}}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(crc32_of(bytes, piece), crc32);
            EXPECT_EQ(gost_of(bytes, piece), gost);
            EXPECT_EQ(md4_of(bytes, piece), md4);
            EXPECT_EQ(seeded_md5_of(bytes, piece, 0), md5);
        }
    }
}

TEST(Digests, MatchOutsideToolsOnSeveralMegabytesReadInOddPieces) {
    const std::string bytes = pattern_bytes(3 * 1024 * 1024 + 5, 11);
    const std::string crc32 = tool_digest("rhash --simple --crc32", bytes);
    const std::string gost = tool_digest("rhash --simple --gost94", bytes);
    const std::string md4 = tool_digest("rhash --simple --md4", bytes);
    // 16000 is a multiple of both 32 and 64, so its pieces start on block boundaries. 4093 is
    // three short of 4096, so each piece starts three bytes earlier within a block than the one
    // before.
    for (std::size_t piece : {std::size_t{16000}, std::size_t{4093}}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(crc32_of(bytes, piece), crc32);
        EXPECT_EQ(gost_of(bytes, piece), gost);
        EXPECT_EQ(md4_of(bytes, piece), md4);
    }
}

// Long pieces are folded 64 and 16 bytes at a time and their last bytes taken one by one: sizes around
// those steps, from starts that are not 16-byte aligned, whole and in pieces that end mid-lane.
TEST(Crc32, FoldedPiecesMatchTheOutsideTool) {
    // By size alone, 335 is five steps of 64 and 15 single bytes, while 336 is five steps of 64
    // and one of 16 with nothing left over.
    for (std::size_t size : {255, 256, 257, 271, 272, 303, 319, 320, 321, 335, 336, 1023, 4111}) {
        SCOPED_TRACE(size);
        const std::string padded = pattern_bytes(size + 3, static_cast<std::uint32_t>(size) * 7 + 1);
        const std::string crc32 = tool_digest("rhash --simple --crc32", padded.substr(3));
        for (std::size_t start : {0, 1, 3}) {
            SCOPED_TRACE(start);
            // The filler only shifts the message in memory; its bytes stay the same, so one tool
            // result serves all three starts.
            const std::string moved = std::string(start, 'x') + padded.substr(3);
            // Taking substr of a view keeps the shifted address. On the string itself it would
            // copy the bytes to a new buffer and lose the shift.
            const std::string_view bytes = std::string_view(moved).substr(start);
            // With 320 bytes, pieces of 300 go in as 300 and 20, so the register must carry over
            // from a long piece to a short one.
            for (std::size_t piece : {bytes.size(), std::size_t{300}, std::size_t{257}})
                EXPECT_EQ(crc32_of(bytes, piece), crc32);
        }
    }
}

TEST(Md2, MatchesTheRfcTestSuite) {
    struct Row {
        const char* text;
        const char* digest;
    };
    const Row rows[] = {
        {"", "8350e5a3e24c153df2275c9f80692773"},
        {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "da33def2a42df13975352846c30338cd"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "d5976f79d83d3a0dc9806c3c66f3efd8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::string_view text = row.text;
        // 15 and 17 lie around the 16-byte MD2 block: the 80-digit text in pieces of 17 goes in as
        // four of 17 and one of 12.
        for (std::size_t piece : {text.size() + 1, std::size_t{1}, std::size_t{15}, std::size_t{17}}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(md2_of(text, piece), row.digest);
        }
    }
}

TEST(Md2, FinalStartsTheNextMessageAfresh) {
    CMD2 md2;
    // Twenty bytes are one full block and four more, so Final has both a changed state and a
    // partly filled block to clear before the next message.
    md2.Update("some earlier message", 20);
    unsigned char digest[16];
    md2.Final(digest);
    md2.Update("abc", 3);
    md2.Final(digest);
    EXPECT_EQ(hex(digest, 16), "da853b0d3f88d99b30283a69e6ded6bb");
}

TEST(Crc32, TextChecksumStopsAtTheNul) {
    struct Row {
        const char* text;
        std::uint32_t crc;
    };
    // The CRC-32 check value of "123456789" is 0xCBF43926.
    const Row rows[] = {{"", 0}, {nullptr, 0}, {"abc", 0x352441c2}, {"123456789", 0xcbf43926}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text != nullptr ? row.text : "(null)");
        // Starting from 1 shows that a result of 0 was really written by the call.
        std::uint32_t crc = 1;
        EXPECT_EQ(CCrc32::TextChecksum(row.text, &crc), 0);
        EXPECT_EQ(crc, row.crc);
    }
}

TEST(Crc32, FileChecksumOfFilesAroundTheReadSize) {
    for (std::size_t size : {0, 1, 4095, 4096, 4097, 8192, 100000}) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern_bytes(size, 5);
        TempFile file(bytes);
        std::uint32_t crc = 1;
        EXPECT_EQ(CCrc32::FileChecksum(file.path().c_str(), &crc), 0);
        // FileChecksum gives the finished value, so it is printed without the inversion crc32_of
        // applies.
        EXPECT_EQ(crc32_hex(crc), digest_test::run_tool("rhash --simple --crc32", file.path()));
    }
}

TEST(Crc32, FileChecksumFailures) {
    std::uint32_t crc = 1;
    // A missing file gives status 0 and a CRC of 0, the same pair as an empty file, so the two
    // cannot be told apart by these results.
    EXPECT_EQ(CCrc32::FileChecksum("/nonexistent/qv-digest/missing.bin", &crc), 0);
    EXPECT_EQ(crc, 0u);
    // A folder opens for reading on Linux, but reading it raises an error.
    crc = 1;
    EXPECT_EQ(CCrc32::FileChecksum(std::filesystem::temp_directory_path().c_str(), &crc), 23);
}

TEST(Md5Seed, SeedOffsetsTheInitialState) {
    struct Row {
        std::uint32_t seed;
        std::uint32_t a, b, c, d;
    };
    // The seed times 11, 71, 37 and 97 is added to the four MD5 start words, modulo 2^32. Seed
    // 0xffffffff therefore acts as -1 and subtracts each factor once.
    const Row rows[] = {
        {0, 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476},
        {1, 0x67452301 + 11, 0xefcdab89 + 71, 0x98badcfe + 37, 0x10325476 + 97},
        {0xffffffff, 0x67452301 - 11, 0xefcdab89 - 71, 0x98badcfe - 37, 0x10325476 - 97},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seed);
        Md5SeedContext ctx;
        Md5Init(&ctx, row.seed);
        EXPECT_EQ(ctx.work.state[0], row.a);
        EXPECT_EQ(ctx.work.state[1], row.b);
        EXPECT_EQ(ctx.work.state[2], row.c);
        EXPECT_EQ(ctx.work.state[3], row.d);
        EXPECT_EQ(ctx.work.count[0], 0u);
        EXPECT_EQ(ctx.work.count[1], 0u);
    }
    // A seeded digest is the MD5 compression run from the offset state.
    const std::string bytes = pattern_bytes(200, 9);
    EXPECT_NE(seeded_md5_of(bytes, 64, 1), seeded_md5_of(bytes, 64, 0));
    // No tool is asked for a seeded digest; instead, pieces of 7 and one piece of 200 must agree.
    EXPECT_EQ(seeded_md5_of(bytes, 7, 12345), seeded_md5_of(bytes, 200, 12345));
}

TEST(Md5Seed, FileDigestReturnsTheBytesRead) {
    for (std::size_t size : {1, 2047, 2048, 2049, 4096, 1000000}) {
        SCOPED_TRACE(size);
        TempFile file(pattern_bytes(size, 21));
        Md5SeedContext ctx;
        // Seed 0 is plain MD5, which lets md5sum judge the digest. The count must include a short
        // last read, such as the one byte of 2049 beyond 2048.
        EXPECT_EQ(Md5File(file.path().c_str(), 0, &ctx), size);
        EXPECT_EQ(hex(ctx.digest, 16), digest_test::run_tool("md5sum", file.path()));
    }
    const unsigned char zero[16] = {};
    Md5SeedContext ctx;
    TempFile empty("");
    // An empty file returns the same count as a failed open or read. After the missing file and
    // the folder, the digest must also be sixteen zero bytes.
    EXPECT_EQ(Md5File(empty.path().c_str(), 0, &ctx), 0u);
    EXPECT_EQ(Md5File("/nonexistent/qv-digest/missing.bin", 0, &ctx), 0u);
    EXPECT_EQ(std::memcmp(ctx.digest, zero, 16), 0);
    EXPECT_EQ(Md5File(std::filesystem::temp_directory_path().c_str(), 0, &ctx), 0u);
    EXPECT_EQ(std::memcmp(ctx.digest, zero, 16), 0);
    EXPECT_EQ(Md5File("", 0, &ctx), 0u);
}

} // namespace
