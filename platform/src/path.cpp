// WARNING: system headers live in the platform layer only.
#include "platform/path.h"

#include "host_file.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace qv::platform::path {

namespace {

namespace stdfs = std::filesystem;
using internal::is_within;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_forbidden(unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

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

Result<WindowsPath> parse(std::string_view in) {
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

    WindowsPath p;
    p.drive = static_cast<char>(s[0] & ~0x20);
    std::string_view rest = s.substr(2);
    bool ends_with_separator = !rest.empty() && is_separator(rest.back());
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_separator(rest[i]))
            ++i;
        size_t start = i;
        while (i < rest.size() && !is_separator(rest[i]))
            ++i;
        if (start == i)
            break;
        std::string_view comp = rest.substr(start, i - start);
        bool last = i >= rest.size() || rest.find_first_not_of("\\/", i) == std::string_view::npos;
        if (comp == ".")
            continue;
        if (comp == "..") {
            if (!p.components.empty())
                p.components.pop_back();
            continue;
        }
        for (unsigned char c : comp)
            if (is_forbidden(c))
                return Error(ErrorCode::Invalid, "character not allowed in a name: " + std::string(in));
        std::string name(comp);
        if (last && !ends_with_separator) {
            while (!name.empty() && (name.back() == '.' || name.back() == ' '))
                name.pop_back();
        } else if (!all_dots(name) && name.back() == '.') {
            name.pop_back();
        }
        if (!name.empty())
            p.components.push_back(std::move(name));
    }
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

// One directory as read from the host, its names grouped by their folded form.
// A folder's entries with their folded names end to end in one block and an open-addressed index of
// entry numbers by folded name: a listing costs a few allocations, not a map node, a vector and two
// strings for each name.
struct Listing {
    struct Entry {
        std::string name;
        unsigned char type = DT_UNKNOWN; // DT_DIR, DT_LNK, DT_REG, ...
        // For a link: its target with every link resolved, or empty when it leads nowhere (filled lazily).
        mutable std::optional<std::string> link_target;
        std::size_t fold_offset = 0, fold_length = 0; // its folded name in folds
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    std::vector<Entry> entries;
    std::string folds;
    std::vector<std::uint32_t> index; // entry numbers, a power of two long and at most half full
    struct timespec mtime {};

    std::string_view fold_of(const Entry& e) const {
        return std::string_view(folds).substr(e.fold_offset, e.fold_length);
    }

    void add(std::string_view name, unsigned char type) {
        Entry& e = entries.emplace_back();
        e.name = name;
        e.type = type;
        e.fold_offset = folds.size();
        // A plain-ASCII name, most of them, is folded where it lies in the block, without a string of its
        // own.
        bool ascii = true;
        for (char c : name)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            folds.append(name);
            for (std::size_t i = e.fold_offset; i < folds.size(); ++i)
                if (folds[i] >= 'A' && folds[i] <= 'Z')
                    folds[i] = static_cast<char>(folds[i] + 0x20);
        } else {
            folds.append(text::fold_case_utf8(name));
        }
        e.fold_length = folds.size() - e.fold_offset;
    }

    void make_index() {
        std::size_t size = 16;
        while (size < 2 * entries.size())
            size *= 2;
        index.assign(size, kEmpty);
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            std::size_t slot = std::hash<std::string_view>{}(fold_of(entries[i])) & (size - 1);
            while (index[slot] != kEmpty)
                slot = (slot + 1) & (size - 1);
            index[slot] = i;
        }
    }

    // The entry spelled name, else the first by name of those whose folded name is folded; null for none.
    const Entry* pick(std::string_view folded, std::string_view name) const {
        if (index.empty())
            return nullptr;
        const Entry* first = nullptr;
        for (std::size_t slot = std::hash<std::string_view>{}(folded) & (index.size() - 1);
             index[slot] != kEmpty; slot = (slot + 1) & (index.size() - 1)) {
            const Entry& e = entries[index[slot]];
            if (fold_of(e) != folded)
                continue;
            if (e.name == name)
                return &e;
            if (first == nullptr || std::string_view(e.name) < std::string_view(first->name))
                first = &e;
        }
        return first;
    }
};

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A full scan of a big tree may visit hundreds of thousands of folders; past this many cached listings the
// cache starts over rather than grow without bound.
constexpr size_t kMaxCachedListings = 65536;

} // namespace

struct Resolver::Impl {
    explicit Impl(target::Target t) : target(std::move(t)) {}

    target::Target target;
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Listing>> cache;

    // The listing of a host folder: nullptr when it cannot be read (missing, not a folder).
    std::shared_ptr<Listing> read_listing(const std::string& folder) {
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return nullptr;
        auto listing = std::make_shared<Listing>();
        listing->mtime = st.st_mtim;
        while (struct dirent* e = readdir(dir)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..")
                continue;
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat est {};
                if (fstatat(dirfd(dir), e->d_name, &est, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISLNK(est.st_mode) ? DT_LNK : S_ISDIR(est.st_mode) ? DT_DIR : DT_REG;
            }
            listing->add(name, type);
        }
        closedir(dir);
        listing->make_index();
        return listing;
    }

    std::shared_ptr<Listing> listing(const std::string& folder) {
        auto it = cache.find(folder);
        if (it != cache.end())
            return it->second;
        auto l = read_listing(folder);
        if (l) {
            if (cache.size() >= kMaxCachedListings)
                cache.clear();
            cache.emplace(folder, l);
        }
        return l;
    }

    static const Listing::Entry* pick(const Listing& l, const std::string& folded, std::string_view name) {
        return l.pick(folded, name);
    }

    // The entry of folder spelled name in any case; a miss re-reads a folder that changed since it was read.
    const Listing::Entry* find(const std::string& folder, std::string_view name,
                               std::shared_ptr<Listing>& hold) {
        hold = listing(folder);
        if (!hold)
            return nullptr;
        std::string folded = text::fold_case_utf8(name);
        if (auto* e = pick(*hold, folded, name))
            return e;
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || same_time(st.st_mtim, hold->mtime))
            return nullptr;
        cache.erase(folder);
        hold = listing(folder);
        return hold ? pick(*hold, folded, name) : nullptr;
    }

