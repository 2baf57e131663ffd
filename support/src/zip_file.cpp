#include "support/zip_file.h"

#include "support/ascii.h"
#include "support/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ioapi.h>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace {

using qv::Error;
using qv::ErrorCode;

constexpr std::size_t kPieceSize = 256 * 1024;
// A member whose deflated bytes fit in this is enciphered in memory and written once; a larger one goes to
// the archive as it is deflated and is enciphered there afterwards, so memory stays bounded.
constexpr std::size_t kMemberBuffer = 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// minizip's create mode truncates; the archive file is made beforehand with an exclusive create, so it
// is opened here without creating or truncating anything. The writer keeps the stream (opaque points at
// its member) to encipher a member's bytes in place.
voidpf OpenExisting(voidpf opaque, const void* name, int mode) {
    const char* how = (mode & ZLIB_FILEFUNC_MODE_CREATE) ? "r+b" : "rb";
    std::FILE* file = std::fopen(static_cast<const char*>(name), how);
    if (opaque != nullptr)
        *static_cast<std::FILE**>(opaque) = file;
    return file;
}

// An archive to read is opened as any file someone else may have put there: a FIFO or a device in its
// place is refused on the open descriptor instead of hanging the reader. opaque receives the refusal.
voidpf OpenRegularForReading(voidpf opaque, const void* name, int) {
    auto opened = qv::RegularFile::Open(static_cast<const char*>(name));
    if (!opened) {
        *static_cast<std::optional<Error>*>(opaque) = std::move(opened).error();
        return nullptr;
    }
    const int fd = opened->Release();
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        *static_cast<std::optional<Error>*>(opaque) = Error::from_errno(errno, "open");
    }
    return file;
}

zip_fileinfo MemberInfo(MemberTime time, bool folder) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = static_cast<unsigned>(time.year);
    info.tmz_date.tm_mon = static_cast<unsigned>(time.month - 1);
    info.tmz_date.tm_mday = static_cast<unsigned>(time.day);
    info.tmz_date.tm_hour = static_cast<unsigned>(time.hour);
    info.tmz_date.tm_min = static_cast<unsigned>(time.minute);
    info.tmz_date.tm_sec = static_cast<unsigned>(time.second);
    info.external_fa = folder ? 0x10 : 0x20; // MS-DOS directory / archive attribute
    return info;
}

Error ZipError(int code, std::string_view what, const std::string& path) {
    return Error(code == UNZ_CRCERROR || code == UNZ_BADZIPFILE || code == Z_DATA_ERROR ? ErrorCode::Format
                                                                                        : ErrorCode::Io,
                 std::string(what) + " (" + path + ", minizip " + std::to_string(code) + ")");
}

std::string UpperMemberName(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c == '/')
            c = '\\';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

} // namespace

MemberTime MemberTime::Now() {
    return FromUnix(static_cast<std::int64_t>(std::time(nullptr)));
}

MemberTime MemberTime::FromUnix(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80 || local.tm_year > 207)
        return {};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

ZipMethod ZipMethodForName(std::string_view name) {
    static constexpr std::string_view kCompressed[] = {".z",   ".zip", ".zoo", ".arc",
                                                       ".lzh", ".arj", ".gz",  ".tgz"};
    // The extensions are ASCII after a dot, so no trail byte of a code page 949 name can stand in for them.
    const bool compressed =
        std::any_of(std::begin(kCompressed), std::end(kCompressed),
                    [&](std::string_view extension) { return ascii::EndsWithNoCase(name, extension); });
    return compressed ? ZipMethod::Store : ZipMethod::Deflate;
}

// ---- Writer

// The deflate stream and the buffers of the writer, made once and used by every member: a member's
// deflated bytes go straight into `pending` while they fit, and through `out` to the archive once they do
// not; `piece` takes a file's content as it is read.
struct ZipFileWriter::Deflate {
    z_stream stream{};
    bool ready = false;
    std::unique_ptr<char[]> pending = std::make_unique_for_overwrite<char[]>(kMemberBuffer);
    std::unique_ptr<char[]> out = std::make_unique_for_overwrite<char[]>(kPieceSize);
    std::unique_ptr<char[]> piece = std::make_unique_for_overwrite<char[]>(kPieceSize);

