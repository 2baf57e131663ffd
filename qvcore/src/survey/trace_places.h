#pragma once

// The places the autostart survey reads and the trace expansion reports, as tables: one row a place, read
// by one loop each, so that adding or mending a place is one row.

#include "platform/registry.h"
#include "qvcore/engine.h"

#include <array>
#include <string_view>

class CKeyedStringStore;

// A reference store of the survey, as a member of the engine's EngineReferences.
using RefStore = CKeyedStringStore EngineReferences::*;

// An autostart value list: its key, the text its descriptions begin with, its store.
struct RunPlace {
    qv::platform::registry::Root root;
    std::string_view key;
    std::string_view prefix;
    RefStore store;
    bool policy; // a policies Run key: values with empty data are skipped
};

using qv::platform::registry::Root;

// In the order the survey reads them (its unlinked list keeps this order).
inline constexpr std::array<RunPlace, 10> kSurveyRunPlaces = {{
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", &EngineReferences::runMachine, false},
    {Root::Users, ".DEFAULT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
     "HKU\\.DEFAULT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", &EngineReferences::runDefaultUser,
     false},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", &EngineReferences::runOnceMachine, false},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx", &EngineReferences::runOnceExMachine,
     false},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices", &EngineReferences::runServices,
     false},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce",
     &EngineReferences::runServicesOnce, false},
    {Root::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
     "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", &EngineReferences::runUser, false},
    {Root::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Runonce",
     "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Runonce", &EngineReferences::runOnceUser, false},
    {Root::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run",
     "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run",
     &EngineReferences::policyRunUser, true},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run",
     &EngineReferences::policyRunMachine, true},
}};

// A special folder the survey walks for shortcuts, and the store it fills.
struct ShortcutFolder {
    SpecialFolder folder;
    RefStore store;
    bool recurse;
};

// Only the Favorites folders are walked into their sub-folders.
inline constexpr std::array<ShortcutFolder, 10> kSurveyShortcutFolders = {{
    {kFolderDesktop, &EngineReferences::desktopShortcut, false},
    {kFolderCommonDesktop, &EngineReferences::desktopShortcut, false},
    {kFolderStartMenu, &EngineReferences::startMenuShortcut, false},
    {kFolderCommonStartMenu, &EngineReferences::startMenuShortcut, false},
    {kFolderQuickLaunch, &EngineReferences::quickLaunchShortcut, false},
    {kFolderStartup, &EngineReferences::startupShortcut, false},
    {kFolderCommonStartup, &EngineReferences::startupShortcut, false},
    {kFolderPrograms, &EngineReferences::programsShortcut, false},
    {kFolderFavorites, &EngineReferences::programsShortcut, true},
    {kFolderCommonFavorites, &EngineReferences::programsShortcut, true},
}};

// Walks a folder of the target (and its sub-folders when recurse) for ".lnk" and ".url" files: store
// (target, "F") = the shortcut's lower-case path for a link (the last one wins); for an internet shortcut
// its path is appended as a line to (icon file, "F") and to (the first 30 characters of its URL, "F").
// Targets are lower-cased, "%programfiles%" put in place, in their long form.
void ScanShortcuts(CScanEngine& engine, std::string_view folder, CKeyedStringStore& store, bool recurse);

// The server-file table: (lower-case path, "FLAG") = "OK" for each file on the repair's server-file list.
inline CKeyedStringStore& ServerFileTable(CScanEngine& engine) {
    return engine.Scan().traceWork;
}
