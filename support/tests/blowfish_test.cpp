/*
 * Checks the Blowfish cipher, its XOR scramble and its database key against outside references:
 * OpenSSL's BF functions, the md5sum command and the key table printed in docs/formats.md. Most
 * tests set a key, run Encrypt or Decrypt over generated bytes and compare whole buffers with what
 * openssl_ecb gives for the same key. Others pin down the contract around the cipher: zero
 * padding, returned lengths, progress callbacks, buffers that coincide or overlap, refusal without
 * a key, and stopping a run by clearing m_running from a callback.
 */
#include "cipher_oracle.h"
#include "qv_paths.h"
#include "support/blowfish.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cipher_test::Bytes;
using cipher_test::openssl_ecb;
using cipher_test::pattern_bytes;

// md5sum's digest of `text` in upper case: the oracle for the database key.
std::string md5sum_upper(std::string_view text) {
    cipher_test::TempDir dir;
    dir.write("in", Bytes(text.begin(), text.end()));
    EXPECT_TRUE(dir.run("md5sum in | cut -c1-32 | tr a-f A-F > out"));
    auto out = dir.read("out");
    // cut ends its line with a newline, so the file holds 33 bytes and only the first 32 are the
    // digest. The min keeps the range valid if the command failed and left less.
    return std::string(out.begin(), out.begin() + std::min<std::size_t>(32, out.size()));
}

TEST(BlowFishEnc, MatchesOpenSslWithLittleEndianHalves) {
    // Key lengths across the cycling of key bytes over the 72 bytes the schedule consumes.
    const std::vector<std::string> keys = {
        "k",
        "abc",
        "8 chars!",
        "DatabaseKeyOf32CharactersLength",
        std::string(56, 'x') + "tail",
        std::string(72, 'q'),
        std::string(99, '\x9c'),
    };
    const Bytes plain = pattern_bytes(4096, 7);
    for (const auto& key : keys) {
        SCOPED_TRACE(key.size());
        BlowFishEnc cipher;
        ASSERT_TRUE(cipher.SetKey(key.c_str()));
        Bytes sealed(plain.size());
        ASSERT_EQ(cipher.Encrypt(plain.data(), plain.size(), sealed.data()), plain.size());
        EXPECT_EQ(sealed, openssl_ecb(key, plain, true));

        // Both directions are checked against OpenSSL as well as against each other, since a round
        // trip alone would also pass for a cipher that is consistently wrong.
        Bytes opened(sealed.size());
        ASSERT_EQ(cipher.Decrypt(sealed.data(), sealed.size(), opened.data()), sealed.size());
        EXPECT_EQ(opened, plain);
        EXPECT_EQ(openssl_ecb(key, sealed, false), plain);
    }
}

// Decrypt takes eight blocks at a time without a callback and one at a time with one; either way, and from
// a separate, the same or an overlapping buffer, around the edges of eight blocks and with a partial last
// block, it gives OpenSSL's bytes.
TEST(BlowFishEnc, DecryptMatchesOpenSslAtEveryWidthAndPlace) {
    const std::string key = "DatabaseKeyOf32CharactersLength";
    BlowFishEnc cipher;
    ASSERT_TRUE(cipher.SetKey(key.c_str()));
    for (const std::size_t n : {8u, 56u, 64u, 72u, 120u, 128u, 136u, 1000u, 1003u}) {
        SCOPED_TRACE(n);
        const std::size_t padded = BlowFishEnc::PaddedLength(n);
        Bytes sealed = pattern_bytes(padded, static_cast<std::uint32_t>(n));
        Bytes expected = openssl_ecb(key, sealed, false);
        // Only 1003 gets here: it pads to 1008, so the last five bytes of the final block count as
        // zeros. Cutting sealed to 1003 bytes also means that the source holds nothing beyond n
        // for Decrypt to rely on.
        if (n != padded) { // a partial block is deciphered with the bytes after it in dst: zeros here
            Bytes last(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(padded));
            std::fill(last.begin() + static_cast<std::ptrdiff_t>(n), last.end(), 0);
            expected = openssl_ecb(key, last, false);
            sealed.resize(n);
        }

        const Bytes source = sealed;
        // The destination needs the padded length even though Decrypt returns n, because the
        // partial block is deciphered whole. Its zero fill supplies the bytes that expected was
        // computed with.
        Bytes apart(padded, 0);
        EXPECT_EQ(cipher.Decrypt(sealed.data(), n, apart.data()), n);
        EXPECT_EQ(apart, expected);
        EXPECT_EQ(sealed, source);

        Bytes blockwise(padded, 0);
        std::size_t calls = 0;
        cipher.Decrypt(sealed.data(), n, blockwise.data(), [&](std::uint32_t) { ++calls; });
        EXPECT_EQ(blockwise, expected);
        // A partial block counts as one call: 1003 bytes give 1008 / 8 = 126 calls.
        EXPECT_EQ(calls, padded / 8);

        Bytes inPlace = sealed;
        // Growing the buffer with zeros gives the last block its full eight bytes and the same
        // tail as in the separate buffer.
        inPlace.resize(padded, 0);
        cipher.Decrypt(inPlace.data(), n, inPlace.data());
        EXPECT_EQ(inPlace, expected);

        // Overlapping buffers eight bytes apart, either way round (whole blocks: what follows a partial
        // one in dst would be some of src).
        if (n != padded)
            continue;
        // With dst eight bytes after src, writing the first block lands on the second block of the
        // source, so a plain forward pass would destroy input not yet read. The second half of the
        // check puts dst eight bytes before src, where a backward pass would do the same.
        Bytes room(padded + 8, 0);
        std::copy(sealed.begin(), sealed.end(), room.begin());
        cipher.Decrypt(room.data(), n, room.data() + 8);
        EXPECT_EQ(Bytes(room.begin() + 8, room.end()), expected);
        std::fill(room.begin(), room.end(), 0);
        std::copy(sealed.begin(), sealed.end(), room.begin() + 8);
        cipher.Decrypt(room.data() + 8, n, room.data());
        EXPECT_EQ(Bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(n)), expected);
    }
}

