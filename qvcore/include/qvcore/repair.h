#pragma once

// The repair of detected items (QvAdRepair), the kill list (QvGetBoombList, QvBoomb) and registry key
// removal, over what the scan left in the engine's result table.
//
//     engine.Repair().notifier = [](std::string_view caption, std::string_view text) { Show(text); };
//     QvQuarantine_Create(); QvQuarantine("Adware.Glimmerbar"); QvQuarantine_Close();
//     int left = RepairDetectedItems(engine, "Adware.Glimmerbar"); // 1: something failed or needs a restart
//     // engine.Repair().failedFiles / failedRegistry: what the boot-time hand-over works on
//
// The repair touches the target only, and never a protected place: a drive root, anything fewer than two
// levels below a drive, the Windows and system folders, Program Files, the profiles and each profile, the
// special folders themselves and the suite's program folder (platform/protection.h); a file or folder
// under a filter, or, with quarantine on, one the run's archive did not save, stays. Each refusal is
// recorded as failed and its reason noted in the engine's scan log. Registry removal refuses empty, root
// and well-known top keys. Notices go to the notifier; nothing here waits for a user.

#include "platform/registry.h"
#include "support/keyed_string_store.h"
#include "support/result.h"
#include "support/text_string.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class CScanEngine;
class CTargetMachine;
namespace qv::platform::protection {
class Places;
}

// Shows a repair notice (a caption and its text); the engine keeps it in Repair().notifier. Called on
// the repairing thread; must not wait for a user.
using RepairNotifier = std::function<void(std::string_view caption, std::string_view text)>;

// ---- The repair (QvAdRepair)

// Repairs one item of the result table, in this order: the kill list (first call of a run), HOSTS lines,
// Winlogon Userinit programs, value edits ("MR"), the restart flag, the registry lines ("R"), the files
// ("F"), the folders ("D"), the registry lines again, the URL search hook and the shell settings, the
// failures, the browser toolbar. 0 when everything of the item is gone, 1 when something failed or needs a
// restart.
int RepairDetectedItems(CScanEngine& engine, const char* itemName);

// ---- The kill list (QvGetBoombList, QvBoomb)
//
// BuildKillList and TerminateKillList are steps (steps.h): BuildKillList lists the processes of the target
// that run a detected file (store 42), holds each open in the engine's handle table (at most 260) and
// names them in the engine's kill-list text. Never listed: this program, the suite's programs, Wine's own
// processes, the Windows shell, the critical Windows processes and every process that does not run from
// the target. The monitor ("qvmon"), when it holds a detected file, is noted for StopMonitor instead.
// TerminateKillList ends the listed processes, waiting up to 2000 ms for each, and releases their handles.

// Asks the monitor to close (COPYDATA_CLOSE to the window bearing the engine's monitor title), then ends
// its process. -1 when the engine has no monitor title, else 0.
int StopMonitor(CScanEngine& engine);

// True for image names (with or without ".exe") the kill list never holds: Wine's own service processes,
// the Windows shell and the critical Windows processes.
bool IsSparedProcessName(std::string_view imageName);

// ---- Registry key removal

// Why a key may not be removed: empty, a root, a hive of HKU, or a well-known top key (Software,
// Software\Microsoft\Windows\CurrentVersion\Run, HKCR\CLSID, ...); nothing when it may.
std::optional<std::string> WhyKeyIsKept(qv::platform::registry::Root root, std::string_view subKey);
// Gives the key and its subtree full access. Wine's registry holds no key security, so this only checks
// that the key is there. 1.
int GrantFullAccessTree(qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                        std::string_view subKey);
// The same, for the value edits. 1.
int ResetKeySecurity(qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                     std::string_view subKey);
// Removes the key with its whole subtree; Denied (with WhyKeyIsKept's reason) for a key that is kept, the
// registry's error when it cannot be written (while the prefix's wineserver runs, for one). A missing key
// is no error.
qv::Result<void> RemoveRegistryTree(qv::platform::registry::Registry& registry,
                                    qv::platform::registry::Root root, std::string_view subKey);
// RemoveRegistryTree without its result: 0; callers test success by opening the key again.
int ForceDeleteRegistryTree(qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                            std::string_view subKey);

// ---- What the repair may delete

enum class PathVerdict {
    Remove,   // the repair may delete it
    Filtered, // under a filter: left alone, not a failure
    Refused,  // kept: a failure, for the reason given
};
struct PathCheck {
    PathVerdict verdict = PathVerdict::Remove;
    std::string reason;
};
// Whether the engine may remove the file or folder at a Windows path of its target; one rule for every
// road that removes (the repair, the boot-time hand-over, the pending-repair applier), so a path one road
// refuses is never removed by another. Refused: not a drive path ("X:\..."), "." or ".." parts, control
// characters; not on one of the target's own drives; a drive root or right below one; saved not by the
// run's quarantine when it is on; the suite's program folder or anything in it; a protected folder
// (places null, when they could not be collected: every folder); a file of the operating system
// (IsTrustedSystemFile). Filtered: under a filter. A path with nothing there may be removed.
PathCheck CheckRemovalPath(CScanEngine& engine, CTargetMachine& machine,
                           const qv::platform::protection::Places* places, std::string_view windowsPath);
