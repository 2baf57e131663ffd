// WARNING: system headers live in the platform layer only.
#include "platform/path.h"

#include "host_file.h"
#include "platform/text.h"
#include "services_sources_digest.h"
#include "support/ascii.h"
#include "support/text_hash.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace qv::platform::path {

namespace {

namespace stdfs = std::filesystem;
using internal::is_within;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

constexpr bool is_forbidden(unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// What each byte is to parse(): a name's own (0), a separator (1) or a character no name may hold (2);
// one look a byte where a name is read.
constexpr std::array<unsigned char, 256> kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (unsigned c = 0; c < 256; ++c)
        kinds[c] = is_forbidden(static_cast<unsigned char>(c)) ? 2 : 0;
    kinds['\\'] = 1;
    kinds['/'] = 1;
    return kinds;
}();

bool all_dots(std::string_view s) {
    return !s.empty() && s.find_first_not_of('.') == std::string_view::npos;
}

void append_host(std::string& folder, std::string_view name) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    folder += name;
}

Result<std::string> within_limit(std::string s, Limit limit) {
    if (limit == Limit::MaxPath && s.size() >= kMaxPath)
        return Error(ErrorCode::OutOfRange,
                     "path longer than " + std::to_string(kMaxPath - 1) + " bytes: " + s);
    return s;
}

} // namespace

std::string WindowsPath::str() const {
    std::string s;
    s += drive;
    s += ":\\";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i)
            s += '\\';
        s += components[i];
    }
    return s;
}

namespace {

// A parsed path whose names are views of the text it came from: parse() without a string for each name,
// for the resolver's own walks. Every change parse() makes to a name cuts its end, so a view holds it.
struct PathViews {
    char drive = 'C';
    std::vector<std::string_view> components;
};

// more_follows: the text is a folder of a longer path, its last name read as one with a name after it.
Result<void> parse_views(std::string_view in, PathViews& p, bool more_follows = false) {
    p.components.clear();
    std::string_view s = in;
    if (s.size() >= 4 && is_separator(s[0]) && is_separator(s[3]) &&
        ((is_separator(s[1]) && s[2] == '?') || (s[1] == '?' && s[2] == '?')))
        s.remove_prefix(4); // "\\?\C:\x", "\??\C:\x"
    else if (s.size() >= 2 && is_separator(s[0]) && is_separator(s[1]))
        return Error(ErrorCode::Unsupported,
                     "UNC and device paths are not paths of the target: " + std::string(in));
    if (s.size() < 2 || s[1] != ':' || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        return Error(ErrorCode::Invalid, "not a drive-rooted path: " + std::string(in));
    if (s.size() > 2 && !is_separator(s[2]))
        return Error(ErrorCode::Invalid, "drive-relative path: " + std::string(in));

    p.drive = static_cast<char>(s[0] & ~0x20);
    std::string_view rest = s.substr(2);
    const bool ends_with_separator = more_follows || (!rest.empty() && is_separator(rest.back()));
    // Where the last name ends: a name that ends there is the last one.
    size_t names_end = rest.size();
    while (names_end > 0 && is_separator(rest[names_end - 1]))
        --names_end;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_separator(rest[i]))
            ++i;
        size_t start = i;
        unsigned char kinds = 0;
        for (unsigned char kind;
             i < rest.size() && (kind = kByteKinds[static_cast<unsigned char>(rest[i])]) != 1; ++i)
            kinds |= kind;
        const bool forbidden = kinds != 0;
        if (start == i)
            break;
        std::string_view name = rest.substr(start, i - start);
        const bool last = i >= names_end;
        if (name == ".")
            continue;
        if (name == "..") {
            if (!p.components.empty())
                p.components.pop_back();
            continue;
        }
        if (forbidden)
            return Error(ErrorCode::Invalid, "character not allowed in a name: " + std::string(in));
        if (last && !ends_with_separator) {
            while (!name.empty() && (name.back() == '.' || name.back() == ' '))
                name.remove_suffix(1);
        } else if (!all_dots(name) && name.back() == '.') {
            name.remove_suffix(1);
        }
        if (!name.empty())
            p.components.push_back(name);
    }
    return {};
}

} // namespace

