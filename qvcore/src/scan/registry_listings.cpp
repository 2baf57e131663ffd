// The registry listings of one rule scan.

#include "scan/registry_listings.h"

#include "platform/text.h"
#include "support/ascii.h"
#include "support/open_index.h"
#include "support/text_string.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace registry = qv::platform::registry;
namespace text = qv::platform::text;

namespace {

// A name folded as the listings hold names: ASCII letters lowered, anything else as fold_case_cp949 folds
// it. A name folded already (the rules lower-case their entries) is the name itself; another is folded
// into scratch.
std::string_view Folded(std::string_view name, std::string& scratch) {
    bool upper = false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            scratch = text::fold_case_cp949(name);
            return scratch;
        }
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    if (!upper)
        return name;
    scratch.assign(name);
    CTextString::MakeLower(scratch);
    return scratch;
}

} // namespace

// One key's names, folded, each with its hash, found through an open-addressed index: its sub-keys and,
// once asked for, its values, in one table (a rule's "key or value" is one question). A sub-key gets its
// own listing when a walk first passes through it.
struct CRegistryListings::Listing {
    struct Entry {
        std::uint64_t hash;
        std::string name;                 // folded
        std::unique_ptr<Listing> listing; // a sub-key's, once walked through
        bool key = false;                 // a sub-key has this name
        bool value = false;               // a value has this name
    };

    bool exists = false;
    bool valuesListed = false;

    Entry* Find(const NameKey& name) {
        if (m_index.IsEmpty())
            return nullptr;
        const std::uint32_t slot = Slot(name).entry;
        return slot == 0 ? nullptr : &m_entries[slot - 1];
    }
    bool HasValue(const NameKey& name) {
        const Entry* entry = Find(name);
        return entry != nullptr && entry->value;
    }
    bool HasKeyOrValue(const NameKey& name) {
        const Entry* entry = Find(name);
        return entry != nullptr && (entry->key || entry->value);
    }
    // Calls f with the hash of each name listed (sub-keys and values alike).
    template <class F>
    void ForEachHash(F&& f) const {
        for (const Entry& entry : m_entries)
            f(entry.hash);
    }

    // Lists the sub-keys of the key at the case-folded path (empty: the root).
    void List(const registry::Registry& reg, registry::Root root, std::string_view foldedPath) {
        // One look at the hive files for the open and the whole listing, not one for each name.
        const auto hold = reg.hold();
        auto opened =
            foldedPath.empty() ? qv::Result<registry::Key>(reg.root(root)) : reg.open_key(root, foldedPath);
        if (!opened)
            return;
        auto names = opened->subkey_names();
        if (!names)
            return;
        exists = true;
        Reserve(names->size());
        for (const std::string& sub : *names)
            Add(text::fold_case_cp949(sub)).key = true;
    }
    // Lists the value names of the key at keyPath once.
    Listing& WithValues(const registry::Registry& reg, registry::Root root, std::string_view keyPath) {
        if (valuesListed)
            return *this;
        valuesListed = true;
        const auto hold = reg.hold();
        auto key = keyPath.empty() ? qv::Result<registry::Key>(reg.root(root)) : reg.open_key(root, keyPath);
        if (!key)
            return *this;
        auto names = key->value_names();
        if (!names)
            return *this;
        Reserve(m_entries.size() + names->size());
        for (const std::string& value : *names)
            Add(text::fold_case_cp949(value)).value = true;
        return *this;
    }
    // The listing of a sub-key this one lists, listed at the first call; null when it lists none of that
    // name. pathOf() gives the sub-key's folded path, asked only to list it.
    template <class PathOf>
    Listing* Sub(const NameKey& name, const registry::Registry& reg, registry::Root root, PathOf&& pathOf) {
        Entry* found = Find(name);
        if (found == nullptr || !found->key)
            return nullptr;
        if (!found->listing) {
            found->listing = std::make_unique<Listing>();
            found->listing->List(reg, root, pathOf());
        }
        return found->listing.get();
    }

private:
    qv::OpenIndex::Slot& Slot(const NameKey& name) {
        return m_index.Probe(name.hash, [&](std::uint32_t n) {
            const Entry& entry = m_entries[n];
            return entry.hash == name.hash && SameName(entry.name, name.text);
        });
    }
    void Reserve(std::size_t count) {
        m_index.Reserve(count, m_entries.size(), [this](std::size_t n) { return m_entries[n].hash; });
        m_entries.reserve(count);
    }
    // The entry of a folded name, added when missing (two names that fold alike are one entry).
    Entry& Add(std::string folded) {
        const NameKey name{folded, HashOfFolded(folded)};
        m_index.MakeRoom(m_entries.size(), [this](std::size_t n) { return m_entries[n].hash; });
        qv::OpenIndex::Slot& slot = Slot(name);
        if (slot.entry != 0)
            return m_entries[slot.entry - 1];
        const std::uint64_t hash = name.hash;
        m_entries.push_back(Entry{hash, std::move(folded), nullptr});
        qv::OpenIndex::Fill(slot, m_entries.size() - 1, hash);
        return m_entries.back();
    }

