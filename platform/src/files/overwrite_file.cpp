// Secure delete's file access. (System headers: platform code only.)
#include "platform/overwrite_file.h"

#include "beneath_internal.h"
#include "host_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qv::platform::overwrite_file {

// The file name in the folder open as folder_fd (which it takes over); host_path names it in messages.
Result<OverwriteFile> OverwriteFile::open_in(int folder_fd, const std::string& name,
                                             const std::string& host_path) {
    // The folder descriptor belongs to this function from the start, so the error returns go
    // through here to close it; on success it passes to the OverwriteFile.
    auto fail = [&](Error error) -> Result<OverwriteFile> {
        ::close(folder_fd);
        return error;
    };
    struct stat info {};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(Error::from_errno(errno, "stat " + host_path));
    if (S_ISLNK(info.st_mode))
        return fail(Error(ErrorCode::Denied, "a link is never written through: " + host_path));
    if (!S_ISREG(info.st_mode))
        return fail(Error(ErrorCode::Invalid, "not a plain file: " + host_path));
    // Refuses a file with no write bit for anyone. The open alone would not do so for a privileged
    // user, whom the mode does not stop.
    if ((info.st_mode & 0222) == 0)
        return fail(Error(ErrorCode::Denied, "read-only file: " + host_path));
    // O_NONBLOCK keeps a pipe put under this name from hanging the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(Error::from_errno(errno, "open " + host_path + " for writing"));
    // The name may have been swapped between the stat and the open: judge the file that is open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(Error(ErrorCode::Invalid, "not a plain file: " + host_path));
    }
    // Another hard link would keep the file reachable after remove() takes this name away. A link
    // count of 3 is reported as 2 others.
    if (info.st_nlink > 1) {
        ::close(fd);
        return fail(Error(ErrorCode::Denied, "the file has " + std::to_string(info.st_nlink - 1) +
                                                 " other hard link(s) that would keep it: " + host_path));
    }
    // The size fixes how far data_ranges() looks, and device and inode let remove() recognise this
    // very file later.
    return OverwriteFile(folder_fd, fd, host_path, name, static_cast<uint64_t>(info.st_size),
                         static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino));
}

Result<OverwriteFile> OverwriteFile::open(const std::string& host_path) {
    // An empty path or a trailing slash leaves no name to look up in the folder.
    if (host_path.empty() || host_path.back() == '/')
        return Error(ErrorCode::Invalid, "not a file name: " + host_path);
    const std::string folder = internal::folder_of(host_path);
    const size_t slash = host_path.rfind('/');
    const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    // Links in the folder part are followed here; only the last name is held to be no link.
    int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return Error::from_errno(errno, "open the folder of " + host_path);
    return open_in(folder_fd, name, host_path);
}

Result<OverwriteFile> OverwriteFile::open_beneath(const std::string& root_folder, std::string_view relative) {
    const std::string host_path = root_folder + "/" + std::string(relative);
    const size_t slash = relative.rfind('/');
    // "docs/a.txt" splits into the folder "docs" and the name "a.txt"; without a slash the folder
    // part is empty and the whole is the name.
    const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
    if (name.empty() || name == "." || name == "..")
        return Error(ErrorCode::Invalid, "not a file name: " + host_path);
    internal::UniqueFd root(::open(root_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return Error::from_errno(errno, "open " + root_folder);
    auto folder = QV_TRY(internal::open_folder_beneath(
        root.get(), slash == std::string_view::npos ? std::string_view{} : relative.substr(0, slash),
        host_path));
    // release() gives the descriptor up to open_in(), which closes it on failure; keeping it here
    // too would close it twice.
    return open_in(folder.release(), name, host_path);
}

OverwriteFile::OverwriteFile(OverwriteFile&& other) noexcept
    : m_folder_fd(std::exchange(other.m_folder_fd, -1)), m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)), m_name(std::move(other.m_name)), m_size(other.m_size),
      m_device(other.m_device), m_inode(other.m_inode) {}

OverwriteFile::~OverwriteFile() {
    close_all();
}

