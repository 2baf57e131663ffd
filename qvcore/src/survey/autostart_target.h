#pragma once

// The targets the autostart survey records: the file a registry entry's data names, cut out of a command
// line or brought to an absolute path, in lower case. Pure text rules; the existence test that decides
// whether an entry is unlinked is TargetFileExists (unlinked_survey.cpp).
//
//     CommandLineTarget("\"C:\\Glim\\glim.exe\" /tray", RunList::Plain)   // "c:\glim\glim.exe"
//     SystemPathTarget("\\SystemRoot\\System32\\drivers\\glim.sys", SystemPath::Service, folders)
//         // "c:\windows\system32\drivers\glim.sys"

#include <optional>
#include <string>
#include <string_view>

// The folders the system-path rules put in front of a relative system path, as the path macros hold them
// ("C:\windows", "C:\windows\system32", "C:\Program Files").
struct AutostartFolders {
    std::string windows;
    std::string system;
    std::string programFiles;
};

enum class RunList { Plain, Policy };
enum class SystemPath { AppPaths, Service };

// An autostart value's data: lower-cased, quotes and the words "rundll32.exe " and "rundll32 " removed,
// cut after the first ".exe", else ".com", ".dll", ".url" or ".lnk" (by that priority, not by position).
// Empty data gives the empty target in a plain list and none in a policies list; data without one of the
// five extensions gives none.
std::optional<std::string> CommandLineTarget(std::string_view data, RunList list);

// An uninstall entry's "UninstallString": quotes removed, lower-cased, cut after ".exe", else ".com".
std::optional<std::string> UninstallTarget(std::string_view data);

// A browser extension's value: "BandClsid" and "CLSID" lower-cased whole; "Exec" cut like a command
// line; "HotIcon" and "Icon" cut after ".exe", ".com", ".dll" or ".ico". None for a value without one.
std::optional<std::string> ExtensionTarget(std::string_view valueName, std::string_view data);

// An App Paths default value or a service image path brought to an absolute lower-case path: "\??\" and
// a leading "\" dropped; "system32\", "systemroot\system32\" and "%systemroot%\system32\" put under the
// system folder, "systemroot\" and "%systemroot%\" under the Windows folder, and for App Paths
// "%programfiles%\" under the Program Files folder, each prefix matched only up to a separator. A service
// path loses its quotes and whatever follows its file extension. Empty when nothing is left.
std::string SystemPathTarget(std::string_view data, SystemPath kind, const AutostartFolders& folders);

// A Winlogon Notify "DLLName": a name without a drive is a file of the system folder; lower-cased.
std::string NotifyTarget(std::string_view data, const AutostartFolders& folders);

// True when the existence test counts a target as present without asking the file system: anything but
// one drive-letter path ("c:\...") with no second drive specification after it.
bool TargetCountsAsPresent(std::string_view path);
