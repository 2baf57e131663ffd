// The registry of a Wine prefix: three hive files, kept in memory, re-read when another process changes
// them, written under an flock with temp file + rename. Uses system headers: platform layer only.

#include "host_file.h"
#include "platform/target.h"
#include "platform/text.h"
#include "registry/hive.h"
#include "registry_sources_digest.h"
#include "support/ascii.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>

namespace qv::platform::registry {

namespace {

using internal::folder_of;
using internal::read_regular_file;
using internal::replace_host_file;
using qv::Error;
using qv::ErrorCode;
using qv::Result;

enum HiveIndex { kSystem = 0, kUser = 1, kUserDefault = 2, kHiveCount = 3 };

constexpr const char* kDefaultSid = "S-1-5-21-0-0-0-1000";
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr int kMaxLinkHops = 16;

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtime_ns = -1;
    bool operator==(const FileId&) const = default;
};

FileId file_id(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string root_word(Root root) {
    return std::string(root_short_name(root));
}

// The names of a path, empty ones (doubled or outer separators) left out; views into path.
std::vector<std::u16string_view> split_path_views(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t sep = path.find(u'\\', pos);
        if (sep == std::u16string_view::npos)
            sep = path.size();
        if (sep > pos)
            parts.push_back(path.substr(pos, sep - pos));
        pos = sep + 1;
    }
    return parts;
}

std::vector<std::u16string> split_path(std::u16string_view path) {
    const auto views = split_path_views(path);
    return std::vector<std::u16string>(views.begin(), views.end());
}

// An ASCII unit folded as fold_name folds it: only A to Z change.
constexpr char16_t fold_ascii(unsigned char c) {
    return static_cast<char16_t>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
}

constexpr uint64_t kHighBits = 0x8080808080808080u;

// No byte of text is past ASCII: eight bytes a step.
bool plain_ascii(std::string_view text) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        high |= w;
    }
    for (; i < text.size(); ++i)
        high |= static_cast<unsigned char>(text[i]);
    return (high & kHighBits) == 0;
}

// The names of a path for a read, each as given and folded, back to back in two buffers that keep their
// room from one path to the next: split as split_path_views splits the path's UTF-16 form, with no
// allocation once the buffers have grown. A plain ASCII path (nearly every one) is widened and folded in
// one pass; another is converted from code page 949 first.
class PathNames {
public:
    // The names of path, after the fixed names of `head` ("Software", "Classes" for ClassesRoot, each
    // given with its folded form).
    void assign(std::span<const std::u16string_view> head, std::string_view path) {
        m_length = 0;
        m_ends.clear();
        for (size_t i = 0; i + 1 < head.size(); i += 2)
            add(head[i], head[i + 1]);
        if (!plain_ascii(path))
            return assign_converted(path);
        // Eight units of room past the path: a name is widened eight bytes a step, and a step may run past
        // its end (into the separator and the next name, which are written over after it).
        room(m_length + path.size() + 8);
        char16_t* given = m_given.get() + m_length;
        char16_t* folded = m_folded.get() + m_length;
        size_t at = 0;
        for (size_t pos = 0; pos < path.size();) {
            const void* sep = std::memchr(path.data() + pos, '\\', path.size() - pos);
            const size_t stop =
                sep ? static_cast<size_t>(static_cast<const char*>(sep) - path.data()) : path.size();
            size_t i = pos;
            if constexpr (std::endian::native == std::endian::little) {
                for (; i < stop && i + 8 <= path.size(); i += 8) {
                    uint64_t w;
                    std::memcpy(&w, path.data() + i, 8);
                    widen(w, given + at + (i - pos));
                    widen(ascii::LowerWord(w), folded + at + (i - pos));
                }
            }
            for (; i < stop; ++i) {
                const auto c = static_cast<unsigned char>(path[i]);
                given[at + (i - pos)] = c;
                folded[at + (i - pos)] = fold_ascii(c);
            }
            at += stop - pos;
            if (stop > pos)
                m_ends.push_back(static_cast<uint32_t>(m_length + at));
            pos = stop + 1;
        }
        m_length += at;
    }

    size_t size() const { return m_ends.size(); }
    std::u16string_view folded(size_t i) const { return view(m_folded.get(), i); }
    std::u16string_view given(size_t i) const { return view(m_given.get(), i); }
    // Where name i ends in the folded names, and the folded names back to back.
    uint32_t end(size_t i) const { return m_ends[i]; }
    std::u16string_view all_folded() const { return {m_folded.get(), m_length}; }

private:
    // A path that is not plain ASCII: its names as split_path_views splits its UTF-16 form.
    void assign_converted(std::string_view path) {
        while (!m_ends.empty() && m_ends.back() > m_length)
            m_ends.pop_back();
        m_wide = text::cp949_to_utf16_lossy(path);
        for (std::u16string_view name : split_path_views(m_wide)) {
            fold_name(name, m_scratch);
            add(name, m_scratch);
        }
    }
    // Each unit folds to one unit: a name and its folded form have the same length.
    void add(std::u16string_view name, std::u16string_view folded) {
        room(m_length + name.size());
        std::copy(name.begin(), name.end(), m_given.get() + m_length);
        std::copy(folded.begin(), folded.end(), m_folded.get() + m_length);
        m_length += name.size();
        m_ends.push_back(static_cast<uint32_t>(m_length));
    }
    void room(size_t units) {
        if (units <= m_room)
            return;
        const size_t size = std::max<size_t>(256, units * 2);
        auto given = std::make_unique_for_overwrite<char16_t[]>(size);
        auto folded = std::make_unique_for_overwrite<char16_t[]>(size);
        std::copy(m_given.get(), m_given.get() + m_length, given.get());
        std::copy(m_folded.get(), m_folded.get() + m_length, folded.get());
        m_given = std::move(given);
        m_folded = std::move(folded);
        m_room = size;
    }
    std::u16string_view view(const char16_t* names, size_t i) const {
        const uint32_t begin = i == 0 ? 0 : m_ends[i - 1];
        return {names + begin, m_ends[i] - begin};
    }

    std::unique_ptr<char16_t[]> m_given;
    std::unique_ptr<char16_t[]> m_folded;
    size_t m_length = 0; // units in each
    size_t m_room = 0;
    std::vector<uint32_t> m_ends;
    std::u16string m_scratch;
    std::u16string m_wide;
};

// The fixed names ClassesRoot's paths begin with in each hive, given and folded.
constexpr std::u16string_view kClassesHead[] = {u"Software", u"software", u"Classes", u"classes"};

// A value's or key's name folded as fold_name folds it, from code page 949; an ASCII name without a
// conversion.
void fold_cp949_name(std::string_view name, std::u16string& out) {
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
        out.resize(name.size());
        for (size_t i = 0; i < name.size(); ++i)
            out[i] = fold_ascii(static_cast<unsigned char>(name[i]));
        return;
    }
    fold_name(text::cp949_to_utf16_lossy(name), out);
}

// A path without the separators at its ends.
std::string_view trim_separators(std::string_view sub) {
    size_t start = 0;
    while (start < sub.size() && sub[start] == '\\')
        ++start;
    sub.remove_prefix(start);
    while (!sub.empty() && sub.back() == '\\')
        sub.remove_suffix(1);
    return sub;
}

std::string join_path(std::string_view base, std::string_view sub) {
    sub = trim_separators(sub);
    std::string out;
    out.reserve(base.size() + 1 + sub.size());
    out = base;
    if (!sub.empty()) {
        if (!out.empty())
            out += '\\';
        out += sub;
    }
    return out;
}

std::vector<uint8_t> utf16_bytes(std::u16string_view units) {
    std::vector<uint8_t> out(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = static_cast<uint8_t>(units[i]);
        out[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return out;
}

std::u16string utf16_units(const std::vector<uint8_t>& bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

bool is_string_type(uint32_t type) {
    return type == 1 || type == 2 || type == 7;
}

// The low bytes of `units` UTF-16LE units at `from`, written to `to`; false when a unit is past ASCII
// (its code page 949 bytes are then not its low byte, and what was written is to be dropped).
bool narrow_ascii(const uint8_t* from, size_t units, uint8_t* to) {
    uint64_t other = 0; // any bit past ASCII's in any unit
    size_t i = 0;
#if defined(__SSE2__)
    // Eight units at a time: an ASCII unit's low byte is what a saturating pack gives.
    __m128i wide = _mm_setzero_si128();
    for (; i + 8 <= units; i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
        wide = _mm_or_si128(wide, eight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(eight, eight));
    }
    if (i < units && units >= 8) {
        // The last units as one more block, which takes some of them again: no unit is done one by one.
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * (units - 8)));
        wide = _mm_or_si128(wide, eight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + units - 8), _mm_packus_epi16(eight, eight));
        i = units;
    }
    const __m128i past = _mm_and_si128(wide, _mm_set1_epi16(static_cast<short>(0xff80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(past, _mm_setzero_si128())) != 0xffff)
        return false;
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Four units at a time: their low bytes packed into four bytes.
        for (; i + 4 <= units; i += 4) {
            uint64_t four;
            std::memcpy(&four, from + 2 * i, 8);
            other |= four & 0xff80ff80ff80ff80ull;
            const auto packed =
                static_cast<uint32_t>((four & 0xff) | ((four >> 8) & 0xff00) | ((four >> 16) & 0xff0000) |
                                      ((four >> 24) & 0xff000000));
            std::memcpy(to + i, &packed, 4);
        }
    }
    for (; i < units; ++i) {
        other |= (from[2 * i] & 0x80u) | from[2 * i + 1];
        to[i] = from[2 * i];
    }
    return other == 0;
}

// Appends the data as the ANSI functions return it to out: strings in CP949 (their NULs kept), the rest as
// stored.
void append_ansi(const ValueNode& node, std::vector<uint8_t>& out) {
    if (!is_string_type(node.type)) {
        out.insert(out.end(), node.data.begin(), node.data.end());
        return;
    }
    // Nearly every string is ASCII: its code page 949 bytes are its units' low bytes.
    const size_t start = out.size();
    const size_t units = node.data.size() / 2;
    out.resize(start + units);
    if (narrow_ascii(node.data.data(), units, out.data() + start))
        return;
    std::string ansi = text::utf16_to_cp949_lossy(utf16_units(node.data));
    out.resize(start);
    out.insert(out.end(), ansi.begin(), ansi.end());
}

