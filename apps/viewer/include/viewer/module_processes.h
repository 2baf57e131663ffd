#pragma once

// The processes that hold a module (a program or library file of the target) loaded: asked before a
// component is removed, so that the page can name them, end them, or tell that the browser uses it.
//
//     path::Resolver resolver(QV_TRY(target::Target::open_default()));
//     std::string users = ListProcessesUsingModule(resolver, "C:\\Program Files\\Bar\\bar.dll");
//     if (!users.empty() && user_agreed(users))
//         QV_TRY(EndProcessesUsingModule(resolver, "C:\\Program Files\\Bar\\bar.dll", DeleteAfter::Yes));
//
// Module paths are Windows paths; a short form ("PROGRA~1") or another case names the same file.
// Only processes of the target are ended: the viewer itself is passed over, and a process whose image lies
// outside the target is refused by the platform, which makes the whole request fail.

#include "support/result.h"

#include <string>
#include <string_view>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

enum class DeleteAfter { No, Yes };
enum class Terminate { No, Yes };

// True when the process has the module loaded (its image counts as one of its modules).
bool ProcessHasModule(qv::platform::path::Resolver& resolver, std::string_view module_path, int pid);

// True when a browser process (image name "IEXPLORE.EXE") has the module loaded.
bool IsModuleLoadedInBrowser(qv::platform::path::Resolver& resolver, std::string_view module_path);

// Asks the target's browser windows (of processes named "IEXPLORE.EXE") to close, as their close boxes do,
// and returns how many were asked without waiting for them; NotFound when there is no display.
qv::Result<int> CloseBrowserWindows(qv::platform::path::Resolver& resolver);

// The image file names of the processes that have the module loaded, each followed by "\n"; empty when
// none has.
std::string ListProcessesUsingModule(qv::platform::path::Resolver& resolver, std::string_view module_path);

// Ends every process but this one that has the module loaded, waiting up to two seconds for each; then,
// with DeleteAfter::Yes and when every one ended, deletes the module file. Fails with the first refusal or
// failure (a process outside the target is Denied); the other processes are still ended.
qv::Result<void> EndProcessesUsingModule(qv::platform::path::Resolver& resolver, std::string_view module_path,
                                         DeleteAfter delete_after);

// True when some process has the module loaded; with Terminate::Yes each such process is ended as
// EndProcessesUsingModule ends them.
bool FindProcessesUsingModule(qv::platform::path::Resolver& resolver, std::string_view module_path,
                              Terminate terminate);

} // namespace viewer
