#pragma once

// Which hive files this process wrote last, and their texts: a reader tells its own writes from another
// writer's by them (Registry::last_own_write). Private to the registry module.

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace qv::platform::registry {

// What a hive file is: device, inode, size and modification time, as an inode number alone may come back
// for another file.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtime_ns = -1;
    bool operator==(const FileId&) const = default;
};

inline FileId file_id(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Notes a hive file this process has just written.
void note_own_write(const std::string& path, const struct stat& st, const std::string& text);

// Hive files this process's writes have replaced, counted after each rename
// (Registry::own_hive_replacements).
extern std::atomic<std::uint64_t> g_hive_replacements;

} // namespace qv::platform::registry
