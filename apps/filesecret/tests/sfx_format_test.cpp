/*
 * Checks the packed container format by setting the filesecret code against a second
 * implementation built on OpenSSL. The password tests compare check texts, the entry test covers
 * the size arithmetic, and the container tests pack a few files, read them back and then damage
 * them. The packed images all start with the same 64-byte stub, whose word at byte 40 is set to
 * the container's offset, so the container begins at 64. Behind it come a 44-byte head, one
 * 268-byte entry per file, and the enciphered data in entry order.
 */
#include "filesecret/sfx_format.h"
#include "filesecret/sfx_reader.h"
#include "sfx_oracle.h"

#include <gtest/gtest.h>

using namespace filesecret;
using namespace sfx_test;
using qv::ErrorCode;

namespace {

// 64 bytes standing for a stub: an ELF header's worth, zero at byte 40 as the real stub carries it.
std::string FakeStub() {
    std::string stub(64, '\0');
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the E of ELF would be read as part of the escape.
    stub.replace(0, 4,
                 "\x7f"
                 "ELF");
    return stub;
}

TEST(SfxPasswordCheck, MatchesTheOracleAndSeparatesLetterCase) {
    const std::vector<std::string> passwords = {
        "a",    "password", "Password", "PASSWORD", std::string(30, 'z'), "\xC7\xD1\xB1\xDB\xBE\xCF\xC8\xA3",
        "1 2 3"};
    std::set<std::string> seen;
    for (const auto& password : passwords) {
        SCOPED_TRACE(password);
        char check[kPasswordCheckSize];
        MakePasswordCheck(password, check);
        // The terminator must sit right after the 32 hex digits, since the next line reads the
        // array as a C string.
        EXPECT_EQ(check[32], '\0');
        EXPECT_EQ(std::string(check), OracleCheck(password));
        // The set lives across the loop, so the three spellings of "password" must give three
        // different checks.
        EXPECT_TRUE(seen.insert(check).second) << "two passwords gave one check";
        EXPECT_TRUE(PasswordMatches(check, password));
        // The hexadecimal text is compared without regard to case, the password with it.
        std::string lower(check);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(PasswordMatches(lower.c_str(), password));
    }
    char check[kPasswordCheckSize];
    MakePasswordCheck("password", check);
    EXPECT_FALSE(PasswordMatches(check, "Password"));
    EXPECT_FALSE(PasswordMatches(check, ""));
    EXPECT_FALSE(IsValidPassword(std::string(31, 'a')));
}

TEST(SfxPasswordCheck, AnEncipheredBufferStartingWithZeroDigestsTheEmptyText) {
    // Search for a password whose enciphered buffer begins with a zero byte (about one in 256).
    std::string found;
    // With odds of about one in 256, 100000 candidates should give some 390 hits; the loop stops
    // at the first, and the bound keeps a broken cipher from looping forever.
    for (int i = 0; i < 100000 && found.empty(); ++i) {
        const std::string candidate = "p" + std::to_string(i);
        Bytes plain(32, 0);
        std::memcpy(plain.data(), candidate.data(), candidate.size());
        // The check digests only what precedes the first zero byte, so a zero at index 0 leaves
        // nothing to digest.
        if (cipher_test::openssl_ecb(candidate, plain, true)[0] == 0)
            found = candidate;
    }
    ASSERT_FALSE(found.empty());
    char check[kPasswordCheckSize];
    MakePasswordCheck(found, check);
    EXPECT_STREQ(check, "D41D8CD98F00B204E9800998ECF8427E"); // md5 of nothing
    EXPECT_TRUE(PasswordMatches(check, found));
}

TEST(SfxEntry, StoredSizeAndPadFollowTheFileSize) {
    // The stored size is the real size rounded up to a multiple of 8, and the pad is the
    // difference: 4097 gives 4104 and 7. 2147483640 is the largest multiple of 8 an int32_t holds;
    // one byte more would round up to 2147483648. The last row would look like a size of 9 if it
    // were cut to 32 bits before the range check.
    struct Row {
        uint64_t size;
        int32_t stored;
        int32_t pad;
        bool ok;
    } rows[] = {{0, 0, 0, true},
                {8, 8, 0, true},
                {9, 16, 7, true},
                {4097, 4104, 7, true},
                {2147483640, 2147483640, 0, true},
                {2147483641, 0, 0, false},
                {4294967296 + 9, 0, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        auto entry = MakeSfxEntry("a.txt", row.size);
        ASSERT_EQ(entry.has_value(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(entry.error().code(), ErrorCode::OutOfRange);
            // A refused size leaves no entry to look into, so the checks below would dereference
            // an empty result.
            continue;
        }
        EXPECT_EQ(entry->storedSize, row.stored);
        EXPECT_EQ(entry->padCount, row.pad);
        EXPECT_EQ(RealSize(*entry), row.size);
    }
    // The name field has 260 bytes and needs a terminating zero, which leaves 259 for the path.
    EXPECT_TRUE(MakeSfxEntry(std::string(259, 'n'), 1));
    EXPECT_FALSE(MakeSfxEntry(std::string(260, 'n'), 1));
}

// The oracle's container read by ours, and ours (written the way the packer writes it) read by the oracle.
TEST(SfxContainer, OracleAndOursAgreeBothWays) {
    // The sizes cover the edges: no data at all, 9 bytes with a pad of 7, 4100 bytes that spill
    // over one 4096-byte piece, and 8 bytes with no pad. Files placed after padded ones show that
    // the data offset advances by the stored size, not the real one.
    const std::vector<PackedFile> files = {
        {"empty", ""},
        {"D\\nine", "123456789"},
        {"D\\sub\\big", std::string(4097, 'x') + "end"},
        {"\xC7\xD1\xB1\xDB.txt", "korean name"},
        {"eight", "12345678"},
    };
    const std::string password = "s3cret";
    TempDir dir;

    // Oracle writes, we read.
    const std::string packed = OraclePack(FakeStub(), files, password);
    WriteFile(dir / "oracle.exe", packed);
    auto image = ParseSfxImage(packed);
    ASSERT_TRUE(image) << image.error().message();
    ASSERT_EQ(image->entries.size(), files.size());
    auto reader = CSfxReader::Open((dir / "oracle.exe").string());
    ASSERT_TRUE(reader) << reader.error().message();
    // The wrong letter case is tried first, which also shows that a refused password does not keep
    // the right one from being accepted afterwards.
    EXPECT_FALSE(reader->CheckPassword("S3CRET"));
    ASSERT_TRUE(reader->CheckPassword(password));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].path);
        EXPECT_EQ(EntryPath(reader->Entries()[i]), files[i].path);
        std::string data;
        // A file may arrive in several pieces, so the callback appends instead of assigning.
        ASSERT_TRUE(reader->ReadEntry(i, [&](std::string_view piece) -> qv::Result<void> {
            data += piece;
            return {};
        }));
        EXPECT_EQ(data, files[i].data);
    }
    // Host paths keep the order of the entries, with "/" for the separator and UTF-8 for the code
    // page 949 bytes.
    EXPECT_EQ(reader->HostPaths()[2], "D/sub/big");
    EXPECT_EQ(reader->HostPaths()[3], "한글.txt");