Result<WindowsPath> parse(std::string_view in) {
    PathViews views;
    QV_TRY(parse_views(in, views));
    WindowsPath p;
    p.drive = views.drive;
    p.components.reserve(views.components.size());
    for (std::string_view name : views.components)
        p.components.emplace_back(name);
    return p;
}

Result<std::string> normalize(std::string_view windows_path, Limit limit) {
    auto p = QV_TRY(parse(windows_path));
    return within_limit(p.str(), limit);
}

std::string_view file_name(std::string_view p) {
    while (p.size() > 3 && is_separator(p.back()))
        p.remove_suffix(1);
    size_t cut = p.find_last_of("\\/");
    if (cut == std::string_view::npos)
        return p.size() == 2 && p[1] == ':' ? std::string_view{} : p;
    return p.substr(cut + 1);
}

std::string_view parent(std::string_view p) {
    while (p.size() > 3 && is_separator(p.back()))
        p.remove_suffix(1);
    size_t cut = p.find_last_of("\\/");
    if (cut == std::string_view::npos)
        return p.substr(0, 0);
    if (cut == 2 && p[1] == ':')
        return p.substr(0, 3); // "C:\"
    return p.substr(0, cut);
}

std::string join(std::string_view folder, std::string_view name) {
    std::string s(folder);
    if (!s.empty() && !is_separator(s.back()))
        s += '\\';
    while (!name.empty() && is_separator(name.front()))
        name.remove_prefix(1);
    s += name;
    return s;
}

// ---- Resolver ----

namespace {

std::uint64_t load_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// Eight bytes a step; a text of eight bytes or more ends with its last eight, read again where they overlap.
bool is_ascii(std::string_view s) {
    const std::size_t n = s.size();
    std::uint64_t any = 0;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            any |= load_word(s.data() + i);
        any |= load_word(s.data() + n - 8);
    } else {
        for (char c : s)
            any |= static_cast<unsigned char>(c);
    }
    return (any & 0x8080808080808080u) == 0;
}

// Appends the plain-ASCII s with its letters lowered (eight at a time, the last eight lowered again where
// they overlap): the folded form fold_case_utf8 gives it.
void append_lower_ascii(std::string& out, std::string_view s) {
    const std::size_t at = out.size();
    const std::size_t n = s.size();
    out.append(s);
    char* to = out.data() + at;
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = ascii::ToLower(to[i]);
        return;
    }
    auto lower = [](char* bytes) {
        const std::uint64_t word = ascii::LowerWord(load_word(bytes));
        std::memcpy(bytes, &word, 8);
    };
    for (std::size_t i = 0; i + 8 <= n; i += 8)
        lower(to + i);
    lower(to + n - 8);
}