TEST(BlowFishEnc, BlockFunctionsMatchOpenSslOnWords) {
    BlowFishEnc cipher;
    ASSERT_TRUE(cipher.SetKey("block key"));
    BF_KEY schedule;
    // The 9 is the length of "block key" without its NUL, which is the part of the text that
    // SetKey is expected to use.
    BF_set_key(&schedule, 9, reinterpret_cast<const unsigned char*>("block key"));
    const std::uint32_t halves[][2] = {
        {0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x01234567, 0x89ABCDEF}, {1, 0x80000000}};
    for (const auto& half : halves) {
        std::uint32_t left = half[0], right = half[1];
        cipher.EncryptBlock(left, right);
        // The halves are passed as 32-bit words here, not as bytes, so the word swapping that
        // openssl_ecb does is not needed.
        BF_LONG reference[2] = {half[0], half[1]};
        BF_encrypt(reference, &schedule);
        EXPECT_EQ(left, reference[0]);
        EXPECT_EQ(right, reference[1]);
        cipher.DecryptBlock(left, right);
        EXPECT_EQ(left, half[0]);
        EXPECT_EQ(right, half[1]);
    }
}

TEST(BlowFishEnc, EncryptPadsTheLastBlockWithZeros) {
    BlowFishEnc cipher;
    ASSERT_TRUE(cipher.SetKey("pad"));
    const Bytes plain = pattern_bytes(10);
    // The 0xAA fill makes the padding visible: bytes 10 to 15 can be zero during the first
    // callback only if Encrypt wrote them before it reached the last block.
    Bytes out(16, 0xAA);
    std::vector<std::uint32_t> offsets;
    bool paddingZeroBeforeLastBlock = false;
    std::size_t n = cipher.Encrypt(plain.data(), plain.size(), out.data(), [&](std::uint32_t offset) {
        offsets.push_back(offset);
        if (offset == 0)
            paddingZeroBeforeLastBlock =
                std::all_of(out.begin() + 10, out.end(), [](auto b) { return b == 0; });
    });
    EXPECT_EQ(n, 16u);
    // The callback receives byte offsets, not block numbers: ten bytes pad to sixteen and give 0
    // and 8.
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 8}));
    EXPECT_TRUE(paddingZeroBeforeLastBlock);

    Bytes padded = plain;
    padded.resize(16, 0);
    EXPECT_EQ(out, openssl_ecb("pad", padded, true));
    cipher.Decrypt(out.data(), n, out.data());
    // Decrypting brings back the zeros too. The cipher stores no length, so a caller who needs the
    // original ten bytes must remember that number.
    EXPECT_EQ(out, padded);
}

