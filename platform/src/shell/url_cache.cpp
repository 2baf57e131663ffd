// The URL cache's index files: reading their records, freeing records, and deleting entries with their
// cached files.

#include "platform/url_cache.h"

#include "platform/fs.h"
#include "platform/text.h"
#include "support/byte_order.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace qv::platform::url_cache {

namespace {

using Bytes = std::span<const uint8_t>;

// Signatures of the index files this reader knows; the version after them varies.
constexpr std::string_view kSignature = "Client UrlCache MMF Ver ";
// The 24 characters of kSignature plus four bytes for the version text.
constexpr size_t kSignatureSize = 28;
constexpr uint32_t kHashOffsetField = 0x20;
constexpr uint32_t kBlocksInUseField = 0x28;
constexpr uint32_t kFolderCountField = 0x48;
constexpr uint32_t kFoldersField = 0x4C;
// A four-byte count of cached files, then the eight-byte folder name.
constexpr uint32_t kFolderEntrySize = 12;
constexpr size_t kFolderNameSize = 8;

// URL record fields, from the record's start.
constexpr uint32_t kUrlLastModified = 0x08;
constexpr uint32_t kUrlLastAccessed = 0x10;
constexpr uint32_t kUrlExpires = 0x18;
constexpr uint32_t kUrlLocation = 0x34;
constexpr uint32_t kUrlFolder = 0x38;
constexpr uint32_t kUrlFileName = 0x3C;
constexpr uint32_t kUrlType = 0x40;
constexpr uint32_t kUrlData = 0x44;
constexpr uint32_t kUrlDataSize = 0x48;
constexpr uint32_t kUrlMinimum = 0x60; // the fixed fields

constexpr uint32_t kHashEntries = 0x10; // a hash table's first entry
constexpr uint32_t kHashNext = 0x08;
constexpr uint32_t kHashDeleted = 1; // the key of a hash entry whose record was freed
constexpr uint32_t kFiller = 0x0BADF00D;

// The title property of a history entry's data: id, reserved, byte length, UTF-16LE text.
constexpr uint16_t kTitleProperty = 0x1F10;

constexpr uint64_t kMaxIndexFile = uint64_t{256} << 20;

Error damaged(std::string_view what) {
    return Error(ErrorCode::Format, "damaged URL cache index: " + std::string(what));
}

uint32_t le32(Bytes b, size_t at) {
    return qv::LoadLe32(b.data() + at);
}

// The NUL-terminated text at `at` that ends before `end`; nothing when it runs past.
std::optional<std::string> text_at(Bytes b, size_t at, size_t end) {
    if (at >= end)
        return std::nullopt;
    const auto* begin = b.data() + at;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(begin, 0, end - at));
    if (!nul)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(begin), static_cast<size_t>(nul - begin));
}

// The title is optional, so every kind of damage gives an empty string and the entry itself is
// kept.
std::string title_of(Bytes record, uint32_t data, uint32_t size) {
    // `size` is compared with what remains after `data`, because the 32-bit sum of the two could
    // wrap and pass.
    if (data == 0 || size == 0 || data > record.size() || size > record.size() - data)
        return {};
    Bytes props = record.subspan(data, size);
    size_t at = 0;
    while (props.size() - at >= 8) {
        const uint16_t id = qv::LoadLe16(props.data() + at);
        const uint32_t length = le32(props, at + 4);
        at += 8;
        // This check also keeps `at` within props, so the subtraction in the loop condition cannot
        // wrap.
        if (length > props.size() - at)
            return {};
        if (id == kTitleProperty) {
            std::u16string title;
            // An odd last byte is ignored: a length of 5 gives at most two characters. A NUL ends
            // the title early.
            for (size_t i = 0; i + 1 < length; i += 2) {
                const char16_t c = qv::LoadLe16(props.data() + at + i);
                if (c == 0)
                    break;
                title.push_back(c);
            }
            return text::utf16_to_cp949_lossy(title);
        }
        at += length;
    }
    return {};
}

