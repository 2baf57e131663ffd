/*
 * Checks the container that wraps a pattern text in a tagged header and a Blowfish or XOR body,
 * which holds either a zip archive or plain text. The helpers give two routes to a container: seal
 * uses the writer under test, while seal_with_openssl builds one from an archive without it, so
 * that reader and writer are not judged only by each other. The tests cover round trips, the byte
 * layout, exchange with the zip and unzip commands, and the error code for damaged input. Many of
 * the damaged cases patch fields of a valid archive and then seal it again, so that the fault lies
 * inside a readable body.
 */
#include "cipher_oracle.h"
#include "support/database_container.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using cipher_test::Bytes;
using cipher_test::bytes_of;
using cipher_test::openssl_ecb;
using cipher_test::TempDir;
using cipher_test::text_of;
using qv::ErrorCode;

// Has CR LF line ends and a backslash, so a reader that translated either would fail the
// comparison.
const std::string kSample = "[Adware.Sample]\r\nFILE=%WINDIR%\\sample.dll\r\nNAME=Sample Toolbar\r\n";

// Pattern-like text of many lines, long enough for several deflate blocks.
std::string long_text(std::size_t lines) {
    std::string text;
    // The multiplier scatters the file numbers, 0, 7919, 5831 and so on, which gives deflate less
    // repetition to work with than a plain count would.
    for (std::size_t i = 0; i < lines; ++i)
        text += "[Item" + std::to_string(i) + "]\r\nFILE=c:\\windows\\f" + std::to_string(i * 7919 % 10007) +
                ".dll\r\n";
    return text;
}

std::string database_key() {
    BlowFishEnc cipher;
    // MakeDatabaseKey adds no NUL. The 33rd byte, zeroed here, ends the text when the array is
    // turned into a string.
    char key[33] = {};
    EXPECT_EQ(cipher.MakeDatabaseKey("sunnyGalore", 32, key), 1);
    return key;
}

// A cipher keyed for databases, and a container of the given format over it.
struct Sealer {
    explicit Sealer(ContainerFormat format) : container(std::move(format), cipher) {
        // The key is set after the container has been built over the cipher, so the tests depend
        // on the container using this same cipher object and seeing its later key.
        EXPECT_TRUE(SetDatabaseKey(cipher).has_value());
    }
    // Must stay declared before container: members are built in this order and destroyed in
    // reverse, so the cipher exists for as long as the container that was given it.
    BlowFishEnc cipher;
    PatternDatabaseContainer container;
};

Bytes seal(const std::string& text, ContainerFormat format = {}) {
    Sealer sealer(std::move(format));
    auto sealed = sealer.container.Write(text);
    EXPECT_TRUE(sealed.has_value()) << sealed.error().message();
    // On failure an empty container is returned, which lets the calling test go on and report its
    // own mismatch.
    return sealed.has_value() ? *sealed : Bytes{};
}

qv::Result<std::string> open(const Bytes& container, ContainerFormat format = {}) {
    // A fresh cipher and container are made for reading, so nothing left over from writing can
    // help the reader.
    Sealer sealer(std::move(format));
    return sealer.container.Read(container);
}

// Our zip archive of one member, taken back out of an XOR container.
Bytes zip_of(const std::string& text, const std::string& member = "azcxncsllf.ons") {
    // XOR is chosen because its body is not padded: what follows the header is the archive to the
    // byte, and undoing it needs no cipher.
    ContainerFormat format = ContainerFormat::Database(ContainerCipher::Xor);
    format.member = member;
    Bytes sealed = seal(text, format);
    Bytes archive(sealed.begin() + kContainerHeaderSize, sealed.end());
    for (auto& b : archive)
        b ^= 0xEF;
    return archive;
}