    ~Deflate() {
        if (ready)
            deflateEnd(&stream);
    }
};

qv::Result<std::unique_ptr<ZipFileWriter>> ZipFileWriter::Create(const std::string& hostPath,
                                                                 std::string password) {
    // "x": O_EXCL, so an archive made in the same second by anyone is never written over.
    FileHandle made(std::fopen(hostPath.c_str(), "wbx"));
    if (!made)
        return errno == EEXIST ? Error(ErrorCode::Exists, hostPath + " exists")
                               : Error::from_errno(errno, "create " + hostPath);
    made.reset();
    std::unique_ptr<ZipFileWriter> writer(new ZipFileWriter());
    writer->m_deflate = std::make_unique<Deflate>();
    // Raw deflate (no zlib header) at the default level; reset for each member, which gives the bytes a
    // stream of its own would.
    writer->m_deflate->ready = deflateInit2(&writer->m_deflate->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                                            -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = OpenExisting;
    io.opaque = &writer->m_file;
    zipFile zip = writer->m_deflate->ready ? zipOpen2_64(hostPath.c_str(), APPEND_STATUS_CREATE, nullptr, &io)
                                           : nullptr;
    if (zip == nullptr || writer->m_file == nullptr) {
        if (zip != nullptr)
            zipClose(zip, nullptr);
        std::error_code ignored;
        std::filesystem::remove(hostPath, ignored);
        return Error(ErrorCode::Io, "cannot start the zip archive " + hostPath);
    }
    writer->m_zip = zip;
    writer->m_path = hostPath;
    writer->m_password = std::move(password);
    return writer;
}

ZipFileWriter::~ZipFileWriter() {
    if (m_zip != nullptr)
        zipClose(m_zip, nullptr);
}

qv::Result<void> ZipFileWriter::Close() {
    if (m_zip == nullptr)
        return Error(ErrorCode::Invalid, "archive already closed");
    const int closed = zipClose(m_zip, nullptr);
    m_zip = nullptr;
    if (closed != ZIP_OK)
        return ZipError(closed, "cannot finish the archive", m_path);
    return {};
}

qv::Result<void> ZipFileWriter::AddFolder(std::string_view name, MemberTime time) {
    if (m_zip == nullptr)
        return Error(ErrorCode::Invalid, "archive closed");
    const std::string entry = std::string(name) + "/";
    const zip_fileinfo info = MemberInfo(time, true);
    // A folder entry holds no data, so it is not encrypted (as zip -P leaves folders).
    int result = zipOpenNewFileInZip64(m_zip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
    if (result == ZIP_OK)
        result = zipCloseFileInZip(m_zip);
    if (result != ZIP_OK)
        return ZipError(result, "cannot add the folder entry " + entry, m_path);
    return {};
}

qv::Result<void> ZipFileWriter::OpenMember(std::string_view name, MemberTime time, ZipMethod method) {
    const std::string entry(name);
    const zip_fileinfo info = MemberInfo(time, false);
    const bool stored = method == ZipMethod::Store;
    if (!stored && deflateReset(&m_deflate->stream) != Z_OK)
        return Error(ErrorCode::Io, "deflate failed");
    // Raw: minizip stores the bytes it is given; flag bit 0 marks the member encrypted.
    const int result =
        zipOpenNewFileInZip4_64(m_zip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1, 0);
    if (result != ZIP_OK)
        return ZipError(result, "cannot add the member " + entry, m_path);
    // minizip writes the local header straight to the file and buffers only member data, so the data
    // starts where the file stands now.
    const off_t start = m_file != nullptr ? ftello(m_file) : -1;
    if (start < 0)
        return Error(ErrorCode::Io, "cannot tell where the member " + entry + " starts (" + m_path + ")");
    m_memberStart = static_cast<std::uint64_t>(start);
    m_store = stored;
    m_crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    m_pendingSize = 0;
    m_spilled = false;
    m_written = 0;
    return {};
}

// Ten random bytes, then the high word of the CRC: readers check the last byte against the CRC.
void ZipFileWriter::MakeHeader(char (&header)[ZipCrypto::kHeaderSize], std::uint32_t crc) {
    static std::random_device random;
    for (std::size_t i = 0; i < 10; ++i)
        header[i] = static_cast<char>(random());
    header[10] = static_cast<char>(crc >> 16);
    header[11] = static_cast<char>(crc >> 24);
}

qv::Result<void> ZipFileWriter::WriteToZip(const char* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kPieceSize, size - done);
        if (const int r = zipWriteInFileInZip(m_zip, bytes + done, static_cast<unsigned>(n)); r != ZIP_OK)
            return ZipError(r, "cannot write a member", m_path);
        done += n;
    }
    return {};
}

