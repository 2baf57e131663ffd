#pragma once

// The keyed store of one registry: its three hive files as read, and the ways from a root and a path to
// the keys of their trees (walks, links, the paths resolved and remembered, the peeks below held keys).
// Private to the registry module.

#include "platform/registry.h"
#include "registry/hive.h"
#include "registry/names.h"
#include "registry/own_writes.h"
#include "registry/values.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::platform::registry {

using qv::Error;
using qv::ErrorCode;
using qv::Result;

enum HiveIndex { kSystem = 0, kUser = 1, kUserDefault = 2, kHiveCount = 3 };

constexpr const char* kDefaultSid = "S-1-5-21-0-0-0-1000";
constexpr int kMaxLinkHops = 16;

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

    std::string default_relative_to(int i) const;
    // Re-reads hive i when its file changed since it was read.
    Result<void> refresh(int i);
    void refresh_all();
    // Re-reads each hive whose file changed. The time and the count of this process's replacements are
    // taken first: a change made after them may be missed by this look, so the window counts from them.
    void look();
    // False when a look could be skipped: this registry looked less than `recent` ago and no write of
    // this process replaced a hive file since.
    bool look_due(std::chrono::steady_clock::duration recent) const;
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
    Result<void> write(const std::function<Result<void>()>& change);
    Error not_found(Root root, std::string_view path) const {
        return Error(ErrorCode::NotFound, key_text(root, path, {": no such key"}));
    }
    // The same for join_path(base, sub), without joining it first.
    Error not_found(Root root, std::string_view base, std::string_view sub) const {
        return Error(ErrorCode::NotFound, key_text(root, base, sub, {": no such key"}));
    }
};

} // namespace qv::platform::registry