    std::vector<Entry> m_entries;
    qv::OpenIndex m_index;
};

CRegistryListings::CRegistryListings() {
    for (std::size_t i = 0; i < m_rootPlaces.size(); ++i) {
        m_rootPlaces.at(i) = RootPlace(static_cast<registry::Root>(i));
        m_rootPlaceSets.at(i) = SetOf(std::span<const Place>(&m_rootPlaces.at(i), 1));
    }
}
CRegistryListings::~CRegistryListings() = default;

namespace {

std::uint64_t LoadWord(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    return word;
}

} // namespace

void CRegistryListings::LowerSplit(std::string_view path, std::string& lower, std::vector<NameKey>& parts) {
    lower.resize(path.size());
    char* out = lower.data();
    std::size_t at = 0;
    for (; path.size() - at >= 8; at += 8) {
        const std::uint64_t word = ascii::LowerWord(LoadWord(path.data() + at));
        std::memcpy(out + at, &word, 8);
    }
    for (; at < path.size(); ++at)
        out[at] = ascii::ToLower(path[at]);
    SplitFolded(lower, parts);
}

CRegistryListings::Listing& CRegistryListings::Top(const registry::Registry& reg, registry::Root root) {
    std::unique_ptr<Listing>& top = m_roots.at(static_cast<std::size_t>(root));
    if (!top) {
        top = std::make_unique<Listing>();
        top->List(reg, root, {});
    }
    return *top;
}

CRegistryListings::Listing* CRegistryListings::Find(const registry::Registry& reg, registry::Root root,
                                                    std::string_view path) {
    Listing* listing = &Top(reg, root);
    m_foldedPath.clear();
    for (std::size_t start = 0; listing->exists && start <= path.size();) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        const std::string_view folded = Folded(part, m_folded);
        if (!m_foldedPath.empty())
            m_foldedPath += '\\';
        m_foldedPath += folded;
        // A key its parent does not list is absent without asking the registry.
        listing = listing->Sub(NameKey{folded, HashOfFolded(folded)}, reg, root,
                               [this]() -> std::string_view { return m_foldedPath; });
        if (listing == nullptr)
            return nullptr;
    }
    return listing->exists ? listing : nullptr;
}

const std::vector<std::string>& CRegistryListings::UserNames(const registry::Registry& reg) {
    if (!m_users) {
        auto users = reg.root(registry::Root::Users).subkey_names();
        m_users = users ? std::move(*users) : std::vector<std::string>();
    }
    return *m_users;
}

bool CRegistryListings::KeyExists(const registry::Registry& reg, registry::Root root, std::string_view path) {
    return Find(reg, root, path) != nullptr;
}

bool CRegistryListings::HasValueName(const registry::Registry& reg, registry::Root root,
                                     std::string_view keyPath, std::string_view name) {
    Listing* listing = Find(reg, root, keyPath);
    return listing != nullptr && ListsValue(*listing, reg, root, keyPath, name);
}

bool CRegistryListings::ListsValue(Listing& listing, const registry::Registry& reg, registry::Root root,
                                   std::string_view keyPath, std::string_view name) {
    const std::string_view folded = Folded(name, m_folded);
    return listing.WithValues(reg, root, keyPath).HasValue(NameKey{folded, HashOfFolded(folded)});
}

bool CRegistryListings::MayHaveKeyOrValue(const registry::Registry& reg, registry::Root root,
                                          std::string_view parentPath, std::string_view name) {
    // The key's path walks through parentPath: with that absent, so are both.
    Listing* parent = Find(reg, root, parentPath);
    if (parent == nullptr)
        return false;
    if (name.empty() || name.find('\\') != std::string_view::npos)
        return true; // the key is parentPath itself, or deeper: left to the whole lookup
    // One question of the listing of both sub-keys and values.
    const std::string_view folded = Folded(name, m_folded);
    return parent->WithValues(reg, root, parentPath).HasKeyOrValue(NameKey{folded, HashOfFolded(folded)});
}

