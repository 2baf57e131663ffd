// WARNING: system headers live in the platform layer only.
#include "platform/path.h"

#include "host_file.h"
#include "platform/text.h"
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
    p.components.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), '\\')) + 1);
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
        std::string_view comp = rest.substr(start, i - start);
        bool last = i >= rest.size() || rest.find_first_not_of("\\/", i) == std::string_view::npos;
        if (comp == ".")
            continue;
        if (comp == "..") {
            if (!p.components.empty())
                p.components.pop_back();
            continue;
        }
        if (forbidden)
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

// One directory as read from the host, its names grouped by their folded form.
// A folder's names and their folded forms lie end to end in two blocks, with small entries and an
// open-addressed index of entry numbers by folded name: a listing costs a few allocations, not one or more
// for each name.
struct Listing {
    struct Entry {
        std::uint32_t name_offset = 0, name_length = 0; // its name in names
        std::uint32_t fold_offset = 0, fold_length = 0; // its folded name in folds
        unsigned char type = DT_UNKNOWN;                // DT_DIR, DT_LNK, DT_REG, ...
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    std::vector<Entry> entries;
    std::string names;
    std::string folds;
    std::vector<std::uint32_t> index; // entry numbers, a power of two long and at most half full
    // A link's target with every link resolved, or empty when it leads nowhere: by entry number, filled
    // when first asked.
    mutable std::unordered_map<std::uint32_t, std::string> link_targets;
    struct timespec mtime {};

    std::string_view name_of(const Entry& e) const {
        return std::string_view(names).substr(e.name_offset, e.name_length);
    }
    std::string_view fold_of(const Entry& e) const {
        return std::string_view(folds).substr(e.fold_offset, e.fold_length);
    }

    void add(std::string_view name, unsigned char type) {
        Entry& e = entries.emplace_back();
        e.type = type;
        e.name_offset = static_cast<std::uint32_t>(names.size());
        e.name_length = static_cast<std::uint32_t>(name.size());
        names.append(name);
        e.fold_offset = static_cast<std::uint32_t>(folds.size());
        // A plain-ASCII name, most of them, is folded where it lies in the block, without a string of its
        // own.
        if (is_ascii(name))
            append_lower_ascii(folds, name);
        else
            folds.append(text::fold_case_utf8(name));
        e.fold_length = static_cast<std::uint32_t>(folds.size() - e.fold_offset);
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

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A full scan of a big tree may visit hundreds of thousands of folders; past this many cached listings the
// cache starts over rather than grow without bound.
constexpr size_t kMaxCachedListings = 65536;

struct FolderHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view folder) const { return qv::TextHash(folder); }
};

// The length of p.str(), without making it.
std::size_t text_size(const WindowsPath& p) {
    std::size_t size = 3 + (p.components.empty() ? 0 : p.components.size() - 1);
    for (const std::string& c : p.components)
        size += c.size();
    return size;
}

// A component of a parsed path as the host spells names: an ASCII name (most) as it stands, any other
// converted into scratch.
Result<std::string_view> host_spelling(const std::string& component, std::string& scratch,
                                       std::string_view windows_path) {
    if (is_ascii(component))
        return std::string_view(component);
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
    std::string folded; // find's folded name, kept for its buffer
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
    size_t reuse(const WindowsPath& wp, std::string& host, Add add) {
        if (walked_generation != generation || walked_drive != wp.drive)
            walked_size = 0;
        size_t n = 0;
        while (n < walked_size && n + 1 < wp.components.size()) {
            const Step& step = walked[n];
            const std::string& name = wp.components[n];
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
    void keep(char drive, size_t at, const std::string& written, std::string_view spelled, bool only,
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
};

Resolver::Resolver(target::Target t) : m_impl(std::make_unique<Impl>(std::move(t))) {}
Resolver::~Resolver() = default;

const target::Target& Resolver::target() const {
    return m_impl->target;
}

Result<std::string> Resolver::to_host(std::string_view windows_path, Limit limit) {
    auto wp = QV_TRY(parse(windows_path));
    if (limit == Limit::MaxPath && text_size(wp) >= kMaxPath)
        QV_TRY(within_limit(wp.str(), limit));
    const target::Drive* drive = m_impl->target.drive(wp.drive);
    if (!drive)
        return Error(ErrorCode::NotFound, std::string("the target has no drive ") + wp.drive + ":");

    // The listings only spell the path; a folder swapped for a link since its parent was listed is caught
    // where the path is used: every change opens the folders again beneath the drive, refusing links.
    std::lock_guard lock(m_impl->mutex);
    std::string cur = drive->root;
    const std::uint64_t generation = m_impl->generation;
    bool missing = false;
    std::shared_ptr<Listing> hold;
    std::string scratch;
    for (size_t i = m_impl->reuse(wp, cur, [](std::string_view) {}); i < wp.components.size(); ++i) {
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
        } else {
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

} // namespace

Result<std::string> Resolver::long_path(std::string_view windows_path, Limit limit) {
    auto wp = QV_TRY(parse(windows_path));
    const target::Drive* drive = m_impl->target.drive(wp.drive);
    if (!drive)
        return Error(ErrorCode::NotFound, std::string("the target has no drive ") + wp.drive + ":");

    std::lock_guard lock(m_impl->mutex);
    std::string host = drive->root;
    // The answer as WindowsPath::str() spells it, written as the walk goes.
    std::string out{wp.drive, ':', '\\'};
    auto add = [&out](std::string_view component) {
        if (out.size() > 3)
            out += '\\';
        out += component;
    };
    const std::uint64_t generation = m_impl->generation;
    std::shared_ptr<Listing> hold;
    std::string scratch;
    for (size_t i = m_impl->reuse(wp, host, add); i < wp.components.size(); ++i) {
        const std::string& component = wp.components[i];
        const std::string_view name = QV_TRY(host_spelling(component, scratch, windows_path));
        bool only = false;
        const Listing::Entry* e = m_impl->find(host, name, hold, only);
        bool by_short_name = false;
        if (!e && component.find('~') != std::string::npos && hold) {
            e = unique_short_name(*hold, component);
            by_short_name = true;
            if (!e) {
                for (size_t rest = i; rest < wp.components.size(); ++rest)
                    add(wp.components[rest]);
                break;
            }
        }
        if (!e)
            return Error(ErrorCode::NotFound, "no such file or folder: " + std::string(windows_path));
        const std::string_view entry = hold->name_of(*e);
        if (is_ascii(entry))
            add(entry);
        else
            add(text::utf8_to_cp949_lossy(entry));
        append_host(host, entry);
        if (e->type == DT_LNK) {
            const std::string& real = Impl::link_target(*hold, *e, host);
            if (real.empty() || !is_within(real, drive->root))
                return Error(ErrorCode::NotFound, "link leads out of the drive: " + host);
            host = real;
        }
        if (!by_short_name)
            m_impl->keep(wp.drive, i, component, entry, only, host, generation);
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
