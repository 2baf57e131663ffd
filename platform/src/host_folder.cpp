#include "platform/host_folder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qv::platform::host_folder {

Result<HostFolder> HostFolder::open(const std::string& host_path) {
    int fd = ::open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "open folder " + host_path);
    return HostFolder(fd);
}

HostFolder::HostFolder(HostFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

HostFolder& HostFolder::operator=(HostFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

HostFolder::~HostFolder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<std::vector<Entry>> HostFolder::list() const {
    // The stream reads through its own descriptor, so that this one keeps its place for the stats.
    int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "list folder");
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        int err = errno;
        ::close(fd);
        return Error::from_errno(err, "list folder");
    }
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(dir);
        if (found == nullptr) {
            int err = errno;
            ::closedir(dir);
            if (err != 0)
                return Error::from_errno(err, "list folder");
            return entries;
        }
        const std::string_view name = found->d_name;
        if (name == "." || name == "..")
            continue;
        Entry entry;
        entry.name = name;
        unsigned char type = found->d_type;
        if (type == DT_UNKNOWN) { // some file systems leave the type to a stat
            struct stat info {};
            if (::fstatat(m_fd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        entry.link = type == DT_LNK;
        entry.folder = type == DT_DIR;
        entries.push_back(std::move(entry));
    }
}

Result<uint64_t> HostFolder::file_size(std::string_view name) const {
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return Error(ErrorCode::Invalid, "not a name in the folder: " + std::string(name));
    const std::string text(name);
    struct stat info {};
    if (::fstatat(m_fd, text.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::from_errno(errno, "stat " + text);
    if (S_ISLNK(info.st_mode))
        return Error(ErrorCode::Denied, "a link: " + text);
    if (!S_ISREG(info.st_mode))
        return Error(ErrorCode::Invalid, "not a plain file: " + text);
    return static_cast<uint64_t>(info.st_size);
}

} // namespace qv::platform::host_folder