Value ansi_value(const ValueNode& node) {
    Value v{static_cast<ValueType>(node.type), {}};
    append_ansi(node, v.data);
    return v;
}

std::vector<uint8_t> stored_data(const Value& value) {
    if (!is_string_type(static_cast<uint32_t>(value.type)))
        return value.data;
    std::string_view ansi(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    return utf16_bytes(text::cp949_to_utf16_lossy(ansi));
}

std::string read_sid(const std::string& relative_to) {
    // REGISTRY\\User\\S-1-5-21-0-0-0-1000
    std::string_view s = relative_to;
    size_t at = s.rfind("\\\\");
    if (at == std::string_view::npos)
        return {};
    std::string_view sid = s.substr(at + 2);
    if (sid.substr(0, 2) != "S-" && sid.substr(0, 2) != "s-")
        return {};
    return std::string(sid);
}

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

// Hive files this process's writes have replaced, counted after each rename
// (Registry::own_hive_replacements).
std::atomic<std::uint64_t> g_hive_replacements{0};

void note_own_write(const std::string& path, const struct stat& st, const std::string& text) {
    auto key = hive_key(path);
    auto& w = own_writes();
    std::lock_guard lock(w.mutex);
    w.files[path] = file_id(st);
    if (key)
        w.texts[*key] = {++w.writes, text, file_id(st)};
}

} // namespace

// One hive file and what was last read from it.
struct HiveFile {
    std::string path;
    std::string name; // the file name, for messages
    Hive hive;
    FileId id;
    bool known = false;  // id holds what the file was when read; false forces a re-read
    bool exists = false; // the file was there when last read
};

struct State {
    std::mutex mutex;
    HiveFile files[kHiveCount];
    std::string sid = kDefaultSid;
    std::u16string sid_folded;
    bool dirty[kHiveCount] = {};
    uint64_t generation = 0; // grows with every re-read or change, for the enumeration cache
    // The merged subkey and value names of the last ClassesRoot key enumerated.
    std::string cache_path;
    uint64_t cache_generation = ~0ull;
    std::vector<std::u16string> cache_keys;
    std::vector<std::u16string> cache_values;
    bool writing = false; // inside write(): the tree may change under a remembered path
    int held = 0;         // Registry::Hold objects alive: reads do not look at the files
    // When the last look at the files began, where it found all three whole (nothing after a failed write,
    // whose change in memory the next look drops), and g_hive_replacements then: a Hold with a window skips
    // its look inside that window.
    std::optional<std::chrono::steady_clock::time_point> looked;
    std::uint64_t looked_replacements = 0;

    static Hive::Data& data(Hive& hive) { return hive.data(); }

    std::string default_relative_to(int i) const {
        if (i == kSystem)
            return "REGISTRY\\\\Machine";
        if (i == kUser)
            return "REGISTRY\\\\User\\\\" + sid;
        return "REGISTRY\\\\User\\\\.Default";
    }

