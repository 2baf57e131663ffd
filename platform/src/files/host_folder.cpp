/*
 * Works on one host folder through an open descriptor, so that names are looked up in that folder
 * even if its path is later renamed. Listing has two ways: a stream on a second descriptor, which
 * can be repeated, and a direct read that uses up this descriptor's own position. Lookups by name
 * do not follow a link at that name. A new file is written under a temporary name beside its
 * target and takes the real name when committed; dropped before that, it is removed. Methods that
 * take a name from outside check it first, as a slash would lead out of the folder.
 */
#include "platform/host_folder.h"

#include "host_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    return S_ISREG(mode) ? Kind::File : Kind::Other;
}

// The size of a name getdents64 read: the system pads each record to eight bytes after the name's NUL,
// so the NUL is among the record's last eight bytes (the first of them that may be the name's).
std::size_t name_size(const struct dirent64& found) {
    // The name starts at byte 19 on 64-bit Linux. For "a", 19 + 1 + NUL is 21, padded to a 24-byte
    // record; a ten-letter name needs 30, padded to 32.
    constexpr std::size_t kNameAt = offsetof(struct dirent64, d_name);
    constexpr std::uint64_t kEachByte = 0x0101010101010101u;
    const auto* record = reinterpret_cast<const char*>(&found);
    const std::size_t end = found.d_reclen;
    // A record length that cannot belong to a name of this type is not trusted for the word read
    // below; the plain scan answers instead.
    if (end < kNameAt + 1 || end - kNameAt > sizeof found.d_name + 8)
        return ::strnlen(found.d_name, sizeof found.d_name);
    // In a 24-byte record the last eight bytes would start at 16, inside the length and type
    // fields, where a zero byte would pass for the NUL. Starting at the name avoids that and
    // leaves five bytes to read.
    const std::size_t from = end >= kNameAt + 8 ? end - 8 : kNameAt;
    std::uint64_t word = 0;
    std::memcpy(&word, record + from, std::min<std::size_t>(8, end - from));
    if (end - from < 8)
        word |= ~std::uint64_t{0} << (8 * (end - from)); // past the record: never a NUL
    // Sets the top bit of a zero byte. A borrow can mark a wrong byte only above a real zero, so
    // the lowest mark is exact; on a little-endian machine that is the first zero in memory.
    const std::uint64_t zeros = (word - kEachByte) & ~word & (kEachByte << 7);
    if (zeros == 0)
        return ::strnlen(found.d_name, end - kNameAt);
    // For the ten-letter name the word starts at 24 and its NUL is byte 5, so 24 + 5 - 19 gives
    // 10.
    return from + static_cast<std::size_t>(std::countr_zero(zeros)) / 8 - kNameAt;
}

} // namespace

// Links in the path are followed here, unlike in open_folder(). O_DIRECTORY makes a path to
// anything but a folder fail.
Result<HostFolder> HostFolder::open(const std::string& host_path) {
    int fd = ::open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "open folder " + host_path);
    return HostFolder(fd);
}

