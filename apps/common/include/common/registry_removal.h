#pragma once

// Registry removals of the viewer's pages (start-up entries, ActiveX controls, plug-ins, services) and the
// one value reader they share, on the target's registry.
//
//     auto reg = QV_TRY(registry::Registry::open(t));
//     QV_TRY(DeleteRegistryEntry(reg, Root::CurrentUser, windows_keys::kRun, "Adware"));  // one value
//     QV_TRY(DeleteRegistryEntry(reg, Root::LocalMachine, "Software\\Adware", std::nullopt)); // the key
//
// A whole root is never deleted: an empty key path (or one of separators only) is refused with Invalid.

#include "common/settings.h"
#include "platform/registry.h"
#include "support/result.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// With a value name: deletes that value of the key; a key that does not exist counts as done, a missing
// value under an existing key is NotFound. Without: deletes the key with everything below it; a missing key
// is NotFound. Writes refused by the registry (the target's wineserver runs) come back as its error.
qv::Result<void> DeleteRegistryEntry(const qv::platform::registry::Registry& registry,
                                     qv::platform::registry::Root root, std::string_view subkey,
                                     std::optional<std::string_view> value_name);

// Deletes the key and everything below it in one write of its hive; returns the registry's error code
// (0 on success, 2 for a missing key, 87 for an empty path, 5 while the target's wineserver runs).
int DeleteRegistryTree(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                       std::string_view subkey);

} // namespace common
