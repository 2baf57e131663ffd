/*
 * Reads and writes zip archives held in memory. Minizip handles only the container: members pass
 * through it raw, while enciphering, deflating, inflating and the CRC checks happen here. Reading
 * walks the directory and, for each wanted member, fetches the packed bytes, deciphers them,
 * inflates them and compares the CRC before the caller sees anything. Writing runs the same steps
 * backwards, so the header layout and flag bit used by one side must match the other.
 */
#include "support/zip_archive.h"

#include "support/inflate_exact.h"
#include "support/zip_crypto.h"
#include "zip_memory.h"

#include <algorithm>
#include <memory>
#include <new>
#include <random>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace {

using qv::Error;
using qv::ErrorCode;

constexpr std::size_t kChunkSize = 64 * 1024;

constexpr std::size_t kCryptHeader = ZipCrypto::kHeaderSize;

// A raw deflate stream (no zlib header), as zip members hold it, inflated into exactly `size` bytes.
qv::Result<std::string> InflateRaw(std::string_view packed, std::size_t size, const std::string& name) {
    std::string out;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::NoMemory, "out of memory for member \"" + name + "\"");
    }
    // The output already has its final length, so the size stated in the directory is what the
    // stream must inflate to.
    if (!InflateRawExact({reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()}, out))
        return Error(ErrorCode::Format,
                     "member \"" + name + "\" is damaged, truncated or under another password");
    return out;
}

qv::Result<std::string> DeflateRaw(std::string_view data) {
    z_stream z{};
    // Negative window bits give a raw stream without zlib header or trailer, the form InflateRaw
    // expects.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Error(ErrorCode::NoMemory, "cannot start deflating");
    // deflateBound gives the worst-case length, so a single Z_FINISH call can complete the stream;
    // the string is cut to the bytes produced afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END)
        return Error(ErrorCode::Io, "cannot deflate a member");
    return out;
}

// Returns the checked content of the member the directory cursor stands on. The caller must have
// filled info from that same entry.
qv::Result<std::string> read_current(unzFile zip, const std::string& name, const unz_file_info64& info,
                                     const std::string& password, std::size_t limit) {
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return Error(ErrorCode::Unsupported, "member \"" + name + "\" uses compression method " +
                                                 std::to_string(info.compression_method));
    // Both sizes are only claims made by the archive, so they are held to the limit before any
    // buffer is sized from them.
    if (info.uncompressed_size > limit || info.compressed_size > limit)
        return Error(ErrorCode::OutOfRange,
                     "member \"" + name + "\" states " + std::to_string(info.uncompressed_size) + " bytes");
    const auto stated = static_cast<std::size_t>(info.uncompressed_size);
    const bool enciphered = (info.flag & 1) != 0;
    if (enciphered && password.empty())
        return Error(ErrorCode::Format, "member \"" + name + "\" is enciphered and no password was given");
    int method = 0, level = 0;
    // The final 1 asks for raw bytes: minizip neither inflates nor compares the CRC, so both are
    // left to the code below.
    if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK)
        return Error(ErrorCode::Format, "cannot open member \"" + name + "\"");
    std::string packed;
    int status = 0;
    try {
        packed.resize(static_cast<std::size_t>(info.compressed_size));
        std::size_t got = 0;
        // Reads at most 64 KiB a turn: 150000 bytes arrive as 65536, 65536 and 18928 if no read
        // falls short. Zero or a negative status ends the loop early, and the test after closing
        // tells both from a full read.
        while (got < packed.size() &&
               (status =
                    unzReadCurrentFile(zip, packed.data() + got,
                                       static_cast<unsigned>(std::min(packed.size() - got, kChunkSize)))) > 0)
            got += static_cast<std::size_t>(status);
        packed.resize(got);
    } catch (const std::bad_alloc&) {
        unzCloseCurrentFile(zip);
        return Error(ErrorCode::NoMemory, "out of memory for member \"" + name + "\"");
    }
    unzCloseCurrentFile(zip);
    if (status < 0 || packed.size() != info.compressed_size)
        return Error(ErrorCode::Format, "member \"" + name + "\" is truncated");
    if (enciphered) {
        if (packed.size() < kCryptHeader)
            return Error(ErrorCode::Format, "member \"" + name + "\" is truncated");
        // Header and data are deciphered in one run, because the key state after the header is
        // what the data was enciphered with.
        ZipCrypto(password).Decrypt(packed.data(), packed.size());
        // The header's last byte repeats the CRC's high byte, or the time's when a data descriptor follows.
        const auto check = static_cast<std::uint8_t>(packed[kCryptHeader - 1]);
        // A CRC of 0xA1B2C3D4 expects 0xA1; with flag bit 3 set, a dosDate of 0x5A218C40 expects
        // 0x8C. One byte lets about one wrong password in 256 through, which is left to the later
        // checks to catch.
        const auto expected =
            static_cast<std::uint8_t>((info.flag & 8) != 0 ? info.dosDate >> 8 : info.crc >> 24);
        if (check != expected)
            return Error(ErrorCode::Format, "member \"" + name + "\" is under another password");
        packed.erase(0, kCryptHeader);
    }
    std::string data;
    if (method == 0) {
        // The cipher header is gone by now, so a stored member of 112 packed bytes that was
        // enciphered must state 100.
        if (packed.size() != stated)
            return Error(ErrorCode::Format, "member \"" + name + "\" is damaged");
        data = std::move(packed);
    } else {
        data = QV_TRY(InflateRaw(packed, stated, name));
    }
    if (crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())) != info.crc)
        return Error(ErrorCode::Format, "member \"" + name + "\" fails its CRC check");
    return data;
}

} // namespace

