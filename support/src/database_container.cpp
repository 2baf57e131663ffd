/*
 * Packs a database text into a container and gets it back: a header with a tag and the body's
 * length, then the text itself or a zip archive holding it, enciphered with Blowfish or XORed with
 * one byte. Reading runs from the file's bytes through the tag check and Decipher to the text,
 * either cut at its NUL or inflated by ExtractMember; Write goes the other way. A Blowfish format
 * needs a keyed cipher first, which SetDatabaseKey provides. The cipher's running flag is shared
 * by both directions: cleared during a pass, it ends the work with Cancelled.
 */
#include "support/database_container.h"

#include "support/ascii.h"
#include "support/digest_crc32.h"
#include "support/inflate_exact.h"
#include "support/regular_file.h"
#include "zip_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace {

using qv::Error;
using qv::ErrorCode;

// Databases are made reproducibly: every member carries this date, 2000-01-01 00:00.
zip_fileinfo fixed_member_info() {
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2000;
    // Months count from 0 here, so this is January; the time of day stays zero from the
    // initialiser.
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    return info;
}

qv::Result<std::vector<std::uint8_t>> zip_one_member(std::string_view name, std::string_view text) {
    // Keeps the size exact in the cast to unsigned below, and under 0xFFFFFFFF, which zip reserves
    // as its zip64 mark.
    if (text.size() > 0xFFFFFFFEu)
        return Error(ErrorCode::OutOfRange, "text too large for a zip member");
    MemoryZipWriter writer;
    zipFile zip = writer.zip();
    if (zip == nullptr)
        return writer.Finish(false, "");
    const std::string member(name);
    const zip_fileinfo info = fixed_member_info();
    bool ok = zipOpenNewFileInZip(zip, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_COMPRESSION) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size())) == ZIP_OK;
    // The close stands first in the expression so that it runs even after a failed open or write;
    // ok still keeps the earlier failure.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    return writer.Finish(ok, "the zip member \"" + member + "\"");
}

} // namespace

// Keys the cipher from a pass phrase by way of MakeDatabaseKey. The phrase is copied to get the
// NUL a C string needs, so a NUL inside it would end it early.
qv::Result<void> SetDatabaseKey(BlowFishEnc& cipher, std::string_view passPhrase) {
    const std::string phrase(passPhrase);
    char key[BlowFishEnc::kDatabaseKeyLength + 1] = {};
    // The length given is that of the key wanted, not of the phrase. The array's extra byte stays
    // NUL, which is where SetKey stops reading.
    if (cipher.MakeDatabaseKey(phrase.c_str(), BlowFishEnc::kDatabaseKeyLength, key) != 1)
        return Error(ErrorCode::Invalid, "cannot build the database key");
    const bool keyed = cipher.SetKey(key);
    std::fill(std::begin(key), std::end(key), '\0');
    if (!keyed)
        return Error(ErrorCode::Invalid, "cannot set the database key");
    return {};
}

qv::Result<std::vector<std::uint8_t>> ReadContainerBytes(const std::filesystem::path& path,
                                                         std::size_t limit) {
    auto file = QV_TRY(qv::RegularFile::Open(path));
    if (file.Size() > limit)
        return Error(ErrorCode::OutOfRange,
                     path.string() + ": larger than " + std::to_string(limit) + " bytes");
    // Read straight into a buffer of the size it had, and no further: a file that grows meanwhile is read
    // as it was, one that shrinks ends where it ends.
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(file.Size()));
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::NoMemory, "read " + path.string() + ": out of memory");
    }
    auto done = file.ReadFull(bytes.data(), bytes.size());
    if (!done)
        return Error(done.error().code(), done.error().message() + " " + path.string());
    // Only a file that shrank after it was opened makes a difference here; its missing tail is cut
    // off.
    bytes.resize(*done);
    return bytes;
}

// The stored tag ends at its first NUL, or fills the whole field when there is none. Letter case
// does not count.
bool PatternDatabaseContainer::TagMatches(std::span<const std::uint8_t> container, std::string_view tag) {
    if (container.size() < kContainerHeaderSize)
        return false;
    const auto* head = reinterpret_cast<const char*>(container.data());
    const std::string_view stored(head, std::find(head, head + kContainerTagSize, '\0') - head);
    return ascii::EqualsNoCase(stored, tag);
}

qv::Result<std::string> PatternDatabaseContainer::ReadFile(const std::filesystem::path& path) {
    auto text = QV_TRY(ReadFileText(path));
    return std::string(text.View());
}

qv::Result<std::string> PatternDatabaseContainer::Read(std::span<const std::uint8_t> container) {
    auto text = QV_TRY(ReadText(container));
    return std::string(text.View());
}

// ReadText works on bytes alone and knows no path, so the path is put in front of its message
// here.
qv::Result<ContainerText> PatternDatabaseContainer::ReadFileText(const std::filesystem::path& path) {
    auto bytes = QV_TRY(ReadContainerBytes(path, m_format.limit));
    auto text = ReadText(bytes);
    if (!text)
        return Error(text.error().code(), path.string() + ": " + text.error().message());
    return text;
}