CRegistryListings::FoldedName CRegistryListings::FoldName(std::string_view name) {
    FoldedName folded;
    FoldNameInto(name, folded);
    return folded;
}

void CRegistryListings::FoldNameInto(std::string_view name, FoldedName& folded) {
    std::string scratch;
    folded.text.assign(Folded(name, scratch));
    folded.hash = HashOfFolded(folded.text);
    folded.plain = std::none_of(name.begin(), name.end(),
                                [](char c) { return c == '\0' || static_cast<unsigned char>(c) >= 0x80; });
}

void CRegistryListings::SplitFolded(std::string_view folded, std::vector<NameKey>& parts) {
    parts.clear();
    for (std::size_t start = 0; start <= folded.size();) {
        std::size_t end = folded.find('\\', start);
        if (end == std::string_view::npos)
            end = folded.size();
        if (end == start) {
            parts.clear();
            return;
        }
        const std::string_view name = folded.substr(start, end - start);
        parts.push_back(NameKey{name, HashOfFolded(name)});
        start = end + 1;
    }
}

void CRegistryListings::FoldPath(std::string_view path, std::string& folded, std::vector<NameKey>& parts) {
    // A path of lower-case ASCII (what the rules hand over) is its own folding: split, nothing folded.
    const bool foldedAlready = std::none_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z');
    });
    if (foldedAlready) {
        SplitFolded(path, parts);
        return;
    }
    // Each name folded on its own, as the listings fold a key's names, into one text the parts view.
    folded.clear();
    std::vector<std::size_t> ends;
    std::string scratch;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end == start) {
            parts.clear();
            return;
        }
        folded += Folded(path.substr(start, end - start), scratch);
        ends.push_back(folded.size());
        start = end + 1;
    }
    parts.clear();
    std::size_t start = 0;
    for (std::size_t end : ends) {
        const std::string_view name = std::string_view(folded).substr(start, end - start);
        parts.push_back(NameKey{name, HashOfFolded(name)});
        start = end;
    }
}

const std::vector<CRegistryListings::FoldedName>&
CRegistryListings::FoldedUserNames(const registry::Registry& reg) {
    const std::vector<std::string>& users = UserNames(reg);
    if (m_foldedUsers.size() != users.size()) {
        m_foldedUsers.clear();
        for (const std::string& user : users)
            m_foldedUsers.push_back(FoldName(user));
    }
    return m_foldedUsers;
}

const std::string& CRegistryListings::FoldedPathOf(const FoldedName* user, std::span<const NameKey> parts,
                                                   std::size_t count) {
    m_foldedPath.clear();
    if (user != nullptr)
        m_foldedPath = user->text;
    for (std::size_t i = 0; i < count; ++i) {
        if (!m_foldedPath.empty())
            m_foldedPath += '\\';
        m_foldedPath += parts[i].text;
    }
    return m_foldedPath;
}

CRegistryListings::Place CRegistryListings::PlaceAt(registry::Root root, const FoldedName* user) {
    Place place{root, user};
    if (user == nullptr) {
        place.slot = static_cast<int>(root);
        return place;
    }
    if (root != registry::Root::Users)
        return place; // a user below another root: walked each time
    // The same folded name is the same user, whoever holds it.
    for (std::size_t i = 0; i < m_placeUsers.size(); ++i)
        if (m_placeUsers[i].hash == user->hash && SameName(m_placeUsers[i].text, user->text)) {
            place.slot = static_cast<int>(kRootPlaces + i);
            return place;
        }
    if (kRootPlaces + m_placeUsers.size() < kPlaces) {
        m_placeUsers.push_back(*user);
        place.slot = static_cast<int>(kRootPlaces + m_placeUsers.size() - 1);
    }
    return place;
}

const std::vector<CRegistryListings::UserPlace>&
CRegistryListings::MakeUserPlaces(const registry::Registry& reg) {
    const std::vector<std::string>& users = UserNames(reg);
    const std::vector<FoldedName>& folded = FoldedUserNames(reg);
    constexpr std::string_view kDefault = ".Default";
    FoldNameInto(kDefault, m_defaultUser);
    std::vector<UserPlace> places{{kDefault, PlaceAt(registry::Root::Users, &m_defaultUser)}};
    for (std::size_t i = 0; i < users.size(); ++i)
        // HKU lists .Default too: its place is the first.
        if (folded[i].hash != m_defaultUser.hash || folded[i].text != m_defaultUser.text)
            places.push_back({users[i], PlaceAt(registry::Root::Users, &folded[i])});
    m_userPlaces = std::move(places);
    return *m_userPlaces;
}