// Header and Blowfish body around `archive`, enciphered by OpenSSL: a producer independent of our writer.
Bytes seal_with_openssl(const Bytes& archive, std::string_view tag = "sunnyGalore") {
    Bytes body = archive;
    // Blowfish works on whole blocks, so the archive gets up to seven zero bytes at its end. The
    // reader has to cope with them behind the zip's end record.
    body.resize(BlowFishEnc::PaddedLength(body.size()), 0);
    Bytes out(kContainerHeaderSize, 0);
    std::copy(tag.begin(), tag.end(), out.begin());
    // The four bytes after the 30-byte tag hold a deliberately meaningless length, so a reader
    // that relied on this field would fail in the tests that use this helper.
    out[30] = 0xDE, out[31] = 0xAD, out[32] = 0xBE, out[33] = 0xEF;
    Bytes sealed = openssl_ecb(database_key(), body, true);
    out.insert(out.end(), sealed.begin(), sealed.end());
    return out;
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
    // Little-endian, as zip fields are. The top byte is widened to unsigned before the shift,
    // because a value of 0x80 or more moved up 24 bits would not fit a signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Writes over four existing bytes without a bounds check, so the caller must pass an offset inside
// the archive.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::size_t find_signature(const Bytes& b, std::uint32_t signature) {
    // Scans from the front and takes the first match. If there is none, the test is marked as
    // failed and 0 is returned so that the caller can continue.
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
        if (get32(b, i) == signature)
            return i;
    ADD_FAILURE() << "zip signature not found";
    return 0;
}

constexpr std::uint32_t kLocalHeader = 0x04034b50;
// Zip signatures in the form get32 returns them: the bytes 50 4B 01 02 read as 0x02014b50.
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;

TEST(PatternDatabaseContainer, RoundTripsEveryCipherAndBody) {
    struct Row {
        const char* name;
        ContainerFormat format;
        std::string text;
    };
    ContainerFormat xor6b = ContainerFormat::Database(ContainerCipher::Xor);
    xor6b.xor_byte = 0x6B;
    // The plain-text rows cover both padding cases: the first text has 20 bytes and is filled up
    // to 24, while "a.exe\r\nb" is exactly eight and gets no zeros to mark its end. The binary row
    // shows that a zip member may hold a NUL.
    const Row rows[] = {
        {"blowfish", ContainerFormat::Database(ContainerCipher::Blowfish), kSample},
        {"blowfish empty text", ContainerFormat::Database(ContainerCipher::Blowfish), ""},
        {"blowfish long text", ContainerFormat::Database(ContainerCipher::Blowfish), long_text(5000)},
        {"xor", ContainerFormat::Database(ContainerCipher::Xor), kSample},
        {"xor 0x6B", xor6b, long_text(300)},
        {"text body",
         {.tag = "Qv Report Except List", .body = ContainerBody::Text},
         "mytool\r\nqvmain.exe\r\n"},
        {"text body of 8 bytes", {.tag = "Qv Report Except List", .body = ContainerBody::Text}, "a.exe\r\nb"},
        {"binary member", {}, std::string("a\0b\xff", 4)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes sealed = seal(row.text, row.format);
        auto text = open(sealed, row.format);
        ASSERT_TRUE(text.has_value()) << text.error().message();
        EXPECT_EQ(*text, row.text);
        Sealer sealer(row.format);
        // ReadText is a second way to the same text, read through View, and must agree with Read
        // for every row.
        auto own = sealer.container.ReadText(sealed);
        ASSERT_TRUE(own.has_value()) << own.error().message();
        EXPECT_EQ(own->View(), row.text);
    }
}

TEST(PatternDatabaseContainer, WriterLaysOutTagFieldAndPaddedBody) {
    Bytes sealed = seal(kSample);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sealed.data())), "sunnyGalore");
    // The tag takes 11 of its 30 bytes and the rest must be zero.
    EXPECT_TRUE(std::all_of(sealed.begin() + 11, sealed.begin() + 30, [](auto b) { return b == 0; }));
    const std::size_t body = sealed.size() - kContainerHeaderSize;
    EXPECT_EQ(body % 8, 0u);
    // The field at offset 30 states the length before padding. A field of 100, for example, would
    // go with a body of 104 bytes.
    EXPECT_EQ(BlowFishEnc::PaddedLength(get32(sealed, 30)), body);

    Bytes scrambled = seal(kSample, ContainerFormat::Database(ContainerCipher::Xor));
    // An XOR body has no padding, so here the field equals the body's size exactly.
    EXPECT_EQ(get32(scrambled, 30), scrambled.size() - kContainerHeaderSize);
}

