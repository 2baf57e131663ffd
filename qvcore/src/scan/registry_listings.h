#pragma once

// The registry listings of one rule scan. The registry rules ask for tens of thousands of keys and values,
// nearly all of them absent, most below a few keys (HKLM\Software, the services, HKU's users). Each key is
// listed once per scan (its sub-key and value names, case-folded); a key or value is then known absent
// from its parent's listing without asking the registry. What a listing holds is read from the registry
// itself (a value's data, its size).
//
//     CRegistryListings listings;
//     if (listings.KeyExists(registry, Root::LocalMachine, "Software\\Glimmerbar")) ...

#include "platform/registry.h"
#include "support/same_bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CRegistryListings {
public:
    CRegistryListings();
    ~CRegistryListings();
    CRegistryListings(const CRegistryListings&) = delete;
    CRegistryListings& operator=(const CRegistryListings&) = delete;

    // The key exists (path relative to the root, components joined by "\"; empty components skipped).
    bool KeyExists(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                   std::string_view path);
    // The key exists and has a value of that name ("" is the default value).
    bool HasValueName(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                      std::string_view keyPath, std::string_view name);

    // False when neither the key parentPath\name nor a value `name` of parentPath can exist, walking to
    // parentPath once for both (a rule's "key or value", nearly always neither); true when either may.
    bool MayHaveKeyOrValue(const qv::platform::registry::Registry& registry,
                           qv::platform::registry::Root root, std::string_view parentPath,
                           std::string_view name);

    // The sub-keys of HKU (".Default" and the users), as the registry spells them.
    const std::vector<std::string>& UserNames(const qv::platform::registry::Registry& registry);

    // A name folded as the listings fold names, with its hash, viewing text its caller holds: a path
    // asked at several places (the roots, each user of HKU) is folded and hashed once.
    struct NameKey {
        std::string_view text;
        std::uint64_t hash = 0;
    };
    // The same, holding its text (the users of HKU, a value name).
    struct FoldedName {
        std::string text;
        std::uint64_t hash = 0;
        bool plain = true; // set by FoldName: the name as given had no NUL and no byte of 0x80 or more
        NameKey Key() const { return NameKey{text, hash}; }
    };
    // The hash the listings keep of a folded name, eight bytes a step (the last step reads the name's last
    // eight bytes again, or its few bytes as one word), then mixed so that an index's slot (low bits) and
    // tag (high bits) both depend on every byte. Inline: the rules hash each name of every entry.
    static std::uint64_t HashOfFolded(std::string_view folded) {
        auto load = [](const char* bytes) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes, 8);
            return word;
        };
        std::uint64_t hash = HashStart(folded.size());
        const char* bytes = folded.data();
        if (folded.size() < 8)
            return HashEnd(hash, ShortWord(bytes, folded.size()));
        for (std::size_t at = 0; folded.size() - at > 8; at += 8)
            hash = HashStep(hash, load(bytes + at));
        return HashEnd(hash, load(bytes + folded.size() - 8));
    }
    // HashOfFolded in steps, for a caller that holds the folded words already (a folder's names, hashed as
    // they are folded): HashStart of the size, HashStep with each word but the last (at 0, 8, ...), and
    // HashEnd with the last eight bytes, or with ShortWord of a name of fewer than eight.
    static std::uint64_t HashStart(std::size_t size) { return size * kHashMultiplier; }
    static std::uint64_t HashStep(std::uint64_t hash, std::uint64_t word) {
        hash = (hash ^ word) * kHashMultiplier;
        return hash ^ (hash >> 29);
    }
    static std::uint64_t HashEnd(std::uint64_t hash, std::uint64_t word) {
        hash = (hash ^ word) * kHashMultiplier;
        hash ^= hash >> 30;
        hash *= 0xbf58476d1ce4e5b9u;
        hash ^= hash >> 27;
        hash *= 0x94d049bb133111ebu;
        return hash ^ (hash >> 31);
    }
    // A run of fewer than eight bytes as one word, its first byte lowest, zeros above it: two loads that
    // may overlap, or three single bytes, instead of a loop.
    [[gnu::always_inline]] static std::uint64_t ShortWord(const char* bytes, std::size_t size) {
        if (size >= 4) {
            std::uint32_t low = 0;
            std::uint32_t high = 0;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + size - 4, 4);
            return low | std::uint64_t{high} << (8 * (size - 4));
        }
        if (size == 0)
            return 0;
        const auto byte = [bytes](std::size_t at) {
            return std::uint64_t{static_cast<unsigned char>(bytes[at])} << (8 * at);
        };
        return byte(0) | byte(size / 2) | byte(size - 1);
    }
    // The names of a path, folded, into parts, which view path itself when it is folded already (lower-case
    // ASCII, what the rules hand over), else `folded`, where they are folded; their room is kept from one
    // path to the next. Nothing when the path has an empty name (a doubled separator) or none.
    static void FoldPath(std::string_view path, std::string& folded, std::vector<NameKey>& parts);
    // FoldPath for a path folded already: split and hashed, parts viewing it.
    static void SplitFolded(std::string_view folded, std::vector<NameKey>& parts);
    // A path of plain ASCII (no NUL, no byte of 0x80 or more) lower-cased into `lower`, eight bytes at a
    // time, then split and hashed as SplitFolded; parts view `lower`.
    static void LowerSplit(std::string_view path, std::string& lower, std::vector<NameKey>& parts);
    static FoldedName FoldName(std::string_view name);
    // FoldName into folded, in the room its text has.
    static void FoldNameInto(std::string_view name, FoldedName& folded);
    // UserNames folded, in the same order.
    const std::vector<FoldedName>& FoldedUserNames(const qv::platform::registry::Registry& registry);

    // The quick answers of KeyExists, HasValueName and MayHaveKeyOrValue for the path `user\parts` (user
    // may be null), with the names folded already: false when the listings tell the entry is absent, true
    // when it may be there (the question itself then decides).
    bool MayHaveKey(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                    const FoldedName* user, std::span<const NameKey> parts);
    bool MayHaveValue(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                      const FoldedName* user, std::span<const NameKey> parts, const NameKey& name);
    // parts names the key; its last name is the key or value asked for below the rest.
    bool MayHaveKeyOrValue(const qv::platform::registry::Registry& registry,
                           qv::platform::registry::Root root, const FoldedName* user,
                           std::span<const NameKey> parts);

    // A place an entry is looked for at: a root (user null) or a user of HKU, with where the walks from it
    // are remembered (PlaceAt).
    struct Place {
        qv::platform::registry::Root root = qv::platform::registry::Root::LocalMachine;
        const FoldedName* user = nullptr; // held by the caller as long as the place is used
        int slot = -1;                    // -1: walks from it are not remembered
        bool quick = true;                // false: the listings are not asked here (MayHaveAt)
    };
    Place PlaceAt(qv::platform::registry::Root root, const FoldedName* user);
    // The users of HKU as places: ".Default" first, looked at whether HKU lists it or not, then every other
    // user it lists; each with its name as the registry spells it. Made once.
    struct UserPlace {
        std::string_view name;
        Place place;
    };
    const std::vector<UserPlace>& UserPlaces(const qv::platform::registry::Registry& registry) {
        return m_userPlaces ? *m_userPlaces : MakeUserPlaces(registry);
    }
    // Where an entry of a root alone is looked for: the root, quick but for HKU itself (an entry of HKU
    // names its user: looked up whole).
    static Place RootPlace(qv::platform::registry::Root root) {
        return Place{root, nullptr, static_cast<int>(root), root != qv::platform::registry::Root::Users};
    }
    // Places asked together, with what MayHaveAt needs to know of all of them at once.
    struct PlaceSet {
        std::span<const Place> places;
        std::uint32_t slots = 0; // the slots of its quick places
        std::uint64_t open = 0;  // a bit for each place not quick: the entry may always be there
        bool walked = false;     // a quick place without a slot, or places past the 64th
    };
    static PlaceSet SetOf(std::span<const Place> places);
    // RootPlace(root) alone.
    const PlaceSet& RootPlaces(qv::platform::registry::Root root) const {
        return m_rootPlaceSets.at(static_cast<std::size_t>(root));
    }
    // Where an entry of HKLM or HKCU (`root`) that is mirrored is looked for, in the order its lines are
    // reported: the other root, each of UserPlaces (quick for a user of plain ASCII only: another's name
    // is folded as the registry folds it, not as the listings do), then the root itself. Made once.
    const PlaceSet& MirrorPlaces(const qv::platform::registry::Registry& registry,
                                 qv::platform::registry::Root root) {
        const PlaceSet& set = m_mirrorPlaceSets.at(static_cast<std::size_t>(root));
        return set.places.empty() ? MakeMirrorPlaces(registry, root) : set;
    }
    // The quick answers above for several places at once: bit i set when the entry may be at places[i]
    // (always for a place not `quick`, for places past the 64th and for an entry without names). The walk
    // to the key (to its parent for a key or value) is remembered for each place, so that the entries below
    // one key cost one look at it for all places.
    enum class Question { Key, Value, KeyOrValue };
    std::uint64_t MayHaveAt(const qv::platform::registry::Registry& registry, Question question,
                            std::span<const NameKey> parts, const NameKey& valueName, const PlaceSet& places);
    std::uint64_t MayHaveAt(const qv::platform::registry::Registry& registry, Question question,
                            std::span<const NameKey> parts, const NameKey& valueName,
                            std::span<const Place> places) {
        return MayHaveAt(registry, question, parts, valueName, SetOf(places));
    }
    // MayHaveAt for a path folded already (lower-case ASCII, no empty name): `key` is the key walked to
    // ("" for the root), for KeyOrValue the parent of `name`, for Value the key of the value `name`
    // (unused for Key). Its names are split and hashed only when a walk is made; the walk asked last is
    // found again from its text alone.
    std::uint64_t MayHaveBelow(const qv::platform::registry::Registry& registry, Question question,
                               std::string_view key, const NameKey& name, const PlaceSet& places) {
        // Most entries of a database lie below the key the one before them asked, and are at none of its
        // places (the filter of its names tells): answered here, inline, without the walks.
        Walk* walk = m_lastWalk;
        if (walk == nullptr || !SameName(walk->text, key))
            walk = &WalkOf(key);
        if (question != Question::Key && walk->uses >= kFilterAfter &&
            (walk->filtered & places.slots) == places.slots && !places.walked && !walk->MayList(name.hash)) {
            ++walk->uses;
            return places.open;
        }
        return MayHaveBelowWalked(registry, question, *walk, key, name, places);
    }

