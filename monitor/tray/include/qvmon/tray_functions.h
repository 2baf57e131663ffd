#pragma once

// The tray program's own registry functions: a key's tree opened and deleted whole. Its process functions,
// which the viewer shares, are common/processes.h.
//
//     qvmon::DeleteKeyTreeForced(reg, Root::CurrentUser, "Software\\Bad");
//
// The shared common::DeleteRegistryValue deletes one value, or one key without subkeys; the forced tree
// deletion here is a function of its own.

#include "platform/process.h"
#include "platform/registry.h"
#include "support/result.h"

#include <optional>
#include <string_view>

namespace qv::platform::path {
class Resolver;
}

namespace qvmon {

// Opens root\subkey and every key below it with full access; true when each opened. The target's
// registry keeps no security of its own, so no key's security is changed (never an open-to-all list).
bool OpenKeyAccess(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                   std::string_view subkey);

// Deletes root\subkey with every key and value below it. NotFound for a missing key, Invalid for an empty
// subkey (a whole root).
qv::Result<void> DeleteKeyTreeForced(const qv::platform::registry::Registry& registry,
                                     qv::platform::registry::Root root, std::string_view subkey);

} // namespace qvmon
