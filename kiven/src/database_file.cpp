/*
 * Reads a signature database from disk into memory as text, either from a plain file or from an
 * enciphered container. Both paths take the whole file, refuse one that cannot be read in full,
 * and cut the text at its first NUL. The container path checks the tag, then the recorded body
 * length, and only then deciphers. A wrong tag or an absent database comes back as a status, while
 * damage and read failures come back as errors.
 */
#include "kiven/database_file.h"

#include "support/ascii.h"
#include "support/blowfish.h"
#include "support/database_container.h"
#include "support/regular_file.h"

#include <algorithm>
#include <new>

namespace kiven {
namespace {

using qv::Error;
using qv::ErrorCode;

// Also used on the container's tag, so zero padding after a shorter pass phrase does not spoil the
// comparison.
void cut_at_nul(std::string& text) {
    if (std::size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
}

} // namespace

qv::Result<CDatabaseText> ReadPlainDatabase(const std::string& path) {
    auto file = qv::RegularFile::Open(path);
    if (!file)
        return Error(ErrorCode::NotFound, "cannot open " + path + " (" + file.error().message() + ")");
    CDatabaseText database;
    if (file->Size() == 0)
        return Error(ErrorCode::Io, "cannot read " + path);
    if (file->Size() > qv::kMaxDataFile)
        return Error(ErrorCode::NoMemory, "reading " + path + ": too large");
    try {
        database.text.resize(static_cast<std::size_t>(file->Size()));
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::NoMemory, "reading " + path);
    }
    auto got = file->ReadFull(database.text.data(), database.text.size());
    // A short read fails as well, so a file that shrinks after its size was taken is not loaded in
    // part.
    if (!got || *got != database.text.size())
        return Error(ErrorCode::Io, "cannot read " + path);
    cut_at_nul(database.text);
    return database;
}

qv::Result<CDatabaseText> ReadEncipheredDatabase(const std::string& path) {
    auto bytes = ReadContainerBytes(path);
    if (!bytes) {
        // Renamed because KivCodeOf turns OutOfRange into the malformed-database code, and a size
        // failure should be reported as a memory one.
        if (bytes.error().code() == ErrorCode::OutOfRange)
            return Error(ErrorCode::NoMemory, bytes.error().message());
        return std::move(bytes).error();
    }
    // The tag is read into a zeroed 30-byte buffer, so a short file still has a tag to compare.
    std::size_t tag_size = std::min(bytes->size(), kContainerTagSize);
    std::string tag(reinterpret_cast<const char*>(bytes->data()), tag_size);
    cut_at_nul(tag);
    if (!ascii::EqualsNoCase(tag, kDatabasePassPhrase))
        return CDatabaseText{DatabaseStatus::TagMismatch, {}};
    // The header records the body's length: a container cut short (a download or copy that stopped) is
    // damaged, not a database without signatures.
    if (bytes->size() < kContainerHeaderSize)
        return Error(ErrorCode::Format,
                     path + ": cut inside its " + std::to_string(kContainerHeaderSize) + "-byte header");
    // Little-endian whatever the host: bytes 10 02 00 00 (hex) give 0x10 + 0x200 = 528.
    std::uint32_t body_length = 0;
    for (std::size_t i = 0; i < 4; ++i)
        body_length |= static_cast<std::uint32_t>((*bytes)[kContainerTagSize + i]) << (8 * i);
    // The header check above keeps this subtraction from wrapping. Bytes beyond the recorded
    // length are accepted.
    if (bytes->size() - kContainerHeaderSize < body_length)
        return Error(ErrorCode::Format, path + ": cut short, " +
                                            std::to_string(bytes->size() - kContainerHeaderSize) + " of " +
                                            std::to_string(body_length) + " body bytes");

    BlowFishEnc cipher;
    QV_TRY(SetDatabaseKey(cipher));
    PatternDatabaseContainer container(ContainerFormat::Database(ContainerCipher::Blowfish), cipher);
    auto text = container.Read(*bytes);
    if (!text) {
        switch (text.error().code()) {
        // No zip archive, a damaged one, or no database member: nothing to load, and no failure.
        case ErrorCode::Format:
        case ErrorCode::NotFound:
            return CDatabaseText{DatabaseStatus::NoDatabase, {}};
        case ErrorCode::OutOfRange:
            return Error(ErrorCode::NoMemory, text.error().message());
        default:
            return std::move(text).error();
        }
    }
    CDatabaseText database{DatabaseStatus::Text, std::move(*text)};
    cut_at_nul(database.text);
    return database;
}

} // namespace kiven
