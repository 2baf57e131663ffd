#pragma once

// What the target starts when a user logs on, place by place: the values of the Run keys of the machine
// and of the user, and the files of the user's and the all-users Startup folders (a shortcut read to its
// target). The one reader of these places for the viewer's and the main program's start-up pages, and
// their one removal.
//
//     auto items = common::ReadStartupPlace(registry, resolver, common::StartupPlace::MachineRun);
//     QV_TRY(common::RemoveStartupItem(registry, resolver, items[0]));  // the value, or the file itself
//
// Texts are code page 949; paths are Windows paths of the target.

#include "platform/registry.h"
#include "support/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace common {

enum class StartupPlace { MachineRun, UserRun, UserFolder, CommonFolder };
// "HKLM_RUN", "HKCU_RUN", "STARTUP", "COMMON_STARTUP".
std::string_view StartupPlaceWord(StartupPlace place);

struct StartupItem {
    std::string name; // the Run value's name, or the file's name without its extension
    StartupPlace place = StartupPlace::MachineRun;
    std::string command; // the Run value's data as stored; a file's shortcut target, or the file itself
    // The program file the command runs: from the quoting-aware command-line reader, environment
    // variables expanded, a bare name taken from the system folder; "" when the command names none.
    std::string program;
    std::string file; // a folder's entry: the file's own path; "" for a Run value
};

// The items of one place, in the order the registry or the folder gives them. A Run value without a name
// and a folder's desktop.ini (any file ending in "ini") and sub-folders are left out; a key or folder that
// cannot be read gives none, and so does a start-up folder the registry points at a place kept for another
// reason (the system folder, a drive root, another special folder: platform/protection.h).
std::vector<StartupItem> ReadStartupPlace(const qv::platform::registry::Registry& registry,
                                          qv::platform::path::Resolver& resolver, StartupPlace place);

// Deletes the Run value, or the file in the Startup folder (a shortcut itself, never its target). A file is
// deleted only when it lies right in one of the two start-up folders the registry names now, that folder
// is a start-up folder of its own (as ReadStartupPlace lists it) and the removal rule lets it go
// (platform/removal_rule.h); Denied with the reason otherwise. A Run value already gone is NotFound;
// registry writes refused while the target's wineserver runs come back as its error.
qv::Result<void> RemoveStartupItem(const qv::platform::registry::Registry& registry,
                                   qv::platform::path::Resolver& resolver, const StartupItem& item);

} // namespace common