// Holds one member's content at a time and stops at the first failure; members visited before it
// have already been handed over. An empty wanted function selects every member.
qv::Result<void> VisitZipMembers(std::span<const std::uint8_t> archive, std::string_view password,
                                 const std::function<bool(std::string_view)>& wanted,
                                 const std::function<void(ZipMember&&)>& visit, std::size_t limit) {
    const MemoryZipReader reader(archive);
    unzFile zip = reader.zip();
    if (zip == nullptr)
        return Error(ErrorCode::Format, "not a zip archive");
    const std::string key(password);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[512] = {};
        // One byte less than the array is offered and the array starts zeroed, so the name stays
        // NUL-terminated even when a longer one is cut at 511 bytes.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return Error(ErrorCode::Format, "unreadable member entry");
        if (wanted && !wanted(name))
            continue;
        std::string data = QV_TRY(read_current(zip, name, info, key, limit));
        visit({name, std::move(data)});
    }
    return {};
}

// All or nothing, unlike the visitor: on a failure the members gathered so far are dropped and
// only the error is returned.
qv::Result<std::vector<ZipMember>> ReadZipMembers(std::span<const std::uint8_t> archive,
                                                  std::string_view password,
                                                  const std::function<bool(std::string_view)>& wanted,
                                                  std::size_t limit) {
    std::vector<ZipMember> members;
    QV_TRY(VisitZipMembers(
        archive, password, wanted, [&](ZipMember&& member) { members.push_back(std::move(member)); }, limit));
    return members;
}

qv::Result<std::vector<std::uint8_t>> WriteZipArchive(const std::vector<ZipMember>& members,
                                                      std::string_view password) {
    MemoryZipWriter writer;
    zipFile zip = writer.zip();
    if (zip == nullptr)
        return writer.Finish(false, "");
    bool ok = true;
    std::random_device random;
    for (const auto& member : members) {
        // The casts to uInt below would silently cut a larger size.
        if (member.data.size() > 0xFFFFFFFEu) {
            ok = false;
            break;
        }
        zip_fileinfo info{};
        // A fixed date, 1 January 2000 (the month counts from 0), so entries do not depend on the
        // clock.
        info.tmz_date.tm_year = 2000;
        info.tmz_date.tm_mday = 1;
        // Taken over the plain data before packing, since both the cipher header and the closing
        // call need it.
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(member.data.data()),
                               static_cast<uInt>(member.data.size()));
        auto packed = DeflateRaw(member.data);
        if (!packed) {
            ok = false;
            break;
        }
        std::string stored = std::move(*packed);
        if (!password.empty()) {
            std::string header(kCryptHeader, '\0');
            // Fills bytes 0 to 9 and leaves the last two for the CRC: 0xA1B2C3D4 puts 0xB2 in byte
            // 10 and 0xA1 in byte 11, the one read_current compares.
            for (std::size_t i = 0; i + 2 < kCryptHeader; ++i)
                header[i] = static_cast<char>(random());
            header[10] = static_cast<char>(crc >> 16);
            header[11] = static_cast<char>(crc >> 24);
            stored.insert(0, header);
            // A fresh cipher for each member, as the keys restart from the password every time;
            // the header goes in front first so that one key run covers both.
            ZipCrypto(password).Encrypt(stored.data(), stored.size());
        }
        const uLong flags = password.empty() ? 0 : 1;
        // Opened raw, so minizip stores the bytes as given; flag bit 0 marks the member
        // enciphered, the bit read_current tests.
        ok = zipOpenNewFileInZip4(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_BEST_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                  Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, stored.data(), static_cast<unsigned>(stored.size())) == ZIP_OK;
        // The close stands left of the && so that it still runs after a failed write. In raw mode
        // minizip cannot work out the plain size and CRC, so they are passed in.
        ok = zipCloseFileInZipRaw(zip, static_cast<uLong>(member.data.size()), crc) == ZIP_OK && ok;
        if (!ok)
            break;
    }
    return writer.Finish(ok, "the zip archive");
}