// `offset` and `blocks` must come from records_of, which has checked that the record lies inside
// the file. Nothing is returned when the URL, or a file name the record claims to have, lacks its
// NUL within the record.
std::optional<Entry> parse_url_record(Bytes file, uint32_t offset, uint32_t blocks, size_t folders) {
    const size_t length = size_t{blocks} * kBlockSize;
    if (length < kUrlMinimum)
        return std::nullopt;
    Bytes record = file.subspan(offset, length);
    Entry entry;
    entry.offset = offset;
    entry.last_modified = qv::LoadLe64(record.data() + kUrlLastModified);
    entry.last_accessed = qv::LoadLe64(record.data() + kUrlLastAccessed);
    entry.expires = fat_to_filetime(le32(record, kUrlExpires));
    entry.type = le32(record, kUrlType);
    auto url = text_at(record, le32(record, kUrlLocation), length);
    if (!url)
        return std::nullopt;
    entry.url = std::move(*url);
    // An offset of 0 means that the entry has no cached file, and then its folder byte is not read
    // either.
    if (const uint32_t name = le32(record, kUrlFileName); name != 0) {
        auto file_name = text_at(record, name, length);
        if (!file_name)
            return std::nullopt;
        entry.local_file = std::move(*file_name);
        const uint8_t folder = record[kUrlFolder];
        // With four folders only 0 to 3 are taken; a larger number leaves entry.folder at its
        // default.
        if (folder < folders)
            entry.folder = folder;
    }
    entry.title = title_of(record, le32(record, kUrlData), le32(record, kUrlDataSize));
    return entry;
}

// The extent of one record, with `blocks` counting its head as well. Records that are not URLs are
// listed too, because without_records checks hash tables against them.
struct Record {
    uint32_t offset;
    uint32_t blocks;
    bool url;
};

// Every record at a block start, in file order: a block whose signature is known and whose length fits
// starts a record; any other block is free or damaged and is stepped over.
std::vector<Record> records_of(Bytes file) {
    std::vector<Record> out;
    size_t at = kFirstBlock;
    while (at + 8 <= file.size()) {
        const std::string_view sig(reinterpret_cast<const char*>(file.data() + at), 4);
        const uint32_t blocks = le32(file, at + 4);
        const bool known = sig == "URL " || sig == "LEAK" || sig == "REDR" || sig == "HASH";
        // Requiring at least one block keeps the scan moving, as a length of 0 would leave `at` in
        // place for ever. The upper bound means that users of a Record need not check its extent
        // again.
        if (known && blocks > 0 && blocks <= (file.size() - at) / kBlockSize) {
            out.push_back({static_cast<uint32_t>(at), blocks, sig == "URL "});
            at += size_t{blocks} * kBlockSize;
        } else {
            at += kBlockSize;
        }
    }
    return out;
}

// Has to pass before any other header field is read, since the functions that read them do not
// check the file's size themselves.
Result<void> check_header(Bytes file) {
    if (file.size() < kBitmapOffset)
        return damaged("shorter than its header");
    const std::string_view sig(reinterpret_cast<const char*>(file.data()), kSignatureSize);
    if (!sig.starts_with(kSignature))
        return damaged("no index signature");
    return {};
}

std::vector<std::string> folders_of(Bytes file) {
    std::vector<std::string> folders;
    // The stored count is capped so that a damaged one cannot lead the loop far out of the table.
    const uint32_t count = std::min(le32(file, kFolderCountField), kMaxFolders);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = kFoldersField + size_t{i} * kFolderEntrySize + 4;
        std::string name(reinterpret_cast<const char*>(file.data() + at), kFolderNameSize);
        // Shorter names are padded with NULs. A full eight-character name has none in the file,
        // and strlen then stops at the one std::string adds.
        name.resize(std::strlen(name.c_str()));
        folders.push_back(std::move(name));
    }
    return folders;
}

// Accepts a single path component only. The explicit length of 4 puts the NUL into the forbidden
// set, where a plain literal would end before it.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

// Cookies have no subfolder: their index lies directly in the special folder, which the empty
// result tells read_store.
std::string_view folder_of(Container container) {
    switch (container) {
    case Container::Content:
        return "Content.IE5";
    case Container::History:
        return "History.IE5";
    case Container::Cookies:
        break;
    }
    return {};
}

} // namespace