// Too much to hold: from here on the member's bytes go to the archive as they come, behind a placeholder
// for the encryption header, and are enciphered in place once the CRC is known.
qv::Result<void> ZipFileWriter::Spill() {
    m_spilled = true;
    const char placeholder[ZipCrypto::kHeaderSize] = {};
    QV_TRY(WriteToZip(placeholder, sizeof placeholder));
    QV_TRY(WriteToZip(m_deflate->pending.get(), m_pendingSize));
    m_pendingSize = 0;
    return {};
}

qv::Result<void> ZipFileWriter::Feed(std::string_view data, bool last) {
    m_crc =
        static_cast<std::uint32_t>(crc32_z(m_crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    if (m_store) {
        m_written += data.size();
        if (!m_spilled && data.size() > kMemberBuffer - m_pendingSize)
            QV_TRY(Spill());
        if (m_spilled)
            return WriteToZip(data.data(), data.size());
        std::memcpy(m_deflate->pending.get() + m_pendingSize, data.data(), data.size());
        m_pendingSize += data.size();
        return {};
    }
    z_stream& stream = m_deflate->stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        if (!m_spilled && m_pendingSize == kMemberBuffer)
            QV_TRY(Spill());
        char* const out = m_spilled ? m_deflate->out.get() : m_deflate->pending.get() + m_pendingSize;
        const std::size_t room = m_spilled ? kPieceSize : kMemberBuffer - m_pendingSize;
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = static_cast<uInt>(room);
        const int result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR)
            return Error(ErrorCode::Io, "deflate failed");
        const std::size_t produced = room - stream.avail_out;
        m_written += produced;
        if (m_spilled)
            QV_TRY(WriteToZip(out, produced));
        else
            m_pendingSize += produced;
        if (last ? result == Z_STREAM_END : stream.avail_out != 0)
            return {};
    }
}

