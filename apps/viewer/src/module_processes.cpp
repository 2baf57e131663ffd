/*
 * Finds the processes that have a given module loaded, and can end them or delete the module's
 * file. The public functions first bring the asked path into its long form, then compare it with
 * the module list of each running process. Nothing is cached between calls, so each answer is a
 * snapshot that may be outdated once it is used; EndUser therefore looks again before it ends a
 * process through a handle.
 */
#include "viewer/module_processes.h"

#include "platform/desktop.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"

#include <vector>

namespace viewer {

namespace {

namespace process = qv::platform::process;
namespace text = qv::platform::text;
using qv::platform::path::Resolver;

// The long form of the asked path; the path as given when it does not exist. Module paths need no such
// step: the process layer spells them as their folders do.
std::string LongForm(Resolver& resolver, std::string_view module_path) {
    auto long_path = resolver.long_path(module_path, qv::platform::path::Limit::None);
    return long_path ? *long_path : std::string(module_path);
}

// Expects a path that went through LongForm, since the comparison ignores case but does not match
// a short name with a long one. A process whose modules cannot be listed counts as not having the
// module.
bool HasModule(Resolver& resolver, const std::string& long_module, int pid) {
    auto modules = process::list_modules(resolver, pid);
    if (!modules)
        return false;
    for (const auto& module : *modules)
        if (text::equal_ignoring_case_cp949(module.path, long_module))
            return true;
    return false;
}

// An empty result can also mean that the process list could not be read.
std::vector<process::ProcessInfo> Users(Resolver& resolver, const std::string& long_module) {
    std::vector<process::ProcessInfo> users;
    auto all = process::list_processes(resolver);
    if (!all)
        return users;
    for (auto& p : *all)
        if (HasModule(resolver, long_module, p.pid))
            users.push_back(std::move(p));
    return users;
}

// Ends one process that was seen holding the module. It is held by a handle first and asked again, so a
// process that ended meanwhile and left its id to another program is never ended in its place.
qv::Result<void> EndUser(Resolver& resolver, const std::string& long_module, int pid) {
    auto handle = process::open_handle(resolver, pid);
    if (!handle) {
        if (handle.error().code() == qv::ErrorCode::NotFound)
            return {}; // ended on its own
        if (handle.error().code() != qv::ErrorCode::Unsupported)
            return handle.error();
        return process::terminate(resolver, pid);
    }
    qv::Result<void> ended = {};
    // The handle is already held at this second look. If the module is no longer there, the
    // process is left alone and the call still succeeds.
    if (HasModule(resolver, long_module, pid))
        ended = process::terminate_handle(*handle);
    (void)process::close_handle(*handle);
    return ended;
}

// Goes on after a failure so that one stubborn process does not spare the rest, and returns the
// first error: if the second and fourth fail, the third is still tried and the error of the second
// comes back.
qv::Result<void> EndUsers(Resolver& resolver, const std::string& long_module) {
    qv::Result<void> result = {};
    const int self = process::current_pid();
    for (const auto& p : Users(resolver, long_module)) {
        // The viewer may have the module loaded itself and must not end its own process.
        if (p.pid == self)
            continue;
        if (auto ended = EndUser(resolver, long_module, p.pid); !ended && result)
            result = ended.error();
    }
    return result;
}

} // namespace

bool ProcessHasModule(Resolver& resolver, std::string_view module_path, int pid) {
    return HasModule(resolver, LongForm(resolver, module_path), pid);
}

bool IsModuleLoadedInBrowser(Resolver& resolver, std::string_view module_path) {
    const std::string long_module = LongForm(resolver, module_path);
    auto all = process::list_processes(resolver);
    if (!all)
        return false;
    for (const auto& p : *all)
        if (process::same_image(process::file_name(p.image_path), "IEXPLORE.EXE") &&
            HasModule(resolver, long_module, p.pid))
            return true;
    return false;
}

qv::Result<int> CloseBrowserWindows(Resolver& resolver) {
    return qv::platform::desktop::close_program_windows(resolver, "IEXPLORE.EXE");
}

// Gives one file name per process, each followed by a line break, so a program running twice
// appears twice.
std::string ListProcessesUsingModule(Resolver& resolver, std::string_view module_path) {
    std::string names;
    for (const auto& p : Users(resolver, LongForm(resolver, module_path))) {
        names += process::file_name(p.image_path);
        names += '\n';
    }
    return names;
}

qv::Result<void> EndProcessesUsingModule(Resolver& resolver, std::string_view module_path,
                                         DeleteAfter delete_after) {
    const std::string long_module = LongForm(resolver, module_path);
    // An error leaves here before the deletion, so the file is removed only when no process failed
    // to end.
    QV_TRY(EndUsers(resolver, long_module));
    if (delete_after == DeleteAfter::Yes)
        return qv::platform::fs::remove_file(resolver, long_module);
    return {};
}

// The answer tells whether users were found before any were ended. It stays true even if ending
// them fails, and the viewer's own process counts as a user.
bool FindProcessesUsingModule(Resolver& resolver, std::string_view module_path, Terminate terminate) {
    const std::string long_module = LongForm(resolver, module_path);
    if (Users(resolver, long_module).empty())
        return false;
    if (terminate == Terminate::Yes)
        (void)EndUsers(resolver, long_module);
    return true;
}

} // namespace viewer
