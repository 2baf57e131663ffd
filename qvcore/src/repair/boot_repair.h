#pragma once

// What the boot-time repair hand-over (boot_repair.cpp) and the pending-repair applier (pending_repair.cpp)
// share: the names of the hand-over inside the target and the program folder, the target's Windows as the
// hand-over needs it, and the check every handed-over path passes before anything is removed.

#include "platform/windows_keys.h"
#include "support/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CScanEngine;
class CTargetMachine;

namespace qv::platform::protection {
class Places;
}

// The driver list, inside the target.
inline constexpr std::string_view kDriverListPath = "C:\\qvrep.dat";
// The helper list and the helper program, in the program folder.
inline constexpr std::string_view kHelperListName = "roruzidi.dat";
inline constexpr std::string_view kHelperProgramName = "roruzidi.exe";
// Beside the helper list: the target it was written for, as its prefix folder (absolute, links resolved, no
// line end). The program folder serves every target the suite works on, and the list's own format has no
// room to say whose it is; a list is applied only to the target its sibling names.
inline constexpr std::string_view kHelperTargetName = "roruzidi.target";
// The boot-repair driver: its service, and its file in the program folder and in the system's "drivers".
inline constexpr std::string_view kBootDriverService = "__rudar2";
inline constexpr std::string_view kBootDriverFile = "__rudar2.sys";
// HKLM: the start-up value of the helper, the services and the first service group.
inline constexpr std::string_view kRunOnceValue = "QvRunonce";
inline constexpr std::string_view kServiceGroupOrderKey =
    "SYSTEM\\CurrentControlSet\\Control\\ServiceGroupOrder";
// HKCU: the applier's count of failed starts, a DWORD per entry (value name = the entry as listed).
inline constexpr std::string_view kPendingStartsKey = "Software\\MORVA\\PendingRepair";
// The largest list read back.
inline constexpr std::size_t kMaxListBytes = 4u << 20;
// An entry that failed at this many starts is given up.
inline constexpr int kPendingRepairStarts = 3;

// The two questions the hand-over asks of the target's Windows (its version values, never the host's).
struct TargetWindows {
    // False on Windows 95, 98 and Me and on NT 4 and earlier; true on NT 5 and later and when the target
    // does not say.
    bool nt5OrLater = true;
    // The boot-repair driver runs only on NT 5.0, 5.1 and 5.2 on a 32-bit processor; 5.1 only as a
    // workstation when the target names its product type.
    bool bootDriverSupported = false;
};
TargetWindows ReadTargetWindows(CScanEngine& engine);

// A host file read whole, at most maxBytes: nothing when it is missing; OutOfRange when larger; the error
// when it cannot be read.
qv::Result<std::optional<std::string>> ReadHostFile(const std::string& hostPath, std::size_t maxBytes);
// Writes a host file of the folder through a temporary name and a rename; an empty name is Invalid.
qv::Result<void> WriteHostFile(const std::string& folder, std::string_view name, std::string_view bytes);

// The helper list of the program folder and the target it is for. Written: the sibling naming the target
// first, then the list, each through a temporary name and a rename; removed: the list first, then the
// sibling. A crash between the two leaves a sibling without a list, never a list under another target's
// name (the hand-over removes the old list before it writes).
qv::Result<void> WriteHelperList(const std::string& programFolder, std::string_view targetFolder,
                                 const std::vector<std::string>& entries);
qv::Result<void> RemoveHelperList(const std::string& programFolder);
// The prefix folder the sibling names; nothing when there is no sibling (a list of an older version).
qv::Result<std::optional<std::string>> HelperListTarget(const std::string& programFolder);