    // Re-reads hive i when its file changed since it was read.
    Result<void> refresh(int i) {
        HiveFile& f = files[i];
        struct stat st {};
        if (::stat(f.path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return Error::from_errno(errno, "stat " + f.path);
            if (f.known && !f.exists)
                return {};
            Hive empty;
            data(empty).relative_to = default_relative_to(i);
            for (const HiveFile& other : files)
                if (&other != &f && other.known && other.exists)
                    data(empty).arch = other.hive.data().arch;
            data(empty).root.modified = filetime_now();
            f.hive = std::move(empty);
            f.known = true;
            f.exists = false;
            f.id = {};
            ++generation;
            return {};
        }
        FileId id = file_id(st);
        if (f.known && f.exists && id == f.id)
            return {};
        auto parsed = Hive::read(f.path);
        if (!parsed)
            return std::move(parsed).error();
        // The identity is taken again after the read: a file replaced meanwhile is read again next time.
        struct stat after {};
        f.id = ::stat(f.path.c_str(), &after) == 0 ? file_id(after) : FileId{};
        f.hive = std::move(*parsed);
        f.known = f.id == id;
        f.exists = true;
        ++generation;
        if (i == kUser) {
            std::string found = read_sid(data(f.hive).relative_to);
            sid = found.empty() ? kDefaultSid : found;
            sid_folded = fold_name(text::cp949_to_utf16_lossy(sid));
        }
        return {};
    }

    void refresh_all() {
        if (held > 0)
            return; // the holder reads one registry
        look();
    }

    // Re-reads each hive whose file changed. The time and the count of this process's replacements are
    // taken first: a change made after them may be missed by this look, so the window counts from them.
    void look() {
        const auto started = std::chrono::steady_clock::now();
        const std::uint64_t replacements = g_hive_replacements.load();
        bool whole = true;
        // A hive that cannot be read again keeps what was read before.
        for (int i = 0; i < kHiveCount; ++i)
            whole = refresh(i) && files[i].known && whole;
        looked = whole ? std::optional(started) : std::nullopt;
        looked_replacements = replacements;
    }

    // False when a look could be skipped: this registry looked less than `recent` ago and no write of
    // this process replaced a hive file since.
    bool look_due(std::chrono::steady_clock::duration recent) const {
        return !looked || std::chrono::steady_clock::now() - *looked >= recent ||
               g_hive_replacements.load() != looked_replacements;
    }

    // A key of hive i with its sub-keys and values read.
    KeyNode& built(int i, KeyNode& key) {
        data(files[i].hive).build(key);
        return key;
    }
    KeyNode& root_node(int i) { return built(i, data(files[i].hive).root); }
    // A built key of hive i with its values read too: a link a walk follows, or a key whose values are
    // listed or counted. A key a walk ends at has them read one by one as they are asked for (value_of).
    KeyNode& valued(int i, KeyNode& key) {
        data(files[i].hive).read_values(key);
        return key;
    }

    // Where a path of a root lives: hive and components. ClassesRoot has two places, the user's first.
    struct Place {
        int hive;
        std::vector<std::u16string> parts;
    };

    std::vector<Place> places(Root root, const std::vector<std::u16string>& parts) const {
        auto with_classes = [&](int hive) {
            Place p{hive, {u"Software", u"Classes"}};
            p.parts.insert(p.parts.end(), parts.begin(), parts.end());
            return p;
        };
        switch (root) {
        case Root::CurrentUser:
            return {{kUser, parts}};
        case Root::LocalMachine:
            return {{kSystem, parts}};
        case Root::ClassesRoot:
            return {with_classes(kUser), with_classes(kSystem)};
        case Root::Users: {
            if (parts.empty())
                return {};
            std::u16string first = fold_name(parts[0]);
            std::vector<std::u16string> rest(parts.begin() + 1, parts.end());
            if (first == u".default")
                return {{kUserDefault, rest}};
            if (first == sid_folded)
                return {{kUser, rest}};
            return {};
        }
        }
        return {};
    }

    // Where a symbolic link key points: \Registry\Machine\System\ControlSet001
    bool link_target(const KeyNode& key, int& hive, std::vector<std::u16string>& parts) const {
        const ValueNode* value = key.find_value(u"symboliclinkvalue");
        if (!value || value->type != 6)
            return false;
        std::u16string target = utf16_units(value->data);
        while (!target.empty() && target.back() == 0)
            target.pop_back();
        auto comps = split_path(target);
        if (comps.size() < 2 || fold_name(comps[0]) != u"registry")
            return false;
        std::u16string where = fold_name(comps[1]);
        size_t skip;
        if (where == u"machine") {
            hive = kSystem, skip = 2;
        } else if (where == u"user" && comps.size() >= 3) {
            std::u16string user = fold_name(comps[2]);
            if (user == u".default")
                hive = kUserDefault;
            else if (user == sid_folded)
                hive = kUser;
            else
                return false;
            skip = 3;
        } else {
            return false;
        }
        parts.assign(comps.begin() + static_cast<ptrdiff_t>(skip), comps.end());
        return true;
    }

    struct Found {
        int hive = 0;
        KeyNode* key = nullptr;
        KeyNode* parent = nullptr;
        bool linked = false; // a symbolic link was followed on the way
    };
    // The keys a path names, one place's or, for ClassesRoot, two: held in place, with no allocation.
    struct FoundList {
        Found items[2];
        unsigned char count = 0;
        void push_back(const Found& f) {
            if (count < 2) // no root has more than two places
                items[count++] = f;
        }
        void clear() { count = 0; }
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const Found& operator[](size_t i) const { return items[i]; }
        const Found* begin() const { return items; }
        const Found* end() const { return items + count; }
        operator std::span<const Found>() const { return {items, count}; }
    };

    // The keys found, each with all its values read.
    std::span<const Found> valued(std::span<const Found> found) {
        for (const Found& f : found)
            valued(f.hive, *f.key);
        return found;
    }

    // Walks a path from a hive's root, following symbolic links on the way (and at its end when
    // follow_last). With create, missing keys are made (and their hives marked dirty).
    std::optional<Found> walk(Place place, bool follow_last, bool create, int hops = 0) {
        int hive = place.hive;
        std::vector<std::u16string> parts = std::move(place.parts);
        KeyNode* cur = &root_node(hive);
        KeyNode* parent = nullptr;
        uint64_t now = 0;
        std::u16string folded; // one buffer for every name of the path
        for (size_t i = 0; i < parts.size();) {
            fold_name(parts[i], folded);
            KeyNode* sub = cur->find_subkey(folded);
            if (!sub) {
                if (!create)
                    return std::nullopt;
                if (!now)
                    now = filetime_now();
                sub = &cur->add_subkey(parts[i], now);
                cur->modified = now;
                dirty[hive] = true;
            }
            built(hive, *sub);
            bool last = i + 1 == parts.size();
            if (sub->link && (!last || follow_last)) {
                int target_hive;
                std::vector<std::u16string> target;
                if (++hops > kMaxLinkHops || !link_target(valued(hive, *sub), target_hive, target))
                    return std::nullopt;
                target.insert(target.end(), parts.begin() + static_cast<ptrdiff_t>(i) + 1, parts.end());
                parts = std::move(target);
                hive = target_hive;
                cur = &root_node(hive);
                parent = nullptr;
                i = 0;
                continue;
            }
            parent = cur;
            cur = sub;
            ++i;
        }
        return Found{hive, cur, parent};
    }

    std::vector<Found> find_all(Root root, const std::vector<std::u16string>& parts,
                                bool follow_last = true) {
        std::vector<Found> out;
        for (Place& p : places(root, parts))
            if (auto f = walk(std::move(p), follow_last, false))
                out.push_back(*f);
        return out;
    }

    bool users_root(Root root, const std::vector<std::u16string>& parts) const {
        return root == Root::Users && parts.empty();
    }

    // What a path of a root names, remembered until the hives are read again or changed: the scans ask
    // for the same keys many times (open, then each value), and each walk would split, convert and fold
    // the path again. Nodes never move (each is held by a pointer), so a remembered one stays valid until
    // the generation changes.
    struct Resolved {
        bool users_root = false;
        FoundList found;
    };
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view path) const { return std::hash<std::string_view>()(path); }
    };
    static constexpr size_t kMaxResolved = 1 << 14;
    static constexpr int kRootCount = 4;
    std::unordered_map<std::string, Resolved, PathHash, std::equal_to<>> resolved[kRootCount][2];
    uint64_t resolved_generation = ~0ull;

    // walk for a read, over the folded names of a path from `first` on, starting at a built key of hive i
    // that is no link: nothing is copied until a link is met, where the rest of the way is walked as walk
    // walks it. `trail`, when given, is told each key passed (see Trail).
    struct Trail;
    std::optional<Found> walk_names(int hive, KeyNode& from, KeyNode* from_parent, const PathNames& names,
                                    size_t first, bool follow_last, Trail* trail = nullptr) {
        KeyNode* cur = &from;
        KeyNode* parent = from_parent;
        for (size_t i = first; i < names.size(); ++i) {
            KeyNode* sub = cur->find_subkey(names.folded(i));
            if (!sub) {
                if (trail)
                    trail->keep(names, i, true);
                return std::nullopt;
            }
            built(hive, *sub);
            const bool last = i + 1 == names.size();
            if (sub->link) {
                if (trail)
                    trail->keep(names, i, false);
                if (!last || follow_last) {
                    int target_hive;
                    std::vector<std::u16string> target;
                    if (!link_target(valued(hive, *sub), target_hive, target))
                        return std::nullopt;
                    for (size_t j = i + 1; j < names.size(); ++j)
                        target.emplace_back(names.given(j));
                    auto found = walk(Place{target_hive, std::move(target)}, follow_last, false, 1);
                    if (found)
                        found->linked = true;
                    return found;
                }
                return Found{hive, sub, cur};
            }
            if (trail)
                trail->nodes.push_back(sub);
            parent = cur;
            cur = sub;
        }
        if (trail)
            trail->keep(names, names.size(), false);
        return Found{hive, cur, parent};
    }

    // The keys the last walk from a hive's root passed, with their folded names: a walk of a path that
    // begins with the same names starts at the deepest of them instead of at the root (a class's keys all
    // lie below "Software\Classes\CLSID"), and one that a missing name ended ends there again. Good while
    // the generation is the one noted; keys a link leads to are not kept.
    struct Trail {
        uint64_t generation = ~0ull;
        std::u16string folded;       // the names of the keys kept (and of the missing one), back to back
        std::vector<uint32_t> ends;  // where each name ends in folded
        std::vector<KeyNode*> nodes; // nodes[d]: the key the first d + 1 names name, built, no link
        bool missing = false;        // the name after the last node's is not there

        // Notes the names up to name `count` (exclusive), the last of them missing when `absent`; the
        // nodes up to there are already in nodes.
        void keep(const PathNames& names, size_t count, bool absent) {
            const size_t named = count + (absent ? 1 : 0);
            folded.assign(names.all_folded().substr(0, named == 0 ? 0 : names.end(named - 1)));
            ends.clear();
            for (size_t i = 0; i < named; ++i)
                ends.push_back(names.end(i));
            missing = absent;
        }
    };
    Trail trails[kHiveCount];

    // walk for a read from a hive's root, over the names of a path.
    std::optional<Found> walk_from_root(int hive, const PathNames& names, bool follow_last) {
        KeyNode& root = root_node(hive);
        if (writing)
            return walk_names(hive, root, nullptr, names, 0, follow_last);
        Trail& trail = trails[hive];
        if (trail.generation != generation) {
            trail = {};
            trail.generation = generation;
        }
        // The names this path shares with the trail's, up to the first that differs.
        size_t same = 0;
        const size_t shared = std::min(names.size(), trail.ends.size());
        std::u16string_view kept = trail.folded;
        for (uint32_t begin = 0; same < shared; ++same) {
            const std::u16string_view name = kept.substr(begin, trail.ends[same] - begin);
            const std::u16string_view asked = names.folded(same);
            if (name.size() != asked.size() ||
                std::memcmp(name.data(), asked.data(), name.size() * sizeof(char16_t)) != 0)
                break;
            begin = trail.ends[same];
        }
        if (trail.missing && same == trail.ends.size())
            return std::nullopt; // a key on the way is missing, as it was a moment ago
        const size_t depth = std::min(same, trail.nodes.size());
        trail.nodes.resize(depth);
        if (depth == 0)
            return walk_names(hive, root, nullptr, names, 0, follow_last, &trail);
        return walk_names(hive, *trail.nodes[depth - 1], depth >= 2 ? trail.nodes[depth - 2] : &root, names,
                          depth, follow_last, &trail);
    }

    // find_all of a path as given, for a read.
    Resolved resolve_now(Root root, std::string_view path, bool follow_last) {
        Resolved r;
        PathNames& names = resolve_names;
        names.assign(root == Root::ClassesRoot ? std::span(kClassesHead)
                                               : std::span<const std::u16string_view>(),
                     path);
        r.users_root = root == Root::Users && names.size() == 0;
        if (r.users_root)
            return r;
        auto add = [&](int hive) {
            if (auto f = walk_from_root(hive, names, follow_last))
                r.found.push_back(*f);
        };
        switch (root) {
        case Root::CurrentUser:
            add(kUser);
            break;
        case Root::LocalMachine:
            add(kSystem);
            break;
        case Root::ClassesRoot:
            add(kUser);
            add(kSystem);
            break;
        case Root::Users: {
            const std::u16string_view first = names.folded(0);
            int hive = -1;
            if (first == u".default")
                hive = kUserDefault;
            else if (first == sid_folded)
                hive = kUser;
            if (hive >= 0)
                if (auto f = walk_names(hive, root_node(hive), nullptr, names, 1, follow_last))
                    r.found.push_back(*f);
            break;
        }
        }
        return r;
    }
    PathNames resolve_names;

    // Call with the lock held, after refresh_all.
    const Resolved& resolve(Root root, const std::string& path, bool follow_last = true) {
        if (writing) {
            scratch_resolved = resolve_now(root, path, follow_last);
            return scratch_resolved;
        }
        if (resolved_generation != generation) {
            for (auto& maps : resolved)
                for (auto& map : maps)
                    map.clear();
            resolved_generation = generation;
        }
        auto& map = resolved[static_cast<int>(root)][follow_last ? 1 : 0];
        if (auto it = map.find(std::string_view(path)); it != map.end())
            return it->second;
        if (map.size() >= kMaxResolved)
            map.clear();
        if (map.bucket_count() < 1024)
            map.reserve(1024); // its hashes are not kept: each growth hashes every path again
        return map.emplace(path, resolve_now(root, path, follow_last)).first->second;
    }
    Resolved scratch_resolved;

    // Where a key was found when it was made, for its own questions; nothing (count 0) for a key found
    // through a link (the way it was found is walked again by path) or while the tree is being changed.
    Key::Found held_of(const Resolved& r) const {
        Key::Found out;
        if (writing || r.users_root || r.found.empty() || r.found.size() > 2)
            return out;
        for (const Found& f : r.found)
            if (f.linked)
                return out;
        out.generation = generation;
        for (const Found& f : r.found) {
            out.node[out.count] = f.key;
            out.hive[out.count] = static_cast<signed char>(f.hive);
            ++out.count;
        }
        return out;
    }

    // The key's places from where it was found when it was made, built, while the
    // hives are those it was found in; false when the key must be found by its path (never held, another
    // generation, or a key listed by subkeys() that turns out to be a link).
    bool held_places(const Key::Found& at, Resolved& out) {
        if (writing || at.count == 0 || at.generation != generation)
            return false;
        out.users_root = false;
        out.found.clear();
        for (int i = 0; i < at.count; ++i) {
            KeyNode& node = built(at.hive[i], *at.node[i]);
            if (node.link)
                return false;
            out.found.push_back(Found{at.hive[i], &node, nullptr, false});
        }
        return true;
    }

    // The value `folded_value` of the sub-key the names of `sub` name (none: the key's own) below the places
    // a key was found at, read without building what a walk would build (Hive::Data::peek_value): the first
    // place's that has it, as a walk from the places gives it (a link in a later place cannot change what an
    // earlier one gives). Keys built already are passed down to the last name, or to one not built yet, which
    // the text answers for only when one name is left. `out` null when none has it; false when the key is
    // not held or a place must be walked.
    [[gnu::always_inline]] bool peek_below(const Key::Found& at, const PathNames& sub,
                                           std::u16string_view folded_value, const ValueNode*& out) {
        if (writing || at.count == 0 || at.generation != generation)
            return false;
        for (int i = 0; i < at.count; ++i) {
            KeyNode* node = at.node[i];
            size_t next = 0;
            for (; node != nullptr && next + 1 < sub.size(); ++next) {
                if (!node->unbuilt.empty() || node->link)
                    return false;
                node = node->find_subkey(sub.folded(next));
            }
            if (node == nullptr)
                continue; // a key on the way is missing here, as a walk finds
            const std::u16string_view last = next < sub.size() ? sub.folded(next) : std::u16string_view();
            switch (data(files[at.hive[i]].hive).peek_value(*node, last, folded_value, out)) {
            case Hive::Data::Peek::Found:
                return true;
            case Hive::Data::Peek::Unsure:
                return false;
            case Hive::Data::Peek::Absent:
                break;
            }
        }
        out = nullptr;
        return true;
    }

    // peek_below of the first subkey of the key found at one place, that one's first subkey and so on,
    // `levels` down (as first_subkey finds each), read from the text without building any of them
    // (Hive::Data::peek_first_value); false where that is not sure (several places, a key built already).
    bool peek_first_below(const Key::Found& at, unsigned levels, const PathNames& sub,
                          std::u16string_view folded_value, const ValueNode*& out, bool& none) {
        if (writing || at.count != 1 || at.generation != generation || sub.size() > 1)
            return false;
        const std::u16string_view last = sub.size() == 1 ? sub.folded(0) : std::u16string_view();
        return data(files[at.hive[0]].hive)
                   .peek_first_value(*at.node[0], levels, last, folded_value, out, none) !=
               Hive::Data::Peek::Unsure;
    }

    // The subkeys `subpath` names below the places a key was found at, walked on from them the way a walk
    // from the root goes; false when the key's places are not held (it is found by its path then).
    bool walk_below_held(const Key::Found& at, std::string_view subpath, FoundList& out) {
        if (!held_places(at, held_resolved))
            return false;
        below_names.assign({}, subpath);
        out.clear();
        for (const Found& f : held_resolved.found)
            if (auto sub = walk_names(f.hive, *f.key, nullptr, below_names, 0, true))
                out.push_back(*sub);
        return true;
    }
    PathNames below_names;

    // The first subkey each_subkey gives of one or two places: the lesser of their first names, both when
    // they are equal; both null when the places have no subkey.
    static std::pair<const KeyNode*, const KeyNode*> first_subkeys(const FoundList& found) {
        const auto& a = found[0].key->subkeys;
        if (found.size() == 1)
            return {a.empty() ? nullptr : a.front().get(), nullptr};
        const auto& b = found[1].key->subkeys;
        const KeyNode* first =
            !a.empty() && (b.empty() || !(b.front()->folded < a.front()->folded)) ? a.front().get() : nullptr;
        const KeyNode* second =
            !b.empty() && (a.empty() || !(a.front()->folded < b.front()->folded)) ? b.front().get() : nullptr;
        return {first, second};
    }

    // The subkeys of the keys a key names, in enum_key order: add(first, first_hive, second, second_hive)
    // for each, ClassesRoot's user's and machine's names merged by folded name (each list is sorted so),
    // the user's spelling first; the other key null where only one has the name.
    template <typename Add>
    static void each_subkey(const FoundList& found, Add&& add) {
        if (found.size() == 1) {
            for (const auto& sub : found[0].key->subkeys)
                add(sub.get(), found[0].hive, nullptr, 0);
            return;
        }
        const auto& a = found[0].key->subkeys;
        const auto& b = found[1].key->subkeys;
        size_t i = 0, j = 0;
        while (i < a.size() || j < b.size()) {
            if (j == b.size() || (i < a.size() && a[i]->folded < b[j]->folded)) {
                add(a[i].get(), found[0].hive, nullptr, 0);
                ++i;
            } else if (i == a.size() || b[j]->folded < a[i]->folded) {
                add(nullptr, 0, b[j].get(), found[1].hive);
                ++j;
            } else {
                add(a[i].get(), found[0].hive, b[j].get(), found[1].hive);
                ++i, ++j;
            }
        }
    }

    // Appends the name of a subkey each_subkey gave (the other place's null) to the path of its key, as
    // Key::subkeys() joins a subkey's path, and gives where the subkey was found when its Key is held
    // there (count 0 otherwise), the key's own places being `parent` (held_of).
    static Key::Found append_subkey(std::string& path, const Key::Found& parent, const KeyNode* first,
                                    int first_hive, const KeyNode* second, int second_hive) {
        const KeyNode& named = first ? *first : *second;
        // A name holds no backslash, so join_path would only add one. An ASCII name's units are its code
        // page 949 bytes.
        if (!path.empty())
            path += '\\';
        const size_t begin = path.size();
        path.resize(begin + named.name.size());
        bool ascii = true;
        if constexpr (std::endian::native == std::endian::little) {
            ascii = narrow_ascii(reinterpret_cast<const uint8_t*>(named.name.data()), named.name.size(),
                                 reinterpret_cast<uint8_t*>(path.data() + begin));
        } else {
            for (size_t i = 0; i < named.name.size(); ++i) {
                ascii = ascii && named.name[i] < 0x80;
                path[begin + i] = static_cast<char>(named.name[i]);
            }
        }
        if (!ascii) {
            path.resize(begin);
            path += text::utf16_to_cp949_lossy(named.name);
        }
        // A subkey is held where it was found only when its name comes back from code page 949 as the same
        // key: one that does not is opened by its converted name, as a caller opening that name would.
        if (parent.count == 0 ||
            (!ascii && fold_name(text::cp949_to_utf16_lossy(name_of(path))) != named.folded))
            return {};
        return held_pair(parent.generation, first, first_hive, second, second_hive);
    }
    // The key held as the places' first and second node, either of which may be null.
    static Key::Found held_pair(std::uint64_t generation, const KeyNode* first, int first_hive,
                                const KeyNode* second, int second_hive) {
        Key::Found at;
        at.generation = generation;
        for (auto [node, hive] : {std::pair(first, first_hive), std::pair(second, second_hive)}) {
            if (!node)
                continue;
            at.node[at.count] = const_cast<KeyNode*>(node);
            at.hive[at.count] = static_cast<signed char>(hive);
            ++at.count;
        }
        return at;
    }
    // Key::name of a path.
    static std::string_view name_of(std::string_view path) {
        const size_t slash = path.rfind('\\');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    }

    // The first subkey of a key, as Key::subkeys().front() makes it, the key given by its path and where it
    // was found (as a Key holds it): both replaced by the subkey's. False when the key is not found or has no
    // subkey. Call with the lock held, after refresh_all.
    bool first_subkey(Root root, Key::Found& at, std::string& path) {
        Resolved places;
        if (!held_places(at, places))
            places = resolve(root, path); // copied: a later resolve may drop what it answers in
        if (places.users_root) {
            path = join_path(path, ".Default");
            at = {};
            return true;
        }
        const FoundList& found = places.found;
        if (found.empty())
            return false;
        const Key::Found parent = held_of(places);
        // The first name each_subkey gives: the lesser of the places' first names, both when they are equal.
        const auto [first, second] = first_subkeys(found);
        if (!first && !second)
            return false;
        at = append_subkey(path, parent, first, found[0].hive, second, found.size() == 2 ? found[1].hive : 0);
        return true;
    }

    // What a key names: from where it was found when that is still good, else by its path.
    const Resolved& resolve_key(const Key& key) {
        if (held_places(key.m_found, held_resolved))
            return held_resolved;
        return resolve(key.m_root, key.m_path);
    }
    Resolved held_resolved;

    // The value `name` of a key, with the lock held.
    Result<const ValueNode*> value_of(const Key& key, std::string_view name) {
        refresh_all();
        const auto& found = resolve_key(key).found;
        if (found.empty())
            return not_found(key.m_root, key.m_path);
        if (const ValueNode* v = value_in(found, name))
            return v;
        return no_value(key.m_root, key.m_path, name);
    }

    // The value `name` of the first of the keys found that has it; null when none has.
    const ValueNode* value_in(std::span<const Found> found, std::string_view name) {
        fold_cp949_name(name, folded_scratch);
        for (const auto& f : found)
            if (const ValueNode* v = data(files[f.hive].hive).read_value(*f.key, folded_scratch))
                return v;
        return nullptr;
    }
    std::u16string folded_scratch;

    Error no_value(Root root, std::string_view base, std::string_view sub, std::string_view name) const {
        return Error(ErrorCode::NotFound, key_text(root, base, sub, {": no value \"", name, "\""}, true));
    }
    Error no_value(Root root, std::string_view path, std::string_view name) const {
        // A root's own value is named "HKCU\\: no value ...".
        return Error(ErrorCode::NotFound, key_text(root, path, {": no value \"", name, "\""}, true));
    }

    // The value `name` of a key's subkey, found as Key::open finds the subkey and Key::query then asks it,
    // with the lock held.
    Result<const ValueNode*> value_below(const Key& key, std::string_view subpath, std::string_view name) {
        refresh_all();
        const FoundList& found = found_below(key, subpath);
        if (found.empty())
            return not_found(key.m_root, key.m_path, subpath);
        if (const ValueNode* v = value_in(found, name))
            return v;
        return no_value(key.m_root, key.m_path, subpath, name);
    }

    // The keys a key's subkey `subpath` names, found as Key::open finds the subkey, with the lock held,
    // after refresh_all.
    const FoundList& found_below(const Key& key, std::string_view subpath) {
        if (walk_below_held(key.m_found, subpath, below_scratch)) {
            // A subkey reached through a link is asked by its path, as the Key open() makes would be.
            if (below_scratch.empty() || std::none_of(below_scratch.begin(), below_scratch.end(),
                                                      [](const Found& f) { return f.linked; }))
                return below_scratch;
        }
        return resolve(key.m_root, join_path(key.m_path, subpath)).found;
    }
    FoundList below_scratch;

    // Runs a change under the folder locks, on hives freshly re-read, and saves the hives it changed.
    template <typename F>
    Result<void> write(F&& change) {
        std::vector<internal::FolderLock> locks;
        for (const HiveFile& f : files) {
            std::string folder = folder_of(f.path);
            if (std::none_of(locks.begin(), locks.end(), [&](const auto& l) { return l.folder() == folder; }))
                locks.push_back(QV_TRY(internal::FolderLock::take(folder)));
        }
        for (const auto& lock : locks)
            internal::remove_stale_temp_files(lock.folder());
        for (int i = 0; i < kHiveCount; ++i) {
            QV_TRY(refresh(i));
            // A hive is written whole: every line of it is read, and its damaged lines known, first.
            data(files[i].hive).build_all();
        }
        std::fill(std::begin(dirty), std::end(dirty), false);
        writing = true;
        Result<void> changed = change();
        writing = false;
        auto discard = [&] {
            // The next access reads the files again, dropping what was changed in memory.
            for (int i = 0; i < kHiveCount; ++i)
                if (dirty[i])
                    files[i].known = false;
            looked.reset(); // no hold skips that look
            ++generation;
        };
        if (!changed) {
            discard();
            return changed;
        }
        for (int i = 0; i < kHiveCount; ++i) {
            if (!dirty[i])
                continue;
            const HiveFile& f = files[i];
            if (Registry::wineserver_running(f.path)) {
                discard();
                return Error(ErrorCode::Busy,
                             "the prefix's wineserver is running and would overwrite " + f.name +
                                 " when it exits; stop it (wineserver -k) before changing the "
                                 "registry");
            }
            if (!f.hive.warnings().empty()) {
                discard();
                return Error(ErrorCode::Format, f.path + " has " + std::to_string(f.hive.warnings().size()) +
                                                    " unreadable line(s) (" + f.hive.warnings().front() +
                                                    "); writing it would drop them");
            }
        }
        ++generation;
        for (int i = 0; i < kHiveCount; ++i) {
            if (!dirty[i])
                continue;
            HiveFile& f = files[i];
            const std::string text = f.hive.format();
            auto saved = replace_host_file(
                f.path, text, [&](const struct stat& written) { note_own_write(f.path, written, text); });
            if (!saved) {
                discard();
                return saved;
            }
            g_hive_replacements.fetch_add(1);
            struct stat st {};
            f.known = ::stat(f.path.c_str(), &st) == 0;
            f.id = file_id(st);
            f.exists = true;
        }
        return {};
    }

    Error not_found(Root root, std::string_view path) const {
        return Error(ErrorCode::NotFound, key_text(root, path, {": no such key"}));
    }
    // The same for join_path(base, sub), without joining it first.
    Error not_found(Root root, std::string_view base, std::string_view sub) const {
        return Error(ErrorCode::NotFound, key_text(root, base, sub, {": no such key"}));
    }

    // "HKCU\path" and the words after it, in one block: callers walking a tree meet many absent keys.
    static std::string key_text(Root root, std::string_view path,
                                std::initializer_list<std::string_view> words, bool separator = false) {
        return key_text(root, path, {}, words, separator);
    }
    // The same for the path join_path(base, sub) names.
    static std::string key_text(Root root, std::string_view base, std::string_view sub,
                                std::initializer_list<std::string_view> words, bool separator = false) {
        sub = trim_separators(sub);
        const std::string_view word = root_short_name(root);
        const bool between = !base.empty() && !sub.empty();
        size_t size = word.size() + 2 + base.size() + sub.size();
        for (std::string_view w : words)
            size += w.size();
        std::string text;
        text.reserve(size);
        text += word;
        if (separator || !base.empty() || !sub.empty())
            text += '\\';
        text += base;
        if (between)
            text += '\\';
        text += sub;
        for (std::string_view w : words)
            text += w;
        return text;
    }
};

