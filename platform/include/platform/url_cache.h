#pragma once

// The browser's URL cache of a target and its visited-address history: the index files ("index.dat") of
// the cache containers, read and changed as the browser's cache functions would. One reader serves the
// viewer's cookie and history pages and the privacy cleaners.
//
//     auto store = QV_TRY(url_cache::read_store(resolver, shell, url_cache::Container::Cookies));
//     for (const auto& entry : store.index.entries)
//         if (entry.type & url_cache::kCookieEntry) ... url_cache::local_path(store, entry) ...
//     auto removed = QV_TRY(url_cache::remove_entries(resolver, store, [](const auto& e) { return true; }));
//
// A container is a folder holding an index file: the content cache (Content.IE5 below the Internet cache
// folder), the cookies folder itself, and the history (History.IE5 below the history folder). The index is
// outside input: every offset and length is checked against the file, and a damaged record is passed over.
// The layout is in docs/formats.md ("URL cache index").

#include "platform/path.h"
#include "platform/shell.h"
#include "support/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::url_cache {

// Cache entry types (bits of an entry's type).
inline constexpr uint32_t kNormalEntry = 0x00000001;
inline constexpr uint32_t kCookieEntry = 0x00100000;
inline constexpr uint32_t kUrlHistoryEntry = 0x00200000;

inline constexpr uint32_t kBlockSize = 0x80;
inline constexpr uint32_t kFirstBlock = 0x4000;  // where the records begin
inline constexpr uint32_t kBitmapOffset = 0x250; // one bit per block, block 0 at the lowest bit
inline constexpr uint32_t kMaxFolders = 32;

struct Entry {
    uint32_t offset = 0;        // of its record in the index
    std::string url;            // the source address as stored ("Cookie:kim@example.com/"), code page 949
    std::string local_file;     // the cached file's name; empty when the entry has none
    int folder = -1;            // index into Index::folders; -1 when the file lies in the container's folder
    uint32_t type = 0;          // the entry type bits
    uint64_t last_modified = 0; // FILETIME values; 0 when not set
    uint64_t last_accessed = 0;
    uint64_t expires = 0;
    std::string title; // a history entry's page title (UTF-16 in the index), code page 949
};

struct Index {
    std::string signature;
    std::vector<std::string> folders; // the cache's sub-folders, by number
    std::vector<Entry> entries;       // in the order of their records in the file
};

// Reads an index. Format for bytes that are not one (no signature, a header past the end); records that
// do not fit or whose texts run past their record are passed over.
Result<Index> parse_index(std::span<const uint8_t> bytes);

// The index with the records at these offsets freed: their blocks filled and marked free, the hash
// entries that pointed at them marked deleted. Invalid when an offset is not a record parse_index gives;
// Format when the bytes are not an index.
Result<std::string> without_records(std::string_view bytes, std::span<const uint32_t> offsets);

enum class Container { Content, Cookies, History };

struct Store {
    Container container = Container::Content;
    std::string folder;     // the container's folder (Windows path)
    std::string index_path; // its index file
    Index index;
    std::string bytes; // the index file as read; remove_entries rewrites it
};

// The index of one container of the target. NotFound when the special folder or its index is missing,
// Format when the index is damaged, Denied when it lies outside the prefix or behind a link.
Result<Store> read_store(path::Resolver& resolver, const shell::Shell& shell, Container container);

// The Windows path of an entry's cached file; Invalid for a name or sub-folder that would leave the
// container (separators, "..", a folder number the index lacks).
Result<std::string> local_path(const Store& store, const Entry& entry);

struct Removal {
    std::string url;
    std::string local_file;       // the Windows path of the file removed with it; empty when none
    std::optional<Error> failure; // set when the entry stays
};

// Deletes the entries `pick` chooses, as the browser's entry deletion does: each entry's cached file goes
// first (through descriptors beneath the drive), then its record; an entry whose file cannot be removed
// stays in the index. The index is rewritten once, under a temporary name renamed over it. The store is
// updated to what the index holds afterwards. The error is that of the index's rewrite (nothing of the
// index changed then, though files may have gone).
Result<std::vector<Removal>> remove_entries(path::Resolver& resolver, Store& store,
                                            const std::function<bool(const Entry&)>& pick);

// The history object's clearing: every entry of the history container goes (history entries keep no
// cached files). NotFound when the target has no history index.
Result<std::vector<Removal>> clear_history(path::Resolver& resolver, const shell::Shell& shell);

// A history entry's address without its "Visited: user@" prefix, as the history object reports it.
std::string history_address(std::string_view url);

// A FILETIME from the FAT date and time an index keeps (date in the high 16 bits); 0 for 0 or a date the
// calendar lacks.
uint64_t fat_to_filetime(uint32_t fat);

} // namespace qv::platform::url_cache