// Whether the plain-ASCII name folds to folded.
bool equal_folded_ascii(std::string_view folded, std::string_view name) {
    if (folded.size() != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (ascii::ToLower(name[i]) != folded[i])
            return false;
    return true;
}

// Bytes end to end in one block, which grows without clearing what it adds: the names are written over it.
struct ByteBlock {
    std::unique_ptr<char[]> data;
    std::size_t size = 0, capacity = 0;

    // Where n more bytes may be written, past size.
    char* room(std::size_t n) {
        if (n > capacity - size)
            resize_to(std::max(size + n, 2 * capacity));
        return data.get() + size;
    }
    // Gives back the room left when it is more than a quarter.
    void fit() {
        if (capacity - size > size / 4 + 64)
            resize_to(size);
    }
    std::string_view view(std::uint32_t offset, std::uint32_t length) const {
        return std::string_view(data.get() + offset, length);
    }

private:
    void resize_to(std::size_t bytes) {
        std::unique_ptr<char[]> block(new char[bytes]);
        if (size != 0)
            std::memcpy(block.get(), data.get(), size);
        data = std::move(block);
        capacity = bytes;
    }
};

// One directory as read from the host, its names grouped by their folded form.
// A folder's names and their folded forms lie end to end in one block, with small entries and an
// open-addressed index of entry numbers by folded name: a listing costs a few allocations, not one or more
// for each name.
struct Listing {
    struct Entry {
        std::uint32_t name_offset = 0, name_length = 0; // its name in bytes
        std::uint32_t fold_offset = 0, fold_length = 0; // its folded name in bytes
        unsigned char type = DT_UNKNOWN;                // DT_DIR, DT_LNK, DT_REG, ...
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    std::vector<Entry> entries;
    // Each name, then its folded form unless the name is its own (a plain-ASCII name without capitals: most
    // of a Wine prefix's names).
    ByteBlock bytes;
    std::vector<std::uint32_t> index; // entry numbers, a power of two long and at most half full
    // A link's target with every link resolved, or empty when it leads nowhere: by entry number, filled
    // when first asked.
    mutable std::unordered_map<std::uint32_t, std::string> link_targets;
    struct timespec mtime {};

    std::string_view name_of(const Entry& e) const { return bytes.view(e.name_offset, e.name_length); }
    std::string_view fold_of(const Entry& e) const { return bytes.view(e.fold_offset, e.fold_length); }

    // A plain-ASCII name is copied and checked for capitals in one pass, eight bytes a step.
    void add(std::string_view name, unsigned char type) {
        Entry& e = entries.emplace_back();
        e.type = type;
        const std::size_t n = name.size();
        e.name_offset = static_cast<std::uint32_t>(bytes.size);
        e.name_length = static_cast<std::uint32_t>(n);
        char* to = bytes.room(2 * n);
        std::uint64_t high = 0, capitals = 0;
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 <= n; i += 8) {
                const std::uint64_t word = load_word(name.data() + i);
                std::memcpy(to + i, &word, 8);
                high |= word;
                capitals |= ascii::CapitalBits(word);
            }
            const std::uint64_t word = load_word(name.data() + n - 8);
            std::memcpy(to + n - 8, &word, 8);
            high |= word;
            capitals |= ascii::CapitalBits(word);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                to[i] = name[i];
                high |= static_cast<unsigned char>(name[i]);
                capitals |= name[i] >= 'A' && name[i] <= 'Z';
            }
        }
        bytes.size += n;
        e.fold_offset = e.name_offset;
        e.fold_length = e.name_length;
        if ((high & 0x8080808080808080u) != 0) {
            const std::string folded = text::fold_case_utf8(name);
            std::memcpy(bytes.room(folded.size()), folded.data(), folded.size());
            e.fold_offset = static_cast<std::uint32_t>(bytes.size);
            e.fold_length = static_cast<std::uint32_t>(folded.size());
            bytes.size += folded.size();
        } else if (capitals != 0) {
            char* fold = to + n;
            for (std::size_t i = 0; i < n; ++i)
                fold[i] = ascii::ToLower(to[i]);
            e.fold_offset = static_cast<std::uint32_t>(bytes.size);
            bytes.size += n;
        }
    }

    void make_index() {
        std::size_t size = 16;
        while (size < 2 * entries.size())
            size *= 2;
        index.assign(size, kEmpty);
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            std::size_t slot = qv::TextHash(fold_of(entries[i])) & (size - 1);
            while (index[slot] != kEmpty)
                slot = (slot + 1) & (size - 1);
            index[slot] = i;
        }
    }

    // The entry spelled name, else the first by name of those whose folded name is folded; null for none.
    // only: whether it is the one entry of that folded name, found by any spelling of it.
    const Entry* pick(std::string_view folded, std::string_view name, bool& only) const {
        only = false;
        if (index.empty())
            return nullptr;
        const Entry* first = nullptr;
        const Entry* exact = nullptr;
        std::size_t matches = 0;
        for (std::size_t slot = qv::TextHash(folded) & (index.size() - 1); index[slot] != kEmpty;
             slot = (slot + 1) & (index.size() - 1)) {
            const Entry& e = entries[index[slot]];
            if (fold_of(e) != folded)
                continue;
            ++matches;
            if (name_of(e) == name)
                exact = &e;
            if (first == nullptr || name_of(e) < name_of(*first))
                first = &e;
        }
        only = matches == 1;
        return exact != nullptr ? exact : first;
    }
};