int win32_error(const qv::Error& error) {
    switch (error.code()) {
    case ErrorCode::NotFound:
        return kErrorFileNotFound;
    case ErrorCode::Denied:
    case ErrorCode::Busy:
        return kErrorAccessDenied;
    case ErrorCode::Invalid:
        return kErrorInvalidParameter;
    case ErrorCode::OutOfRange:
        return kErrorMoreData;
    case ErrorCode::Format:
        return kErrorBadDb;
    default:
        return kErrorRegistryIo;
    }
}

HivePaths Registry::paths() const {
    std::lock_guard lock(m_state->mutex);
    return {m_state->files[kSystem].path, m_state->files[kUser].path, m_state->files[kUserDefault].path};
}

bool Registry::read_settled(const std::string& hive_path) const {
    std::lock_guard lock(m_state->mutex);
    for (const HiveFile& f : m_state->files)
        if (f.path == hive_path)
            return f.known;
    return true;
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

namespace {

struct RootName {
    Root root;
    std::string_view short_name, long_name;
};
constexpr RootName kRootNames[] = {
    {Root::ClassesRoot, "HKCR", "HKEY_CLASSES_ROOT"},
    {Root::CurrentUser, "HKCU", "HKEY_CURRENT_USER"},
    {Root::LocalMachine, "HKLM", "HKEY_LOCAL_MACHINE"},
    {Root::Users, "HKU", "HKEY_USERS"},
};

} // namespace

std::string_view root_short_name(Root root) {
    for (const RootName& n : kRootNames)
        if (n.root == root)
            return n.short_name;
    return "?";
}

std::string_view root_long_name(Root root) {
    for (const RootName& n : kRootNames)
        if (n.root == root)
            return n.long_name;
    return "?";
}

std::optional<Root> parse_root_name(std::string_view name, RootNames names) {
    for (const RootName& n : kRootNames)
        if ((names != RootNames::Long && ascii::EqualsNoCase(name, n.short_name)) ||
            (names != RootNames::Short && ascii::EqualsNoCase(name, n.long_name)))
            return n.root;
    return std::nullopt;
}

HivePaths hive_paths(std::string_view folder) {
    using target::Target;
    return HivePaths{Target::system_reg_in(folder), Target::user_reg_in(folder),
                     Target::userdef_reg_in(folder)};
}

Result<Registry> Registry::open(const target::Target& target) {
    return open(hive_paths(target.folder()));
}

Result<Registry> Registry::open_default() {
    return open(QV_TRY(target::Target::open_default()));
}

Result<Registry> Registry::open(const HivePaths& paths) {
    auto state = std::make_shared<State>();
    const std::string* p[kHiveCount] = {&paths.system, &paths.user, &paths.userdef};
    for (int i = 0; i < kHiveCount; ++i) {
        if (p[i]->empty())
            return Error(ErrorCode::Invalid, "a registry file path is empty");
        state->files[i].path = *p[i];
        state->files[i].name = base_of(*p[i]);
    }
    state->sid_folded = fold_name(text::cp949_to_utf16_lossy(state->sid));
    // The user hive first: it names the SID the others' defaults use.
    for (int i : {kUser, kSystem, kUserDefault})
        QV_TRY(state->refresh(i));
    return Registry(std::move(state));
}

std::string_view Registry::build_token() {
    static const std::string token = QV_REGISTRY_SOURCES_DIGEST "/" + std::to_string(sizeof(State)) + "/" +
                                     std::to_string(sizeof(HiveFile));
    return token;
}

std::uint64_t Registry::generation() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->generation;
}