// Gives 0 for a zero value and for fields out of range, so callers see a damaged time as no time.
uint64_t fat_to_filetime(uint32_t fat) {
    if (fat == 0)
        return 0;
    const unsigned date = fat >> 16, time = fat & 0xFFFF;
    const int day = static_cast<int>(date & 31), month = static_cast<int>((date >> 5) & 15);
    const int year = 1980 + static_cast<int>(date >> 9);
    const int hour = static_cast<int>(time >> 11), minute = static_cast<int>((time >> 5) & 63);
    // Seconds are stored in steps of two, so a stored 29 means 58, and 30 or 31 is rejected below.
    const int second = static_cast<int>(time & 31) * 2;
    if (day < 1 || day > 31 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
        return 0;
    // Days from 1970-01-01 of a civil date (proleptic Gregorian).
    const int y = year - (month <= 2 ? 1 : 0);
    // Years are counted from March, which puts the leap day last, and 400 of them make 146097
    // days. For 2000-01-01, y is 1999, era 4, yoe 399, doy 306 and doe 146037; 584388 + 146037 -
    // 719468 gives day 10957.
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t{era} * 146097 + doe - 719468;
    return fs::to_filetime(days * 86400 + hour * 3600 + minute * 60 + second, 0);
}

// Entries come in file order, each with the offset by which without_records finds it again. URL
// records that cannot be read are left out without an error.
Result<Index> parse_index(Bytes bytes) {
    QV_TRY(check_header(bytes));
    Index index;
    index.signature = std::string(reinterpret_cast<const char*>(bytes.data()), kSignatureSize);
    index.signature.resize(std::strlen(index.signature.c_str()));
    index.folders = folders_of(bytes);
    for (const auto& record : records_of(bytes))
        if (record.url)
            if (auto entry = parse_url_record(bytes, record.offset, record.blocks, index.folders.size()))
                index.entries.push_back(std::move(*entry));
    return index;
}

// Works on a copy, so an error part-way leaves the caller's text unchanged. Each offset must
// belong to an entry that parse_index returns for the same bytes.
Result<std::string> without_records(std::string_view text, std::span<const uint32_t> offsets) {
    Bytes bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    QV_TRY(check_header(bytes));
    std::vector<Record> records = records_of(bytes);
    std::string out(text);
    auto* data = reinterpret_cast<unsigned char*>(out.data());
    // The set drops duplicates; freeing a record twice would lower the counters twice.
    const std::set<uint32_t> freed(offsets.begin(), offsets.end());
    const Index index = QV_TRY(parse_index(bytes));
    for (uint32_t offset : freed) {
        auto it = std::find_if(index.entries.begin(), index.entries.end(),
                               [&](const Entry& e) { return e.offset == offset; });
        if (it == index.entries.end())
            return Error(ErrorCode::Invalid, "no URL record at " + std::to_string(offset));
        // Always found, because the entries were built from the same scan; hence no test before it
        // is used.
        const auto record =
            std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.offset == offset; });
        for (uint32_t i = 0; i < record->blocks; ++i) {
            // The bitmap has one bit per block, counted from kFirstBlock: block 10 is bit 2 of
            // byte 1.
            const size_t block = (offset - kFirstBlock) / kBlockSize + i;
            if (kBitmapOffset + block / 8 < kFirstBlock)
                data[kBitmapOffset + block / 8] &= static_cast<unsigned char>(~(1u << (block % 8)));
        }
        // Overwriting the record also wipes its "URL " signature, so a later records_of steps over
        // these blocks.
        for (size_t at = offset; at < offset + size_t{record->blocks} * kBlockSize; at += 4)
            qv::StoreLe32(data + at, kFiller);
        const uint32_t in_use = qv::LoadLe32(data + kBlocksInUseField);
        // Stops at 0, as a count that was already too low would otherwise wrap to a huge number.
        qv::StoreLe32(data + kBlocksInUseField, in_use >= record->blocks ? in_use - record->blocks : 0);
        // Only entries whose file lies in one of the numbered folders are counted there.
        if (!it->local_file.empty() && it->folder >= 0) {
            unsigned char* count = data + kFoldersField + size_t(it->folder) * kFolderEntrySize;
            if (const uint32_t files = qv::LoadLe32(count); files > 0)
                qv::StoreLe32(count, files - 1);
        }
    }
    // The hash tables' entries for the freed records; the chain is followed once, whatever loops it holds.
    std::set<uint32_t> seen;
    for (uint32_t table = qv::LoadLe32(data + kHashOffsetField); table != 0 && seen.insert(table).second;
         table = qv::LoadLe32(data + table + kHashNext)) {
        const auto record = std::find_if(records.begin(), records.end(),
                                         [&](const Record& r) { return r.offset == table && !r.url; });
        // The link to the next table is just a number from the file, so it is followed only to the
        // start of a known record. The signature is compared as well because other kinds of record
        // also have `url` unset. The record's extent then bounds the entries read below.
        if (record == records.end() || std::memcmp(data + table, "HASH", 4) != 0)
            break;
        const size_t end = table + size_t{record->blocks} * kBlockSize;
        // An entry is eight bytes: the key, then the offset of its record.
        for (size_t at = table + kHashEntries; at + 8 <= end; at += 8)
            if (freed.count(qv::LoadLe32(data + at + 4))) {
                qv::StoreLe32(data + at, kHashDeleted);
                qv::StoreLe32(data + at + 4, 0);
            }
    }
    return out;
}

