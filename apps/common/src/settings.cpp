/*
 * Reads and writes settings kept in ini files and in the registry. Texts asked for by file path go
 * through one process-wide table of parsed files, which a mutex guards and which compares the
 * file's stamp on each lookup; integers and writes go straight to the file. Readers answer a
 * failure with an empty value, 0 or nullopt, whereas writers and deletions return a Result.
 */
#include "common/settings.h"

#include "platform/ini.h"
#include "platform/target.h"
#include "support/byte_order.h"

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace common {

namespace registry = qv::platform::registry;
namespace ini = qv::platform::ini;
using qv::Error;
using qv::ErrorCode;

qv::Result<registry::Registry> OpenTargetRegistry() {
    return registry::Registry::open_default();
}

namespace {

// What tells a file's versions apart without reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    // Stays -1 when stat fails, a size no real file has; Get never serves such an entry from the
    // table.
    off_t size = -1;
    timespec modified{};
    // Also catches a rewrite that kept the size and set the modification time back.
    timespec changed{};

    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

FileStamp StampOf(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The files read so far (a program reads one language file, a test a few), each with the stamp it had.
class CTextFileTable {
public:
    std::shared_ptr<const ini::Document> Get(const std::string& file) {
        // Taken before the read: if the file changes in between, the entry carries the older
        // stamp, the next call finds a mismatch and the file is read again.
        const FileStamp stamp = StampOf(file);
        {
            std::lock_guard lock(m_mutex);
            if (auto it = m_files.find(file);
                it != m_files.end() && it->second.settled && it->second.stamp == stamp)
                return it->second.document;
        }
        // A file changed within the file system's clock step of this read may change again without its
        // stamp showing it (the times tick in steps of milliseconds): its table is not kept until it is
        // older than that.
        const bool settled = stamp.size >= 0 && std::time(nullptr) > stamp.modified.tv_sec + 1;
        // Parsed without the lock, so a slow read holds up no other lookup. Two threads may parse
        // the same file at once; the later store replaces the earlier, and callers keep their own
        // document alive through the shared_ptr.
        auto document = std::make_shared<const ini::Document>(ini::Document::read(file));
        std::lock_guard lock(m_mutex);
        m_files[file] = Entry{stamp, settled, document};
        return document;
    }

private:
    struct Entry {
        FileStamp stamp;
        // Set when the clock was at least two seconds past the modification second: a file
        // modified at second 100 is kept from 102 on.
        bool settled = false;
        std::shared_ptr<const ini::Document> document;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry, std::less<>> m_files;
};

CTextFileTable& TextFiles() {
    static CTextFileTable table;
    return table;
}

} // namespace

std::string GetLangText(std::string_view section, std::string_view key, const std::string& file) {
    // The temporary shared_ptr lives until the end of this expression, so the document stays valid
    // if another thread replaces the entry.
    return ini::get_string(*TextFiles().Get(file), section, key, "", kTextBufferSize);
}

std::string LangText(const std::string& languageFile, std::string_view key, std::string_view fallback) {
    std::string text = GetLangText("LANG", key, languageFile);
    // A key that is missing and one that is present but empty both give the fallback.
    return text.empty() ? std::string(fallback) : text;
}

std::string GetLangText(std::string_view section, std::string_view key, const ini::Document& file) {
    return ini::get_string(file, section, key, "", kTextBufferSize);
}

int ReadConfigInt(std::string_view section, std::string_view key, const std::string& file) {
    return ini::get_int(file, section, key, 0);
}

qv::Result<void> WriteConfigString(std::string_view section, std::string_view key, std::string_view text,
                                   const std::string& file) {
    // A line end would finish the value early and leave the rest as a line of its own in the file.
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return Error(ErrorCode::Invalid, "a setting's text may not hold a line end");
    return ini::write_string(file, section, key, text);
}

qv::Result<void> WriteConfigInt(std::string_view section, std::string_view key, std::int32_t number,
                                const std::string& file) {
    return ini::write_string(file, section, key, std::to_string(number));
}

// Splits by position without checking for digits: "2024051501" gives "2024.05.15.01". Short input
// leaves parts empty but keeps the dots, so an empty version gives "...".
std::string FormatVersionText(std::string_view version) {
    auto part = [&](size_t from, size_t length) {
        return from < version.size() ? std::string(version.substr(from, length)) : std::string();
    };
    return part(0, 4) + "." + part(4, 2) + "." + part(6, 2) + "." + part(8, 2);
}

std::string GetVersionText(VersionKind kind, const std::string& configFile) {
    const char* key = kind == VersionKind::Databases ? "DB"
                      : kind == VersionKind::Engine  ? "ENGINE"
                                                     : nullptr;
    return FormatVersionText(key ? GetLangText("VER", key, configFile) : std::string());
}

std::optional<std::uint32_t> ReadRegistryDword(const registry::Registry& reg, registry::Root root,
                                               std::string_view subkey, std::string_view name) {
    auto key = reg.open_key(root, subkey);
    if (!key)
        return std::nullopt;
    auto value = key->query(name, 4);
    // Data of another length is not taken as a number; the four bytes are little-endian, so 01 02
    // 00 00 reads as 513.
    if (!value || value->data.size() != 4)
        return std::nullopt;
    return qv::LoadLe32(value->data.data());
}

// nullopt means the key could not be opened; a key whose value cannot be read gives an empty text
// instead.
std::optional<std::string> ReadRegistryText(const registry::Registry& reg, registry::Root root,
                                            std::string_view subkey, std::string_view name) {
    auto key = reg.open_key(root, subkey);
    if (!key)
        return std::nullopt;
    auto text = key->query_string(name, kTextBufferSize);
    return text ? std::move(*text) : std::string();
}

std::vector<std::string> ReadValueNames(const registry::Registry& reg, registry::Root root,
                                        std::string_view subkey) {
    auto key = reg.open_key(root, subkey);
    if (!key)
        return {};
    auto names = key->value_names().value_or(std::vector<std::string>{});
    // Drops the key's default value, which has no name.
    std::erase(names, std::string());
    return names;
}

qv::Result<void> WriteRegistryString(const registry::Registry& reg, registry::Root root,
                                     std::string_view subkey, std::string_view name, std::string_view text) {
    auto key = QV_TRY(reg.create_key(root, subkey));
    return key.set_string(name, text);
}

qv::Result<void> WriteRegistryDword(const registry::Registry& reg, registry::Root root,
                                    std::string_view subkey, std::string_view name, std::uint32_t number) {
    auto key = QV_TRY(reg.create_key(root, subkey));
    return key.set_dword(name, number);
}

// With a name, deletes that value; with an empty name, deletes the key itself through its parent,
// so "Software\Glim\" opens "Software" and deletes "Glim".
qv::Result<void> DeleteRegistryValue(const registry::Registry& reg, registry::Root root,
                                     std::string_view subkey, std::string_view name) {
    if (!name.empty()) {
        auto key = QV_TRY(reg.open_key(root, subkey));
        return key.delete_value(name);
    }
    std::string_view path = subkey;
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    // Also stops a path of backslashes only, which the loop above has emptied.
    if (path.find_first_not_of('\\') == std::string_view::npos)
        return Error(ErrorCode::Invalid, "a whole registry root is never deleted");
    const size_t cut = path.rfind('\\');
    // A path of one part has the root as its parent, opened through an empty path.
    const std::string_view parent = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    auto key = QV_TRY(reg.open_key(root, parent));
    return key.delete_subkey(last);
}

} // namespace common