std::string Registry::user_sid() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->sid;
}

std::vector<std::string> Registry::load_warnings() const {
    std::lock_guard lock(m_state->mutex);
    std::vector<std::string> out;
    for (const HiveFile& f : m_state->files)
        for (const std::string& w : f.hive.warnings())
            out.push_back(f.name + ":" + w.substr(5)); // "line N: ..." -> "<file>:N: ..."
    return out;
}

Registry::Hold::Hold(const Registry& registry) : m_state(registry.m_state) {
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    ++m_state->held;
}

Registry::Hold::Hold(const Registry& registry, std::chrono::steady_clock::duration recent)
    : m_state(registry.m_state) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->held == 0 && m_state->look_due(recent))
        m_state->look();
    ++m_state->held;
}

Registry::Hold::~Hold() {
    std::lock_guard lock(m_state->mutex);
    --m_state->held;
}

std::uint64_t Registry::own_hive_replacements() {
    return g_hive_replacements.load();
}

bool Registry::key_exists(Root root, std::string_view path) const {
    // As open_key, without making a key or, for the many absent ones, an error message.
    const std::string joined = join_path({}, path);
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    const auto& resolved = m_state->resolve(root, joined);
    return resolved.users_root || !resolved.found.empty();
}

namespace {

// True when a running wineserver holds its lock in the server folder dir: wineserver keeps a POSIX write
// lock on <dir>/lock for as long as it runs.
bool server_lock_held(const std::string& dir) {
    internal::UniqueFd fd(::open((dir + "/lock").c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd.get(), F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// The folders a temporary folder holds whose names begin with prefix ("wine-", ".wine-").
std::vector<std::string> folders_named(const std::string& tmp, std::string_view prefix) {
    std::vector<std::string> out;
    DIR* dir = opendir(tmp.c_str());
    if (!dir)
        return out;
    while (struct dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name.starts_with(prefix) && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN))
            out.push_back(tmp + "/" + std::string(name));
    }
    closedir(dir);
    return out;
}

// True when a process works in a folder named server (wineserver changes into its server folder and stays
// there), whoever runs it: the process list finds a server whose folder lies where no rule of ours looks.
bool process_in_server_folder(std::string_view server) {
    DIR* proc = opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (struct dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        char cwd[4096];
        std::string link = std::string("/proc/") + e->d_name + "/cwd";
        ssize_t n = readlink(link.c_str(), cwd, sizeof cwd);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof cwd)
            continue;
        std::string_view dir(cwd, static_cast<size_t>(n));
        size_t slash = dir.rfind('/');
        if (slash != std::string_view::npos && dir.substr(slash + 1) == server) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

} // namespace

bool Registry::wineserver_running(const std::string& any_hive_path) {
    std::string prefix = folder_of(any_hive_path);
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0)
        return false;
    // Wine names the server folder from the prefix folder's device and inode.
    char server[64];
    std::snprintf(server, sizeof server, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::vector<std::string> tmps = {"/tmp"};
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && std::string_view(tmp) != "/tmp")
        tmps.push_back(tmp);
    std::vector<std::string> dirs;
    // Upstream Wine: /tmp/.wine-<uid>/ of whoever runs it, which is the prefix's owner (Wine refuses a
    // prefix that is not the user's own).
    for (uid_t uid : {getuid(), st.st_uid})
        dirs.push_back("/tmp/.wine-" + std::to_string(uid) + "/" + server);
    // Debian's Wine makes a private folder "wine-XXXXXX" with mkdtemp in $TMPDIR or /tmp and keeps its
    // name in <prefix>/wineserver; that file may be missing (removed, or never made), so every such folder
    // is looked at.
    if (auto named = read_regular_file(prefix + "/wineserver", 4096)) {
        std::string name = *named;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
            for (const auto& tmp : tmps)
                dirs.push_back(tmp + "/" + name + "/" + server);
    }
    for (const auto& tmp : tmps)
        for (std::string_view family : {"wine-", ".wine-"})
            for (const auto& folder : folders_named(tmp, family))
                dirs.push_back(folder + "/" + server);
    for (const std::string& dir : dirs)
        if (server_lock_held(dir))
            return true;
    return process_in_server_folder(server);
}

// --- Key -------------------------------------------------------------------------------------------------

namespace {

Result<std::vector<std::u16string>> parse_path(std::string_view path, bool for_create) {
    auto parts = split_path(text::cp949_to_utf16_lossy(path));
    if (for_create)
        for (const auto& p : parts)
            if (p.size() > kMaxKeyName)
                return Error(ErrorCode::Invalid, "key name longer than 255 characters: " + std::string(path));
    return parts;
}

// The names of the keys found, merged without regard to case, sorted as the hive keeps them.
std::vector<std::u16string> merged_subkeys(std::span<const State::Found> found) {
    std::vector<std::pair<std::u16string, std::u16string>> all;
    for (const auto& f : found)
        for (const auto& sub : f.key->subkeys)
            all.emplace_back(std::u16string(sub->folded), std::u16string(sub->name));
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::u16string> out;
    for (size_t i = 0; i < all.size(); ++i)
        if (i == 0 || all[i].first != all[i - 1].first)
            out.push_back(std::move(all[i].second));
    return out;
}

std::vector<std::u16string> merged_values(std::span<const State::Found> found) {
    std::vector<std::pair<std::u16string, std::u16string>> all;
    for (const auto& f : found)
        for (const auto& v : f.key->values)
            all.emplace_back(v.folded, v.name);
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::u16string> out;
    for (size_t i = 0; i < all.size(); ++i)
        if (i == 0 || all[i].first != all[i - 1].first)
            out.push_back(std::move(all[i].second));
    return out;
}

// Enumerating a merged key by index asks for its names again at each index: they are kept until the key
// asked for or the hives change.
void cache_merged_names(State& s, std::span<const State::Found> found, const std::string& path) {
    if (s.cache_generation == s.generation && s.cache_path == path)
        return;
    s.valued(found);
    s.cache_keys = merged_subkeys(found);
    s.cache_values = merged_values(found);
    s.cache_path = path;
    s.cache_generation = s.generation;
}

const ValueNode* find_value(std::span<const State::Found> found, std::u16string_view folded) {
    for (const auto& f : found)
        if (const ValueNode* v = f.key->find_value(folded))
            return v;
    return nullptr;
}

} // namespace

std::string_view Key::name() const {
    const size_t slash = m_path.rfind('\\');
    return std::string_view(m_path).substr(slash == std::string::npos ? 0 : slash + 1);
}

Result<Key> Key::open(std::string_view subpath) const {
    std::string path = join_path(m_path, subpath);
    std::lock_guard lock(m_state->mutex);
    State& s = *m_state;
    s.refresh_all();
    // Below a key found without a link, the walk goes on from it: the same way a walk from the root takes.
    if (State::Resolved below; s.walk_below_held(m_found, subpath, below.found)) {
        if (below.found.empty())
            return s.not_found(m_root, path);
        Key key(m_state, m_root, std::move(path));
        key.m_found = s.held_of(below);
        return key;
    }
    if (const auto& r = s.resolve(m_root, path); r.users_root || !r.found.empty()) {
        Key key(m_state, m_root, std::move(path));
        key.m_found = s.held_of(r);
        return key;
    }
    return s.not_found(m_root, path);
}

Result<std::vector<Key>> Key::subkeys() const {
    std::lock_guard lock(m_state->mutex);
    State& s = *m_state;
    s.refresh_all();
    const auto& resolved = s.resolve_key(*this);
    std::vector<Key> out;
    if (resolved.users_root) {
        for (const std::string& name : {std::string(".Default"), s.sid})
            out.push_back(Key(m_state, m_root, join_path(m_path, name)));
        return out;
    }
    const auto& found = resolved.found;
    if (found.empty())
        return s.not_found(m_root, m_path);
    const Key::Found parent = s.held_of(resolved);
    auto add = [&](const KeyNode* first, int first_hive, const KeyNode* second, int second_hive) {
        const KeyNode& named = first ? *first : *second;
        std::string path;
        path.reserve(m_path.size() + 1 + named.name.size());
        path = m_path;
        const Key::Found at = State::append_subkey(path, parent, first, first_hive, second, second_hive);
        Key key(m_state, m_root, std::move(path));
        key.m_found = at;
        out.push_back(std::move(key));
    };
    out.reserve(found.size() == 1 ? found[0].key->subkeys.size()
                                  : found[0].key->subkeys.size() + found[1].key->subkeys.size());
    State::each_subkey(found, add);
    return out;
}

Result<void>
Key::for_each_subkey_value(std::string_view subpath, std::string_view name, size_t max_bytes,
                           const std::function<void(std::string_view, const Value*)>& each) const {
    return for_each_subkey_value(0, subpath, name, max_bytes, each);
}

namespace {

// One subkey gathered for for_each_subkey_value: where its name and its value's bytes end in their blocks.
struct ListedValue {
    size_t name_end;
    size_t data_end;
    ValueType type;
    bool read;
};

// Hands each gathered subkey to the caller with its value (none where the read failed).
void hand_out_listed(const std::vector<ListedValue>& listed, std::string_view names,
                     const std::vector<uint8_t>& data,
                     const std::function<void(std::string_view, const Value*)>& each) {
    Value value;
    size_t name_begin = 0;
    size_t data_begin = 0;
    for (const ListedValue& one : listed) {
        const Value* given = nullptr;
        if (one.read) {
            value.type = one.type;
            value.data.assign(data.begin() + static_cast<ptrdiff_t>(data_begin),
                              data.begin() + static_cast<ptrdiff_t>(one.data_end));
            given = &value;
        }
        each(names.substr(name_begin, one.name_end - name_begin), given);
        name_begin = one.name_end;
        data_begin = one.data_end;
    }
}

} // namespace

Result<void>
Key::for_each_subkey_value(unsigned levels, std::string_view subpath, std::string_view name, size_t max_bytes,
                           const std::function<void(std::string_view, const Value*)>& each) const {
    // Each subkey's name, back to back in one block, and its value's bytes in another (none where the read
    // fails): no allocation for each.
    std::string names;
    std::vector<uint8_t> data;
    std::vector<ListedValue> listed;
    {
        std::lock_guard lock(m_state->mutex);
        State& s = *m_state;
        s.refresh_all();
        // Copied: the reads below reuse the room resolve_key answers in.
        const State::Resolved resolved = s.resolve_key(*this);
        std::u16string folded;
        fold_cp949_name(name, folded);
        PathNames below;
        below.assign({}, subpath);
        std::string path; // the path of the key being read, its room kept from one subkey to the next
        ValueType type = ValueType::None;
        // The value as query_below finds it on the Key subkeys() makes (and on the first subkey of that one
        // and so on, `levels` down), given by where it was found and its path: below where it was found when
        // it is held there, else by its path. Its bytes go to data; false where the read fails.
        // The value found, its bytes put after the others; false when they do not fit.
        const auto take = [&](const ValueNode& v) -> bool {
            const size_t start = data.size();
            append_ansi(v, data);
            if (data.size() - start > max_bytes) {
                data.resize(start);
                return false;
            }
            type = static_cast<ValueType>(v.type);
            return true;
        };
        const auto read = [&](Key::Found at) -> bool {
            for (unsigned level = 0; level < levels; ++level)
                if (!s.first_subkey(m_root, at, path))
                    return false;
            // A value straight below a held key is read from the text, without building the keys on the way;
            // one deeper is walked, which costs the survey less than a try of the text first.
            const ValueNode* peeked = nullptr;
            if (below.size() <= 1 && s.peek_below(at, below, folded, peeked))
                return peeked != nullptr && take(*peeked);
            State::FoundList found;
            bool by_path = true;
            if (State::Resolved places; s.held_places(at, places)) {
                for (const State::Found& f : places.found)
                    if (auto sub = s.walk_names(f.hive, *f.key, nullptr, below, 0, true))
                        found.push_back(*sub);
                by_path =
                    std::any_of(found.begin(), found.end(), [](const State::Found& f) { return f.linked; });
            }
            const State::FoundList* places = &found;
            if (by_path)
                places = &s.resolve(m_root, join_path(path, subpath)).found;
            for (const State::Found& f : *places)
                if (const ValueNode* v = State::data(s.files[f.hive].hive).read_value(*f.key, folded))
                    return take(*v);
            return false;
        };
        if (resolved.users_root) {
            for (const std::string& user : {std::string(".Default"), s.sid}) {
                names += user;
                path = join_path(m_path, user);
                const bool read_one = read(Key::Found{});
                listed.push_back({names.size(), data.size(), type, read_one});
            }
        } else {
            const auto& found = resolved.found;
            if (found.empty())
                return s.not_found(m_root, m_path);
            const Key::Found parent = s.held_of(resolved);
            listed.reserve(found.size() == 1 ? found[0].key->subkeys.size()
                                             : found[0].key->subkeys.size() + found[1].key->subkeys.size());
            // Room for a class's name and a server's path a subkey, so that neither block is copied as it
            // grows (a copy of all names so far at each doubling cost more than the names).
            names.reserve(listed.capacity() * 40);
            data.reserve(listed.capacity() * 64);
            // A held subkey with an ASCII name whose value the text answers straight below it (each class
            // of a survey) takes its name narrowed into the names, with no path made for it.
            const bool quick =
                std::endian::native == std::endian::little && below.size() <= 1 && parent.count != 0;
            // The first subkey of a held key, each level down, as first_subkey finds it: false when that
            // takes a path (a place not held, a name that is not ASCII); `none` when a level has no subkey.
            const auto first_held = [&](Key::Found& at, bool& none) {
                State::Resolved places;
                if (!s.held_places(at, places))
                    return false;
                const Key::Found held = s.held_of(places);
                const State::FoundList& places_found = places.found;
                if (held.count == 0 || places_found.empty())
                    return false;
                const auto [first, second] = State::first_subkeys(places_found);
                if (!first && !second) {
                    none = true;
                    return true;
                }
                const std::u16string_view first_name = (first ? first : second)->name;
                if (std::any_of(first_name.begin(), first_name.end(),
                                [](char16_t unit) { return unit >= 0x80; }))
                    return false;
                at = State::held_pair(held.generation, first, places_found[0].hive, second,
                                      places_found.size() == 2 ? places_found[1].hive : 0);
                return true;
            };
            const auto add_quick = [&](const KeyNode* first, int first_hive, const KeyNode* second,
                                       int second_hive) {
                const KeyNode& named = first ? *first : *second;
                const size_t begin = names.size();
                names.resize(begin + named.name.size());
                if (narrow_ascii(reinterpret_cast<const uint8_t*>(named.name.data()), named.name.size(),
                                 reinterpret_cast<uint8_t*>(names.data() + begin))) {
                    // Where append_subkey finds it held for an ASCII name.
                    Key::Found at =
                        State::held_pair(parent.generation, first, first_hive, second, second_hive);
                    bool none = false;
                    bool held = true;
                    const ValueNode* peeked = nullptr;
                    // A subkey not built yet answers from its lines, its first subkeys built for nothing.
                    const bool answered =
                        levels > 0 && s.peek_first_below(at, levels, below, folded, peeked, none);
                    for (unsigned level = 0; level < levels && !answered && held && !none; ++level)
                        held = first_held(at, none);
                    if (answered || (held && (none || s.peek_below(at, below, folded, peeked)))) {
                        const bool read_one = !none && peeked != nullptr && take(*peeked);
                        listed.push_back({names.size(), data.size(), type, read_one});
                        return true;
                    }
                }
                names.resize(begin);
                return false;
            };
            State::each_subkey(
                found, [&](const KeyNode* first, int first_hive, const KeyNode* second, int second_hive) {
                    if (quick && add_quick(first, first_hive, second, second_hive))
                        return;
                    path = m_path;
                    const Key::Found at =
                        State::append_subkey(path, parent, first, first_hive, second, second_hive);
                    // What Key::name gives: the name, or what follows a backslash its code page 949 form
                    // holds.
                    std::string_view key_name =
                        std::string_view(path).substr(m_path.empty() ? 0 : m_path.size() + 1);
                    if (std::memchr(key_name.data(), '\\', key_name.size()) != nullptr)
                        key_name = State::name_of(key_name);
                    names += key_name;
                    const bool read_one = read(at);
                    listed.push_back({names.size(), data.size(), type, read_one});
                });
        }
    }
    hand_out_listed(listed, names, data, each);
    return {};
}

Result<void>
Registry::for_each_subkey_value(Root root, std::string_view path, unsigned levels, std::string_view subpath,
                                std::string_view name, size_t max_bytes,
                                const std::function<void(std::string_view, const Value*)>& each) const {
    // As Key::for_each_subkey_value gathers them: names back to back in one block, values in another.
    std::string names;
    std::vector<uint8_t> data;
    std::vector<ListedValue> listed;
    bool from_text = false;
    {
        std::lock_guard lock(m_state->mutex);
        State& s = *m_state;
        s.refresh_all();
        const std::string joined = join_path({}, path);
        const size_t separator = joined.rfind('\\');
        const std::string_view last =
            std::string_view(joined).substr(separator == std::string::npos ? 0 : separator + 1);
        PathNames below;
        below.assign({}, subpath);
        if (!s.writing && root != Root::Users && !last.empty() && plain_ascii(last) && below.size() <= 1) {
            // The key's parent is walked (and built) as a walk goes; the key itself is only found in it.
            const State::Resolved parent =
                s.resolve(root, joined.substr(0, separator == std::string::npos ? 0 : separator));
            std::u16string folded_last;
            fold_cp949_name(last, folded_last);
            int hive = -1;
            KeyNode* key = nullptr;
            int places = 0;
            for (const State::Found& f : parent.found) {
                if (f.linked)
                    places = 2; // found through a link: walked by path
                else if (KeyNode* sub = f.key->find_subkey(folded_last)) {
                    hive = f.hive;
                    key = sub;
                    ++places;
                }
            }
            if (places == 1 && !parent.users_root) {
                // Room for a subkey's name and value each two lines below the key (a class has three), so
                // that neither block is copied as it grows.
                size_t lines = 0;
                const Hive::Data& tree = State::data(s.files[hive].hive);
                for (uint32_t r = key->unbuilt.first; r != HeaderList::kEnd; r = tree.runs[r].next)
                    lines += tree.runs[r].count;
                listed.reserve(lines / 2 + 1);
                names.reserve((lines / 2 + 1) * 40);
                data.reserve((lines / 2 + 1) * 64);
                std::u16string folded;
                fold_cp949_name(name, folded);
                const std::u16string_view folded_sub =
                    below.size() == 1 ? below.folded(0) : std::u16string_view();
                ValueType type = ValueType::None;
                from_text =
                    State::data(s.files[hive].hive)
                        .list_values(*key, levels, folded_sub, folded,
                                     [&](std::string_view listed_name, const ValueNode* v) {
                                         names += listed_name;
                                         bool read_one = false;
                                         if (v != nullptr) {
                                             const size_t start = data.size();
                                             append_ansi(*v, data);
                                             read_one = data.size() - start <= max_bytes;
                                             if (!read_one)
                                                 data.resize(start);
                                             type = static_cast<ValueType>(v->type);
                                         }
                                         listed.push_back({names.size(), data.size(), type, read_one});
                                     }) != Hive::Data::Peek::Unsure;
            }
        }
    }
    if (!from_text) {
        auto key = open_key(root, path);
        if (!key)
            return key.error();
        return key->for_each_subkey_value(levels, subpath, name, max_bytes, each);
    }
    hand_out_listed(listed, names, data, each);
    return {};
}

Result<Key> Key::create(std::string_view subpath) const {
    std::string path = join_path(m_path, subpath);
    auto parts = QV_TRY(parse_path(path, true));
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    if (m_state->users_root(m_root, parts) || !m_state->find_all(m_root, parts).empty())
        return Key(m_state, m_root, std::move(path));
    auto places = m_state->places(m_root, parts);
    if (places.empty())
        return Error(ErrorCode::Denied, root_word(m_root) + "\\" + path +
                                            ": keys can be made only under .Default and the user's SID");
    QV_TRY(m_state->write([&]() -> Result<void> {
        State::Place place = places.back();
        if (places.size() == 2) {
            // A class key goes where its nearest existing parent is; the machine's when both have it.
            for (size_t n = parts.size(); n-- > 0;) {
                std::vector<std::u16string> head(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(n));
                auto found = m_state->places(m_root, head);
                bool in_user = m_state->walk(found[0], true, false).has_value();
                bool in_machine = m_state->walk(found[1], true, false).has_value();
                if (in_user || in_machine) {
                    place = in_machine ? places[1] : places[0];
                    break;
                }
            }
        }
        if (!m_state->walk(place, true, true))
            return Error(ErrorCode::NotFound,
                         root_word(m_root) + "\\" + path + ": a symbolic link on the way points nowhere");
        return {};
    }));
    return Key(m_state, m_root, std::move(path));
}

Result<KeyInfo> Key::info() const {
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    const auto& resolved = m_state->resolve_key(*this);
    if (resolved.users_root)
        return KeyInfo{2, 0, 0, {}};
    const auto& found = m_state->valued(resolved.found);
    if (found.empty())
        return m_state->not_found(m_root, m_path);
    KeyInfo info;
    if (found.size() == 1) {
        info.subkeys = static_cast<uint32_t>(found[0].key->subkeys.size());
        info.values = static_cast<uint32_t>(found[0].key->values.size());
    } else {
        info.subkeys = static_cast<uint32_t>(merged_subkeys(found).size());
        info.values = static_cast<uint32_t>(merged_values(found).size());
    }
    for (const auto& f : found)
        info.last_write = std::max(info.last_write, f.key->modified);
    if (found[0].key->has_class)
        info.class_name = text::utf16_to_cp949_lossy(found[0].key->class_name);
    return info;
}

Result<std::optional<std::string>> Key::enum_key(uint32_t index, size_t max_chars) const {
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    std::u16string name;
    const auto& resolved = m_state->resolve_key(*this);
    if (resolved.users_root) {
        if (index > 1)
            return std::optional<std::string>();
        name = index == 0 ? u".Default" : text::cp949_to_utf16_lossy(m_state->sid);
    } else {
        const auto& found = resolved.found;
        if (found.empty())
            return m_state->not_found(m_root, m_path);
        if (found.size() == 1) {
            if (index >= found[0].key->subkeys.size())
                return std::optional<std::string>();
            name = found[0].key->subkeys[index]->name;
        } else {
            State& s = *m_state;
            cache_merged_names(s, found, m_path);
            if (index >= s.cache_keys.size())
                return std::optional<std::string>();
            name = s.cache_keys[index];
        }
    }
    std::string out = text::utf16_to_cp949_lossy(name);
    if (out.size() > max_chars)
        return Error(ErrorCode::OutOfRange,
                     "subkey name longer than " + std::to_string(max_chars) + " bytes");
    return std::optional<std::string>(std::move(out));
}

Result<std::vector<std::string>> Key::subkey_names() const {
    std::vector<std::string> out;
    for (uint32_t i = 0;; ++i) {
        auto name = QV_TRY(enum_key(i, SIZE_MAX));
        if (!name)
            break;
        out.push_back(std::move(*name));
    }
    return out;
}

Result<std::optional<NamedValue>> Key::enum_value(uint32_t index) const {
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    const auto& resolved = m_state->resolve_key(*this);
    if (resolved.users_root)
        return std::optional<NamedValue>();
    const auto& found = m_state->valued(resolved.found);
    if (found.empty())
        return m_state->not_found(m_root, m_path);
    const ValueNode* value = nullptr;
    if (found.size() == 1) {
        if (index >= found[0].key->values.size())
            return std::optional<NamedValue>();
        value = &found[0].key->values[index];
    } else {
        State& s = *m_state;
        cache_merged_names(s, found, m_path);
        if (index >= s.cache_values.size())
            return std::optional<NamedValue>();
        value = find_value(found, fold_name(s.cache_values[index]));
    }
    return std::optional<NamedValue>(NamedValue{text::utf16_to_cp949_lossy(value->name), ansi_value(*value)});
}

Result<std::optional<std::string>> Key::enum_value_name(uint32_t index) const {
    auto value = QV_TRY(enum_value(index));
    if (!value)
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(value->name));
}