// Sets both descriptors to -1 as it closes them, so it can run again from the destructor after
// remove() has called it.
void OverwriteFile::close_all() {
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (m_folder_fd >= 0)
        ::close(std::exchange(m_folder_fd, -1));
}

// Lists the parts that hold data, so that holes can be left alone. A file of 10000 bytes with a
// hole from 4096 to 8192 gives {0, 4096} and {8192, 1808}. The seeks move the descriptor's
// position, which does not matter to write_at() as it names its own offset. An empty file gives no
// ranges.
Result<std::vector<Range>> OverwriteFile::data_ranges() const {
    std::vector<Range> ranges;
    if (m_fd < 0)
        return Error(ErrorCode::Invalid, "the file is closed: " + m_path);
    const auto end = static_cast<off_t>(m_size);
    off_t at = 0;
    while (at < end) {
        off_t data = ::lseek(m_fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // only a hole is left
        if (data < 0) {
            if (errno == EINVAL || errno == ENOTSUP) // the file system cannot tell: all of it is data
                return std::vector<Range>{Range{0, m_size}};
            return Error::from_errno(errno, "find the data of " + m_path);
        }
        // The file may have grown since it was opened; data past the recorded size is left out,
        // and a range that crosses it is cut below.
        if (data >= end)
            break;
        // The end of a file counts as a hole, so this finds an end for the last range too.
        off_t hole = ::lseek(m_fd, data, SEEK_HOLE);
        if (hole < 0)
            return Error::from_errno(errno, "find the holes of " + m_path);
        if (hole > end)
            hole = end;
        ranges.push_back(Range{static_cast<uint64_t>(data), static_cast<uint64_t>(hole - data)});
        at = hole;
    }
    return ranges;
}

// The range is not compared with the file's size: writing past the end would make the file longer.
Result<void> OverwriteFile::write_at(uint64_t offset, const void* data, size_t size) {
    if (m_fd < 0)
        return Error(ErrorCode::Invalid, "the file is closed: " + m_path);
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(m_fd, bytes, size, static_cast<off_t>(offset));
        // Interrupted before a byte was written, so the same write is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno, "overwrite " + m_path);
        // pwrite may write less than asked; the loop goes on with the rest at the matching offset.
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return {};
}

// Waits until the written bytes reach the device. remove() does not flush, so call this first when
// the overwrite must be on disk before the name goes.
Result<void> OverwriteFile::sync() {
    if (m_fd < 0)
        return Error(ErrorCode::Invalid, "the file is closed: " + m_path);
    if (::fdatasync(m_fd) != 0)
        return Error::from_errno(errno, "flush " + m_path);
    return {};
}

// Whatever the outcome, both descriptors are closed afterwards, so a failed removal cannot be
// retried on the same object.
Result<void> OverwriteFile::remove() {
    if (m_folder_fd < 0)
        return Error(ErrorCode::Invalid, "the file is closed: " + m_path);
    // Closing can bring up a late write error; the file then keeps its name, since the overwrite
    // may not have succeeded.
    if (m_fd >= 0 && ::close(std::exchange(m_fd, -1)) != 0) {
        int err = errno;
        close_all();
        return Error::from_errno(err, "close " + m_path);
    }
    struct stat info {};
    if (::fstatat(m_folder_fd, m_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        close_all();
        return Error::from_errno(err, "stat " + m_path);
    }
    // unlinkat works by name, and the name may have been given to another file since the open.
    // Device and inode together tell whether it is still ours.
    if (static_cast<uint64_t>(info.st_dev) != m_device || static_cast<uint64_t>(info.st_ino) != m_inode) {
        close_all();
        return Error(ErrorCode::Denied, "the name now leads to another file: " + m_path);
    }
    int rc = ::unlinkat(m_folder_fd, m_name.c_str(), 0);
    // Saved before close_all(), whose closes may change errno.
    int err = errno;
    close_all();
    if (rc != 0)
        return Error::from_errno(err, "delete " + m_path);
    return {};
}

} // namespace qv::platform::overwrite_file