qv::Result<void> ZipFileWriter::CloseMember(std::uint64_t size) {
    const std::uint32_t crc = m_crc;
    ZipCrypto crypto(m_password);
    char header[ZipCrypto::kHeaderSize];
    MakeHeader(header, crc);
    crypto.Encrypt(header, sizeof header);
    if (!m_spilled) {
        // Everything is still here: enciphered in place and written once.
        char* const pending = m_deflate->pending.get();
        crypto.Encrypt(pending, m_pendingSize);
        auto written = WriteToZip(header, sizeof header);
        if (written)
            written = WriteToZip(pending, m_pendingSize);
        m_pendingSize = 0;
        const int r = zipCloseFileInZipRaw64(m_zip, size, crc);
        if (!written)
            return written;
        if (r != ZIP_OK)
            return ZipError(r, "cannot close a member", m_path);
        return {};
    }
    if (const int r = zipCloseFileInZipRaw64(m_zip, size, crc); r != ZIP_OK)
        return ZipError(r, "cannot close a member", m_path);
    // minizip has written everything and stands at the end again; the member's bytes are read back and
    // enciphered in place, piece by piece, without moving the stream's position.
    if (std::fflush(m_file) != 0)
        return Error::from_errno(errno, "write " + m_path);
    const int fd = fileno(m_file);
    auto put = [&](const char* bytes, std::size_t count, std::uint64_t at) -> qv::Result<void> {
        for (std::size_t done = 0; done < count;) {
            const ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(at + done));
            if (n <= 0)
                return Error::from_errno(n < 0 ? errno : EIO, "write " + m_path);
            done += static_cast<std::size_t>(n);
        }
        return {};
    };
    QV_TRY(put(header, sizeof header, m_memberStart));
    // The buffer holds nothing of a spilled member: it takes the pieces read back.
    char* const piece = m_deflate->pending.get();
    const std::uint64_t start = m_memberStart + sizeof header;
    for (std::uint64_t done = 0; done < m_written;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMemberBuffer, m_written - done));
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd, piece + got, want - got, static_cast<off_t>(start + done + got));
            if (n <= 0)
                return Error::from_errno(n < 0 ? errno : EIO, "read back " + m_path);
            got += static_cast<std::size_t>(n);
        }
        crypto.Encrypt(piece, want);
        QV_TRY(put(piece, want, start + done));
        done += want;
    }
    return {};
}

qv::Result<void> ZipFileWriter::AddBytes(std::string_view name, std::string_view data, MemberTime time,
                                         ZipMethod method) {
    if (m_zip == nullptr)
        return Error(ErrorCode::Invalid, "archive closed");
    if (data.size() >= kLargestSavedFile)
        return Error(ErrorCode::OutOfRange, "member too large");
    QV_TRY(OpenMember(name, time, method));
    auto fed = Feed(data, true);
    auto closed = CloseMember(data.size());
    if (!fed)
        return fed;
    return closed;
}

qv::Result<void> ZipFileWriter::AddFile(std::string_view name, const std::string& hostPath,
                                        ZipMethod method) {
    if (m_zip == nullptr)
        return Error(ErrorCode::Invalid, "archive closed");
    // The type is judged before anything is opened (opening a device can act), and again on the
    // descriptor read, which no link can lead elsewhere.
    struct stat before {};
    if (::lstat(hostPath.c_str(), &before) != 0)
        return Error(ErrorCode::NotFound, hostPath + ": " + std::strerror(errno));
    if (!S_ISREG(before.st_mode))
        return Error(ErrorCode::Invalid, hostPath + " is not a plain file");
    qv::RegularFile file = QV_TRY(qv::RegularFile::Open(hostPath, qv::FollowLinks::No));
    const std::uint64_t size = file.Size();
    if (size >= kLargestSavedFile)
        return Error(ErrorCode::OutOfRange,
                     hostPath + " is too large to be saved (" + std::to_string(size) + " bytes)");
    // The member's time is the file's own second, as the file system keeps it.
    const MemberTime time = MemberTime::FromUnix(file.ModifiedTime());

    // One read: what is deflated is exactly what the CRC covers, however the file changes meanwhile; the
    // member is the file's first `size` bytes, and a file that ends before them is not saved.
    QV_TRY(OpenMember(name, time, method));
    char* const piece = m_deflate->piece.get();
    qv::Result<void> fed;
    bool whole = false;
    std::uint64_t done = 0;
    for (;;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size - done));
        auto read = file.ReadFull(piece, want);
        const std::size_t got = read ? *read : 0;
        done += got;
        const bool last = got < want || done == size;
        fed = Feed(std::string_view(piece, got), last);
        if (!fed)
            break;
        if (last) {
            whole = done == size;
            break;
        }
    }
    // A file that ended early leaves a member of what was read, whole and checked like any other, so the
    // archive stays sound for every reader; callers leave it out of their lists, so it is never restored.
    auto closed = CloseMember(done);
    if (!fed)
        return fed;
    if (!whole)
        return Error(ErrorCode::Io, hostPath + " could not be read whole");
    return closed;
}