private:
    static constexpr std::uint64_t kHashMultiplier = 0x9e3779b97f4a7c15u; // of HashOfFolded's steps

    // A walk compares a name of a few letters at each key it passes: in place, without a call.
    [[gnu::always_inline]] static bool SameName(std::string_view a, std::string_view b) {
        return a.size() == b.size() && qv::SameBytes(a.data(), b.data(), a.size());
    }

    struct Listing; // one key's sub-key names and value names, folded (registry_listings.cpp)

    // The listing of a root, listed at the first call.
    Listing& Top(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root);
    // The listing of the key at user\parts[0, count) that exists, or null.
    Listing* FindParts(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                       const FoldedName* user, std::span<const NameKey> parts, std::size_t count);
    // The listing of user\parts[0, count) with its values, listed at the first call.
    Listing& WithValues(Listing& listing, const qv::platform::registry::Registry& registry,
                        qv::platform::registry::Root root, const FoldedName* user,
                        std::span<const NameKey> parts, std::size_t count);
    // user\parts[0, count) joined into m_foldedPath.
    const std::string& FoldedPathOf(const FoldedName* user, std::span<const NameKey> parts,
                                    std::size_t count);
    // The listing of a key that exists, or null.
    Listing* Find(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                  std::string_view path);
    // Whether the listing of the key at keyPath has a value of that name; its values are listed at the
    // first call.
    bool ListsValue(Listing& listing, const qv::platform::registry::Registry& registry,
                    qv::platform::registry::Root root, std::string_view keyPath, std::string_view name);

    // Where the names of a path led at each place. Most entries of a database lie below a few keys, asked
    // at four to six places each (the entry's root, the other one, the users of HKU): a key walked to
    // before is one look here.
    static constexpr std::size_t kRootPlaces = 4; // a root without a user, by the root's number
    static constexpr std::size_t kPlaces = 12;    // then users of HKU, in the order first asked
    static constexpr unsigned kWalkBits = 6;      // 64 walks remembered, by their names' hashes
    // A key asked for names below it more than this many times gets a filter of the names it lists at the
    // places asked: a name whose hash has no bit there is at none of them, without asking each place.
    static constexpr std::uint32_t kFilterAfter = 2;
    static constexpr std::size_t kFilterWords = 64; // 4,096 bits
    struct Walk {
        std::uint64_t key = 0;              // HashOfFolded(text)
        std::string text;                   // the names, joined by "\"
        std::uint32_t known = 0;            // a bit for each place whose listing `at` holds
        std::array<Listing*, kPlaces> at{}; // the listing at each place, null when absent
        std::uint32_t uses = 0;             // names asked below it (value or key or value)
        std::uint32_t filtered = 0; // a bit for each place whose names (keys and values) `filter` holds
        std::array<std::uint64_t, kFilterWords> filter{}; // a bit for each name's hash
        // The filter's bit of a hash: bits the index's slots (low) and tags (high) do not use alone.
        static std::size_t FilterBit(std::uint64_t hash) { return (hash >> 20) % (kFilterWords * 64); }
        bool MayList(std::uint64_t hash) const {
            return (filter[FilterBit(hash) / 64] >> (FilterBit(hash) % 64) & 1) != 0;
        }
    };
    // The walk remembered for the folded key path `text`, emptied first when it was another's.
    Walk& WalkOf(std::string_view text);
    // MayHaveBelow past the quick answer of the walk's filter: the walk's question itself.
    [[gnu::noinline]] std::uint64_t MayHaveBelowWalked(const qv::platform::registry::Registry& registry,
                                                       Question question, Walk& walk, std::string_view key,
                                                       const NameKey& name, const PlaceSet& places);
    // The answer of MayHaveAt from the walk to the key whose names partsOf() gives (split when first asked),
    // `name` the name asked below it (Value, KeyOrValue).
    template <class PartsOf>
    std::uint64_t AnswerAt(const qv::platform::registry::Registry& registry, Question question, Walk& walk,
                           PartsOf&& partsOf, const NameKey& name, const PlaceSet& places);
    const std::vector<UserPlace>& MakeUserPlaces(const qv::platform::registry::Registry& registry);
    const PlaceSet& MakeMirrorPlaces(const qv::platform::registry::Registry& registry,
                                     qv::platform::registry::Root root);
    // Adds to the walk's filter the names listed at each place (quick, with a slot) not added yet: the
    // key at parts below the place, its sub-keys and values.
    void Filter(Walk& walk, const qv::platform::registry::Registry& registry, std::span<const NameKey> parts,
                std::span<const Place> places);

    std::array<std::unique_ptr<Listing>, 4> m_roots; // by the root's number
    std::array<Walk, std::size_t{1} << kWalkBits> m_walks;
    Walk* m_lastWalk = nullptr;           // the walk WalkOf gave last
    std::string m_walkText;               // scratch of MayHaveAt: its key's names joined
    std::vector<NameKey> m_walkParts;     // scratch of MayHaveBelow: its key's names
    std::vector<FoldedName> m_placeUsers; // the users of the places after the roots
    FoldedName m_defaultUser;             // ".Default"
    std::optional<std::vector<UserPlace>> m_userPlaces;
    std::array<std::vector<Place>, 4> m_mirrorPlaces; // by the root's number
    std::array<PlaceSet, 4> m_mirrorPlaceSets;        // of m_mirrorPlaces
    std::array<Place, 4> m_rootPlaces;                // RootPlace of each root
    std::array<PlaceSet, 4> m_rootPlaceSets;          // of each of m_rootPlaces alone
    std::string m_foldedPath;                         // scratch of Find
    std::string m_folded;
    std::optional<std::vector<std::string>> m_users;
    std::vector<FoldedName> m_foldedUsers;
};