const CRegistryListings::PlaceSet& CRegistryListings::MakeMirrorPlaces(const registry::Registry& reg,
                                                                       registry::Root root) {
    std::vector<Place>& places = m_mirrorPlaces.at(static_cast<std::size_t>(root));
    places.clear();
    places.push_back(RootPlace(root == registry::Root::LocalMachine ? registry::Root::CurrentUser
                                                                    : registry::Root::LocalMachine));
    for (const UserPlace& user : UserPlaces(reg)) {
        places.push_back(user.place);
        places.back().quick = user.place.user->plain;
    }
    places.push_back(RootPlace(root));
    PlaceSet& set = m_mirrorPlaceSets.at(static_cast<std::size_t>(root));
    set = SetOf(places);
    return set;
}

CRegistryListings::PlaceSet CRegistryListings::SetOf(std::span<const Place> places) {
    PlaceSet set{places};
    set.walked = places.size() > 64;
    for (std::size_t i = 0; i < places.size() && i < 64; ++i) {
        if (!places[i].quick)
            set.open |= std::uint64_t{1} << i;
        else if (places[i].slot < 0)
            set.walked = true;
        else
            set.slots |= std::uint32_t{1} << places[i].slot;
    }
    return set;
}

std::uint64_t CRegistryListings::MayHaveAt(const registry::Registry& reg, Question question,
                                           std::span<const NameKey> parts, const NameKey& valueName,
                                           const PlaceSet& set) {
    if (parts.empty())
        return ~std::uint64_t{0};
    // The key asked for, or its parent when its last name may be a key or a value.
    const std::span<const NameKey> key =
        question == Question::KeyOrValue ? parts.first(parts.size() - 1) : parts;
    m_walkText.clear();
    for (const NameKey& part : key) {
        if (!m_walkText.empty())
            m_walkText += '\\';
        m_walkText += part.text;
    }
    return AnswerAt(
        reg, question, WalkOf(m_walkText), [key] { return key; },
        question == Question::Value ? valueName : parts.back(), set);
}

std::uint64_t CRegistryListings::MayHaveBelowWalked(const registry::Registry& reg, Question question,
                                                    Walk& walk, std::string_view key, const NameKey& name,
                                                    const PlaceSet& set) {
    bool split = false;
    auto partsOf = [&]() -> std::span<const NameKey> {
        if (!split) {
            SplitFolded(key, m_walkParts); // none for the root
            split = true;
        }
        return m_walkParts;
    };
    return AnswerAt(reg, question, walk, partsOf, name, set);
}