Result<std::vector<std::string>> Key::value_names() const {
    std::vector<std::string> out;
    for (uint32_t i = 0;; ++i) {
        auto value = QV_TRY(enum_value(i));
        if (!value)
            break;
        out.push_back(std::move(value->name));
    }
    return out;
}

Result<Value> Key::query_raw(std::string_view name) const {
    std::lock_guard lock(m_state->mutex);
    const ValueNode* value = QV_TRY(m_state->value_of(*this, name));
    return Value{static_cast<ValueType>(value->type), value->data};
}

namespace {

// A value read for a buffer of max_bytes: OutOfRange when it does not fit.
Result<Value> within(Value value, std::string_view name, size_t max_bytes) {
    if (value.data.size() > max_bytes)
        return Error(ErrorCode::OutOfRange, "value \"" + std::string(name) + "\" holds " +
                                                std::to_string(value.data.size()) + " bytes, more than " +
                                                std::to_string(max_bytes));
    return value;
}

} // namespace

Result<Value> Key::query(std::string_view name, size_t max_bytes) const {
    Value value;
    {
        // Converted where it lies, not copied out first.
        std::lock_guard lock(m_state->mutex);
        value = ansi_value(*QV_TRY(m_state->value_of(*this, name)));
    }
    return within(std::move(value), name, max_bytes);
}

