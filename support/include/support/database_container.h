#pragma once

// PatternDatabaseContainer: the sealed file in which the pattern and signature databases are delivered,
// and on which other sealed lists of the suite build with their own tag, key and body.
//
//     offset 0   30 bytes  header tag, NUL-padded text, compared without regard to case
//     offset 30   4 bytes  a field that readers ignore (our writer puts the plain body length there)
//     offset 34  the rest  body: Blowfish-ECB or XOR with one byte; deciphered, a zip archive whose
//                          member "azcxncsllf.ons" holds the text (or, for plain-text bodies, the text)
//
// Reading a database with the engine's one cipher:
//
//     BlowFishEnc cipher;
//     QV_TRY(SetDatabaseKey(cipher));
//     PatternDatabaseContainer container(ContainerFormat::Database(ContainerCipher::Blowfish), cipher);
//     std::string text = QV_TRY(container.ReadFile("data/qvpattern.dat"));
//
// A list with its own tag and key and a plain-text body:
//
//     cipher.SetKey(listKey);
//     PatternDatabaseContainer list({.tag = "Qv Report Except List", .body = ContainerBody::Text}, cipher);
//
// Failures, by code: the file cannot be read (from errno: NotFound, Denied, Io); the file is larger than
// the format's bound (OutOfRange); empty, shorter than the header or a different tag (Format, and
// TagMatches() says which); the Blowfish cipher has no key (Invalid); the deciphered body is not a zip
// archive, or the member is damaged or truncated (Format); the member is missing (NotFound); the member's
// stated size exceeds the bound (OutOfRange); an allocation failed (NoMemory); the cipher's running flag
// was cleared during the run (Cancelled).

#include "support/blowfish.h"
#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kContainerTagSize = 30;
inline constexpr std::size_t kContainerHeaderSize = 34;
// The database pass phrase: the tag of every database file and the source of the database key.
inline constexpr std::string_view kDatabasePassPhrase = "sunnyGalore";
inline constexpr std::string_view kDatabaseMemberName = "azcxncsllf.ons";
inline constexpr std::size_t kDefaultContainerLimit = std::size_t{256} << 20;

enum class ContainerCipher {
    Blowfish, // ECB under the cipher's key, the body padded with zero bytes to a multiple of 8
    Xor,      // every byte XORed with xor_byte
};

enum class ContainerBody {
    ZipMember, // a zip archive; the text is its member `member`, found without regard to case
    Text,      // the text itself, up to its first NUL byte
};

struct ContainerFormat {
    std::string tag{kDatabasePassPhrase};
    ContainerCipher cipher = ContainerCipher::Blowfish;
    std::uint8_t xor_byte = BlowFishEnc::kScrambleByte;
    ContainerBody body = ContainerBody::ZipMember;
    std::string member{kDatabaseMemberName};
    // The largest container file and the largest text accepted; the bound on every size read from a file.
    std::size_t limit = kDefaultContainerLimit;

    // The pattern and signature databases: the pass phrase tag, member "azcxncsllf.ons", and Blowfish under
    // the database key or XOR with 0xEF.
    static ContainerFormat Database(ContainerCipher cipher) {
        ContainerFormat format;
        format.cipher = cipher;
        return format;
    }
};

// Keys `cipher` with the 32-character database key built at run time from the pass phrase.
qv::Result<void> SetDatabaseKey(BlowFishEnc& cipher, std::string_view passPhrase = kDatabasePassPhrase);

// A container's text in a buffer of its own, made without being filled before the text is written into it.
struct ContainerText {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;

    std::string_view View() const { return {bytes.get(), size}; }
};

class PatternDatabaseContainer {
public:
    // `cipher` deciphers and enciphers Blowfish bodies with the key its owner set, and scrambles XOR bodies;
    // it must outlive this object. Clearing its running flag cancels a read or write.
    PatternDatabaseContainer(ContainerFormat format, BlowFishEnc& cipher)
        : m_format(std::move(format)), m_cipher(cipher) {}

    const ContainerFormat& Format() const { return m_format; }

    // The text of the container file at `path`.
    qv::Result<std::string> ReadFile(const std::filesystem::path& path);
    // The text of a container held in memory.
    qv::Result<std::string> Read(std::span<const std::uint8_t> container);
    // ReadFile and Read, the text in a buffer of its own: no text made and filled first, for a reader that
    // keeps the buffer as it comes (CKeyedStringStore::TakePatternText).
    qv::Result<ContainerText> ReadFileText(const std::filesystem::path& path);
    qv::Result<ContainerText> ReadText(std::span<const std::uint8_t> container);

    // The container of `text`: zip member (deflate) or plain text, enciphered, after the tag and the field.
    // A plain-text body may not hold a NUL byte, since readers stop there.
    qv::Result<std::vector<std::uint8_t>> Write(std::string_view text);

    // True when `container` is long enough to hold a header and its tag, read up to its first NUL (at most
    // 30 bytes), equals `tag` without regard to letter case.
    static bool TagMatches(std::span<const std::uint8_t> container, std::string_view tag);

private:
    // A deciphered body: `size` bytes, and the rest of a partial last block after them.
    struct Plain {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };
    qv::Result<Plain> Decipher(std::span<const std::uint8_t> body);
    qv::Result<ContainerText> ExtractMember(std::span<const std::uint8_t> archive);

    ContainerFormat m_format;
    BlowFishEnc& m_cipher;
};

// The whole file at `path`, refused when larger than `limit`.
qv::Result<std::vector<std::uint8_t>> ReadContainerBytes(const std::filesystem::path& path,
                                                         std::size_t limit = kDefaultContainerLimit);
