#pragma once

// The zip side of the quarantine: an encrypted archive written member by member and read back with
// bounded, checked extraction. Traditional PKWARE encryption (the only kind minizip and the archive
// format know); deflate at zlib's default level.
//
//     auto zip = QV_TRY(QuarantineZipWriter::Create("/opt/qv/Backup/2007041204153045", password));
//     QV_TRY(zip->AddBytes("File.jml", fileList, MemberTime::Now()));
//     QV_TRY(zip->AddFile("0", "/home/u/.wine/drive_c/bad.exe"));
//     QV_TRY(zip->Close());
//
//     auto reader = QV_TRY(QuarantineZipReader::Open(path, password));
//     for (std::size_t i = 0; i < reader->Count(); ++i)
//         QV_TRY(reader->Extract(i, [&](std::string_view piece) { return out.Write(piece); }));
//
// The encryption header's check byte is the high byte of the member's CRC, so the CRC must be known before
// the member is opened: a file is deflated into memory first (its CRC taken on the way), then encrypted
// and handed to minizip as raw member data; only a file larger than that buffer is read twice. minizip
// lays out the archive; deflate, encryption, decryption and the checks on reading are done here.

#include "support/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files from this size on are refused: their member would need zip64 sizes, which the archive format
// does not use. The margin below 4 GiB covers deflate's worst-case growth and the encryption header.
inline constexpr std::uint64_t kLargestSavedFile = 4'000'000'000ull;

class CZipCrypto;

struct MemberTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    static MemberTime Now();
    static MemberTime FromUnix(std::int64_t seconds);
};

class QuarantineZipWriter {
public:
    // Creates the archive file; Exists when a file of that name is there already (never overwritten).
    static qv::Result<std::unique_ptr<QuarantineZipWriter>> Create(const std::string& hostPath,
                                                                   std::string password);
    ~QuarantineZipWriter();
    QuarantineZipWriter(const QuarantineZipWriter&) = delete;
    QuarantineZipWriter& operator=(const QuarantineZipWriter&) = delete;

    // A folder entry "name/".
    qv::Result<void> AddFolder(std::string_view name, MemberTime time);
    qv::Result<void> AddBytes(std::string_view name, std::string_view data, MemberTime time);
    // The content of a plain host file, up to the size it had when opened. OutOfRange from
    // kLargestSavedFile on; Invalid for anything but a plain file (a link is not followed).
    qv::Result<void> AddFile(std::string_view name, const std::string& hostPath);
    // Writes the central directory and closes the file; the writer is unusable afterwards.
    qv::Result<void> Close();

private:
    QuarantineZipWriter() = default;
    // A member of raw deflate data: the encryption header, the encrypted data, then the sizes and CRC.
    qv::Result<void> OpenMember(std::string_view name, MemberTime time, std::uint32_t crc);
    qv::Result<void> WriteRaw(std::string_view bytes);
    qv::Result<void> CloseMember(std::uint64_t size, std::uint32_t crc);

    void* m_zip = nullptr;
    std::unique_ptr<CZipCrypto> m_crypto;
    std::vector<char> m_buffer;
    std::string m_path;
    std::string m_password;
};

struct ZipMember {
    std::string name; // as stored ("/" separators)
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint32_t crc = 0;
    bool folder = false; // the name ends in "/"
    bool encrypted = false;
    std::uint16_t flags = 0;
    int method = 0;
    std::uint32_t dosDate = 0; // date << 16 | time, MS-DOS format
};

class QuarantineZipReader {
public:
    // Format for a file that is no zip archive; NotFound when it is missing.
    static qv::Result<std::unique_ptr<QuarantineZipReader>> Open(const std::string& hostPath,
                                                                 std::string password);
    ~QuarantineZipReader();
    QuarantineZipReader(const QuarantineZipReader&) = delete;
    QuarantineZipReader& operator=(const QuarantineZipReader&) = delete;

    std::size_t Count() const { return m_count; }
    qv::Result<ZipMember> Member(std::size_t index);
    // The index of the member whose name, upper-cased with "/" read as "\", equals upperName.
    std::optional<std::size_t> Find(std::string_view upperName);

    // Hands the member's content to sink piece by piece, never more than its recorded size. Format when
    // the data is damaged, shorter or longer than recorded, or fails its CRC (wrong password included);
    // sink returning false stops it with Io.
    qv::Result<void> Extract(std::size_t index, const std::function<bool(std::string_view)>& sink);
    // The whole member; OutOfRange when its recorded size exceeds limit.
    qv::Result<std::string> ReadAll(std::size_t index, std::uint64_t limit);

private:
    QuarantineZipReader() = default;
    qv::Result<void> GoTo(std::size_t index);

    void* m_zip = nullptr;
    std::string m_path;
    std::string m_password;
    std::size_t m_count = 0;
    std::size_t m_current = 0; // the member minizip stands on
};