    // We write (head and the cipher in 4096-byte pieces), the oracle reads.
    std::string ours = FakeStub();
    // The size must be taken while the string holds nothing but the stub, because it becomes the
    // container's offset.
    PutU32(ours, 40, static_cast<uint32_t>(ours.size()));
    char check[kPasswordCheckSize];
    MakePasswordCheck(password, check);
    std::vector<SfxEntry> entries;
    for (const auto& f : files)
        entries.push_back(*MakeSfxEntry(f.path, f.data.size()));
    ours += EncodeContainerHead(check, entries);
    BlowFishEnc cipher;
    cipher.SetKey(password.c_str());
    for (const auto& f : files) {
        // The blocks are not chained, so pieces can be enciphered one by one, provided that only a
        // file's last piece needs padding. The 4100-byte file goes out as 4096 bytes and then 4
        // padded to 8, 4104 in all; an empty file adds nothing.
        for (size_t at = 0; at < f.data.size(); at += kSfxPieceSize) {
            const size_t n = std::min(kSfxPieceSize, f.data.size() - at);
            std::string piece(BlowFishEnc::PaddedLength(n), '\0');
            ours.append(piece.data(), cipher.Encrypt(f.data.data() + at, n, piece.data()));
        }
    }
    EXPECT_EQ(ours, packed); // the same bytes, so each reads the other's
    auto back = OracleUnpack(ours, password);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, files);
    EXPECT_FALSE(OracleUnpack(ours, "other"));
}