TEST(PatternDatabaseContainer, WrittenBodyDecipheredByOpenSslIsAZipThatUnzipAccepts) {
    TempDir dir;
    const std::string text = long_text(2000);
    Bytes sealed = seal(text);
    // The deciphered bytes still end in the cipher's zero padding, so this also shows that unzip
    // accepts the archive with it.
    Bytes archive =
        openssl_ecb(database_key(), Bytes(sealed.begin() + kContainerHeaderSize, sealed.end()), false);
    dir.write("db.zip", archive);
    EXPECT_TRUE(dir.run("unzip -tq db.zip"));
    EXPECT_TRUE(dir.run("unzip -p db.zip azcxncsllf.ons > member"));
    EXPECT_EQ(text_of(dir.read("member")), text);
    // Deflate, as the readers of old expect.
    EXPECT_TRUE(dir.run("unzip -Zv db.zip | grep -q 'compression method:.*deflated'"));
}

TEST(PatternDatabaseContainer, ReadsArchivesMadeByTheZipCommand) {
    struct Row {
        const char* zipOptions;
        const char* cipher;
    };
    // The option -0 stores the member without compression, so the reader must handle that method
    // as well as deflate.
    const Row rows[] = {{"-q", "blowfish"}, {"-q -0", "blowfish"}, {"-q -9", "xor"}};
    const std::string text = long_text(400);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zipOptions);
        TempDir dir;
        dir.write("readme.txt", bytes_of("another member comes first\n"));
        // Stored in upper case: readers find the member without regard to case.
        dir.write("AZCXNCSLLF.ONS", bytes_of(text));
        // The order of the names puts readme.txt first in the archive, so a reader that simply
        // took the first member would return the wrong text.
        ASSERT_TRUE(dir.run(std::string("zip ") + row.zipOptions + " db.zip readme.txt AZCXNCSLLF.ONS"));
        Bytes archive = dir.read("db.zip");
        qv::Result<std::string> read = std::string(row.cipher) == "xor" ? [&] {
            // Built by hand, with the length field left at zero and the tag in capitals, which the
            // reader must accept.
            Bytes sealed(kContainerHeaderSize, 0);
            std::memcpy(sealed.data(), "SUNNYGALORE", 11);
            for (auto b : archive)
                sealed.push_back(b ^ 0xEF);
            return open(sealed, ContainerFormat::Database(ContainerCipher::Xor));
        }()
                                                                          : open(seal_with_openssl(archive));
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(*read, text);
    }
}

