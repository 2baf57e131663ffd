#pragma once

// The installed programs page: the target's Uninstall entries with the size and program path the
// add/remove cache keeps ("SlowInfoCache"), and the uninstall of one entry, run by Wine inside the target.
//
//     auto entries = viewer::ReadInstalledPrograms(registry);
//     PageTable t = viewer::InstalledTable(entries, dated);
//     auto plan = viewer::PlanUninstall(registry, resolver, entries, key);   // worker thread
//     if (plan && asker.Ask(...)) QV_TRY(viewer::RunUninstall(resolver, *plan)); // waits: never on the UI
//     thread

#include "platform/registry.h"
#include "support/result.h"
#include "viewer/page_table.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

// What the cache blob says: the size shown (the low 32 bits cut to whole KB; none when byte 11 is 0xFF)
// and the program's path (the UTF-16 text of bytes 28 to 285, up to its terminator).
struct ArpCache {
    std::optional<std::uint64_t> size;
    std::string program_path;
};
std::optional<ArpCache> ParseSlowInfoCache(std::span<const std::uint8_t> blob);

struct InstalledEntry {
    std::string key; // the Uninstall subkey's name
    std::string display_name;
    std::string display_icon;
    std::string uninstall_string;
    std::optional<ArpCache> cache;
};

// The entries with a DisplayName, in the registry's order.
std::vector<InstalledEntry> ReadInstalledPrograms(const qv::platform::registry::Registry& registry);

// The table: name, size, install date (the creation date of the program's folder, from `dated`), and the
// hidden key name that names the row.
PageTable InstalledTable(const std::vector<InstalledEntry>& entries,
                         const std::function<std::optional<std::string>(const std::string&)>& dated);

bool FillInstalledPage(int page, const qv::platform::registry::Registry* registry, PageContent& content);

// An uninstall to run: the program (a Windows path inside the target) and its arguments, split from the
// entry's UninstallString by the suite's command-line reader.
struct UninstallPlan {
    std::string key;
    std::string display_name;
    std::string program;
    std::vector<std::string> arguments;
};

// Invalid when the entry has no UninstallString or it names no program file; Denied when the program lies
// outside the target's drive C: (an entry must not start a host program); NotFound when it is not there.
qv::Result<UninstallPlan> PlanUninstall(qv::platform::path::Resolver& resolver, const InstalledEntry& entry);

// Runs the plan's program with Wine in the target's prefix and waits for it and for the prefix's wineserver
// (which writes the registry back). NotFound with a clear text when Wine is not installed. Returns the
// uninstaller's exit code.
qv::Result<int> RunUninstall(qv::platform::path::Resolver& resolver, const UninstallPlan& plan);

// True while the entry's key still exists: the row goes only once it is gone.
bool EntryRemains(const qv::platform::registry::Registry& registry, std::string_view key);

} // namespace viewer
