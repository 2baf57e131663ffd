// The registry listings of one rule scan.

#include "registry_listings.h"

#include "platform/text.h"

#include <vector>

namespace registry = qv::platform::registry;
namespace text = qv::platform::text;

namespace {

std::vector<std::string> Components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

CRegistryListings::Listing* CRegistryListings::Find(const registry::Registry& reg, registry::Root root,
                                                    std::string_view path) {
    // The map key: the root's number and "|", then the folded path; key is a view of the path part.
    std::string slotKey = std::to_string(static_cast<int>(root)) + "|";
    const std::size_t pathStart = slotKey.size();
    Listing* parent = nullptr;
    auto listingOf = [&](std::string_view key, std::string_view name, Listing* above) -> Listing* {
        auto [slot, added] = m_listings.try_emplace(slotKey);
        Listing& listing = slot->second;
        if (!added)
            return listing.exists ? &listing : nullptr;
        // A key its parent does not list is absent without asking the registry.
        if (above != nullptr && above->keys.count(std::string(name)) == 0)
            return nullptr;
        auto opened = key.empty() ? qv::Result<registry::Key>(reg.root(root)) : reg.open_key(root, key);
        if (!opened)
            return nullptr;
        auto names = opened->subkey_names();
        if (!names)
            return nullptr;
        listing.exists = true;
        for (const std::string& sub : *names)
            listing.keys.insert(text::fold_case_cp949(sub));
        return &listing;
    };
    parent = listingOf({}, {}, nullptr);
    for (const std::string& part : Components(path)) {
        if (parent == nullptr)
            return nullptr;
        const std::string name = text::fold_case_cp949(part);
        if (slotKey.size() > pathStart)
            slotKey += '\\';
        slotKey += name;
        parent = listingOf(std::string_view(slotKey).substr(pathStart), name, parent);
    }
    return parent;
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
    if (listing == nullptr)
        return false;
    if (!listing->valuesListed) {
        listing->valuesListed = true;
        auto key = keyPath.empty() ? qv::Result<registry::Key>(reg.root(root)) : reg.open_key(root, keyPath);
        if (key)
            for (std::uint32_t i = 0;; ++i) {
                auto value = key->enum_value_name(i);
                if (!value || !*value)
                    break;
                listing->values.insert(text::fold_case_cp949(**value));
            }
    }
    return listing->values.count(text::fold_case_cp949(name)) != 0;
}
