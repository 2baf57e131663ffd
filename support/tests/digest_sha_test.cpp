/*
 * Checks the SHA-1 and SHA-2 contexts against command-line tools. Two helpers take a message
 * through Init, Update in pieces and Final, and the hex text they return is compared with what the
 * tool prints for the same bytes. SHA-1 and SHA-256 are compared under each engine; the engine is
 * chosen outside the contexts, so the fixture sets it before a test body and puts it back
 * afterwards. The plain tests cover the longer variants, the sizes Init takes and the state Final
 * leaves.
 */
#include "digest_oracle.h"
#include "support/digest_sha.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using digest_test::hex;
using digest_test::pattern_bytes;
using digest_test::tool_digest;

std::string sha1_hex(std::string_view bytes, std::size_t piece) {
    Sha1Context ctx;
    Sha1Init(&ctx);
    // An empty message makes no Update call, so Final then works straight from Init. A piece of 0
    // would never advance the loop.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        Sha1Update(&ctx, bytes.data() + at, std::min(piece, bytes.size() - at));
    unsigned char digest[20];
    Sha1Final(digest, &ctx);
    return hex(digest, 20);
}

std::string sha2_hex(int size, std::string_view bytes, std::size_t piece) {
    Sha2Context ctx;
    EXPECT_EQ(Sha2Init(size, &ctx), 0);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        Sha2Update(&ctx, bytes.data() + at, std::min(piece, bytes.size() - at));
    unsigned char digest[64];
    // The size has to be read before Final, which zeroes the context.
    const std::size_t length = Sha2DigestSize(&ctx);
    Sha2Final(digest, &ctx);
    return hex(digest, length);
}

// Runs each test once with the processor's SHA instructions (where present) and once with the
// portable code, and restores the default afterwards.
class ShaEngines : public ::testing::TestWithParam<ShaEngine> {
protected:
    void SetUp() override {
        if (GetParam() == ShaEngine::CpuInstructions && !ShaCpuInstructionsAvailable())
            GTEST_SKIP() << "this processor has no SHA extensions";
        // Comparing the result with the request stops the test if another engine was put in force.
        ASSERT_EQ(ShaSelectEngine(GetParam()), GetParam());
    }
    void TearDown() override { ShaSelectEngine(ShaEngine::CpuInstructions); }
};

TEST_P(ShaEngines, MatchToolsAroundBlockBoundaries) {
    for (std::size_t size : digest_test::boundary_sizes()) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern_bytes(size, static_cast<std::uint32_t>(size) + 100);
        const std::string sha1 = tool_digest("sha1sum", bytes);
        const std::string sha256 = tool_digest("sha256sum", bytes);
        ASSERT_EQ(sha1.size(), 40u);
        ASSERT_EQ(sha256.size(), 64u);
        // One more than the size means a single Update, and is nonzero even for an empty message.
        // The others end inside a 64-byte block: 129 bytes in pieces of 65 go in as 65 and 64, the
        // second starting one byte into a block.
        for (std::size_t piece : {bytes.size() + 1, std::size_t{1}, std::size_t{63}, std::size_t{65}}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(sha1_hex(bytes, piece), sha1);
            EXPECT_EQ(sha2_hex(256, bytes, piece), sha256);
        }
    }
}

TEST_P(ShaEngines, MatchToolsOnSeveralMegabytesReadInOddPieces) {
    const std::string bytes = pattern_bytes(5 * 1024 * 1024 + 13, 3);
    const std::string sha1 = tool_digest("sha1sum", bytes);
    const std::string sha256 = tool_digest("sha256sum", bytes);
    for (std::size_t piece : {std::size_t{16000}, std::size_t{4093}, bytes.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(sha1_hex(bytes, piece), sha1);
        EXPECT_EQ(sha2_hex(256, bytes, piece), sha256);
    }
}

INSTANTIATE_TEST_SUITE_P(Sha, ShaEngines, ::testing::Values(ShaEngine::Portable, ShaEngine::CpuInstructions),
                         [](const auto& param_info) {
                             return param_info.param == ShaEngine::Portable ? "Portable" : "CpuInstructions";
                         });

TEST(Sha2, LongVariantsMatchToolsAroundTheirBlockBoundaries) {
    // These variants use 128-byte blocks with a 16-byte length field. A message of 111 bytes plus
    // one padding byte and the length fills exactly one block, while 112 needs a second; 239 and
    // 240 repeat this one block later.
    for (std::size_t size : {0, 1, 111, 112, 113, 127, 128, 129, 239, 240, 255, 256, 257, 100003}) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern_bytes(size, static_cast<std::uint32_t>(size) + 7);
        const std::string sha384 = tool_digest("sha384sum", bytes);
        const std::string sha512 = tool_digest("sha512sum", bytes);
        for (std::size_t piece : {bytes.size() + 1, std::size_t{127}, std::size_t{129}}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(sha2_hex(384, bytes, piece), sha384);
            EXPECT_EQ(sha2_hex(48, bytes, piece), sha384);
            EXPECT_EQ(sha2_hex(512, bytes, piece), sha512);
            EXPECT_EQ(sha2_hex(64, bytes, piece), sha512);
        }
        EXPECT_EQ(sha2_hex(32, bytes, bytes.size() + 1), tool_digest("sha256sum", bytes));
    }
}

TEST(Sha2, InitRefusesOtherSizes) {
    struct Row {
        int size;
        int result;
        std::size_t digest;
    };
    // A size may be given in bytes or in bits, so 48 and 384 are the same digest.
    const Row rows[] = {{32, 0, 32},  {256, 0, 32}, {48, 0, 48}, {384, 0, 48}, {64, 0, 64},
                        {512, 0, 64}, {0, 1, 0},    {20, 1, 0},  {224, 1, 0},  {-256, 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        Sha2Context ctx;
        EXPECT_EQ(Sha2Init(row.size, &ctx), row.result);
        if (row.result == 0) {
            EXPECT_EQ(Sha2DigestSize(&ctx), row.digest);
        }
    }
}

TEST(Sha, FinalWipesTheContext) {
    Sha1Context sha1;
    Sha1Init(&sha1);
    // Six bytes do not fill a block, so the text is still held when Final runs.
    Sha1Update(&sha1, "secret", 6);
    unsigned char digest[64];
    Sha1Final(digest, &sha1);
    Sha1Context zero1{};
    EXPECT_EQ(std::memcmp(&sha1, &zero1, sizeof sha1), 0);

    Sha2Context sha2;
    ASSERT_EQ(Sha2Init(512, &sha2), 0);
    Sha2Update(&sha2, "secret", 6);
    Sha2Final(digest, &sha2);
    Sha2Context zero2{};
    EXPECT_EQ(std::memcmp(&sha2, &zero2, sizeof sha2), 0);
}

} // namespace