// Whether a path may go on below the entry: a plain file's name is never kept as a step of a walk.
bool may_hold_names(const Listing::Entry& e) {
    return e.type == DT_DIR || e.type == DT_LNK || e.type == DT_UNKNOWN;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A full scan of a big tree may visit hundreds of thousands of folders; past this many cached listings the
// cache starts over rather than grow without bound.
constexpr size_t kMaxCachedListings = 65536;

// The bytes of directory records asked of the kernel at a time.
constexpr size_t kRecordBlock = 32768;

struct FolderHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view folder) const { return qv::TextHash(folder); }
};

// The length of p.str(), without making it.
std::size_t text_size(const PathViews& p) {
    std::size_t size = 3 + (p.components.empty() ? 0 : p.components.size() - 1);
    for (std::string_view c : p.components)
        size += c.size();
    return size;
}

// p.str() of a parse() of the same text.
std::string text_of(const PathViews& p) {
    std::string s{p.drive, ':', '\\'};
    for (size_t i = 0; i < p.components.size(); ++i) {
        if (i)
            s += '\\';
        s += p.components[i];
    }
    return s;
}

// A component of a parsed path as the host spells names: an ASCII name (most) as it stands, any other
// converted into scratch.
Result<std::string_view> host_spelling(std::string_view component, std::string& scratch,
                                       std::string_view windows_path) {
    if (is_ascii(component))
        return component;
    auto utf8 = text::cp949_to_utf8(component);
    if (!utf8)
        return Error(ErrorCode::Format, "name is not code page 949 text: " + std::string(windows_path));
    scratch = std::move(*utf8);
    return std::string_view(scratch);
}

} // namespace

struct Resolver::Impl {
    explicit Impl(target::Target t) : target(std::move(t)) {}

    target::Target target;
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Listing>, FolderHash, std::equal_to<>> cache;
    std::string folded;              // find's folded name, kept for its buffer
    PathViews parsed;                // the path being walked, kept for its buffer
    std::unique_ptr<char[]> records; // read_listing's block of directory records, kept for its buffer
    // Moved whenever a listing leaves the cache: a walk kept below stands only while it has not.
    std::uint64_t generation = 0;

    // The folders of the last path walked, for the next path that begins with the same names (a scan asks
    // about many files of one folder, the system's own most of all): each name as written and folded, the
    // host folder it led to, its spelling there, and whether it was the only entry of its folded name (then
    // any spelling of the name finds it). Only plain-ASCII names found by their listing are kept.
    struct Step {
        std::string written, folded, host, spelled;
        bool only = false;
    };
    std::vector<Step> walked;
    std::size_t walked_size = 0; // the steps of walked that hold the walk (the rest keep their buffers)
    std::uint64_t walked_generation = 0;
    char walked_drive = 0;

    // How many leading components of wp, never its last, the kept walk answers; host becomes the folder the
    // last of them led to, and add is given each one's spelling.
    template <typename Add>
    size_t reuse(const PathViews& wp, std::string& host, Add add) {
        if (walked_generation != generation || walked_drive != wp.drive)
            walked_size = 0;
        size_t n = 0;
        while (n < walked_size && n + 1 < wp.components.size()) {
            const Step& step = walked[n];
            const std::string_view name = wp.components[n];
            if (name != step.written && !(step.only && equal_folded_ascii(step.folded, name)))
                break;
            add(std::string_view(step.spelled));
            ++n;
        }
        if (n > 0)
            host = walked[n - 1].host;
        walked_size = n;
        return n;
    }

    // Keeps component `at` of a walk that began at `generation_then`: found as `spelled` in its folder (only:
    // see pick), leading on to host folder `host`.
    void keep(char drive, size_t at, std::string_view written, std::string_view spelled, bool only,
              const std::string& host, std::uint64_t generation_then) {
        if (generation != generation_then || walked_size != at || !is_ascii(written) || !is_ascii(spelled))
            return;
        if (walked.size() <= at)
            walked.resize(at + 1);
        Step& step = walked[at];
        step.written = written;
        step.folded.clear();
        append_lower_ascii(step.folded, written);
        step.host = host;
        step.spelled = spelled;
        step.only = only;
        walked_size = at + 1;
        walked_generation = generation;
        walked_drive = drive;
    }

