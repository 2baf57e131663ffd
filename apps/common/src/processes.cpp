#include "common/processes.h"

#include "platform/path.h"
#include "platform/text.h"

namespace common {

namespace process = qv::platform::process;

std::optional<process::ModuleInfo> FindProcessModule(qv::platform::path::Resolver& resolver, int pid,
                                                     std::string_view name) {
    if (name.empty())
        return std::nullopt;
    auto modules = process::list_modules(resolver, pid);
    if (!modules)
        return std::nullopt;
    for (const auto& module : *modules) {
        const std::string_view file = process::file_name(module.path);
        if (file.size() >= name.size() &&
            qv::platform::text::equal_ignoring_case_cp949(file.substr(0, name.size()), name))
            return module;
    }
    return std::nullopt;
}

bool KillProcessByImage(qv::platform::path::Resolver& resolver, std::string_view path, int pid) {
    if (path.empty() && pid <= 0)
        return false;
    auto processes = process::list_processes(resolver);
    if (!processes)
        return false;
    const auto matches = [&](const process::ProcessInfo& p) {
        if (!p.in_target)
            return false;
        // The main module must be readable, as the snapshot of modules finds it.
        const auto module = FindProcessModule(resolver, p.pid, process::file_name(p.image_path));
        if (!module)
            return false;
        if (path.empty())
            return p.pid == pid;
        return qv::platform::text::equal_ignoring_case_cp949(module->path, path) &&
               (pid == 0 || p.pid == pid);
    };
    for (const auto& p : *processes) {
        if (!matches(p))
            continue;
        // Held by a handle from here on, the process is judged again: its number may have passed to
        // another program between the snapshot and now.
        auto handle = process::open_handle(resolver, p.pid);
        if (!handle)
            return false;
        bool ended = false;
        if (auto now = process::process_info(resolver, p.pid); now && matches(*now))
            ended = static_cast<bool>(process::terminate_handle(*handle));
        (void)process::close_handle(*handle);
        return ended;
    }
    return false;
}

} // namespace common
