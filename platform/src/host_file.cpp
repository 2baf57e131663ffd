// Host-file helpers of the platform layer. (System headers: platform code only.)

#include "host_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform::internal {

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Result<std::string> read_host_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "cannot open " + path);
    std::string text;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            return Error::from_errno(err, "cannot read " + path);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

Result<void> replace_host_file(const std::string& path, std::string_view text) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return Error::from_errno(errno, "cannot create a temporary file beside " + path);
    auto fail = [&](int err, const std::string& what) -> Result<void> {
        ::close(fd);
        ::unlink(temp.c_str());
        return Error::from_errno(err, what);
    };
    struct stat st {};
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (fchmod(fd, mode) != 0)
        return fail(errno, "cannot set the mode of " + temp);
    // Run as root on a user's prefix, the new file stays the user's, as the old one was.
    if (geteuid() == 0 && st.st_uid != 0 && fchown(fd, st.st_uid, st.st_gid) != 0)
        return fail(errno, "cannot keep the owner of " + path);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno, "cannot write " + temp);
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0)
        return fail(errno, "cannot flush " + temp);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error::from_errno(err, "cannot close " + temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error::from_errno(err, "cannot replace " + path);
    }
    int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace qv::platform::internal