    // The listing of a host folder: nullptr when it cannot be read (missing, not a folder). The folder is
    // read in blocks of the kernel's directory records through one descriptor, its time from the same.
    std::shared_ptr<Listing> read_listing(const std::string& folder) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            close(fd);
            return nullptr;
        }
        auto listing = std::make_shared<Listing>();
        listing->mtime = st.st_mtim;
        if (!records)
            records.reset(new char[kRecordBlock]);
        for (;;) {
            const ssize_t got = getdents64(fd, records.get(), kRecordBlock);
            if (got <= 0)
                break;
            // A record holds its name and more: twice the block is room for the names and their folds, and
            // a record takes at least 24 bytes.
            listing->bytes.room(2 * static_cast<std::size_t>(got));
            auto& entries = listing->entries;
            if (const std::size_t more = entries.size() + static_cast<std::size_t>(got) / 32;
                more > entries.capacity())
                entries.reserve(std::max(more, 2 * entries.capacity()));
            for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
                const auto* e = reinterpret_cast<const struct dirent64*>(records.get() + at);
                at += e->d_reclen;
                const char* d_name = e->d_name;
                if (d_name[0] == '.' && (d_name[1] == '\0' || (d_name[1] == '.' && d_name[2] == '\0')))
                    continue;
                unsigned char type = e->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat est {};
                    if (fstatat(fd, d_name, &est, AT_SYMLINK_NOFOLLOW) == 0)
                        type = S_ISLNK(est.st_mode) ? DT_LNK : S_ISDIR(est.st_mode) ? DT_DIR : DT_REG;
                }
                listing->add(std::string_view(d_name), type);
            }
        }
        close(fd);
        listing->bytes.fit();
        listing->make_index();
        return listing;
    }

    std::shared_ptr<Listing> listing(const std::string& folder) {
        auto it = cache.find(std::string_view(folder));
        if (it != cache.end())
            return it->second;
        auto l = read_listing(folder);
        if (l) {
            if (cache.size() >= kMaxCachedListings) {
                cache.clear();
                ++generation;
            }
            cache.emplace(folder, l);
        }
        return l;
    }

    // The entry of folder spelled name in any case; a miss re-reads a folder that changed since it was read.
    const Listing::Entry* find(const std::string& folder, std::string_view name,
                               std::shared_ptr<Listing>& hold, bool& only) {
        only = false;
        hold = listing(folder);
        if (!hold)
            return nullptr;
        if (is_ascii(name)) {
            folded.clear();
            append_lower_ascii(folded, name);
        } else {
            folded = text::fold_case_utf8(name);
        }
        if (auto* e = hold->pick(folded, name, only))
            return e;
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || same_time(st.st_mtim, hold->mtime))
            return nullptr;
        cache.erase(folder);
        ++generation;
        hold = listing(folder);
        return hold ? hold->pick(folded, name, only) : nullptr;
    }

    static const std::string& link_target(const Listing& l, const Listing::Entry& e,
                                          const std::string& link_path) {
        auto [it, made] = l.link_targets.try_emplace(static_cast<std::uint32_t>(&e - l.entries.data()));
        if (made) {
            char* real = realpath(link_path.c_str(), nullptr);
            if (real != nullptr)
                it->second = real;
            std::free(real);
        }
        return it->second;
    }

    // The long form (see long_path), defined below the short names.
    Result<void> long_walk(const PathViews& wp, const target::Drive& drive, std::string_view windows_path,
                           std::string& out, std::string& host, bool& as_written);
    const Listing::Entry* long_entry(const std::string& folder, std::string_view component,
                                     std::string_view spelled, std::shared_ptr<Listing>& hold, bool& only,
                                     bool& by_short_name, bool& as_written);
};

Resolver::Resolver(target::Target t) : m_impl(std::make_unique<Impl>(std::move(t))) {}
Resolver::~Resolver() = default;