Result<Value> Key::query_below(std::string_view subpath, std::string_view name, size_t max_bytes) const {
    Value value;
    {
        std::lock_guard lock(m_state->mutex);
        value = ansi_value(*QV_TRY(m_state->value_below(*this, subpath, name)));
    }
    return within(std::move(value), name, max_bytes);
}

std::optional<Value> Key::find_below(std::string_view subpath, std::string_view name,
                                     size_t max_bytes) const {
    std::optional<Value> value;
    {
        std::lock_guard lock(m_state->mutex);
        State& s = *m_state;
        s.refresh_all();
        const ValueNode* node = nullptr;
        // A value below the key is read from the text, without building the keys not built yet.
        s.below_names.assign({}, subpath);
        fold_cp949_name(name, s.folded_scratch);
        if (!s.peek_below(m_found, s.below_names, s.folded_scratch, node)) {
            const auto& found = s.found_below(*this, subpath);
            node = found.empty() ? nullptr : s.value_in(found, name);
        }
        if (node == nullptr)
            return std::nullopt;
        value = ansi_value(*node);
    }
    if (value->data.size() > max_bytes)
        return std::nullopt;
    return value;
}

Result<std::string> Key::query_string(std::string_view name, size_t max_bytes) const {
    Value value = QV_TRY(query(name, max_bytes));
    if (value.type != ValueType::String && value.type != ValueType::ExpandString)
        return Error(ErrorCode::Invalid, "value \"" + std::string(name) + "\" is not a string");
    std::string text(value.data.begin(), value.data.end());
    size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

Result<uint32_t> Key::query_dword(std::string_view name) const {
    Value value = QV_TRY(query_raw(name));
    if (value.type != ValueType::Dword || value.data.size() != 4)
        return Error(ErrorCode::Invalid, "value \"" + std::string(name) + "\" is not a double word");
    return static_cast<uint32_t>(value.data[0] | (value.data[1] << 8) | (value.data[2] << 16)) |
           (static_cast<uint32_t>(value.data[3]) << 24);
}

Result<std::vector<std::string>> Key::query_multi_string(std::string_view name) const {
    Value value = QV_TRY(query(name));
    if (value.type != ValueType::MultiString)
        return Error(ErrorCode::Invalid, "value \"" + std::string(name) + "\" is not a multi-string");
    std::vector<std::string> items;
    std::string item;
    for (uint8_t c : value.data) {
        if (c != 0) {
            item.push_back(static_cast<char>(c));
        } else if (item.empty()) {
            break;
        } else {
            items.push_back(std::move(item));
            item.clear();
        }
    }
    if (!item.empty())
        items.push_back(std::move(item));
    return items;
}

bool Key::has_value(std::string_view name) const {
    return query_raw(name).has_value();
}

Result<void> Key::set_raw(std::string_view name, const Value& value) const {
    auto parts = QV_TRY(parse_path(m_path, false));
    std::u16string wide = text::cp949_to_utf16_lossy(name);
    if (wide.size() > kMaxValueName)
        return Error(ErrorCode::Invalid, "value name longer than 16383 characters");
    std::lock_guard lock(m_state->mutex);
    if (m_state->users_root(m_root, parts))
        return Error(ErrorCode::Denied, "HKU holds no values of its own");
    return m_state->write([&]() -> Result<void> {
        auto found = m_state->find_all(m_root, parts);
        if (found.empty())
            return m_state->not_found(m_root, m_path);
        State::Found& f = found[0];
        f.key->set_value(wide, static_cast<uint32_t>(value.type), value.data);
        f.key->modified = filetime_now();
        m_state->dirty[f.hive] = true;
        return {};
    });
}

Result<void> Key::set(std::string_view name, const Value& value) const {
    return set_raw(name, Value{value.type, stored_data(value)});
}

Result<void> Key::set_string(std::string_view name, std::string_view text, ValueType type) const {
    Value value{type, std::vector<uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    return set(name, value);
}

Result<void> Key::set_dword(std::string_view name, uint32_t number) const {
    return set_raw(name, Value{ValueType::Dword,
                               {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                                static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)}});
}

Result<void> Key::set_multi_string(std::string_view name, const std::vector<std::string>& items) const {
    Value value{ValueType::MultiString, {}};
    for (const std::string& item : items) {
        value.data.insert(value.data.end(), item.begin(), item.end());
        value.data.push_back(0);
    }
    value.data.push_back(0);
    return set(name, value);
}

Result<void> Key::delete_value(std::string_view name) const {
    auto parts = QV_TRY(parse_path(m_path, false));
    std::u16string folded = fold_name(text::cp949_to_utf16_lossy(name));
    std::lock_guard lock(m_state->mutex);
    return m_state->write([&]() -> Result<void> {
        auto found = m_state->find_all(m_root, parts);
        if (found.empty())
            return m_state->not_found(m_root, m_path);
        bool deleted = false;
        for (State::Found& f : found) {
            if (f.key->delete_value(folded)) {
                f.key->modified = filetime_now();
                m_state->dirty[f.hive] = true;
                deleted = true;
            }
        }
        if (!deleted)
            return Error(ErrorCode::NotFound,
                         root_word(m_root) + "\\" + m_path + ": no value \"" + std::string(name) + "\"");
        return {};
    });
}

namespace {

enum class DeleteMode { LeafOnly, Tree };

Result<void> delete_key(State& state, Root root, const std::string& path, DeleteMode mode) {
    auto parts = QV_TRY(parse_path(path, false));
    if (parts.empty() || (root == Root::Users && parts.size() == 1))
        return Error(ErrorCode::Denied,
                     root_word(root) + (path.empty() ? "" : "\\") + path + ": a root key cannot be deleted");
    return state.write([&]() -> Result<void> {
        // The last component is the key itself, not what a link there points to.
        auto found = state.find_all(root, parts, false);
        if (found.empty())
            return state.not_found(root, path);
        if (mode == DeleteMode::LeafOnly)
            for (const State::Found& f : found)
                if (!f.key->subkeys.empty())
                    return Error(ErrorCode::Denied, root_word(root) + "\\" + path + ": the key has subkeys");
        uint64_t now = filetime_now();
        for (State::Found& f : found) {
            size_t index;
            if (!f.parent || !f.parent->find_subkey(f.key->folded, &index))
                continue;
            f.parent->subkeys.erase(f.parent->subkeys.begin() + static_cast<ptrdiff_t>(index));
            f.parent->modified = now;
            state.dirty[f.hive] = true;
        }
        return {};
    });
}

} // namespace

Result<void> Key::delete_subkey(std::string_view name) const {
    if (name.empty())
        return Error(ErrorCode::Invalid, "no subkey named");
    std::lock_guard lock(m_state->mutex);
    return delete_key(*m_state, m_root, join_path(m_path, name), DeleteMode::LeafOnly);
}

Result<void> Key::delete_tree(std::string_view subpath) const {
    std::string path = join_path(m_path, subpath);
    std::lock_guard lock(m_state->mutex);
    if (!path.empty() && path.size() != m_path.size())
        return delete_key(*m_state, m_root, path, DeleteMode::Tree);
    // An empty subpath empties this key.
    auto parts = QV_TRY(parse_path(path, false));
    if (parts.empty() || (m_root == Root::Users && parts.size() == 1))
        return Error(ErrorCode::Denied, root_word(m_root) + (path.empty() ? "" : "\\") + path +
                                            ": a root key cannot be emptied");
    return m_state->write([&]() -> Result<void> {
        auto found = m_state->find_all(m_root, parts);
        if (found.empty())
            return m_state->not_found(m_root, path);
        for (State::Found& f : found) {
            if (f.key->subkeys.empty() && f.key->values.empty())
                continue;
            f.key->subkeys.clear();
            f.key->values.clear();
            f.key->modified = filetime_now();
            m_state->dirty[f.hive] = true;
        }
        return {};
    });
}

Result<void> Key::grant_full_access() const {
    QV_TRY(info());
    return {};
}

} // namespace qv::platform::registry
