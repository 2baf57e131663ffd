// The registry listings of one rule scan.

#include "scan/registry_listings.h"

#include "platform/text.h"

#include <algorithm>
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
    for (char& c : scratch)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return scratch;
}

} // namespace

void CRegistryListings::List(Listing& listing, const registry::Registry& reg, registry::Root root,
                             std::string_view foldedPath) {
    auto opened =
        foldedPath.empty() ? qv::Result<registry::Key>(reg.root(root)) : reg.open_key(root, foldedPath);
    if (!opened)
        return;
    auto names = opened->subkey_names();
    if (!names)
        return;
    listing.exists = true;
    for (const std::string& sub : *names)
        listing.keys.try_emplace(text::fold_case_cp949(sub));
}

void CRegistryListings::ListValues(std::unordered_set<std::string, ViewHash, ViewEqual>& values,
                                   const registry::Registry& reg, registry::Root root,
                                   std::string_view keyPath) {
    auto key = keyPath.empty() ? qv::Result<registry::Key>(reg.root(root)) : reg.open_key(root, keyPath);
    if (key)
        for (const std::string& value : key->value_names().value_or(std::vector<std::string>{}))
            values.insert(text::fold_case_cp949(value));
}

CRegistryListings::Listing* CRegistryListings::Find(const registry::Registry& reg, registry::Root root,
                                                    std::string_view path) {
    std::unique_ptr<Listing>& top = m_roots.at(static_cast<std::size_t>(root));
    if (!top) {
        top = std::make_unique<Listing>();
        List(*top, reg, root, {});
    }
    Listing* listing = top.get();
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
        // A key its parent does not list is absent without asking the registry.
        auto found = listing->keys.find(folded);
        if (found == listing->keys.end())
            return nullptr;
        if (!m_foldedPath.empty())
            m_foldedPath += '\\';
        m_foldedPath += folded;
        if (!found->second) {
            found->second = std::make_unique<Listing>();
            List(*found->second, reg, root, m_foldedPath);
        }
        listing = found->second.get();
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
    if (!listing.valuesListed) {
        listing.valuesListed = true;
        ListValues(listing.values, reg, root, keyPath);
    }
    return listing.values.find(Folded(name, m_folded)) != listing.values.end();
}

bool CRegistryListings::MayHaveKeyOrValue(const registry::Registry& reg, registry::Root root,
                                          std::string_view parentPath, std::string_view name) {
    // The key's path walks through parentPath: with that absent, so are both.
    Listing* parent = Find(reg, root, parentPath);
    if (parent == nullptr)
        return false;
    if (name.empty() || name.find('\\') != std::string_view::npos)
        return true; // the key is parentPath itself, or deeper: left to the whole lookup
    // An ASCII name is folded once for both questions (ListsValue finds it folded already).
    const std::string_view folded = Folded(name, m_folded);
    if (parent->keys.contains(folded))
        return true;
    const bool ascii = std::none_of(name.begin(), name.end(), [](char c) { return c & 0x80; });
    return ListsValue(*parent, reg, root, parentPath, ascii ? folded : name);
}

CRegistryListings::FoldedName CRegistryListings::FoldName(std::string_view name) {
    FoldedName folded;
    FoldNameInto(name, folded);
    return folded;
}

void CRegistryListings::FoldNameInto(std::string_view name, FoldedName& folded) {
    std::string scratch;
    folded.text.assign(Folded(name, scratch));
    folded.hash = std::hash<std::string_view>{}(folded.text);
    folded.plain = std::none_of(name.begin(), name.end(),
                                [](char c) { return c == '\0' || static_cast<unsigned char>(c) >= 0x80; });
}

void CRegistryListings::FoldPath(std::string_view path, std::vector<FoldedName>& parts) {
    // A path of lower-case ASCII (what the rules hand over) is its own folding: split, nothing folded.
    const bool folded = std::none_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z');
    });
    std::size_t count = 0;
    std::string scratch;
    for (std::size_t start = 0; start <= path.size(); ++count) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end == start) {
            parts.clear();
            return;
        }
        if (count == parts.size())
            parts.emplace_back();
        FoldedName& part = parts[count];
        const std::string_view name = path.substr(start, end - start);
        part.text.assign(folded ? name : Folded(name, scratch));
        part.hash = std::hash<std::string_view>{}(part.text);
        start = end + 1;
    }
    parts.resize(count);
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

const std::string& CRegistryListings::FoldedPathOf(const FoldedName* user,
                                                   const std::vector<FoldedName>& parts, std::size_t count) {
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

CRegistryListings::Listing* CRegistryListings::FindParts(const registry::Registry& reg, registry::Root root,
                                                         const FoldedName* user,
                                                         const std::vector<FoldedName>& parts,
                                                         std::size_t count) {
    // As Find, with every name folded and hashed already; the path is joined only to list a key.
    std::unique_ptr<Listing>& top = m_roots.at(static_cast<std::size_t>(root));
    if (!top) {
        top = std::make_unique<Listing>();
        List(*top, reg, root, {});
    }
    Listing* listing = top.get();
    for (std::size_t i = user != nullptr ? 0 : 1; listing->exists && i <= count; ++i) {
        const FoldedName& part = i == 0 ? *user : parts[i - 1];
        auto found = listing->keys.find(HashedView{part.text, part.hash});
        if (found == listing->keys.end())
            return nullptr;
        if (!found->second) {
            found->second = std::make_unique<Listing>();
            List(*found->second, reg, root, FoldedPathOf(user, parts, i == 0 ? 0 : i));
        }
        listing = found->second.get();
    }
    return listing->exists ? listing : nullptr;
}

CRegistryListings::Listing& CRegistryListings::WithValues(Listing& listing, const registry::Registry& reg,
                                                          registry::Root root, const FoldedName* user,
                                                          const std::vector<FoldedName>& parts,
                                                          std::size_t count) {
    if (!listing.valuesListed) {
        listing.valuesListed = true;
        ListValues(listing.values, reg, root, FoldedPathOf(user, parts, count));
    }
    return listing;
}

bool CRegistryListings::MayHaveKey(const registry::Registry& reg, registry::Root root, const FoldedName* user,
                                   const std::vector<FoldedName>& parts) {
    return FindParts(reg, root, user, parts, parts.size()) != nullptr;
}

bool CRegistryListings::MayHaveValue(const registry::Registry& reg, registry::Root root,
                                     const FoldedName* user, const std::vector<FoldedName>& parts,
                                     const FoldedName& name) {
    Listing* listing = FindParts(reg, root, user, parts, parts.size());
    return listing != nullptr && WithValues(*listing, reg, root, user, parts, parts.size())
                                     .values.contains(HashedView{name.text, name.hash});
}

bool CRegistryListings::MayHaveKeyOrValue(const registry::Registry& reg, registry::Root root,
                                          const FoldedName* user, const std::vector<FoldedName>& parts) {
    if (parts.empty())
        return true;
    Listing* parent = FindParts(reg, root, user, parts, parts.size() - 1);
    if (parent == nullptr)
        return false;
    const HashedView name{parts.back().text, parts.back().hash};
    return parent->keys.contains(name) ||
           WithValues(*parent, reg, root, user, parts, parts.size() - 1).values.contains(name);
}
