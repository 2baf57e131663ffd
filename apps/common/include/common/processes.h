#pragma once

// The process functions the tray program and the viewer share: a process's module found by the start of
// its file name, and a process of the target ended by its image path or id after it is judged again.
//
//     auto module = common::FindProcessModule(resolver, pid, "bad.dll");   // nullopt when none
//     common::KillProcessByImage(resolver, "C:\\bad\\bad.exe", pid);       // true when one was ended

#include "platform/process.h"

#include <optional>
#include <string_view>

namespace qv::platform::path {
class Resolver;
}

namespace common {

// The first module of process pid whose file name begins with name, without regard to case; nothing for
// an empty name or a process whose modules cannot be read.
std::optional<qv::platform::process::ModuleInfo> FindProcessModule(qv::platform::path::Resolver& resolver,
                                                                   int pid, std::string_view name);

// Ends the first process of the target that matches and waits up to 2 s for its end; true when one ended.
// With an empty path the process with id pid matches; with a path, a process whose image is that path
// (without regard to case), and when pid is not 0 it must also be that process: a pid whose program has
// ended and whose number another program now has is never ended in its place. A process whose modules
// cannot be read is never ended; nor is anything outside the target.
bool KillProcessByImage(qv::platform::path::Resolver& resolver, std::string_view path, int pid);

} // namespace common