template <class PartsOf>
std::uint64_t CRegistryListings::AnswerAt(const registry::Registry& reg, Question question, Walk& walk,
                                          PartsOf&& partsOf, const NameKey& name, const PlaceSet& set) {
    // A name asked of a key asked often is first looked for among the names of that key at every place.
    bool filteredOut = false;
    if (question != Question::Key && ++walk.uses > kFilterAfter) {
        if ((walk.filtered & set.slots) != set.slots)
            Filter(walk, reg, partsOf(), set.places);
        filteredOut = !walk.MayList(name.hash);
        if (filteredOut && !set.walked)
            return set.open; // at none of the places asked that have a slot, and every one has
    }
    const std::span<const Place> places = set.places;
    std::uint64_t possible = 0;
    for (std::size_t i = 0; i < places.size() && i < 64; ++i) {
        const Place& place = places[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (!place.quick) {
            possible |= bit;
            continue;
        }
        Listing* listing = nullptr;
        if (place.slot < 0) {
            listing = FindParts(reg, place.root, place.user, partsOf(), partsOf().size());
        } else {
            const auto slot = static_cast<std::size_t>(place.slot);
            if (filteredOut && (walk.filtered >> slot & 1) != 0)
                continue; // no name of the key there has the name's hash
            if ((walk.known >> slot & 1) == 0) {
                walk.at[slot] = FindParts(reg, place.root, place.user, partsOf(), partsOf().size());
                walk.known |= std::uint32_t{1} << slot;
            }
            listing = walk.at[slot];
        }
        if (listing == nullptr)
            continue;
        switch (question) {
        case Question::Key:
            possible |= bit;
            break;
        case Question::Value:
            if (WithValues(*listing, reg, place.root, place.user, partsOf(), partsOf().size()).HasValue(name))
                possible |= bit;
            break;
        case Question::KeyOrValue:
            if (WithValues(*listing, reg, place.root, place.user, partsOf(), partsOf().size())
                    .HasKeyOrValue(name))
                possible |= bit;
            break;
        }
    }
    return possible;
}

void CRegistryListings::Filter(Walk& walk, const registry::Registry& reg, std::span<const NameKey> parts,
                               std::span<const Place> places) {
    // Each place's key is listed with its values here as the question itself would list it; a place whose
    // key is absent adds nothing.
    for (std::size_t i = 0; i < places.size() && i < 64; ++i) {
        const Place& place = places[i];
        if (!place.quick || place.slot < 0 || (walk.filtered >> place.slot & 1) != 0)
            continue;
        const auto slot = static_cast<std::size_t>(place.slot);
        if ((walk.known >> slot & 1) == 0) {
            walk.at[slot] = FindParts(reg, place.root, place.user, parts, parts.size());
            walk.known |= std::uint32_t{1} << slot;
        }
        if (Listing* listing = walk.at[slot]) {
            WithValues(*listing, reg, place.root, place.user, parts, parts.size())
                .ForEachHash([&walk](std::uint64_t hash) {
                    walk.filter[Walk::FilterBit(hash) / 64] |= std::uint64_t{1}
                                                               << (Walk::FilterBit(hash) % 64);
                });
        }
        walk.filtered |= std::uint32_t{1} << slot;
    }
}

CRegistryListings::Walk& CRegistryListings::WalkOf(std::string_view text) {
    // Most entries of a database lie below the key the one before them asked: found again by its text.
    if (m_lastWalk != nullptr && SameName(m_lastWalk->text, text))
        return *m_lastWalk;
    const std::uint64_t key = HashOfFolded(text);
    Walk& walk = m_walks[key >> (64 - kWalkBits)];
    m_lastWalk = &walk;
    // The same names, compared whole: a walk answers only for the names it was made for.
    if (walk.key == key && SameName(walk.text, text))
        return walk;
    walk.key = key;
    walk.known = 0;
    walk.uses = 0;
    if (walk.filtered != 0) {
        walk.filtered = 0;
        walk.filter.fill(0);
    }
    walk.text.assign(text);
    return walk;
}

CRegistryListings::Listing* CRegistryListings::FindParts(const registry::Registry& reg, registry::Root root,
                                                         const FoldedName* user,
                                                         std::span<const NameKey> parts, std::size_t count) {
    // As Find, with every name folded and hashed already; the path is joined only to list a key.
    Listing* listing = &Top(reg, root);
    for (std::size_t i = user != nullptr ? 0 : 1; listing->exists && i <= count; ++i) {
        const NameKey part = i == 0 ? user->Key() : parts[i - 1];
        listing =
            listing->Sub(part, reg, root, [&]() -> std::string_view { return FoldedPathOf(user, parts, i); });
        if (listing == nullptr)
            return nullptr;
    }
    return listing->exists ? listing : nullptr;
}

CRegistryListings::Listing& CRegistryListings::WithValues(Listing& listing, const registry::Registry& reg,
                                                          registry::Root root, const FoldedName* user,
                                                          std::span<const NameKey> parts, std::size_t count) {
    if (listing.valuesListed)
        return listing;
    return listing.WithValues(reg, root, FoldedPathOf(user, parts, count));
}

bool CRegistryListings::MayHaveKey(const registry::Registry& reg, registry::Root root, const FoldedName* user,
                                   std::span<const NameKey> parts) {
    return FindParts(reg, root, user, parts, parts.size()) != nullptr;
}

bool CRegistryListings::MayHaveValue(const registry::Registry& reg, registry::Root root,
                                     const FoldedName* user, std::span<const NameKey> parts,
                                     const NameKey& name) {
    Listing* listing = FindParts(reg, root, user, parts, parts.size());
    return listing != nullptr && WithValues(*listing, reg, root, user, parts, parts.size()).HasValue(name);
}

bool CRegistryListings::MayHaveKeyOrValue(const registry::Registry& reg, registry::Root root,
                                          const FoldedName* user, std::span<const NameKey> parts) {
    if (parts.empty())
        return true;
    Listing* parent = FindParts(reg, root, user, parts, parts.size() - 1);
    if (parent == nullptr)
        return false;
    return WithValues(*parent, reg, root, user, parts, parts.size() - 1).HasKeyOrValue(parts.back());
}
