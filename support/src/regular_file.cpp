// WARNING: one of the few files of the support library that calls the system directly (open, fstat,
// fcntl, read): the reader of files someone else controls belongs in the lowest library, which the
// engines that do not link the platform layer share.

#include "support/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

Result<RegularFile> RegularFile::Open(const std::filesystem::path& path, FollowLinks links) {
    // O_NONBLOCK: open(2) of a FIFO for reading waits for a writer unless it is given; for a regular file
    // it changes nothing. O_NOCTTY: a terminal in the file's place never becomes ours.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == FollowLinks::No)
        flags |= O_NOFOLLOW;
    int fd = -1;
    do
        fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // O_NOFOLLOW on a link fails with ELOOP; a socket cannot be opened at all (ENXIO).
        if ((err == ELOOP && links == FollowLinks::No) || err == ENXIO)
            return Error(ErrorCode::Denied, "not a regular file: " + path.string());
        return Error::from_errno(err, "open " + path.string());
    }
    RegularFile file(fd, 0, 0);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return Error::from_errno(errno, "stat " + path.string());
    if (!S_ISREG(opened.st_mode))
        return Error(ErrorCode::Denied, "not a regular file: " + path.string());
    // Non-blocking only for the open: a file system that heeds it for reads (a network or FUSE one) must
    // not cut a read short with EAGAIN.
    if (const int now = ::fcntl(fd, F_GETFL); now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) < 0)
        return Error::from_errno(errno, "open " + path.string());
    file.m_size = static_cast<std::uint64_t>(opened.st_size);
    file.m_modified = static_cast<std::int64_t>(opened.st_mtime);
    return file;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_modified = other.m_modified;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// Reads until size bytes are in or the file ends, again after an interrupted call; read_some(room, count,
// done) is one read(2) or pread(2) call for the bytes after the first done.
template <typename ReadSome>
Result<std::size_t> ReadUntilFull(void* buffer, std::size_t size, ReadSome read_some) {
    auto* room = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read_some(room + got, size - got, got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno, "read");
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace

Result<std::size_t> RegularFile::ReadFull(void* buffer, std::size_t size) {
    return ReadUntilFull(buffer, size, [this](char* room, std::size_t count, std::size_t) {
        return ::read(m_fd, room, count);
    });
}

Result<std::size_t> RegularFile::ReadFullAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    return ReadUntilFull(buffer, size, [this, offset](char* room, std::size_t count, std::size_t done) {
        return ::pread(m_fd, room, count, static_cast<off_t>(offset + done));
    });
}

RegularFileBuffer::int_type RegularFileBuffer::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (m_next >= m_file.Size())
        return traits_type::eof();
    const std::uint64_t left = m_file.Size() - m_next;
    const std::size_t want = left < sizeof m_room ? static_cast<std::size_t>(left) : sizeof m_room;
    auto got = m_file.ReadFullAt(m_next, m_room, want);
    if (!got)
        throw std::ios_base::failure(got.error().message()); // the stream turns it into badbit
    if (*got == 0)
        return traits_type::eof();
    m_next += *got;
    setg(m_room, m_room, m_room + *got);
    return traits_type::to_int_type(*gptr());
}

RegularFileBuffer::pos_type RegularFileBuffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                                       std::ios_base::openmode which) {
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    const auto here = static_cast<off_type>(m_next) - static_cast<off_type>(egptr() - gptr());
    off_type base = 0;
    if (way == std::ios_base::cur)
        base = here;
    else if (way == std::ios_base::end)
        base = static_cast<off_type>(m_file.Size());
    return seekpos(pos_type(base + offset), which);
}

RegularFileBuffer::pos_type RegularFileBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    const auto to = static_cast<off_type>(position);
    if (!(which & std::ios_base::in) || to < 0)
        return pos_type(off_type(-1));
    m_next = static_cast<std::uint64_t>(to);
    setg(m_room, m_room, m_room);
    return position;
}

Result<std::string> ReadRegularFile(const std::filesystem::path& path, std::uint64_t max_size,
                                    FollowLinks links) {
    RegularFile file = QV_TRY(RegularFile::Open(path, links));
    if (file.Size() > max_size)
        return Error(ErrorCode::OutOfRange, path.string() + " holds " + std::to_string(file.Size()) +
                                                " bytes, more than " + std::to_string(max_size));
    std::string text;
    text.resize(static_cast<std::size_t>(file.Size()));
    auto got = file.ReadFull(text.data(), text.size());
    if (!got)
        return Error(got.error().code(), got.error().message() + " " + path.string());
    text.resize(*got);
    return text;
}

} // namespace qv
