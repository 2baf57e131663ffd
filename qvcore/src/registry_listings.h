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

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CRegistryListings {
public:
    CRegistryListings() = default;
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

private:
    // Hashes a std::string key and finds it by a view, so a lookup copies no name.
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Listing {
        bool exists = false;
        // Case-folded sub-key names, each with its own listing once it is asked for.
        std::unordered_map<std::string, std::unique_ptr<Listing>, ViewHash, std::equal_to<>> keys;
        bool valuesListed = false;
        std::unordered_set<std::string, ViewHash, std::equal_to<>> values;
    };
    // The listing of a key that exists, or null.
    Listing* Find(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                  std::string_view path);
    // Whether the listing of the key at keyPath has a value of that name; its values are listed at the
    // first call.
    bool ListsValue(Listing& listing, const qv::platform::registry::Registry& registry,
                    qv::platform::registry::Root root, std::string_view keyPath, std::string_view name);
    // Lists the sub-keys of the key at the case-folded path.
    static void List(Listing& listing, const qv::platform::registry::Registry& registry,
                     qv::platform::registry::Root root, std::string_view foldedPath);

    std::array<std::unique_ptr<Listing>, 4> m_roots; // by the root's number
    std::string m_foldedPath;                        // scratch of Find
    std::string m_folded;
    std::optional<std::vector<std::string>> m_users;
};