TEST(BlowFishEnc, LengthsAndCallbacksAtTheEdges) {
    struct Row {
        std::size_t n;
        std::size_t encrypted;
        std::size_t callbacks;
    };
    // Encrypt returns the padded length and Decrypt the length it was given, while both call back
    // once for a started block. For n = 9, Encrypt returns 16, Decrypt returns 9, and both make
    // two calls.
    const Row rows[] = {{0, 0, 0}, {1, 8, 1}, {7, 8, 1}, {8, 8, 1}, {9, 16, 2}, {64, 64, 8}};
    BlowFishEnc cipher;
    ASSERT_TRUE(cipher.SetKey("edges"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        EXPECT_EQ(BlowFishEnc::PaddedLength(row.n), row.encrypted);
        // Encrypting in place writes the padded length, so the buffer must be larger than n. The
        // eight extra bytes also keep it from being empty in the row for zero.
        Bytes buffer = pattern_bytes(row.encrypted + 8);
        std::size_t calls = 0;
        EXPECT_EQ(cipher.Encrypt(buffer.data(), row.n, buffer.data(), [&](std::uint32_t) { ++calls; }),
                  row.encrypted);
        EXPECT_EQ(calls, row.callbacks);
        calls = 0;
        EXPECT_EQ(cipher.Decrypt(buffer.data(), row.n, buffer.data(), [&](std::uint32_t) { ++calls; }),
                  row.n);
        EXPECT_EQ(calls, row.callbacks);
    }
}

TEST(BlowFishEnc, InPlaceEqualsSeparateBuffersAndLeavesTheSourceAlone) {
    BlowFishEnc cipher;
    ASSERT_TRUE(cipher.SetKey("in place"));
    const Bytes plain = pattern_bytes(200, 3);
    Bytes source = plain, separate(200), inPlace = plain;
    cipher.Encrypt(source.data(), source.size(), separate.data());
    cipher.Encrypt(inPlace.data(), inPlace.size(), inPlace.data());
    EXPECT_EQ(source, plain);
    EXPECT_EQ(separate, inPlace);
}

TEST(BlowFishEnc, KeyTextStopsAtNinetyNineCharacters) {
    // 120 characters in three runs, so the cut at 99 falls inside the run of c.
    const std::string longKey = std::string(40, 'a') + std::string(40, 'b') + std::string(40, 'c');
    const Bytes plain = pattern_bytes(64);
    auto encrypt = [&](const std::string& key) {
        BlowFishEnc cipher;
        EXPECT_TRUE(cipher.SetKey(key.c_str()));
        Bytes out(plain.size());
        cipher.Encrypt(plain.data(), plain.size(), out.data());
        return out;
    };
    EXPECT_EQ(encrypt(longKey), encrypt(longKey.substr(0, 99)));
    // Shows that characters within the limit do count. At index 59 the longer key has a b, while
    // the 59-character key has wrapped round to its first a.
    EXPECT_NE(encrypt(longKey.substr(0, 60)), encrypt(longKey.substr(0, 59)));
}

TEST(BlowFishEnc, EmptyKeyIsRefusedAndNothingIsEnciphered) {
    BlowFishEnc cipher;
    EXPECT_FALSE(cipher.HasKey());
    EXPECT_FALSE(cipher.SetKey(""));
    // A null key is refused like an empty one, without being read.
    EXPECT_FALSE(cipher.SetKey(nullptr));
    Bytes buffer = pattern_bytes(16);
    const Bytes before = buffer;
    // Without a key the return value is 0 and the buffer keeps its bytes, so a caller can tell a
    // refusal from a finished run by the length.
    EXPECT_EQ(cipher.Encrypt(buffer.data(), buffer.size(), buffer.data()), 0u);
    EXPECT_EQ(cipher.Decrypt(buffer.data(), buffer.size(), buffer.data()), 0u);
    EXPECT_EQ(buffer, before);

    // An empty key after a good one drops the old schedule rather than keep enciphering with it.
    ASSERT_TRUE(cipher.SetKey("good"));
    EXPECT_FALSE(cipher.SetKey(""));
    EXPECT_FALSE(cipher.HasKey());
    EXPECT_EQ(cipher.Encrypt(buffer.data(), buffer.size(), buffer.data()), 0u);
    EXPECT_EQ(buffer, before);
}

TEST(BlowFishEnc, ClearingTheRunningFlagStopsTheRun) {
    BlowFishEnc cipher;
    ASSERT_TRUE(cipher.SetKey("stop"));
    const Bytes plain = pattern_bytes(30);
    Bytes out(32);
    // The flag is cleared in the callback for offset 0. That block is still finished, the later
    // ones are not started, and the return value is the full padded length, so the length does not
    // reveal an early stop.
    std::size_t n = cipher.Encrypt(plain.data(), plain.size(), out.data(), [&](std::uint32_t offset) {
        if (offset == 0)
            cipher.m_running = false;
    });
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8),
              openssl_ecb("stop", Bytes(plain.begin(), plain.begin() + 8), true));
    // The rest of dst holds the plain text, not its former zeros: Encrypt brings the source over
    // before it enciphers.
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 30), Bytes(plain.begin() + 8, plain.end()));

    Bytes scrambled(plain.size());
    std::size_t calls = 0;
    EXPECT_EQ(cipher.XorScramble(plain.data(), plain.size(), scrambled.data(),
                                 [&](std::uint32_t offset) {
                                     ++calls;
                                     if (offset == 4)
                                         cipher.m_running = false;
                                 }),
              plain.size());
    // XorScramble calls back per byte, so stopping at offset 4 makes five calls. Byte 4 is still
    // scrambled, while byte 5 keeps the zero that the vector started with, as nothing is copied
    // ahead here.
    EXPECT_EQ(calls, 5u);
    EXPECT_EQ(scrambled[4], plain[4] ^ 0xEF);
    EXPECT_EQ(scrambled[5], 0);

    EXPECT_TRUE(cipher.SetKey("again"));
    // SetKey leaves a cleared flag alone. The next run sets it again at its start, so a stop
    // applies only to the run in progress.
    EXPECT_FALSE(cipher.m_running);
    cipher.Decrypt(out.data(), 8, out.data());
    EXPECT_TRUE(cipher.m_running);
}

