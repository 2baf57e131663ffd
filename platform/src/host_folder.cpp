/*
 * Gives access to a host folder through one open descriptor, and writes new files so that they
 * appear under their name only when whole. Calls that take an entry's name resolve it against that
 * descriptor, so they keep to the same folder even if its path is renamed meanwhile, and their
 * stats report a link as a link. A new file starts under a random temporary name and travels in a
 * NewFile: write fills it, commit renames it into place, and destruction without a commit removes
 * it. Failures come back as Result errors, with errno saved wherever cleanup could overwrite it.
 */
#include "platform/host_folder.h"

#include "host_file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qv::platform::host_folder {

namespace {

// What a stat's mode says a name is, links not followed.
Kind kind_of_mode(mode_t mode) {
    if (S_ISLNK(mode))
        return Kind::Link;
    if (S_ISDIR(mode))
        return Kind::Folder;
    // Sockets, pipes and devices are Other, so a caller that looks for File never opens one by
    // mistake.
    return S_ISREG(mode) ? Kind::File : Kind::Other;
}

} // namespace

// A link at host_path itself is followed here, unlike in open_folder, which refuses one.
// O_DIRECTORY makes the open fail on anything but a folder.
Result<HostFolder> HostFolder::open(const std::string& host_path) {
    int fd = ::open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "open folder " + host_path);
    return HostFolder(fd);
}

