#pragma once

// Zip archive files under a password (the quarantine, the report archive): written member by member and read
// back with bounded, checked extraction. Traditional PKWARE encryption (the only kind minizip and the
// archive format know); deflate at zlib's default level, or stored.
//
//     auto zip = QV_TRY(ZipFileWriter::Create("/opt/qv/Backup/2007041204153045", password));
//     QV_TRY(zip->AddBytes("File.jml", fileList, MemberTime::Now()));
//     QV_TRY(zip->AddFile("0", "/home/u/.wine/drive_c/bad.exe"));
//     QV_TRY(zip->AddFile("report.zip", "/tmp/report.zip", ZipMethodForName("report.zip")));   // stored
//     QV_TRY(zip->Close());
//
//     auto reader = QV_TRY(ZipFileReader::Open(path, password));
//     for (std::size_t i = 0; i < reader->Count(); ++i)
//         QV_TRY(reader->Extract(i, [&](std::string_view piece) { return out.Write(piece); }));
//
// The encryption header's check byte is the high byte of the member's CRC, and every enciphered byte after
// it depends on it, so nothing can be enciphered before the whole member is read. A file is read once:
// deflated (its CRC taken on the way) into a buffer of a megabyte, enciphered there and handed to minizip
// as raw member data; a member that outgrows the buffer goes to the archive as it is deflated, behind a
// placeholder header, and is enciphered in place once its CRC is known. Memory stays bounded whatever the
// file's size. minizip lays out the archive; deflate, encryption, decryption and the checks on reading are
// done here.

#include "support/result.h"
#include "support/zip_crypto.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files from this size on are refused: their member would need zip64 sizes, which the archive format
// does not use. The margin below 4 GiB covers deflate's worst-case growth and the encryption header.
inline constexpr std::uint64_t kLargestSavedFile = 4'000'000'000ull;

// How a member's bytes are kept: deflated, or stored as they are.
enum class ZipMethod { Deflate, Store };

// The suite's writer rule: members already compressed (names ending, in any letter case, in ".Z", ".zip",
// ".zoo", ".arc", ".lzh", ".arj", ".gz" or ".tgz") are stored, since deflating them again gains nothing.
ZipMethod ZipMethodForName(std::string_view name);

struct MemberTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    static MemberTime Now();
    static MemberTime FromUnix(std::int64_t seconds);
};

class ZipFileWriter {
public:
    // Creates the archive file; Exists when a file of that name is there already (never overwritten).
    static qv::Result<std::unique_ptr<ZipFileWriter>> Create(const std::string& hostPath,
                                                             std::string password);
    ~ZipFileWriter();
    ZipFileWriter(const ZipFileWriter&) = delete;
    ZipFileWriter& operator=(const ZipFileWriter&) = delete;

    // A folder entry "name/".
    qv::Result<void> AddFolder(std::string_view name, MemberTime time);
    qv::Result<void> AddBytes(std::string_view name, std::string_view data, MemberTime time,
                              ZipMethod method = ZipMethod::Deflate);
    // The content of a plain host file, up to the size it had when opened. OutOfRange from
    // kLargestSavedFile on; Invalid for anything but a plain file (a link is not followed).
    qv::Result<void> AddFile(std::string_view name, const std::string& hostPath,
                             ZipMethod method = ZipMethod::Deflate);
    // Writes the central directory and closes the file; the writer is unusable afterwards.
    qv::Result<void> Close();

private:
    ZipFileWriter() = default;
    // A member of raw data (deflate or stored): opened, its content fed (deflated on the way, its CRC
    // taken), then closed with its size and CRC, which writes the encryption header and enciphers the bytes.
    qv::Result<void> OpenMember(std::string_view name, MemberTime time, ZipMethod method);
    qv::Result<void> Feed(std::string_view data, bool last);
    qv::Result<void> Spill();
    qv::Result<void> CloseMember(std::uint64_t size);
    qv::Result<void> WriteToZip(const char* bytes, std::size_t size);
    static void MakeHeader(char (&header)[ZipCrypto::kHeaderSize], std::uint32_t crc);

    void* m_zip = nullptr;
    std::FILE* m_file = nullptr; // the archive's stream, owned by minizip
    // One deflate stream, reset for each member, and buffers kept from member to member.
    struct Deflate;
    std::unique_ptr<Deflate> m_deflate;
    bool m_store = false;            // the open member is stored, not deflated
    std::uint32_t m_crc = 0;         // of the open member's content so far
    std::size_t m_pendingSize = 0;   // the open member's bytes held in the buffer
    bool m_spilled = false;          // the open member's bytes are in the archive, not yet enciphered
    std::uint64_t m_memberStart = 0; // where the open member's data (its encryption header) starts
    std::uint64_t m_written = 0;     // the open member's bytes after the header
    std::string m_path;
    std::string m_password;
};

struct ZipEntry {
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

class ZipFileReader {
public:
    // Format for a file that is no zip archive; NotFound when it is missing.
    static qv::Result<std::unique_ptr<ZipFileReader>> Open(const std::string& hostPath, std::string password);
    ~ZipFileReader();
    ZipFileReader(const ZipFileReader&) = delete;
    ZipFileReader& operator=(const ZipFileReader&) = delete;

    std::size_t Count() const { return m_count; }
    qv::Result<ZipEntry> Member(std::size_t index);
    // The index of the member whose name, upper-cased with "/" read as "\", equals upperName.
    std::optional<std::size_t> Find(std::string_view upperName);

    // Hands the member's content to sink piece by piece, never more than its recorded size. Format when
    // the data is damaged, shorter or longer than recorded, or fails its CRC (wrong password included);
    // sink returning false stops it with Io.
    qv::Result<void> Extract(std::size_t index, const std::function<bool(std::string_view)>& sink);
    // The whole member; OutOfRange when its recorded size exceeds limit.
    qv::Result<std::string> ReadAll(std::size_t index, std::uint64_t limit);

private:
    ZipFileReader() = default;
    qv::Result<void> GoTo(std::size_t index);

    void* m_zip = nullptr;
    std::string m_path;
    std::string m_password;
    std::size_t m_count = 0;
    std::size_t m_current = 0; // the member minizip stands on
};
