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

    // The sub-keys of HKU (".Default" and the users), as the registry spells them.
    const std::vector<std::string>& UserNames(const qv::platform::registry::Registry& registry);

private:
    struct Listing {
        bool exists = false;
        std::unordered_set<std::string> keys; // case-folded names
        bool valuesListed = false;
        std::unordered_set<std::string> values;
    };
    // The listing of a key that exists, or null; folded is the case-folded path.
    Listing* Find(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                  std::string_view path);

    // By the root's number, a "|" and the case-folded path.
    std::unordered_map<std::string, Listing> m_listings;
    std::optional<std::vector<std::string>> m_users;
};
