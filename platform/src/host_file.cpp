// Host-file helpers of the platform layer. (System headers: platform code only.)

#include "host_file.h"

#include "platform/kernel_file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::platform::internal {

namespace {

// Reads, writes and locks host files and folders for the platform layer. New content goes to a
// temporary file with a random name, made exclusively, and replace_host_file renames it over the
// target once it is synced. Temporaries left behind are found again by the shape of their names,
// so the making and the matching of names must change together. Two sweeps exist: one spares files
// whose lock is held, the other goes by name and type alone. Descriptors are partly held by
// UniqueFd or FolderLock and partly raw, and raw ones must be closed on each way out.
Result<void> append_random_hex(std::string& out, size_t digits) {
    unsigned char bytes[32];
    // Two digits a byte, rounded up: 16 digits take 8 bytes, 15 also take 8. The buffer limits a
    // call to 64 digits.
    size_t need = (digits + 1) / 2;
    if (need > sizeof bytes)
        return Error(ErrorCode::Invalid, "too many random digits");
    size_t got = 0;
    while (got < need) {
        ssize_t n = getrandom(bytes + got, need - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno, "getrandom");
        got += static_cast<size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    // Even positions take the high half of a byte, odd ones the low half: 0x3f gives "3", then
    // "f".
    for (size_t i = 0; i < digits; ++i)
        out += hex[(bytes[i / 2] >> (i % 2 ? 0 : 4)) & 0xF];
    return {};
}

} // namespace

// Compares text by whole components: "/a/b" is within "/a", "/ab" is not. Links and ".." are not
// resolved, and a root other than "/" must come without a trailing slash, or the paths below it do
// not match.
bool is_within(std::string_view path, std::string_view root) {
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path.size() >= root.size() && path.substr(0, root.size()) == root &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so the result can always be opened
// as a folder path.
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Result<std::string> read_host_file(const std::string& path) {
    return read_kernel_file(path, UINT64_MAX);
}

UniqueFd::~UniqueFd() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<std::string> unguessable_name(std::string_view prefix, std::string_view extension) {
    std::string name(prefix);
    // is_temp_name looks for exactly these 16 digits; another count here would hide the files from
    // both sweeps.
    QV_TRY(append_random_hex(name, 16));
    name += extension;
    return name;
}

// The caller owns the returned descriptor and the file: it must close the one and rename or remove
// the other.
Result<std::pair<int, std::string>> create_unique_file(const std::string& folder, std::string_view prefix,
                                                       std::string_view extension) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = QV_TRY(unguessable_name(prefix, extension));
        std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        // O_EXCL makes the call fail on a name already taken, even by a dangling link, so an
        // existing file is never opened. Mode 0600 keeps the content from other users while it is
        // written.
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return std::pair<int, std::string>(fd, path);
        // Only a taken name is worth another try; a full disk or a missing folder would fail the
        // same way again.
        if (errno != EEXIST)
            return Error::from_errno(errno, "create " + path);
    }
    return Error(ErrorCode::Exists, "no free temporary name in " + folder);
}

bool is_temp_name(std::string_view name, std::string_view prefix, std::string_view extension) {
    // With ".qv-" and ".tmp" a name must have 4 + 16 + 4 = 24 characters. The length test comes
    // first, so the prefix and extension cannot overlap and the substr below stays in range.
    if (name.size() != prefix.size() + 16 + extension.size() || !name.starts_with(prefix) ||
        !name.ends_with(extension))
        return false;
    return name.substr(prefix.size(), 16).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The lock lives as long as the returned descriptor. Once that is closed,
// remove_unlocked_temp_files may take the file, so the caller keeps it for as long as the file is
// needed.
Result<std::pair<UniqueFd, std::string>> create_locked_temp_file(int folder_fd, std::string_view prefix,
                                                                 std::string_view extension,
                                                                 const std::string& what) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string name = QV_TRY(unguessable_name(prefix, extension));
        UniqueFd fd(
            ::openat(folder_fd, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            return Error::from_errno(errno, "create a file in " + what);
        }
        // Another run's sweep may have taken the file between its making and the lock.
        struct stat st {};
        // A file removed in the meantime can still be locked through its descriptor, but has no
        // links left. Then the descriptor is closed and a new name is tried.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0)
            return std::pair<UniqueFd, std::string>(std::move(fd), std::move(name));
    }
    return Error(ErrorCode::Busy, "no temporary file could be held in " + what);
}