const target::Target& Resolver::target() const {
    return m_impl->target;
}

std::string_view Resolver::build_token() {
    static const std::string token =
        QV_SERVICES_SOURCES_DIGEST "/" + std::to_string(sizeof(Impl)) + "/" + std::to_string(sizeof(Listing));
    return token;
}

Result<std::string> Resolver::to_host(std::string_view windows_path, Limit limit) {
    std::lock_guard lock(m_impl->mutex);
    PathViews& wp = m_impl->parsed;
    QV_TRY(parse_views(windows_path, wp));
    if (limit == Limit::MaxPath && text_size(wp) >= kMaxPath)
        QV_TRY(within_limit(text_of(wp), limit));
    const target::Drive* drive = m_impl->target.drive(wp.drive);
    if (!drive)
        return Error(ErrorCode::NotFound, std::string("the target has no drive ") + wp.drive + ":");

    // The listings only spell the path; a folder swapped for a link since its parent was listed is caught
    // where the path is used: every change opens the folders again beneath the drive, refusing links.
    std::string cur;
    const std::uint64_t generation = m_impl->generation;
    bool missing = false;
    std::shared_ptr<Listing> hold;
    std::string scratch;
    size_t i = m_impl->reuse(wp, cur, [](std::string_view) {});
    if (i == 0)
        cur = drive->root;
    for (; i < wp.components.size(); ++i) {
        const std::string_view name = QV_TRY(host_spelling(wp.components[i], scratch, windows_path));
        bool last = i + 1 == wp.components.size();
        bool only = false;
        const Listing::Entry* e = missing ? nullptr : m_impl->find(cur, name, hold, only);
        if (!e) {
            missing = true;
            append_host(cur, name);
            continue;
        }
        append_host(cur, hold->name_of(*e));
        if (e->type == DT_LNK) {
            const std::string& real = Impl::link_target(*hold, *e, cur);
            if (real.empty())
                return Error(ErrorCode::Denied, "link leads nowhere: " + cur);
            if (!is_within(real, drive->root))
                return Error(ErrorCode::Denied,
                             "link leads out of drive " + std::string(1, wp.drive) + ": " + cur);
            m_impl->keep(wp.drive, i, wp.components[i], hold->name_of(*e), only, real, generation);
            if (!last)
                cur = real;
        } else if (may_hold_names(*e)) {
            m_impl->keep(wp.drive, i, wp.components[i], hold->name_of(*e), only, cur, generation);
        }
    }
    return cur;
}

Result<std::string> Resolver::to_windows(std::string_view host_path, Limit limit) {
    if (host_path.empty() || host_path[0] != '/')
        return Error(ErrorCode::Invalid, "not an absolute host path: " + std::string(host_path));
    std::error_code ec;
    std::string p = stdfs::weakly_canonical(stdfs::path(host_path), ec).string();
    if (ec)
        p = stdfs::path(host_path).lexically_normal().string();
    return to_windows_resolved(p, limit);
}

Result<std::string> Resolver::to_windows_resolved(std::string_view host_path, Limit limit) {
    if (host_path.empty() || host_path[0] != '/')
        return Error(ErrorCode::Invalid, "not an absolute host path: " + std::string(host_path));
    std::string_view p = host_path;
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);

    const target::Drive* drive = m_impl->target.drive_holding(p);
    char letter = drive ? drive->letter : 'Z';
    std::string_view rest = p;
    if (drive && drive->root != "/")
        rest.remove_prefix(drive->root.size());
    std::string win;
    win += letter;
    win += ':';
    for (char c : rest)
        win += c == '/' ? '\\' : c;
    if (win.size() == 2)
        win += '\\';
    return within_limit(text::utf8_to_cp949_lossy(win), limit);
}