// ---- Reader

qv::Result<std::unique_ptr<ZipFileReader>> ZipFileReader::Open(const std::string& hostPath,
                                                               std::string password) {
    std::optional<Error> refused;
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = OpenRegularForReading;
    io.opaque = &refused;
    unzFile zip = unzOpen2_64(hostPath.c_str(), &io);
    if (refused)
        return Error(ErrorCode::NotFound, hostPath + " is no archive file (" + refused->message() + ")");
    if (zip == nullptr)
        return Error(ErrorCode::Format, hostPath + " is not a zip archive");
    std::unique_ptr<ZipFileReader> reader(new ZipFileReader());
    reader->m_zip = zip;
    reader->m_path = hostPath;
    reader->m_password = std::move(password);
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return Error(ErrorCode::Format, hostPath + ": unreadable central directory");
    reader->m_count = static_cast<std::size_t>(global.number_entry);
    return reader;
}

ZipFileReader::~ZipFileReader() {
    if (m_zip != nullptr)
        unzClose(m_zip);
}

qv::Result<void> ZipFileReader::GoTo(std::size_t index) {
    if (index >= m_count)
        return Error(ErrorCode::OutOfRange, "no member " + std::to_string(index));
    if (index < m_current) {
        if (const int r = unzGoToFirstFile(m_zip); r != UNZ_OK)
            return ZipError(r, "cannot read the central directory", m_path);
        m_current = 0;
    }
    while (m_current < index) {
        if (const int r = unzGoToNextFile(m_zip); r != UNZ_OK) {
            // The directory holds fewer entries than its end record claims.
            m_count = m_current + 1;
            unzGoToFirstFile(m_zip);
            m_current = 0;
            return ZipError(r, "member " + std::to_string(index) + " missing", m_path);
        }
        ++m_current;
    }
    return {};
}

qv::Result<ZipEntry> ZipFileReader::Member(std::size_t index) {
    QV_TRY(GoTo(index));
    unz_file_info64 info{};
    char name[1024] = {};
    if (const int r = unzGetCurrentFileInfo64(m_zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0);
        r != UNZ_OK)
        return ZipError(r, "unreadable member " + std::to_string(index), m_path);
    ZipEntry member;
    member.name.assign(name, strnlen(name, sizeof name));
    member.size = info.uncompressed_size;
    member.compressedSize = info.compressed_size;
    member.crc = static_cast<std::uint32_t>(info.crc);
    member.folder = !member.name.empty() && (member.name.back() == '/' || member.name.back() == '\\');
    member.encrypted = (info.flag & 1) != 0;
    member.flags = static_cast<std::uint16_t>(info.flag);
    member.method = static_cast<int>(info.compression_method);
    member.dosDate = static_cast<std::uint32_t>(info.dosDate);
    return member;
}

std::optional<std::size_t> ZipFileReader::Find(std::string_view upperName) {
    for (std::size_t i = 0; i < m_count; ++i) {
        auto member = Member(i);
        if (!member)
            return std::nullopt;
        if (UpperMemberName(member->name) == upperName)
            return i;
    }
    return std::nullopt;
}