TEST(BlowFishEnc, XorScrambleIsItsOwnInverse) {
    // No key is set: unlike Encrypt and Decrypt, the scramble works without one.
    BlowFishEnc cipher;
    const Bytes plain = pattern_bytes(1000, 9);
    Bytes buffer = plain;
    EXPECT_EQ(cipher.XorScramble(buffer.data(), buffer.size(), buffer.data()), buffer.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(buffer[i], plain[i] ^ 0xEF) << i;
    cipher.XorScramble(buffer.data(), buffer.size(), buffer.data());
    EXPECT_EQ(buffer, plain);
}

TEST(BlowFishEnc, DatabaseKeyIsTheUpperCaseDigestWithEveryThirdCharacterReplaced) {
    BlowFishEnc cipher;
    const std::vector<std::string> inputs = {"sunnyGalore", "", "another pass phrase"};
    std::string tablePositions;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        const std::string digest = md5sum_upper(input);
        ASSERT_EQ(digest.size(), 32u);
        char key[33];
        // The filler exposes a write past the requested 32 characters, since key[32] must still be
        // '#' afterwards.
        std::memset(key, '#', sizeof key);
        ASSERT_EQ(cipher.MakeDatabaseKey(input.c_str(), 32, key), 1);
        EXPECT_EQ(key[32], '#'); // no NUL is added
        std::string replaced;
        for (std::size_t i = 0; i < 32; ++i) {
            if (i % 3 == 0)
                replaced += key[i];
            else
                EXPECT_EQ(key[i], digest[i]) << "position " << i;
        }
        // The replaced positions come from the table, whatever the input.
        if (tablePositions.empty())
            tablePositions = replaced;
        // The first input fixes the characters expected at positions 0, 3, 6 up to 30, which are
        // eleven in all. Later inputs must give the same ones, although their digests differ.
        EXPECT_EQ(replaced, tablePositions);
    }
    EXPECT_EQ(tablePositions.size(), 11u);

    // Neither array has room for a NUL, so the strings below are built with explicit lengths. A
    // shorter request yields a prefix of the full key.
    char full[32], part[10];
    ASSERT_EQ(cipher.MakeDatabaseKey("sunnyGalore", 32, full), 1);
    ASSERT_EQ(cipher.MakeDatabaseKey("sunnyGalore", 10, part), 1);
    EXPECT_EQ(std::string(part, 10), std::string(full, 10));

    char untouched[40] = "unchanged";
    // A length above the digest's 32 characters and a null input both return 0 and leave the
    // output as it was.
    EXPECT_EQ(cipher.MakeDatabaseKey("sunnyGalore", 33, untouched), 0);
    EXPECT_EQ(cipher.MakeDatabaseKey(nullptr, 32, untouched), 0);
    EXPECT_STREQ(untouched, "unchanged");
}

// The table is ours to choose, so the documentation is what a database producer builds the key from:
// the key it describes must be the key the cipher makes.
TEST(BlowFishEnc, DatabaseKeyIsTheOneDocumentedForProducers) {
    // Three steps up from the test data folder lead to the root that holds docs.
    const auto root = std::filesystem::path(QV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    std::ifstream doc(root / "docs" / "formats.md");
    ASSERT_TRUE(doc) << "docs/formats.md not found";
    std::string line, table;
    while (std::getline(doc, line)) {
        const auto at = line.find("derivation table ");
        // The phrase must be the first thing on its line apart from spaces, so a mention within a
        // sentence is not taken for the table. The 17 below is the length of the phrase with its
        // closing space.
        if (at != std::string::npos && line.find_first_not_of(' ') == at) {
            std::istringstream words(line.substr(at + 17));
            words >> table;
        }
    }
    ASSERT_EQ(table.size(), 32u);
    const std::string digest = md5sum_upper("sunnyGalore");
    std::string documented;
    for (std::size_t i = 0; i < 32; ++i)
        documented += i % 3 == 0 ? table[i] : digest[i];

    BlowFishEnc cipher;
    char key[32];
    ASSERT_EQ(cipher.MakeDatabaseKey("sunnyGalore", 32, key), 1);
    EXPECT_EQ(std::string(key, 32), documented);
}

} // namespace