TEST(SfxContainer, LowerCaseMagicIsAccepted) {
    std::string packed = OraclePack(FakeStub(), {{"a", "b"}}, "pw");
    // Only the six letters at the container's start change; the zero byte after them stays.
    packed.replace(64, 6, "wibbet");
    EXPECT_TRUE(ParseSfxImage(packed));
}

TEST(SfxContainer, DamagedContainersAreRefusedWithAReason) {
    const std::string good = OraclePack(FakeStub(), {{"D\\a", "hello"}, {"b", "world!!!!"}}, "pw");
    ASSERT_TRUE(ParseSfxImage(good));
    const size_t s = 64;
    // The first entry follows 7 bytes of magic, 33 of check with its terminator and 4 of count.
    // Within an entry the name starts at 0, the stored size at 260 and the pad at 264, so the
    // second entry begins at e0 + 268.
    const size_t e0 = s + 44;
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* says;
    } rows[] = {
        {"offset word zero", [](std::string& f) { PutU32(f, 40, 0); }, "no encrypted data"},
        {"offset beyond the file", [](std::string& f) { PutU32(f, 40, 1u << 30); }, "ends before"},
        {"magic changed", [](std::string& f) { f[s] = 'X'; }, "no encrypted data"},
        {"count zero", [&](std::string& f) { PutU32(f, s + 40, 0); }, "holds no files"},
        {"count beyond the file", [&](std::string& f) { PutU32(f, s + 40, 0x7FFFFFFF); },
         "more than the file"},
        {"count one too many", [&](std::string& f) { PutU32(f, s + 40, 3); }, ""},
        {"stored size not a multiple of 8", [&](std::string& f) { PutU32(f, e0 + 260, 9); }, "multiple of 8"},
        {"negative stored size", [&](std::string& f) { PutU32(f, e0 + 260, 0xFFFFFFF8u); }, "multiple of 8"},
        {"pad of 8", [&](std::string& f) { PutU32(f, e0 + 264, 8); }, "padding"},
        {"pad beyond the stored size",
         [&](std::string& f) {
             // A pad of 3 is in range by itself, but with a stored size of 0 it would mean a real
             // size of -3.
             PutU32(f, e0 + 260, 0);
             PutU32(f, e0 + 264, 3);
         },
         ""},
        {"sizes larger than the data", [&](std::string& f) { PutU32(f, e0 + 260, 16); }, "do not add up"},
        {"one byte appended", [](std::string& f) { f += 'x'; }, "do not add up"},
        {"unterminated name", [&](std::string& f) { std::fill_n(f.begin() + e0, 260, 'n'); },
         "not terminated"},
        {"parent part", [&](std::string& f) { std::memcpy(&f[e0], "..\\a\0", 5); }, "leads out"},
        {"dot part", [&](std::string& f) { std::memcpy(&f[e0], ".\\a\0", 4); }, "leads out"},
        {"rooted", [&](std::string& f) { std::memcpy(&f[e0], "\\etc\0", 5); }, "empty part"},
        {"doubled separator", [&](std::string& f) { std::memcpy(&f[e0], "D\\\\a\0", 5); }, "empty part"},
        {"trailing separator", [&](std::string& f) { std::memcpy(&f[e0], "D\\a\\\0", 5); }, "empty part"},
        {"empty name", [&](std::string& f) { f[e0] = '\0'; }, "empty path"},
        {"drive", [&](std::string& f) { std::memcpy(&f[e0], "C:a\0", 4); }, "drive"},
        {"host separator", [&](std::string& f) { std::memcpy(&f[e0], "../a\0", 5); }, "\"/\""},
        {"a file that is also a folder", [&](std::string& f) { std::memcpy(&f[e0 + 268], "D\0", 2); },
         "both"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row damages a fresh copy, so one row's change cannot cause the next row's refusal.
        std::string damaged = good;
        row.damage(damaged);
        auto parsed = ParseSfxImage(damaged);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().code(), ErrorCode::Format);
        EXPECT_NE(parsed.error().message().find(row.says), std::string::npos) << parsed.error().message();
    }
    // Cut anywhere: never accepted.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // The cut stops one byte short of the full length, so the intact image is not among the
        // cases, while the shortest cuts lose even the offset word at byte 40.
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ParseSfxImage(std::string_view(good).substr(0, cut)));
    }
}

} // namespace
