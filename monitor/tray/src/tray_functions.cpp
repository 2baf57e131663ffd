/*
 * Checks that a registry key can be opened with everything below it, and deletes a key tree once
 * the request has passed two guards.
 */
#include "qvmon/tray_functions.h"

#include "platform/path.h"
#include "platform/text.h"

namespace qvmon {

namespace process = qv::platform::process;
namespace registry = qv::platform::registry;
using qv::Error;
using qv::ErrorCode;

namespace {

// Goes depth first and stops at the first key that cannot be listed or opened; a key without
// subkeys counts as open.
bool OpenTree(const registry::Key& key) {
    auto names = key.subkey_names();
    if (!names)
        return false;
    for (const auto& name : *names) {
        auto child = key.open(name);
        if (!child || !OpenTree(*child))
            return false;
    }
    return true;
}

} // namespace

bool OpenKeyAccess(const registry::Registry& reg, registry::Root root, std::string_view subkey) {
    auto key = reg.open_key(root, subkey);
    return key && OpenTree(*key);
}

qv::Result<void> DeleteKeyTreeForced(const registry::Registry& reg, registry::Root root,
                                     std::string_view subkey) {
    // An empty subkey would name the root itself.
    if (subkey.empty())
        return Error(ErrorCode::Invalid, "a whole root key is never deleted");
    if (!reg.key_exists(root, subkey))
        return Error(ErrorCode::NotFound, "no key " + std::string(subkey));
    return reg.delete_tree(root, subkey);
}

} // namespace qvmon