// Checks size and tag before anything is deciphered. The body is taken to be all that follows the
// header; the length stored there is not consulted.
qv::Result<ContainerText> PatternDatabaseContainer::ReadText(std::span<const std::uint8_t> container) {
    if (container.empty())
        return Error(ErrorCode::Format, "empty file");
    if (container.size() < kContainerHeaderSize)
        return Error(ErrorCode::Format,
                     "shorter than the " + std::to_string(kContainerHeaderSize) + "-byte header");
    if (container.size() > m_format.limit)
        return Error(ErrorCode::OutOfRange, "larger than " + std::to_string(m_format.limit) + " bytes");
    if (!TagMatches(container, m_format.tag))
        return Error(ErrorCode::Format, "header tag is not \"" + m_format.tag + "\"");

    auto plain = QV_TRY(Decipher(container.subspan(kContainerHeaderSize)));
    // The member is copied or inflated into a buffer of its own, so the result outlives plain.
    if (m_format.body == ContainerBody::ZipMember)
        return ExtractMember({plain.bytes.get(), plain.size});
    // A Blowfish body was padded to whole blocks, and plain.size counts that padding. Ending the
    // text at the first NUL drops it, and Write refuses text with a NUL in it, so no content is
    // lost.
    const auto* text = reinterpret_cast<const char*>(plain.bytes.get());
    const auto size = static_cast<std::size_t>(std::find(text, text + plain.size, '\0') - text);
    ContainerText out;
    try {
        out.bytes = std::make_unique_for_overwrite<char[]>(size);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::NoMemory, "out of memory for the text");
    }
    std::copy(text, text + size, out.bytes.get());
    out.size = size;
    return out;
}

// The deciphered body, without the zero padding that follows a partial last block. Readers of old handed
// the zip reader some filler after the archive as well; a zip reader finds the archive from its end
// record either way, so the filler is left out here.
qv::Result<PatternDatabaseContainer::Plain>
PatternDatabaseContainer::Decipher(std::span<const std::uint8_t> body) {
    Plain plain;
    try {
        // Deciphered straight from the container into bytes not filled first; a partial last block is
        // deciphered with zeros after it.
        const std::size_t padded = BlowFishEnc::PaddedLength(body.size());
        plain.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(padded);
        // Decrypt handles whole blocks and takes the bytes after a partial last one from its
        // output, so these must be set beforehand. A body of 13 bytes gets 16, with bytes 13 to 15
        // zeroed.
        std::fill(plain.bytes.get() + body.size(), plain.bytes.get() + padded, std::uint8_t{0});
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::NoMemory, "out of memory for the body");
    }
    std::uint8_t* out = plain.bytes.get();
    if (m_format.cipher == ContainerCipher::Blowfish) {
        if (!m_cipher.HasKey())
            return Error(ErrorCode::Invalid, "the cipher has no key");
        m_cipher.Decrypt(body.data(), body.size(), out);
    } else if (m_format.xor_byte == BlowFishEnc::kScrambleByte) {
        m_cipher.XorScramble(body.data(), body.size(), out);
    } else {
        // The same flag as in the cipher's own loops, so this one can be stopped too. It must be
        // set first: an earlier stop, or SetKey, leaves it false.
        m_cipher.m_running = true;
        for (std::size_t i = 0; i < body.size() && m_cipher.m_running; ++i)
            out[i] = body[i] ^ m_format.xor_byte;
    }
    // The flag is the only sign of a stop, since Decrypt and XorScramble return the full length
    // even when they end early.
    if (!m_cipher.m_running)
        return Error(ErrorCode::Cancelled, "deciphering stopped");
    plain.size = body.size();
    return plain;
}

