#pragma once

// Host paths and files, shared by the modules of the platform layer: whole-file reads, new files under
// unguessable names, atomic replacement and the folder lock that serialises writers between processes.

#include "platform/regular_file.h"
#include "support/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace qv::platform::internal {

// True when the absolute host path is root or lies below it; every path lies below "/".
bool is_within(std::string_view path, std::string_view root);

// The folder part of a host path ("." for a bare name, "/" for a file in the root).
std::string folder_of(const std::string& path);

// Closes a descriptor when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The whole file. A missing file fails with ErrorCode::NotFound. For the kernel's own files (/proc), whose
// size is not known before they are read; a file of the tree goes through read_regular_file.
Result<std::string> read_host_file(const std::string& path);

// The public reader of a whole regular file (platform/regular_file.h).
using qv::platform::kMaxDataFile;
using qv::platform::read_regular_file;

// A whole regular file as read_regular_file reads it, in room that is not zero-filled first, and a NUL after
// its `size` bytes. The registry reads its hive files, megabytes each, so.
struct FileBytes {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
};
Result<FileBytes> read_regular_file_bytes(const std::string& path, uint64_t max_size = kMaxDataFile);

// Creates a new file prefix + 16 random hex digits + extension in folder, mode 0600, with O_EXCL so that
// no existing file or link is ever taken over. The digits come from the kernel's random source, so the
// name cannot be guessed. Returns the open descriptor (the caller closes it) and the file's path.
Result<std::pair<int, std::string>> create_unique_file(const std::string& folder, std::string_view prefix,
                                                       std::string_view extension);

// prefix + 16 lower-case hex digits + extension: a name unguessable_name makes.
bool is_temp_name(std::string_view name, std::string_view prefix, std::string_view extension);

// A temporary file of a job that a later run of the same job cleans up after a kill: created with O_EXCL in
// the folder open as folder_fd (prefix + 16 random hex digits + extension, mode 0600) and locked (flock)
// for as long as its descriptor is open. Returns the descriptor and the name.
Result<std::pair<UniqueFd, std::string>> create_locked_temp_file(int folder_fd, std::string_view prefix,
                                                                 std::string_view extension,
                                                                 const std::string& what);
// Removes the files of that pattern in the folder open as folder_fd whose lock no one holds: those a killed
// run left. A live run's file is never taken.
void remove_unlocked_temp_files(int folder_fd, std::string_view prefix, std::string_view extension);

// The temporary files replace_host_file makes: ".qv-" + 16 hex digits + ".tmp".
bool is_own_temp_name(std::string_view name);

// Removes the temporary files of ours that a writer killed mid-write left in folder. Only a holder of the
// folder's FolderLock may call it: every live writer of the folder holds that lock while its file exists.
void remove_stale_temp_files(const std::string& folder);

// prefix + 16 hexadecimal digits from the kernel's random source + extension: a name no one can guess.
Result<std::string> unguessable_name(std::string_view prefix, std::string_view extension);

// Writes all of data to fd; what names the file in the error.
Result<void> write_all(int fd, std::string_view data, const std::string& what);

// Writes `text` to a temporary file beside `path`, flushes it and renames it over `path`: readers see the
// old file or the new one, never a part, and the old file stays whole if anything fails. The new file
// keeps the old one's mode, and (run as root on a user's prefix) its owner. before_rename, when given, sees
// the new file's status just before it takes the name (watchers of the folder may look at once).
Result<void> replace_host_file(const std::string& path, std::string_view text,
                               const std::function<void(const struct stat&)>& before_rename = {});

// An exclusive flock(2) on a folder, held until the lock is destroyed. Writers of the files in the folder
// take it so that two processes changing one file at once lose neither change; it is taken on the folder,
// not the file, because each write replaces the file by a new one.
class FolderLock {
public:
    static Result<FolderLock> take(const std::string& folder);
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    ~FolderLock();

    const std::string& folder() const { return m_folder; }

private:
    FolderLock(int fd, std::string folder) : m_fd(fd), m_folder(std::move(folder)) {}

    int m_fd;
    std::string m_folder;
};

} // namespace qv::platform::internal
