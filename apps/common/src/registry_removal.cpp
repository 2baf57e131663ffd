/*
 * Deletes registry values and whole key trees, and refuses a path that is empty or only
 * backslashes before the registry is touched. One entry point reports a Result, the other a Win32
 * error number.
 */
#include "common/registry_removal.h"

#include <string>

namespace common {

namespace {

namespace registry = qv::platform::registry;

// A removal names a key below a root; an empty path would stand for the root itself.
qv::Result<void> CheckKeyPath(std::string_view subkey) {
    if (subkey.find_first_not_of('\\') == std::string_view::npos)
        return qv::Error(qv::ErrorCode::Invalid, "a registry removal must name a key below the root");
    return {};
}

} // namespace

qv::Result<void> DeleteRegistryEntry(const registry::Registry& reg, registry::Root root,
                                     std::string_view subkey, std::optional<std::string_view> value_name) {
    QV_TRY(CheckKeyPath(subkey));
    // An absent value_name deletes the key with all below it; an empty but present one still means
    // a single value, the key's unnamed one.
    if (value_name) {
        auto key = reg.open_key(root, subkey);
        if (!key && key.error().code() == qv::ErrorCode::NotFound)
            return {}; // nothing to remove
        if (!key)
            return key.error();
        return key->delete_value(*value_name);
    }
    return reg.delete_tree(root, subkey);
}

int DeleteRegistryTree(const registry::Registry& reg, registry::Root root, std::string_view subkey) {
    if (!CheckKeyPath(subkey))
        return registry::kErrorInvalidParameter;
    auto deleted = reg.delete_tree(root, subkey);
    return deleted ? registry::kErrorSuccess : registry::win32_error(deleted.error());
}

} // namespace common