// The zip reader only finds the member and describes it; the content is unpacked and checked here.
// Each figure the entry states is tested before it is used for a cast, a range or an allocation.
qv::Result<ContainerText> PatternDatabaseContainer::ExtractMember(std::span<const std::uint8_t> archive) {
    const MemoryZipReader reader(archive);
    unzFile zip = reader.zip();
    if (zip == nullptr)
        return Error(ErrorCode::Format, "the deciphered body is not a zip archive");
    const int caseInsensitive = 2;
    if (unzLocateFile(zip, m_format.member.c_str(), caseInsensitive) != UNZ_OK)
        return Error(ErrorCode::NotFound, "no member \"" + m_format.member + "\"");

    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return Error(ErrorCode::Format, "unreadable entry of member \"" + m_format.member + "\"");
    // Bit 0 of a zip entry's flags marks an encrypted member.
    if ((info.flag & 1) != 0)
        return Error(ErrorCode::Unsupported, "member \"" + m_format.member + "\" is password-protected");
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return Error(ErrorCode::Unsupported, "member \"" + m_format.member + "\" uses compression method " +
                                                 std::to_string(info.compression_method));
    if (info.uncompressed_size > m_format.limit)
        return Error(ErrorCode::OutOfRange, "member \"" + m_format.member + "\" states " +
                                                std::to_string(info.uncompressed_size) + " bytes");
    const auto stated = static_cast<std::size_t>(info.uncompressed_size);

    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return Error(ErrorCode::Format, "cannot open member \"" + m_format.member + "\"");
    // The member's bytes are inflated straight from the archive into a text of the stated size, in one
    // call: no pieces copied through the zip reader's buffers, no text grown and copied again.
    const ZPOS64_T offset = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);
    const std::string damaged = "member \"" + m_format.member + "\" is damaged or truncated";
    // The first test keeps the subtraction in the second from wrapping.
    if (offset > archive.size() || info.compressed_size > archive.size() - offset)
        return Error(ErrorCode::Format, damaged);
    const std::span<const std::uint8_t> packed = archive.subspan(offset, info.compressed_size);
    // Deflate yields at most 1032 bytes a byte (and a stored member its own size): a stated size past
    // that is a damaged entry, refused before anything that large is made.
    constexpr std::size_t kMaxDeflateRatio = 1032;
    const bool stored = info.compression_method == 0;
    // Dividing avoids an overflow that multiplying the packed size could bring. It rounds down, so
    // the test is slightly lenient: for one packed byte, 2063 stated bytes pass and 2064 are
    // refused. The inflation then decides exactly.
    if (stored ? stated != packed.size() : stated / kMaxDeflateRatio > packed.size())
        return Error(ErrorCode::Format, damaged);
    // Not zero-filled: every byte is written by the copy or the inflation, which must fill it exactly.
    ContainerText text;
    try {
        text.bytes = std::make_unique_for_overwrite<char[]>(stated);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::NoMemory, "out of memory for member \"" + m_format.member + "\"");
    }
    text.size = stated;
    if (stored) {
        std::copy(packed.begin(), packed.end(), text.bytes.get());
    } else if (!InflateRawExact(packed, {text.bytes.get(), text.size})) {
        return Error(ErrorCode::Format, damaged);
    }
    // Update is started from all ones and its result inverted here, which gives the CRC-32 in the
    // form zip records it.
    if (~CCrc32::Update(0xFFFFFFFFu, text.bytes.get(), text.size) != info.crc)
        return Error(ErrorCode::Format, "member \"" + m_format.member + "\" fails its CRC check");
    return text;
}

// Builds the whole container in memory. The tag must be free of NULs because TagMatches stops at
// the first one.
qv::Result<std::vector<std::uint8_t>> PatternDatabaseContainer::Write(std::string_view text) {
    if (m_format.tag.empty() || m_format.tag.size() > kContainerTagSize ||
        m_format.tag.find('\0') != std::string::npos)
        return Error(ErrorCode::Invalid, "a header tag holds 1 to " + std::to_string(kContainerTagSize) +
                                             " characters and no NUL");
    if (text.size() > m_format.limit)
        return Error(ErrorCode::OutOfRange, "text larger than " + std::to_string(m_format.limit) + " bytes");
    // Without a key Encrypt returns 0 and writes nothing, so the key is asked for before any work.
    if (m_format.cipher == ContainerCipher::Blowfish && !m_cipher.HasKey())
        return Error(ErrorCode::Invalid, "the cipher has no key");

    std::vector<std::uint8_t> body;
    if (m_format.body == ContainerBody::ZipMember) {
        body = QV_TRY(zip_one_member(m_format.member, text));
    } else {
        // ReadText would end the text at that NUL and lose the rest.
        if (text.find('\0') != std::string_view::npos)
            return Error(ErrorCode::Invalid, "a plain-text body cannot hold a NUL byte");
        body.assign(text.begin(), text.end());
    }
    // Taken before padding, so the header records the body's true length.
    const auto plainLength = static_cast<std::uint32_t>(body.size());

    std::vector<std::uint8_t> out;
    try {
        // The zeros also fill what a short tag leaves of its field, which is how a reader finds
        // the tag's end.
        out.assign(kContainerHeaderSize + BlowFishEnc::PaddedLength(body.size()), 0);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::NoMemory, "out of memory for the container");
    }
    std::copy(m_format.tag.begin(), m_format.tag.end(), out.begin());
    // Lowest byte first: a length of 300 (0x12C) is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out[kContainerTagSize + i] = static_cast<std::uint8_t>(plainLength >> (8 * i));
    std::uint8_t* sealed = out.data() + kContainerHeaderSize;
    if (m_format.cipher == ContainerCipher::Blowfish) {
        m_cipher.Encrypt(body.data(), body.size(), sealed);
    } else {
        // XOR goes byte by byte and needs no padding, so the room for it is cut off. Shrinking a
        // vector does not move its storage, so sealed stays valid.
        out.resize(kContainerHeaderSize + body.size());
        if (m_format.xor_byte == BlowFishEnc::kScrambleByte) {
            m_cipher.XorScramble(body.data(), body.size(), sealed);
        } else {
            m_cipher.m_running = true;
            for (std::size_t i = 0; i < body.size() && m_cipher.m_running; ++i)
                sealed[i] = body[i] ^ m_format.xor_byte;
        }
    }
    // A stopped pass leaves the body partly enciphered; it is dropped rather than returned.
    if (!m_cipher.m_running)
        return Error(ErrorCode::Cancelled, "enciphering stopped");
    return out;
}