namespace {

// The short name Windows first gives a long name: up to six characters of the name before its last dot,
// without blanks and dots, in upper case, then "~1", then a dot and up to three characters of the
// extension. Characters a short name cannot hold become '_'.
std::string first_short_name(std::string_view name) {
    auto dos = [](char c) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return c;
        if (std::string_view("+,;=[]").find(c) != std::string_view::npos)
            return '_';
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    const size_t dot = name.find_last_of('.');
    std::string_view base = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
    std::string out;
    for (char c : base) {
        if (c == ' ' || c == '.')
            continue;
        if (out.size() == 6)
            break;
        out += dos(c);
    }
    out += "~1";
    std::string e;
    for (char c : ext) {
        if (c == ' ' || c == '.')
            continue;
        if (e.size() == 3)
            break;
        e += dos(c);
    }
    if (!e.empty())
        out += "." + e;
    return out;
}

// The one entry of a listing whose first short name is `short_name`; null for none, and for two: which of
// them Windows meant depends on the order they were made in.
const Listing::Entry* unique_short_name(const Listing& listing, std::string_view short_name) {
    const std::string folded = text::fold_case_cp949(short_name);
    const Listing::Entry* found = nullptr;
    for (const auto& candidate : listing.entries) {
        if (text::fold_case_cp949(first_short_name(text::utf8_to_cp949_lossy(listing.name_of(candidate)))) !=
            folded)
            continue;
        if (found)
            return nullptr;
        found = &candidate;
    }
    return found;
}

// Adds a name to a long form being written as WindowsPath::str() spells it.
void add_name(std::string& out, std::string_view name) {
    if (out.size() > 3)
        out += '\\';
    out += name;
}

// Adds the long form of an entry's host name.
void add_entry_name(std::string& out, std::string_view entry) {
    if (is_ascii(entry))
        add_name(out, entry);
    else
        add_name(out, text::utf8_to_cp949_lossy(entry));
}

} // namespace

// The entry of host folder `folder` that the long form of `component` (spelled so on the host) names: the one
// find() gives, else (by_short_name) the one entry whose first short name it is. Null with as_written: a
// short name no single entry has, which stays as written with the rest of the path after it; null without:
// none.
const Listing::Entry* Resolver::Impl::long_entry(const std::string& folder, std::string_view component,
                                                 std::string_view spelled, std::shared_ptr<Listing>& hold,
                                                 bool& only, bool& by_short_name, bool& as_written) {
    by_short_name = as_written = false;
    const Listing::Entry* e = find(folder, spelled, hold, only);
    if (!e && component.find('~') != std::string_view::npos && hold) {
        e = unique_short_name(*hold, component);
        by_short_name = e != nullptr;
        as_written = e == nullptr;
    }
    return e;
}

// The long form of wp's names added to out, host moving on to the folder they lead to; as_written when a
// short name left the rest of them as written.
Result<void> Resolver::Impl::long_walk(const PathViews& wp, const target::Drive& drive,
                                       std::string_view windows_path, std::string& out, std::string& host,
                                       bool& as_written) {
    as_written = false;
    const std::uint64_t generation_then = generation;
    std::shared_ptr<Listing> hold;
    std::string scratch;
    size_t i = reuse(wp, host, [&out](std::string_view name) { add_name(out, name); });
    if (i == 0)
        host = drive.root;
    for (; i < wp.components.size(); ++i) {
        const std::string_view component = wp.components[i];
        const std::string_view name = QV_TRY(host_spelling(component, scratch, windows_path));
        bool only = false, by_short_name = false;
        const Listing::Entry* e = long_entry(host, component, name, hold, only, by_short_name, as_written);
        if (as_written) {
            for (size_t rest = i; rest < wp.components.size(); ++rest)
                add_name(out, wp.components[rest]);
            return {};
        }
        if (!e)
            return Error(ErrorCode::NotFound, "no such file or folder: " + std::string(windows_path));
        const std::string_view entry = hold->name_of(*e);
        add_entry_name(out, entry);
        append_host(host, entry);
        if (e->type == DT_LNK) {
            const std::string& real = link_target(*hold, *e, host);
            if (real.empty() || !is_within(real, drive.root))
                return Error(ErrorCode::NotFound, "link leads out of the drive: " + host);
            host = real;
        }
        if (!by_short_name && may_hold_names(*e))
            keep(wp.drive, i, component, entry, only, host, generation_then);
    }
    return {};
}