void remove_unlocked_temp_files(int folder_fd, std::string_view prefix, std::string_view extension) {
    // The folder is opened anew because closedir closes the descriptor given to fdopendir, and
    // folder_fd belongs to the caller. It also gives the listing a read position of its own.
    int listing = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    // The names are gathered first, so that the folder does not change while it is being listed.
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir))
        if (is_temp_name(e->d_name, prefix, extension))
            names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        // O_NONBLOCK keeps the open from hanging on a pipe that bears such a name; O_NOFOLLOW
        // refuses a link.
        UniqueFd file(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {
        }, now{};
        // A lock that cannot be had at once means that a run still uses the file, so it is left
        // alone.
        if (file.get() < 0 || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // The name may have passed to another file since the open; it is removed only if it still
        // leads to the file locked here. The lock is held until after the unlink, so a maker that
        // gets it later sees zero links.
        if (::fstatat(folder_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == held.st_ino &&
            now.st_dev == held.st_dev)
            ::unlinkat(folder_fd, name.c_str(), 0);
    }
}

bool is_own_temp_name(std::string_view name) {
    // The same prefix and extension as in replace_host_file, whose leftovers this recognises.
    return is_temp_name(name, ".qv-", ".tmp");
}

// Removes regular files by name alone, with no lock test: replace_host_file takes no lock on its
// temporaries, so a lock would tell nothing about them.
void remove_stale_temp_files(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return;
    // closedir closes the copy, and fd stays open for the calls below.
    DIR* dir = fdopendir(dup(fd.get()));
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (struct dirent* e = readdir(dir))
        if (is_own_temp_name(e->d_name))
            stale.emplace_back(e->d_name);
    closedir(dir);
    for (const auto& name : stale) {
        struct stat st {};
        if (fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(fd.get(), name.c_str(), 0);
    }
}

Result<void> write_all(int fd, std::string_view data, const std::string& what) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno, "write " + what);
        // A write may take only part of the data; the next pass goes on with the rest.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Result<void> replace_host_file(const std::string& path, std::string_view text,
                               const std::function<void(const struct stat&)>& before_rename) {
    std::string folder = folder_of(path);
    // The temporary lies in the target's own folder because rename cannot move a file to another
    // file system.
    auto made = QV_TRY(create_unique_file(folder, ".qv-", ".tmp"));
    int fd = made.first;
    const std::string temp = made.second;
    // The error number is passed in by value, since close and unlink may change errno before the
    // error is built.
    auto fail = [&](int err, const std::string& what) -> Result<void> {
        ::close(fd);
        ::unlink(temp.c_str());
        return Error::from_errno(err, what);
    };
    struct stat st {};
    // An existing file's permission bits carry over, and a new file gets 0644. If stat fails, st
    // stays zero, so the owner test below sees user 0 and changes nothing.
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (fchmod(fd, mode) != 0)
        return fail(errno, "chmod " + temp);
    // Run as root on a user's prefix, the new file stays the user's, as the old one was.
    if (geteuid() == 0 && st.st_uid != 0 && fchown(fd, st.st_uid, st.st_gid) != 0)
        return fail(errno, "chown " + temp);
    if (auto written = write_all(fd, text, temp); !written) {
        ::close(fd);
        ::unlink(temp.c_str());
        return written;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an empty or partial file.
    if (fsync(fd) != 0)
        return fail(errno, "fsync " + temp);
    // The rename keeps device and inode, so the callback learns the identity of the new file while
    // path still leads to the old one. It is skipped if fstat fails.
    if (before_rename) {
        struct stat written {};
        if (::fstat(fd, &written) == 0)
            before_rename(written);
    }
    // Some file systems report a failed write only at close, so the old file is not replaced until
    // this succeeds. The descriptor is not closed again on failure.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error::from_errno(err, "close " + temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error::from_errno(err, "rename to " + path);
    }
    // Syncing the folder makes the rename itself last through a crash. The new file is already in
    // place, so a failure here is not reported.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return {};
}

// Waits without limit until the folder's lock is free. The lock is advisory: it keeps out only
// those who also flock the folder.
Result<FolderLock> FolderLock::take(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "open folder " + folder);
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int err = errno;
            ::close(fd);
            return Error::from_errno(err, "lock folder " + folder);
        }
    }
    return FolderLock(fd, folder);
}

// The source is left with -1, so its destructor closes nothing and the lock is dropped once, by
// the new owner.
FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_folder(std::move(other.m_folder)) {}

FolderLock::~FolderLock() {
    if (m_fd >= 0)
        ::close(m_fd); // closing drops the lock
}

} // namespace qv::platform::internal

namespace qv::platform {

Result<std::string> read_kernel_file(const std::string& path, uint64_t max_size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "open " + path);
    std::string text;
    // Files of /proc state no size: no fstat for them (the module check reads three for each process).
    struct stat st {};
    // The stated size only saves reallocations; the loop reads until the end, whatever the file
    // then holds.
    if (!path.starts_with("/proc/") && fstat(fd, &st) == 0 && st.st_size > 0)
        text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            return Error::from_errno(err, "read " + path);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        // Checked after each block, so a file without a stated size is stopped too, with at most
        // one buffer read beyond the limit. Exactly max_size bytes still pass.
        if (text.size() > max_size) {
            ::close(fd);
            return Error(ErrorCode::OutOfRange,
                         path + " holds more than " + std::to_string(max_size) + " bytes");
        }
    }
    ::close(fd);
    return text;
}

namespace internal {

Result<FileBytes> read_regular_file_bytes(const std::string& path, uint64_t max_size) {
    RegularFile file = QV_TRY(RegularFile::Open(path));
    // Checked before the allocation, so an oversized file costs no memory.
    if (file.Size() > max_size)
        return Error(ErrorCode::OutOfRange, path + " holds " + std::to_string(file.Size()) +
                                                " bytes, more than " + std::to_string(max_size));
    FileBytes bytes;
    // One byte more than the file holds, for the closing zero; the buffer is not zeroed first, as
    // the read overwrites it.
    bytes.bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(file.Size()) + 1);
    auto got = file.ReadFull(bytes.bytes.get(), static_cast<size_t>(file.Size()));
    if (!got)
        return Error(got.error().code(), got.error().message() + " " + path);
    // The size is the count really read and leaves out the closing zero.
    bytes.size = *got;
    bytes.bytes[bytes.size] = '\0';
    return bytes;
}

} // namespace internal

} // namespace qv::platform