// The source is left with -1, which its destructor takes as nothing to close.
HostFolder::HostFolder(HostFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

HostFolder& HostFolder::operator=(HostFolder&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number, to be
    // closed a second time later.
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

// Copies the names, as the views handed out by the walk last only until its next step. The order
// is the system's; nothing is sorted.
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
    // A failed fdopendir does not take the descriptor over, so it is closed by hand, with errno
    // saved before close can change it.
    if (dir == nullptr) {
        int err = errno;
        ::close(fd);
        return Error::from_errno(err, "list folder");
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared on every pass because the stat or the callback may have set it.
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
            // If the stat fails, say because the name has just gone, the type stays unknown and
            // the entry is reported as neither folder nor link.
            if (::fstatat(m_fd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        each(name, type == DT_DIR, type == DT_LNK);
    }
}

// Reads from m_fd's own position and does not rewind, so a second call finds the folder already at
// its end. The callback runs once for each buffer filled, and the names it gets point into that
// buffer: they must be copied to outlive the call.
Result<void> HostFolder::read_entries_once(void* callee, void (*each)(void* callee, const NamedEntry* entries,
                                                                      std::size_t count)) const {
    // As large as the C library's stream reads: a folder of some 700 names comes in one call. A record
    // takes 24 bytes at least, so the entries of one call fit in a sixth of its entries' room.
    alignas(8) char buffer[32768];
    // 32768 / 24 gives 1365 entries, and no more records than that fit in the buffer, so count
    // needs no check in the loop.
    NamedEntry entries[sizeof buffer / 24];
    for (;;) {
        const ssize_t got = ::getdents64(m_fd, buffer, sizeof buffer);
        if (got < 0)
            return Error::from_errno(errno, "list folder");
        if (got == 0)
            return {};
        std::size_t count = 0;
        for (ssize_t at = 0; at < got;) {
            const auto* found = reinterpret_cast<const struct dirent64*>(buffer + at);
            // Moves on before the skip below, or a "." record would be read forever.
            at += found->d_reclen;
            const std::string_view name(found->d_name, name_size(*found));
            if (found->d_name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.')))
                continue;
            // Stays as it is for pipes, sockets and devices, and for an unknown type whose stat
            // fails.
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
            entries[count++] = NamedEntry{name.data(), name.size(), kind};
        }
        // The count can be zero, when the buffer held only "." and "..".
        each(callee, entries, count);
    }
}

Result<uint64_t> HostFolder::file_size(std::string_view name) const {
    // "." and ".." pass this test but are folders, so listed_file_size() refuses them as not plain
    // files.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return Error(ErrorCode::Invalid, "not a name in the folder: " + std::string(name));
    return listed_file_size(name);
}

// Takes the name unchecked, so it suits names that came from a listing; file_size() is the entry
// for others.
Result<uint64_t> HostFolder::listed_file_size(std::string_view name) const {
    // The name with its NUL on the stack: the rules ask this of every file they find.
    char text[NAME_MAX + 2];
    std::string longer; // a name no folder can hold, stat'ed all the same for the system's error
    const char* path = text;
    // Names up to 256 bytes fit with their NUL, one more than NAME_MAX allows, so a legal name
    // needs no allocation.
    if (name.size() < sizeof text) {
        std::memcpy(text, name.data(), name.size());
        text[name.size()] = '\0';
    } else {
        longer.assign(name);
        path = longer.c_str();
    }
    struct stat info; // filled by a stat that succeeds, read after none other
    if (::fstatat(m_fd, path, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::from_errno(errno, "stat " + std::string(name));
    // The stat did not follow the link, so the size would be that of the link itself; a link gets
    // its own error code.
    if (S_ISLNK(info.st_mode))
        return Error(ErrorCode::Denied, "a link: " + std::string(name));
    if (!S_ISREG(info.st_mode))
        return Error(ErrorCode::Invalid, "not a plain file: " + std::string(name));
    return static_cast<uint64_t>(info.st_size);
}

} // namespace qv::platform::host_folder

namespace qv::platform::host_folder {

namespace {

// A NUL counts as bad because c_str() would end there: a name checked as a whole would be opened
// as its first part.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Error not_a_name(std::string_view name) {
    return Error(ErrorCode::Invalid, "not a name in the folder: " + std::string(name));
}

} // namespace

Result<HostFolder> HostFolder::open_or_create(const std::string& host_path) {
    // EEXIST is also what a plain file at the path gives; open() then fails on it. Only the last
    // folder is made, so the parents must exist.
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
    // O_NOFOLLOW refuses a link even if it took the name's place after mkdirat reported the name
    // as existing.
    int fd = ::openat(m_fd, text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return HostFolder(fd);
    // The stat below serves only to choose a clearer message, and it may overwrite errno, so the
    // reason the open failed is kept first.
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
        // A name that is not there is an answer, not an error; other failures are still reported.
        if (errno == ENOENT)
            return Kind::Missing;
        return Error::from_errno(errno, "stat " + text);
    }
    return kind_of_mode(info.st_mode);
}

// The target name is not looked at here, so an existing file keeps its content until commit()
// renames over it.
Result<NewFile> HostFolder::create_file(std::string_view name, FileMode mode) const {
    if (!is_plain_name(name))
        return not_a_name(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = QV_TRY(internal::unguessable_name(".qv-", ".part"));
        int fd = ::openat(m_fd, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                          mode == FileMode::Executable ? 0777 : 0666);
        // O_EXCL refuses a name already taken, also by a link. Only that case draws a new name;
        // other errors would come back each time.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return Error::from_errno(errno, "create a file beside " + std::string(name));
        // The new file gets its own folder descriptor, so it can be committed or cleaned up after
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

NewFile::~NewFile() {
    // An open file here means commit() did not get as far as closing it, so the unfinished
    // temporary file goes. After that point m_fd is -1 and commit() has done its own cleanup.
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
    // The content must be on disk before the rename, or a crash could leave the real name on an
    // incomplete file. On failure m_fd is still open, so the destructor removes the temporary
    // file.
    if (sync == Sync::Yes && ::fsync(m_fd) != 0)
        return Error::from_errno(errno, "flush " + m_name);
    // Cleared before the close because a descriptor must not be closed twice, even when close
    // reports an error. From here on the destructor no longer unlinks, so the failure paths below
    // do.
    int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlinkat(m_folder_fd, m_temp.c_str(), 0);
        return Error::from_errno(err, "close " + m_name);
    }
    // Replaces an existing file of that name in one step: others see the old file or the new one,
    // not a mixture.
    if (::renameat(m_folder_fd, m_temp.c_str(), m_folder_fd, m_name.c_str()) != 0) {
        int err = errno;
        ::unlinkat(m_folder_fd, m_temp.c_str(), 0);
        return Error::from_errno(err, "rename to " + m_name);
    }
    // The rename is a change to the folder, so it needs its own flush to survive a crash. If this
    // fails the error is returned although the new file already has its name.
    if (sync == Sync::Yes && ::fsync(m_folder_fd) != 0)
        return Error::from_errno(errno, "flush the folder of " + m_name);
    return {};
}

} // namespace qv::platform::host_folder
