// The record of this process's own writes of hive files.

#include "registry/own_writes.h"

#include "registry/store.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace qv::platform::registry {

std::atomic<std::uint64_t> g_hive_replacements{0};

namespace {

// The file each hive path holds after this program's last write of it: device, inode, size and modification
// time, as an inode number alone may come back for another file.
struct OwnWrites {
    std::mutex mutex;
    std::map<std::string, FileId> files;
    // The text of the last write of each hive, by its folder's device and inode and its name (writers may
    // spell the prefix's path otherwise), with the write's number.
    struct Text {
        std::uint64_t number = 0;
        std::string text;
        FileId file; // the file that write left
    };
    std::map<std::tuple<dev_t, ino_t, std::string>, Text> texts;
    std::uint64_t writes = 0;
};

// The key of a hive file in OwnWrites::texts; nothing when its folder cannot be read.
std::optional<std::tuple<dev_t, ino_t, std::string>> hive_key(const std::string& path) {
    struct stat folder {};
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::stat(dir.c_str(), &folder) != 0)
        return std::nullopt;
    return std::tuple(folder.st_dev, folder.st_ino,
                      slash == std::string::npos ? path : path.substr(slash + 1));
}

OwnWrites& own_writes() {
    static OwnWrites w;
    return w;
}

} // namespace

void note_own_write(const std::string& path, const struct stat& st, const std::string& text) {
    auto key = hive_key(path);
    auto& w = own_writes();
    std::lock_guard lock(w.mutex);
    w.files[path] = file_id(st);
    if (key)
        w.texts[*key] = {++w.writes, text, file_id(st)};
}

// The file a registry last read for hive_path, when it read one whole: a file replaced while it was read
// (known false) may hold either writer's text.
static std::optional<FileId> whole_read(State& state, const std::string& hive_path) {
    std::lock_guard lock(state.mutex);
    for (const HiveFile& f : state.files)
        if (f.path == hive_path)
            return f.known && f.exists ? std::optional<FileId>(f.id) : std::nullopt;
    return std::nullopt;
}

bool Registry::read_from_own_write(const std::string& hive_path) const {
    const auto read = whole_read(*m_state, hive_path);
    if (!read)
        return false;
    // Matched by identity, not by path: the writer may have spelled the prefix's path otherwise.
    auto& w = own_writes();
    std::lock_guard lock(w.mutex);
    return std::any_of(w.files.begin(), w.files.end(),
                       [&](const auto& entry) { return entry.second == *read; });
}

std::optional<OwnWrite> Registry::last_own_write(const std::string& hive_path) {
    auto key = hive_key(hive_path);
    if (!key)
        return std::nullopt;
    auto& w = own_writes();
    std::lock_guard lock(w.mutex);
    auto found = w.texts.find(*key);
    if (found == w.texts.end())
        return std::nullopt;
    return OwnWrite{found->second.number, found->second.text};
}

std::uint64_t Registry::last_own_write_read(const std::string& hive_path) const {
    const auto read = whole_read(*m_state, hive_path);
    auto key = hive_key(hive_path);
    if (!read || !key)
        return 0;
    auto& w = own_writes();
    std::lock_guard lock(w.mutex);
    auto found = w.texts.find(*key);
    return found != w.texts.end() && found->second.file == *read ? found->second.number : 0;
}

std::uint64_t Registry::own_hive_replacements() {
    return g_hive_replacements.load();
}

} // namespace qv::platform::registry
