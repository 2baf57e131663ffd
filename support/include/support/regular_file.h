#pragma once

// The one way the suite reads a file someone else may control: a file of the scanned tree, a database, a
// list left in the program folder, a registry file. Anyone who can write there may have put a FIFO in the
// file's place (it hangs whoever opens it for reading and waits), a device (it never ends) or a folder.
// Asking first and opening afterwards leaves a window in which the name is swapped; so the file is opened
// first, without waiting, and the open descriptor is judged.
//
//     auto file = QV_TRY(qv::RegularFile::Open(path));          // Denied for a FIFO, a device, a folder
//     std::vector<char> head(std::min<std::uint64_t>(file.Size(), 64));
//     std::size_t got = QV_TRY(file.ReadFull(head.data(), head.size()));
//
//     auto text = QV_TRY(qv::ReadRegularFile(path, 1 << 20)); // the whole file, at most 1 MiB

#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ios>
#include <streambuf>
#include <string>
#include <utility>

namespace qv {

// Whether the last part of the path may be a symbolic link. Parts of the path before it are always
// followed.
enum class FollowLinks { Yes, No };

// A regular file open for reading. Opened without waiting (O_NONBLOCK, so a FIFO in the file's place does
// not hang the open), judged by fstat on the descriptor, then switched back to blocking reads.
class RegularFile {
public:
    // Errors: NotFound when nothing is there; Denied for anything but a regular file (a FIFO, a socket, a
    // device, a folder) and, with FollowLinks::No, for a symbolic link; the system's reason otherwise.
    static Result<RegularFile> Open(const std::filesystem::path& path, FollowLinks links = FollowLinks::Yes);

    RegularFile(RegularFile&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_modified(other.m_modified) {}
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // The file's size and last change (seconds since 1970) as they were when it was opened. Readers that
    // want the file "as it was" read no further than Size().
    std::uint64_t Size() const { return m_size; }
    std::int64_t ModifiedTime() const { return m_modified; }
    int Descriptor() const { return m_fd; }
    // Hands the descriptor over to a caller that closes it (a stdio stream, a library reading by
    // descriptor); this object no longer does.
    int Release() { return std::exchange(m_fd, -1); }

    // Up to size bytes from the current place; fewer only at the file's end (0 there). Interrupted reads
    // are resumed.
    Result<std::size_t> ReadFull(void* buffer, std::size_t size);
    // The same from the given offset, the current place untouched.
    Result<std::size_t> ReadFullAt(std::uint64_t offset, void* buffer, std::size_t size) const;

private:
    RegularFile(int fd, std::uint64_t size, std::int64_t modified)
        : m_fd(fd), m_size(size), m_modified(modified) {}

    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::int64_t m_modified = 0;
};

// A stream buffer over an opened regular file, for readers written against std::istream:
//
//     auto file = QV_TRY(qv::RegularFile::Open(path));
//     qv::RegularFileBuffer buffer(file);
//     std::istream in(&buffer);
//
// The stream ends where the file ended when it was opened; a read error ends it early and sets badbit on
// the stream. Seeking (seekg) is supported.
class RegularFileBuffer : public std::streambuf {
public:
    explicit RegularFileBuffer(RegularFile& file) : m_file(file) {}

protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    RegularFile& m_file;
    std::uint64_t m_next = 0; // the file offset just after the buffered bytes
    char m_room[64 * 1024];
};

// Registry files and databases are far below this; a bigger file is refused rather than read into memory.
inline constexpr std::uint64_t kMaxDataFile = std::uint64_t{1} << 30;

// The whole of a regular file, read no further than the size it had when opened however it grows
// meanwhile (a file cut meanwhile gives what was there). RegularFile::Open's errors, and OutOfRange when
// it holds more than max_size bytes.
Result<std::string> ReadRegularFile(const std::filesystem::path& path, std::uint64_t max_size = kMaxDataFile,
                                    FollowLinks links = FollowLinks::Yes);

} // namespace qv