// The raw bytes are kept beside the parsed index because remove_entries makes the new file from
// them.
Result<Store> read_store(path::Resolver& resolver, const shell::Shell& shell, Container container) {
    const shell::Folder special = container == Container::Content   ? shell::Folder::InternetCache
                                  : container == Container::Cookies ? shell::Folder::Cookies
                                                                    : shell::Folder::History;
    Store store;
    store.container = container;
    store.folder = QV_TRY(shell.folder(special));
    if (auto sub = folder_of(container); !sub.empty())
        store.folder = path::join(store.folder, sub);
    store.index_path = path::join(store.folder, "index.dat");
    store.bytes = QV_TRY(fs::read_file(resolver, store.index_path, kMaxIndexFile));
    store.index =
        QV_TRY(parse_index(Bytes(reinterpret_cast<const uint8_t*>(store.bytes.data()), store.bytes.size())));
    return store;
}

// Both names come from the index file and must each be a single component, so "..\x" is refused. A
// negative folder means that the file lies directly beside the index.
Result<std::string> local_path(const Store& store, const Entry& entry) {
    if (!plain_name(entry.local_file))
        return Error(ErrorCode::Invalid, "cached file name leaves its folder: " + entry.local_file);
    if (entry.folder < 0)
        return path::join(store.folder, entry.local_file);
    if (static_cast<size_t>(entry.folder) >= store.index.folders.size())
        return Error(ErrorCode::Invalid, "no cache folder " + std::to_string(entry.folder));
    const std::string& folder = store.index.folders[static_cast<size_t>(entry.folder)];
    if (!plain_name(folder))
        return Error(ErrorCode::Invalid, "cache folder name leaves the cache: " + folder);
    return path::join(path::join(store.folder, folder), entry.local_file);
}

// Cached files go first and the index is rewritten once at the end. An entry is freed only if its
// file is gone or it had none; a failed one stays in the index and can be tried again. The result
// has one Removal per picked entry, in index order.
Result<std::vector<Removal>> remove_entries(path::Resolver& resolver, Store& store,
                                            const std::function<bool(const Entry&)>& pick) {
    std::vector<Removal> removals;
    std::vector<uint32_t> freed;
    for (const Entry& entry : store.index.entries) {
        if (!pick(entry))
            continue;
        Removal removal{entry.url, {}, {}};
        if (!entry.local_file.empty()) {
            auto file = local_path(store, entry);
            if (!file) {
                removal.failure = file.error();
            } else {
                removal.local_file = *file;
                auto attributes = fs::attributes(resolver, *file);
                if (attributes && (*attributes & fs::kDirectory)) {
                    removal.failure = Error(ErrorCode::Invalid, *file + " is a folder");
                } else if (attributes) {
                    // The outcome is ignored because remove_file reports whether the file could be
                    // deleted.
                    if (*attributes & fs::kReadOnly)
                        (void)fs::set_attributes(resolver, *file, fs::kNormal);
                    if (auto removed = fs::remove_file(resolver, *file); !removed)
                        removal.failure = removed.error();
                } else if (attributes.error().code() != ErrorCode::NotFound) {
                    // A file that no longer exists counts as removed. This lets a repeated call
                    // finish the job when an earlier one deleted files but could not write the
                    // index.
                    removal.failure = attributes.error();
                }
            }
        }
        if (!removal.failure)
            freed.push_back(entry.offset);
        removals.push_back(std::move(removal));
    }
    // With nothing freed, the index file is not touched.
    if (freed.empty())
        return removals;
    std::string rewritten = QV_TRY(without_records(store.bytes, freed));
    QV_TRY(fs::write_file(resolver, store.index_path, rewritten));
    // Replaced only after the write succeeded, so a failed write leaves the store's copy as it
    // was.
    store.bytes = std::move(rewritten);
    // Parsed again because the old entries still include the freed ones, whose offsets
    // without_records would now reject.
    store.index =
        QV_TRY(parse_index(Bytes(reinterpret_cast<const uint8_t*>(store.bytes.data()), store.bytes.size())));
    return removals;
}

// An error here means that the index could not be read or rewritten; files that could not be
// deleted show up as failures in the list.
Result<std::vector<Removal>> clear_history(path::Resolver& resolver, const shell::Shell& shell) {
    Store store = QV_TRY(read_store(resolver, shell, Container::History));
    return remove_entries(resolver, store, [](const Entry&) { return true; });
}

std::string history_address(std::string_view url) {
    constexpr std::string_view visited = "Visited:";
    if (url.size() >= visited.size() &&
        text::equal_ignoring_case_cp949(url.substr(0, visited.size()), visited)) {
        url.remove_prefix(visited.size());
        while (!url.empty() && url.front() == ' ')
            url.remove_prefix(1);
        // "user@address": the user part holds no ':' or '/', which an address's scheme would.
        if (const size_t at = url.find('@'); at != std::string_view::npos) {
            const std::string_view user = url.substr(0, at);
            if (user.find_first_of(":/") == std::string_view::npos)
                url.remove_prefix(at + 1);
        }
    }
    return std::string(url);
}

} // namespace qv::platform::url_cache