TEST(PatternDatabaseContainer, HeaderDetailsThatChangeNothing) {
    const Bytes archive = zip_of(kSample);
    struct Row {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    // The last row writes from offset 12 and leaves the NUL at offset 11 in place, so the tag
    // still ends after "sunnyGalore".
    const Row rows[] = {
        {"tag in other letter case", [](Bytes& b) { std::memcpy(b.data(), "SunnyGALORE", 11); }},
        {"ignored field", [](Bytes& b) { put32(b, 30, 0xFFFFFFFF); }},
        {"zero field", [](Bytes& b) { put32(b, 30, 0); }},
        {"bytes after the NUL of the tag", [](Bytes& b) { std::memcpy(b.data() + 12, "trailing", 8); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes sealed = seal_with_openssl(archive);
        row.change(sealed);
        auto text = open(sealed);
        ASSERT_TRUE(text.has_value()) << text.error().message();
        EXPECT_EQ(*text, kSample);
    }
    // Thirty characters leave no room for a NUL, so the end of the field has to end the tag.
    const std::string tag30 = "a tag filling all thirty bytes";
    ASSERT_EQ(tag30.size(), 30u);
    ContainerFormat format;
    format.tag = tag30;
    auto text = open(seal(kSample, format), format);
    ASSERT_TRUE(text.has_value()) << text.error().message();
}

TEST(PatternDatabaseContainer, RefusesBadInputCleanly) {
    // Each of the 200 items takes at least 33 bytes, so the text has 6600 or more and exceeds the
    // limit of 4096 used in one row below.
    const std::string text = long_text(200);
    const Bytes good = seal(text);
    const Bytes archive = zip_of(text);
    // Offsets into the unpatched archive. A change that removes bytes ahead of them has to shift
    // them itself, as the truncated member does.
    const std::size_t central = find_signature(archive, kCentralHeader);
    const std::size_t end = find_signature(archive, kEndRecord);

    auto with_archive = [](std::function<void(Bytes&)> change, const Bytes& base) {
        // Both arguments are captured by value because the returned function is kept in the table
        // and called after with_archive has returned. It ignores the good container and seals the
        // patched archive through OpenSSL.
        return [change, base](Bytes&) {
            Bytes patched = base;
            change(patched);
            return seal_with_openssl(patched);
        };
    };
    struct Row {
        const char* name;
        std::function<Bytes(Bytes&)> make; // from a good container
        ErrorCode code;
        ContainerFormat format = {};
    };
    // A row expects the code for its own fault, so the rest of its input must stay valid enough
    // for the reader to get that far.
    const Row rows[] = {
        {"empty", [](Bytes&) { return Bytes{}; }, ErrorCode::Format},
        {"shorter than the tag", [](Bytes& b) { return Bytes(b.begin(), b.begin() + 20); },
         ErrorCode::Format},
        {"tag but no whole header", [](Bytes& b) { return Bytes(b.begin(), b.begin() + 33); },
         ErrorCode::Format},
        {"header and no body", [](Bytes& b) { return Bytes(b.begin(), b.begin() + 34); }, ErrorCode::Format},
        {"wrong tag",
         [](Bytes& b) {
             std::memcpy(b.data(), "sunnyGalorf", 11);
             return b;
         },
         ErrorCode::Format},
        {"pass phrase followed by other text",
         [](Bytes& b) {
             // Twelve bytes are copied, so the 2 replaces the NUL that ended the tag. A comparison
             // of the first 11 characters alone would still accept it.
             std::memcpy(b.data(), "sunnyGalore2", 12);
             return b;
         },
         ErrorCode::Format},
        {"tag without NUL",
         [](Bytes& b) {
             // Fills the whole tag field, so a reader that looked for a NUL without stopping at 30
             // bytes would run on into the length field and the body.
             std::memset(b.data(), 's', 30);
             return b;
         },
         ErrorCode::Format},
        {"body not a zip", [](Bytes&) { return seal_with_openssl(cipher_test::pattern_bytes(4000)); },
         ErrorCode::Format},
        {"body cut in half",
         [](Bytes& b) { return Bytes(b.begin(), b.begin() + 34 + (b.size() - 34) / 16 * 8); },
         ErrorCode::Format},
        {"another key",
         [](Bytes& b) {
             // The header is the good one and the body a proper archive, only enciphered with a
             // different key. It deciphers to bytes that are no zip, and this is reported as a
             // format error.
             BlowFishEnc other;
             other.SetKey("not the database key");
             Bytes archiveOnly = zip_of(long_text(200));
             Bytes sealed(b.begin(), b.begin() + 34);
             sealed.resize(34 + BlowFishEnc::PaddedLength(archiveOnly.size()));
             other.Encrypt(archiveOnly.data(), archiveOnly.size(), sealed.data() + 34);
             return sealed;
         },
         ErrorCode::Format},
        {"member missing", [](Bytes&) { return seal_with_openssl(zip_of(long_text(5), "other.ons")); },
         ErrorCode::NotFound},
        {"member data damaged", with_archive([](Bytes& a) { a[60] ^= 0x55; }, archive), ErrorCode::Format},
        {"member truncated",
         with_archive(
             [end](Bytes& a) {
                 // Drop 100 bytes of compressed data; the directory still states the full length.
                 a.erase(a.begin() + 80, a.begin() + 180);
                 // The end record has moved 100 bytes forward, and its field at offset 16 gives
                 // the position of the central directory, which moved as well. With that corrected
                 // the directory is still found, and the fault is left to the member's data.
                 put32(a, end - 100 + 16, get32(a, end - 100 + 16) - 100);
             },
             archive),
         ErrorCode::Format},
        {"member states a huge size",
         with_archive(
             [central](Bytes& a) {
                 // The uncompressed size stands twice, at offset 22 of the local header and at
                 // offset 24 of the central entry. Both are changed alike here and in the rows
                 // below, so a disagreement between the two cannot be the reason for refusal.
                 put32(a, 22, 0xFFFFFFF0);
                 put32(a, central + 24, 0xFFFFFFF0);
             },
             archive),
         ErrorCode::OutOfRange},
        {"member states a size beyond its data",
         with_archive(
             [central](Bytes& a) {
                 // The data inflates to its true end 5000 bytes before the stated size is reached.
                 put32(a, 22, get32(a, 22) + 5000);
                 put32(a, central + 24, get32(a, central + 24) + 5000);
             },
             archive),
         ErrorCode::Format},
        {"member states a size short of its data",
         with_archive(
             [central](Bytes& a) {
                 // The opposite case: ten bytes more come out than the entry has announced.
                 put32(a, 22, get32(a, 22) - 10);
                 put32(a, central + 24, get32(a, central + 24) - 10);
             },
             archive),
         ErrorCode::Format},
        // Deflate yields at most 1032 bytes from a byte: no text that large is made for such an entry.
        {"member states more than its bytes can inflate to",
         with_archive(
             [central](Bytes& a) {
                 // Offset 20 of the central entry is the compressed size. For 1000 compressed
                 // bytes this states 1,100,000, while at most 1,032,000 could come out.
                 const std::uint32_t stated = get32(a, central + 20) * 1100;
                 put32(a, 22, stated);
                 put32(a, central + 24, stated);
             },
             archive),
         ErrorCode::Format},
        {"member's CRC is another text's",
         with_archive(
             [central](Bytes& a) {
                 // One flipped bit in both copies of the CRC leaves sizes and data intact, so only
                 // checking the sum of the inflated text can reveal it.
                 put32(a, 14, get32(a, 14) ^ 1);
                 put32(a, central + 16, get32(a, central + 16) ^ 1);
             },
             archive),
         ErrorCode::Format},
        {"member password-protected",
         with_archive(
             [central](Bytes& a) {
                 // Bit 0 of the general-purpose flags marks an encrypted member. The archive is
                 // well formed, so the answer is Unsupported and not Format.
                 a[6] |= 1;
                 a[central + 8] |= 1;
             },
             archive),
         ErrorCode::Unsupported},
        {"member of an unknown method",
         with_archive(
             [central](Bytes& a) {
                 // The compression method is kept at offset 8 of the local header and offset 10 of
                 // the central entry.
                 a[8] = 99;
                 a[central + 10] = 99;
             },
             archive),
         ErrorCode::Unsupported},
        {"directory offset beyond the data",
         with_archive([end](Bytes& a) { put32(a, end + 16, 0x7FFFFFFF); }, archive), ErrorCode::Format},
        {"text above the limit", [](Bytes& b) { return b; }, ErrorCode::OutOfRange, {.limit = 4096}},
        {"container above the limit", [](Bytes& b) { return b; }, ErrorCode::OutOfRange, {.limit = 64}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row functions take their argument by reference and may change it, so each works on a
        // copy and good stays intact for the next row.
        Bytes base = good;
        Bytes input = row.make(base);
        auto read = open(input, row.format);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().code(), row.code) << read.error().message();
    }
}

TEST(PatternDatabaseContainer, TagMatchesTellsAWrongTagFromABadBody) {
    Bytes sealed = seal_with_openssl(cipher_test::pattern_bytes(64));
    // The 64 pattern bytes are no zip archive, yet the tag matches: only the header is judged. A
    // tag that is a mere prefix is refused, and so is a header one byte short of its 34.
    EXPECT_TRUE(PatternDatabaseContainer::TagMatches(sealed, "SUNNYgalore"));
    EXPECT_FALSE(PatternDatabaseContainer::TagMatches(sealed, "sunnyGalor"));
    EXPECT_FALSE(
        PatternDatabaseContainer::TagMatches(Bytes(sealed.begin(), sealed.begin() + 33), "sunnyGalore"));
}

TEST(PatternDatabaseContainer, WithoutAKeyNothingIsReadOrWritten) {
    BlowFishEnc unkeyed;
    PatternDatabaseContainer container(ContainerFormat::Database(ContainerCipher::Blowfish), unkeyed);
    // The input is sound, as seal brings its own keyed cipher. The refusal therefore comes from
    // the missing key and is Invalid, not Format.
    auto read = container.Read(seal(kSample));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code(), ErrorCode::Invalid);
    auto written = container.Write(kSample);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code(), ErrorCode::Invalid);

    // The XOR body needs no key.
    PatternDatabaseContainer scrambled(ContainerFormat::Database(ContainerCipher::Xor), unkeyed);
    auto text = scrambled.Read(seal(kSample, ContainerFormat::Database(ContainerCipher::Xor)));
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kSample);
}