Result<std::string> Resolver::long_path(std::string_view windows_path, Limit limit) {
    std::lock_guard lock(m_impl->mutex);
    PathViews& wp = m_impl->parsed;
    QV_TRY(parse_views(windows_path, wp));
    const target::Drive* drive = m_impl->target.drive(wp.drive);
    if (!drive)
        return Error(ErrorCode::NotFound, std::string("the target has no drive ") + wp.drive + ":");
    std::string out{wp.drive, ':', '\\'};
    out.reserve(windows_path.size() + 32);
    std::string host;
    host.reserve(drive->root.size() + windows_path.size() + 32);
    bool as_written = false;
    QV_TRY(m_impl->long_walk(wp, *drive, windows_path, out, host, as_written));
    return within_limit(std::move(out), limit);
}

Result<Resolver::LongFolder> Resolver::long_folder(std::string_view windows_folder) {
    std::lock_guard lock(m_impl->mutex);
    PathViews& wp = m_impl->parsed;
    QV_TRY(parse_views(windows_folder, wp, true));
    const target::Drive* drive = m_impl->target.drive(wp.drive);
    if (!drive)
        return Error(ErrorCode::NotFound, std::string("the target has no drive ") + wp.drive + ":");
    LongFolder folder;
    folder.written = windows_folder;
    folder.drive = wp.drive;
    folder.windows = {wp.drive, ':', '\\'};
    QV_TRY(m_impl->long_walk(wp, *drive, windows_folder, folder.windows, folder.host, folder.as_written));
    return folder;
}

Result<std::string> Resolver::long_name(const LongFolder& folder, std::string_view name, Limit limit) {
    auto joined = [&] { return folder.written + "\\" + std::string(name); };
    bool separator = false, forbidden = false;
    for (char c : name) {
        const unsigned char kind = kByteKinds[static_cast<unsigned char>(c)];
        separator |= kind == 1;
        forbidden |= kind == 2;
    }
    // A name that parse() reads as more than a last name goes the whole way.
    if (separator || name.empty() || name == "." || name == "..")
        return long_path(joined(), limit);
    if (forbidden)
        return Error(ErrorCode::Invalid, "character not allowed in a name: " + joined());
    // As the last name of a path, without its trailing dots and blanks.
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.remove_suffix(1);
    std::string out;
    out.reserve(folder.windows.size() + name.size() + 8);
    out = folder.windows;
    if (name.empty())
        return within_limit(std::move(out), limit);
    if (folder.as_written) {
        add_name(out, name);
        return within_limit(std::move(out), limit);
    }
    std::lock_guard lock(m_impl->mutex);
    const target::Drive* drive = m_impl->target.drive(folder.drive);
    if (!drive)
        return Error(ErrorCode::NotFound, std::string("the target has no drive ") + folder.drive + ":");
    std::string scratch;
    std::string_view spelled = name;
    if (!is_ascii(name))
        spelled = QV_TRY(host_spelling(name, scratch, joined()));
    std::shared_ptr<Listing> hold;
    bool only = false, by_short_name = false, as_written = false;
    const Listing::Entry* e =
        m_impl->long_entry(folder.host, name, spelled, hold, only, by_short_name, as_written);
    if (as_written) {
        add_name(out, name);
        return within_limit(std::move(out), limit);
    }
    if (!e)
        return Error(ErrorCode::NotFound, "no such file or folder: " + joined());
    const std::string_view entry = hold->name_of(*e);
    add_entry_name(out, entry);
    if (e->type == DT_LNK) {
        std::string host = folder.host;
        append_host(host, entry);
        const std::string& real = Impl::link_target(*hold, *e, host);
        if (real.empty() || !is_within(real, drive->root))
            return Error(ErrorCode::NotFound, "link leads out of the drive: " + host);
    }
    return within_limit(std::move(out), limit);
}

void Resolver::forget(std::string_view host_folder) {
    std::string key(host_folder);
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    std::lock_guard lock(m_impl->mutex);
    m_impl->cache.erase(key);
    ++m_impl->generation;
}

void Resolver::clear() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->cache.clear();
    ++m_impl->generation;
}

} // namespace qv::platform::path