qv::Result<void> ZipFileReader::Extract(std::size_t index,
                                        const std::function<bool(std::string_view)>& sink) {
    const ZipEntry member = QV_TRY(Member(index));
    if (member.folder)
        return Error(ErrorCode::Invalid, member.name + " is a folder entry");
    if (member.method != 0 && member.method != Z_DEFLATED)
        return Error(ErrorCode::Unsupported,
                     member.name + ": compression method " + std::to_string(member.method));
    // Raw: minizip hands over the stored bytes, bounded by the recorded compressed size; decryption,
    // inflation and every check are done here.
    int method = 0, level = 0;
    if (const int opened = unzOpenCurrentFile2(m_zip, &method, &level, 1); opened != UNZ_OK)
        return ZipError(opened, "cannot open the member " + member.name, m_path);
    struct Closer {
        void* zip;
        ~Closer() { unzCloseCurrentFile(zip); }
    } closer{m_zip};

    std::unique_ptr<ZipCrypto> crypto;
    std::vector<char> piece(kPieceSize);
    auto readRaw = [&](char* into, std::size_t size) -> int {
        const int got = unzReadCurrentFile(m_zip, into, static_cast<unsigned>(size));
        if (got > 0 && crypto)
            crypto->Decrypt(into, static_cast<std::size_t>(got));
        return got;
    };
    if (member.encrypted) {
        crypto = std::make_unique<ZipCrypto>(m_password);
        char header[12];
        if (readRaw(header, sizeof header) != static_cast<int>(sizeof header))
            return Error(ErrorCode::Format, member.name + ": encryption header cut short");
        // With a data descriptor (flag bit 3) writers check the modification time instead of the CRC.
        const auto check = static_cast<std::uint8_t>(header[11]);
        const auto expected =
            static_cast<std::uint8_t>((member.flags & 8) ? (member.dosDate >> 8) : (member.crc >> 24));
        if (check != expected)
            return Error(ErrorCode::Format, member.name + ": wrong password");
    }

    z_stream inflater{};
    const bool deflated = member.method == Z_DEFLATED;
    if (deflated && inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
        return Error(ErrorCode::NoMemory, "inflate");
    struct InflateEnd {
        z_stream* stream;
        bool used;
        ~InflateEnd() {
            if (used)
                inflateEnd(stream);
        }
    } inflateEnd{&inflater, deflated};

    std::vector<char> out(kPieceSize);
    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool ended = !deflated;
    auto deliver = [&](const char* data, std::size_t size) -> qv::Result<void> {
        total += size;
        if (total > member.size)
            return Error(ErrorCode::Format, member.name + " is longer than its recorded size");
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), size);
        if (!sink(std::string_view(data, size)))
            return Error(ErrorCode::Io, "cannot store the content of " + member.name);
        return {};
    };
    for (;;) {
        const int got = readRaw(piece.data(), piece.size());
        if (got < 0)
            return ZipError(got, "damaged member " + member.name, m_path);
        if (got == 0)
            break;
        if (!deflated) {
            QV_TRY(deliver(piece.data(), static_cast<std::size_t>(got)));
            continue;
        }
        if (ended)
            return Error(ErrorCode::Format, member.name + ": data after the end of its deflate stream");
        inflater.next_in = reinterpret_cast<Bytef*>(piece.data());
        inflater.avail_in = static_cast<uInt>(got);
        while (inflater.avail_in > 0 && !ended) {
            inflater.next_out = reinterpret_cast<Bytef*>(out.data());
            inflater.avail_out = static_cast<uInt>(out.size());
            const int result = inflate(&inflater, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return Error(ErrorCode::Format, member.name + ": damaged deflate data");
            QV_TRY(deliver(out.data(), out.size() - inflater.avail_out));
            ended = result == Z_STREAM_END;
            if (result == Z_BUF_ERROR)
                break;
        }
    }
    if (!ended || total != member.size)
        return Error(ErrorCode::Format, member.name + " is shorter than its recorded size");
    if (static_cast<std::uint32_t>(crc) != member.crc)
        return Error(ErrorCode::Format, member.name + " fails its CRC check");
    return {};
}

qv::Result<std::string> ZipFileReader::ReadAll(std::size_t index, std::uint64_t limit) {
    const ZipEntry member = QV_TRY(Member(index));
    if (member.size > limit)
        return Error(ErrorCode::OutOfRange,
                     member.name + " is larger than " + std::to_string(limit) + " bytes");
    std::string data;
    data.reserve(static_cast<std::size_t>(member.size));
    QV_TRY(Extract(index, [&](std::string_view piece) {
        data.append(piece);
        return true;
    }));
    return data;
}
