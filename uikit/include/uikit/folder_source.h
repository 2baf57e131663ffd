#pragma once

// What the folder tree shows: the computer, its drives and their folders, taken from the target's drive
// letters and the host folders behind them. Names are UTF-8 (the tree draws them); nothing here needs a
// display.
//
//     auto target = QV_TRY(qv::platform::target::Target::open_default());
//     FolderEntry computer = ComputerEntry();
//     std::vector<FolderEntry> drives = ListDrives(target);      // "로컬 디스크 (C:)", ...
//     std::vector<FolderEntry> folders = ListSubfolders(drives[0].hostPath);

#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::target {
class Target;
}

struct FolderEntry {
    std::string name;        // display name
    std::string hostPath;    // host folder; empty for the computer
    std::string windowsPath; // code page 949, "C:\" or "C:\Windows"; empty for the computer
    bool hasSubfolders = false;
};

// The root item: the computer, which holds the drives.
FolderEntry ComputerEntry();

// The target's drives in letter order, named "로컬 디스크 (C:)"; drives whose folder is missing are left out.
std::vector<FolderEntry> ListDrives(const qv::platform::target::Target& target);

// The folders directly inside `folder` (hidden ones too), sorted by name without regard to case. A folder
// that cannot be read gives an empty list.
std::vector<FolderEntry> ListSubfolders(const FolderEntry& folder);

// The drive filter: the computer keeps only the items whose names hold "(" or ")" (the drives).
bool KeptUnderComputer(std::string_view name);

// Whether a new item starts checked: only when its parent is checked; under the computer only the drive that
// holds Windows (its name holds "C:" for windows_drive 'C'); under any other folder always.
bool StartsChecked(bool parent_checked, bool parent_is_computer, std::string_view name, char windows_drive);