HostFolder::HostFolder(HostFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

HostFolder& HostFolder::operator=(HostFolder&& other) noexcept {
    // Without this test a self-move would close the descriptor and then store its number again,
    // which the destructor would close a second time.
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

// Can be called repeatedly, since for_each_entry opens a fresh stream for each walk. Entries come
// in the order the file system gives them, unsorted.
Result<std::vector<Entry>> HostFolder::list() const {
    std::vector<Entry> entries;
    QV_TRY(for_each_entry([&entries](std::string_view name, bool folder, bool link) {
        entries.push_back(Entry{std::string(name), folder, link});
    }));
    return entries;
}

Result<void> HostFolder::for_each_entry(
    const std::function<void(std::string_view name, bool folder, bool link)>& each) const {
    // The stream reads through its own descriptor, so that this one keeps its place for the stats.
    int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "list folder");
    // Closed however the walk ends, also when `each` throws.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    // fdopendir takes over fd only when it succeeds. On failure the null dir closes nothing, so fd
    // has to be closed by hand.
    if (dir == nullptr) {
        int err = errno;
        ::close(fd);
        return Error::from_errno(err, "list folder");
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each round because the stat below or the callback may have left a value
        // in it.
        errno = 0;
        const dirent* found = ::readdir(dir.get());
        if (found == nullptr) {
            if (errno != 0)
                return Error::from_errno(errno, "list folder");
            return {};
        }
        const std::string_view name = found->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = found->d_type;
        if (type == DT_UNKNOWN) { // some file systems leave the type to a stat
            struct stat info {};
            // If the stat fails, for instance because the entry has just been deleted, the type
            // stays unknown and the name is still reported, as neither folder nor link.
            if (::fstatat(m_fd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        each(name, type == DT_DIR, type == DT_LNK);
    }
}

// Reads through m_fd itself, which saves opening a second descriptor but moves its read position
// to the end. A second call on the same object would therefore not list the folder again;
// for_each_entry can be repeated.
Result<void>
HostFolder::for_each_entry_once(const std::function<void(std::string_view name, Kind kind)>& each) const {
    // As large as the C library's stream reads: a folder of some 700 names comes in one call.
    alignas(8) char buffer[32768];
    for (;;) {
        const ssize_t got = ::getdents64(m_fd, buffer, sizeof buffer);
        if (got < 0)
            return Error::from_errno(errno, "list folder");
        if (got == 0)
            return {};
        for (ssize_t at = 0; at < got;) {
            const auto* found = reinterpret_cast<const struct dirent64*>(buffer + at);
            // Records vary in length, so the step comes from the record itself: one at offset 0
            // with d_reclen 32 puts the next at 32. Stepping before the name checks lets
            // `continue` move on instead of looping on the same record.
            at += found->d_reclen;
            const std::string_view name = found->d_name;
            if (name == "." || name == "..")
                continue;
            Kind kind = Kind::Other;
            switch (found->d_type) {
            case DT_REG:
                kind = Kind::File;
                break;
            case DT_DIR:
                kind = Kind::Folder;
                break;
            case DT_LNK:
                kind = Kind::Link;
                break;
            case DT_UNKNOWN: { // some file systems leave the type to a stat
                struct stat info {};
                if (::fstatat(m_fd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                    kind = kind_of_mode(info.st_mode);
                break;
            }
            default:
                break;
            }
            each(name, kind);
        }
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

namespace qv::platform::host_folder {

namespace {

// A single path component that stays inside the folder. A NUL is refused because the system calls
// stop at it: "a\0b" would silently act on "a".
bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Error not_a_name(std::string_view name) {
    return Error(ErrorCode::Invalid, "not a name in the folder: " + std::string(name));
}

} // namespace

// Creates only the last component, so the parent must exist. EEXIST is no error here: open then
// decides whether what is there is a folder.
Result<HostFolder> HostFolder::open_or_create(const std::string& host_path) {
    if (::mkdir(host_path.c_str(), 0777) != 0 && errno != EEXIST)
        return Error::from_errno(errno, "create folder " + host_path);
    return open(host_path);
}

Result<HostFolder> HostFolder::open_folder(std::string_view name, Create create) const {
    if (!is_plain_name(name))
        return not_a_name(name);
    const std::string text(name);
    if (create == Create::Yes && ::mkdirat(m_fd, text.c_str(), 0777) != 0 && errno != EEXIST)
        return Error::from_errno(errno, "create folder " + text);
    int fd = ::openat(m_fd, text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return HostFolder(fd);
    // The open's errno alone does not say clearly what is in the way, so a stat looks for a link
    // or a file. The saved value is reported when the stat fails or finds a folder, such as one
    // without read permission.
    int err = errno;
    struct stat info {};
    if (::fstatat(m_fd, text.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            return Error(ErrorCode::Denied, "a link, not followed: " + text);
        if (!S_ISDIR(info.st_mode))
            return Error(ErrorCode::Exists, "a file is in the way of the folder " + text);
    }
    return Error::from_errno(err, "open folder " + text);
}

Result<Kind> HostFolder::kind(std::string_view name) const {
    if (!is_plain_name(name))
        return not_a_name(name);
    const std::string text(name);
    struct stat info {};
    if (::fstatat(m_fd, text.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing name is an answer, not a failure; only other errors, such as a denied search,
        // become an Error.
        if (errno == ENOENT)
            return Kind::Missing;
        return Error::from_errno(errno, "stat " + text);
    }
    return kind_of_mode(info.st_mode);
}

Result<NewFile> HostFolder::create_file(std::string_view name, FileMode mode) const {
    if (!is_plain_name(name))
        return not_a_name(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = QV_TRY(internal::unguessable_name(".qv-", ".part"));
        // O_EXCL makes a name already in use fail with EEXIST, and the loop then draws another.
        // The umask still trims the mode given here.
        int fd = ::openat(m_fd, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                          mode == FileMode::Executable ? 0777 : 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return Error::from_errno(errno, "create a file beside " + std::string(name));
        // The NewFile gets its own folder descriptor, so it can still commit or clean up after
        // this HostFolder is gone.
        int folder_fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (folder_fd < 0) {
            int err = errno;
            ::close(fd);
            ::unlinkat(m_fd, temp.c_str(), 0);
            return Error::from_errno(err, "duplicate a folder descriptor");
        }
        return NewFile(folder_fd, fd, std::move(temp), std::string(name));
    }
    return Error(ErrorCode::Exists, "no free temporary name beside " + std::string(name));
}

NewFile::NewFile(NewFile&& other) noexcept
    : m_folder_fd(std::exchange(other.m_folder_fd, -1)), m_fd(std::exchange(other.m_fd, -1)),
      m_temp(std::move(other.m_temp)), m_name(std::move(other.m_name)) {}

// An open m_fd means commit never got as far as closing the file, so the temporary is dropped. The
// unlink needs m_folder_fd, which is therefore closed last.
NewFile::~NewFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlinkat(m_folder_fd, m_temp.c_str(), 0);
    }
    if (m_folder_fd >= 0)
        ::close(m_folder_fd);
}

Result<void> NewFile::write(std::string_view data) {
    if (m_fd < 0)
        return Error(ErrorCode::Invalid, "the file " + m_name + " is already closed");
    return internal::write_all(m_fd, data, m_name);
}

Result<void> NewFile::commit(Sync sync) {
    if (m_fd < 0)
        return Error(ErrorCode::Invalid, "the file " + m_name + " is already closed");
    // Flushing before the rename keeps a crash from leaving the final name on missing content. On
    // failure m_fd stays open, so the destructor removes the temporary.
    if (sync == Sync::Yes && ::fsync(m_fd) != 0)
        return Error::from_errno(errno, "flush " + m_name);
    // From here the destructor no longer cleans up, so each failure up to the rename unlinks the
    // temporary itself. Clearing m_fd first also rules out a second close.
    int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlinkat(m_folder_fd, m_temp.c_str(), 0);
        return Error::from_errno(err, "close " + m_name);
    }
    // Both names are in one folder, so the rename is atomic and replaces an existing file of that
    // name.
    if (::renameat(m_folder_fd, m_temp.c_str(), m_folder_fd, m_name.c_str()) != 0) {
        int err = errno;
        ::unlinkat(m_folder_fd, m_temp.c_str(), 0);
        return Error::from_errno(err, "rename to " + m_name);
    }
    // Makes the rename itself durable. An error at this point comes after the new file has already
    // taken its name.
    if (sync == Sync::Yes && ::fsync(m_folder_fd) != 0)
        return Error::from_errno(errno, "flush the folder of " + m_name);
    return {};
}

} // namespace qv::platform::host_folder
