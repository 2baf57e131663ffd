#pragma once

// The start-up programs page: the files of the user's and the all-users start-up folders (shortcuts read to
// their targets) and the values of the two Run keys; removing an entry after a question.
//
//     auto entries = viewer::ReadStartupEntries(registry, resolver);
//     PageTable t = viewer::StartupTable(entries, facts);
//     viewer::RemoveSelectedStartupEntry(asker, registry, resolver, t, row);

#include "common/startup_places.h"
#include "platform/registry.h"
#include "support/result.h"
#include "viewer/asker.h"
#include "viewer/page_table.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

struct StartupEntry {
    std::string name;     // the file name without its extension, or the Run value's name
    std::string location; // the file's path, or "HKCU_RUN" / "HKLM_RUN"
    std::string command;  // the file (a shortcut's target), or the Run value's data as stored
    std::string program;  // the program file the command runs (its description and date are shown)
};

std::vector<StartupEntry> ReadStartupEntries(const qv::platform::registry::Registry& registry,
                                             qv::platform::path::Resolver& resolver);

// Description and creation time of a program file.
using ProgramFacts = std::function<std::pair<std::string, std::string>(const std::string& program)>;
PageTable StartupTable(const std::vector<StartupEntry>& entries, const ProgramFacts& facts);

bool FillStartupPage(int page, const qv::platform::registry::Registry* registry, PageContent& content);

enum class StartupOutcome { NoSelection, Declined, Removed, Failed };

// Notice without a selection; the question; then the Run value deleted (HKCU_RUN, HKLM_RUN) or the file in
// the start-up folder deleted (a shortcut itself, never its target). With Removed the row goes.
StartupOutcome RemoveSelectedStartupEntry(Asker& asker, const qv::platform::registry::Registry& registry,
                                          qv::platform::path::Resolver& resolver, const PageTable& table,
                                          int row);

} // namespace viewer
