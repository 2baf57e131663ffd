// The registry listings of one rule scan.

#include "registry_listings.h"

#include "platform/text.h"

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
        // In CP949 the second byte of a double-byte character can have the value of an ASCII
        // letter, so one high byte sends the whole name to the code-page folding; lowering byte by
        // byte could change such a character.
        if (static_cast<unsigned char>(c) >= 0x80) {
            scratch = text::fold_case_cp949(name);
            return scratch;
        }
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    // The view returned is either the caller's own text or scratch, so it holds only until scratch
    // is next written.
    if (!upper)
        return name;
    scratch.assign(name);
    for (char& c : scratch)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return scratch;
}

} // namespace

// Leaves exists false when the key cannot be opened or its sub-keys cannot be read; Find then
// treats the key as absent.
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
    // A null child means "named by its parent, not listed yet"; Find fills it on the first walk
    // through it.
    for (const std::string& sub : *names)
        listing.keys.try_emplace(text::fold_case_cp949(sub));
}

// Walks from the root one component at a time, listing each key on first use. The result is kept
// for the life of this object, so later registry changes are not seen.
CRegistryListings::Listing* CRegistryListings::Find(const registry::Registry& reg, registry::Root root,
                                                    std::string_view path) {
    std::unique_ptr<Listing>& top = m_roots.at(static_cast<std::size_t>(root));
    if (!top) {
        top = std::make_unique<Listing>();
        List(*top, reg, root, {});
    }
    Listing* listing = top.get();
    m_foldedPath.clear();
    // "Software\Run" has 12 characters: the parts start at 0 and 9, then start becomes 13 and the
    // loop ends. An empty path gives one empty part and so the root's own listing.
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
        // Extended for keys listed earlier too, since a deeper key not yet listed is opened by its
        // full path.
        m_foldedPath += folded;
        if (!found->second) {
            // Stored before listing, so a key that fails to open is not tried again.
            found->second = std::make_unique<Listing>();
            List(*found->second, reg, root, m_foldedPath);
        }
        listing = found->second.get();
    }
    return listing->exists ? listing : nullptr;
}

const std::vector<std::string>& CRegistryListings::UserNames(const registry::Registry& reg) {
    if (!m_users) {
        // A failed read is kept as an empty list and not repeated.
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
        // Set before the key is opened: a failure leaves the set empty for good, and its values
        // count as absent.
        listing.valuesListed = true;
        auto key = keyPath.empty() ? qv::Result<registry::Key>(reg.root(root)) : reg.open_key(root, keyPath);
        if (key)
            for (std::uint32_t i = 0;; ++i) {
                auto value = key->enum_value_name(i);
                // An error ends the enumeration just as the end of the values does; names read so
                // far stay.
                if (!value || !*value)
                    break;
                listing.values.insert(text::fold_case_cp949(**value));
            }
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
    // The parent's list of names is enough here, even if the sub-key itself could not be opened;
    // KeyExists would then say false.
    if (parent->keys.contains(Folded(name, m_folded)))
        return true;
    return ListsValue(*parent, reg, root, parentPath, name);
}
