#pragma once

// The places the autostart survey reads and the trace expansion reports, as tables: one row a place, read
// by one loop each, so that adding or mending a place is one row.

#include "platform/registry.h"
#include "qvcore/engine.h"

#include <array>
#include <string_view>

class CKeyedStringStore;

// The item under which the stepwise scan reports the unlinked entries the survey hands over.
inline constexpr const char* kUnlinkedObjectsItem = "Unlinked Objects";

// The reference stores the survey fills; it empties them first.
inline constexpr std::array<int, 31> kSurveyStores = {
    kStoreInprocServerRefs,
    kStoreBrowserExtensionRefs,
    kStoreModuleUsageRefs,
    kStoreModuleUsageClsidRefs,
    kStoreSharedDllRefs,
    kStoreMuiCacheUserRefs,
    kStoreMuiCacheDefaultRefs,
    kStoreRunMachineRefs,
    kStoreRunDefaultUserRefs,
    kStoreRunOnceMachineRefs,
    kStoreRunOnceExMachineRefs,
    kStoreRunServicesRefs,
    kStoreRunServicesOnceRefs,
    kStorePolicyRunMachineRefs,
    kStorePolicyRunUserRefs,
    kStoreRunUserRefs,
    kStoreRunOnceUserRefs,
    kStoreUninstallMachineRefs,
    kStoreUninstallUserRefs,
    kStoreDesktopShortcutRefs,
    kStoreStartMenuShortcutRefs,
    kStoreProgramsShortcutRefs,
    kStoreQuickLaunchShortcutRefs,
    kStoreStartupShortcutRefs,
    kStoreTypeLibRefs,
    kStoreInterfaceTypeLibRefs,
    kStoreWinsockProviderRefs,
    kStoreWinlogonNotifyRefs,
    kStoreServiceRefs,
    kStoreAppPathsRefs,
    kStoreUserinitRefs,
};

// An autostart value list: its key, the text its descriptions begin with, its store.
struct RunPlace {
    qv::platform::registry::Root root;
    std::string_view key;
    std::string_view prefix;
    int store;
    bool policy; // a policies Run key: values with empty data are skipped
};

using qv::platform::registry::Root;

// In the order the survey reads them (its unlinked list keeps this order).
inline constexpr std::array<RunPlace, 10> kSurveyRunPlaces = {{
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", kStoreRunMachineRefs, false},
    {Root::Users, ".DEFAULT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
     "HKU\\.DEFAULT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", kStoreRunDefaultUserRefs, false},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", kStoreRunOnceMachineRefs, false},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx", kStoreRunOnceExMachineRefs, false},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices", kStoreRunServicesRefs, false},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce", kStoreRunServicesOnceRefs, false},
    {Root::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
     "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", kStoreRunUserRefs, false},
    {Root::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Runonce",
     "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Runonce", kStoreRunOnceUserRefs, false},
    {Root::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run",
     "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run", kStorePolicyRunUserRefs,
     true},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run",
     kStorePolicyRunMachineRefs, true},
}};

// A special folder the survey walks for shortcuts, and the store it fills.
struct ShortcutFolder {
    SpecialFolder folder;
    int store;
    bool recurse;
};

// Only the Favorites folders are walked into their sub-folders.
inline constexpr std::array<ShortcutFolder, 10> kSurveyShortcutFolders = {{
    {kFolderDesktop, kStoreDesktopShortcutRefs, false},
    {kFolderCommonDesktop, kStoreDesktopShortcutRefs, false},
    {kFolderStartMenu, kStoreStartMenuShortcutRefs, false},
    {kFolderCommonStartMenu, kStoreStartMenuShortcutRefs, false},
    {kFolderQuickLaunch, kStoreQuickLaunchShortcutRefs, false},
    {kFolderStartup, kStoreStartupShortcutRefs, false},
    {kFolderCommonStartup, kStoreStartupShortcutRefs, false},
    {kFolderPrograms, kStoreProgramsShortcutRefs, false},
    {kFolderFavorites, kStoreProgramsShortcutRefs, true},
    {kFolderCommonFavorites, kStoreProgramsShortcutRefs, true},
}};

// Walks a folder of the target (and its sub-folders when recurse) for ".lnk" and ".url" files: store
// (target, "F") = the shortcut's lower-case path for a link (the last one wins); for an internet shortcut
// its path is appended as a line to (icon file, "F") and to (the first 30 characters of its URL, "F").
// Targets are lower-cased, "%programfiles%" put in place, in their long form.
void ScanShortcuts(CScanEngine& engine, std::string_view folder, CKeyedStringStore& store, bool recurse);

// ---- The engine's lists of the trace expansion, which the repair reads. Each is "\r\n"-separated lines
// except the Userinit list ("path|" entries); the caller empties them before a scan.

// Server and INF files of detected classes, to delete.
CTextString& ServerFileList(CScanEngine& engine);
// Program and start-menu folders of detected items, to delete.
CTextString& ProgramFolderList(CScanEngine& engine);
// Shortcut files that point at detected files.
CTextString& ShortcutFileList(CScanEngine& engine);
// Files to take out of the Winlogon "Userinit" value.
CTextString& UserinitList(CScanEngine& engine);
// (lower-case path, "FLAG") = "OK" for each file on the server-file list.
CKeyedStringStore& ServerFileTable(CScanEngine& engine);
// Sets the engine's traces-added flag, which the rule scan reads after a class expansion.
void NoteTracesAdded(CScanEngine& engine);
