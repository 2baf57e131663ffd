#pragma once

// File operations left to the target's next start (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT).
//
// Windows and Wine keep them as pairs of names in the REG_MULTI_SZ value PendingFileRenameOperations of
// HKLM\System\CurrentControlSet\Control\Session Manager: "\??\C:\old" then "\??\C:\new", or an empty
// second name for a deletion. Wine's wineboot carries them out when the prefix starts ("wineboot -r").
//
//     QV_TRY(reboot_ops::schedule_delete(registry, "C:\\Program Files\\Bad\\bad.exe"));

#include "support/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform::registry {
class Registry;
}

namespace qv::platform::reboot_ops {

inline constexpr std::string_view kSessionManagerKey = "System\\CurrentControlSet\\Control\\Session Manager";
inline constexpr std::string_view kPendingValue = "PendingFileRenameOperations";

// Appends the deletion of windows_path (a drive path of the target). Invalid for any other path; the
// registry's own failures as they come (Busy while the prefix's wineserver runs).
qv::Result<void> schedule_delete(const registry::Registry& registry, std::string_view windows_path);

// The pending pairs (from, to), names as stored; empty when there are none.
qv::Result<std::vector<std::pair<std::string, std::string>>> pending(const registry::Registry& registry);

} // namespace qv::platform::reboot_ops