TEST(PatternDatabaseContainer, WriterRefusesWhatNoReaderCouldRead) {
    struct Row {
        const char* name;
        ContainerFormat format;
        std::string text;
    };
    // The tag has 30 bytes and ends at its first NUL, so 31 characters do not fit, and "ab\0cd"
    // would be read back as "ab".
    const Row rows[] = {
        {"empty tag", {.tag = ""}, kSample},
        {"tag over 30 characters", {.tag = std::string(31, 't')}, kSample},
        {"tag holding a NUL", {.tag = std::string("ab\0cd", 5)}, kSample},
        {"NUL in a plain-text body", {.body = ContainerBody::Text}, std::string("one\0two", 7)},
        {"text above the limit", {.limit = 10}, kSample},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Sealer sealer(row.format);
        auto written = sealer.container.Write(row.text);
        ASSERT_FALSE(written.has_value());
        // Either code is accepted, since the rows mix malformed values with sizes beyond a limit.
        EXPECT_TRUE(written.error().code() == ErrorCode::Invalid ||
                    written.error().code() == ErrorCode::OutOfRange)
            << written.error().message();
    }
}

TEST(PatternDatabaseContainer, ReadsFilesAndNamesThePathInErrors) {
    TempDir dir;
    dir.write("qvpattern.dat", seal(kSample));
    // The text has 28 bytes: the right tag, but less than the 34 of a whole header.
    dir.write("bad.dat", bytes_of("sunnyGalore but nothing else"));
    Sealer sealer({});
    auto text = sealer.container.ReadFile(dir / "qvpattern.dat");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kSample);

    auto missing = sealer.container.ReadFile(dir / "missing.dat");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code(), ErrorCode::NotFound);

    auto bad = sealer.container.ReadFile(dir / "bad.dat");
    ASSERT_FALSE(bad.has_value());
    // An error about the contents must still name the file, so that a user with several databases
    // can tell which one is bad.
    EXPECT_NE(bad.error().message().find("bad.dat"), std::string::npos);

    // The size limit is applied to the raw file here, before any tag or body is looked at.
    auto tooLarge = ReadContainerBytes(dir / "qvpattern.dat", 10);
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_EQ(tooLarge.error().code(), ErrorCode::OutOfRange);
}

} // namespace
