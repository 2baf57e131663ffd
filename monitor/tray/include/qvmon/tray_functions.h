#pragma once

// The tray program's own registry and process functions: a key tree deleted whole, a process's module
// found by the start of its name, and a process of the target ended by its image path or id.
//
//     qvmon::DeleteKeyTreeForced(reg, Root::CurrentUser, "Software\\Bad");
//     auto module = qvmon::FindProcessModule(resolver, pid, "bad.dll");   // nullopt when none
//     qvmon::KillProcessByImage(resolver, "C:\\bad\\bad.exe", pid);       // true when one was ended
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

// The first module of process pid whose file name begins with name, without regard to case; nothing for
// an empty name or a process whose modules cannot be read.
std::optional<qv::platform::process::ModuleInfo> FindProcessModule(qv::platform::path::Resolver& resolver,
                                                                   int pid, std::string_view name);

// Ends the first process of the target that matches and waits up to 2 s for its end; true when one ended.
// With an empty path the process with id pid matches; with a path, a process whose image is that path
// (without regard to case), and when pid is not 0 it must also be that process: a pid whose program has
// ended and whose number another program now has is never ended in its place. A process whose modules
// cannot be read is never ended; nor are the suite's own programs or anything outside the target.
bool KillProcessByImage(qv::platform::path::Resolver& resolver, std::string_view path, int pid);

} // namespace qvmon