    static const std::string& link_target(const Listing::Entry& e, const std::string& link_path) {
        if (!e.link_target) {
            char* real = realpath(link_path.c_str(), nullptr);
            e.link_target = real ? std::string(real) : std::string();
            std::free(real);
        }
        return *e.link_target;
    }
};

Resolver::Resolver(target::Target t) : m_impl(std::make_unique<Impl>(std::move(t))) {}
Resolver::~Resolver() = default;

const target::Target& Resolver::target() const {
    return m_impl->target;
}

Result<std::string> Resolver::to_host(std::string_view windows_path, Limit limit) {
    auto wp = QV_TRY(parse(windows_path));
    QV_TRY(within_limit(wp.str(), limit));
    const target::Drive* drive = m_impl->target.drive(wp.drive);
    if (!drive)
        return Error(ErrorCode::NotFound, std::string("the target has no drive ") + wp.drive + ":");

    // The listings only spell the path; a folder swapped for a link since its parent was listed is caught
    // where the path is used: every change opens the folders again beneath the drive, refusing links.
    std::lock_guard lock(m_impl->mutex);
    std::string cur = drive->root;
    bool missing = false;
    std::shared_ptr<Listing> hold;
    for (size_t i = 0; i < wp.components.size(); ++i) {
        auto utf8 = text::cp949_to_utf8(wp.components[i]);
        if (!utf8)
            return Error(ErrorCode::Format, "name is not code page 949 text: " + std::string(windows_path));
        bool last = i + 1 == wp.components.size();
        const Listing::Entry* e = missing ? nullptr : m_impl->find(cur, *utf8, hold);
        if (!e) {
            missing = true;
            append_host(cur, *utf8);
            continue;
        }
        std::string entry_path = cur;
        append_host(entry_path, e->name);
        if (e->type == DT_LNK) {
            const std::string& real = Impl::link_target(*e, entry_path);
            if (real.empty())
                return Error(ErrorCode::Denied, "link leads nowhere: " + entry_path);
            if (!is_within(real, drive->root))
                return Error(ErrorCode::Denied,
                             "link leads out of drive " + std::string(1, wp.drive) + ": " + entry_path);
            cur = last ? entry_path : real;
        } else {
            cur = std::move(entry_path);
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
        if (text::fold_case_cp949(first_short_name(text::utf8_to_cp949_lossy(candidate.name))) != folded)
            continue;
        if (found)
            return nullptr;
        found = &candidate;
    }
    return found;
}

} // namespace

Result<std::string> Resolver::long_path(std::string_view windows_path, Limit limit) {
    auto wp = QV_TRY(parse(windows_path));
    const target::Drive* drive = m_impl->target.drive(wp.drive);
    if (!drive)
        return Error(ErrorCode::NotFound, std::string("the target has no drive ") + wp.drive + ":");

    std::lock_guard lock(m_impl->mutex);
    std::string host = drive->root;
    WindowsPath out;
    out.drive = wp.drive;
    std::shared_ptr<Listing> hold;
    for (size_t i = 0; i < wp.components.size(); ++i) {
        const std::string& component = wp.components[i];
        auto utf8 = text::cp949_to_utf8(component);
        if (!utf8)
            return Error(ErrorCode::Format, "name is not code page 949 text: " + std::string(windows_path));
        const Listing::Entry* e = m_impl->find(host, *utf8, hold);
        if (!e && component.find('~') != std::string::npos && hold) {
            e = unique_short_name(*hold, component);
            if (!e) {
                out.components.insert(out.components.end(),
                                      wp.components.begin() + static_cast<std::ptrdiff_t>(i),
                                      wp.components.end());
                break;
            }
        }
        if (!e)
            return Error(ErrorCode::NotFound, "no such file or folder: " + std::string(windows_path));
        out.components.push_back(text::utf8_to_cp949_lossy(e->name));
        std::string entry_path = host;
        append_host(entry_path, e->name);
        if (e->type == DT_LNK) {
            const std::string& real = Impl::link_target(*e, entry_path);
            if (real.empty() || !is_within(real, drive->root))
                return Error(ErrorCode::NotFound, "link leads out of the drive: " + entry_path);
            host = real;
        } else {
            host = std::move(entry_path);
        }
    }
    return within_limit(out.str(), limit);
}

void Resolver::forget(std::string_view host_folder) {
    std::string key(host_folder);
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    std::lock_guard lock(m_impl->mutex);
    m_impl->cache.erase(key);
}

void Resolver::clear() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->cache.clear();
}

} // namespace qv::platform::path
