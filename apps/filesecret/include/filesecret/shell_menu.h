#pragma once

// The Explorer menu of the file encryption tool: what applying the settings dialog's CONTEXTMENU does (the
// App Paths key and the registration tool run on the menu's library ZoZuzeDa.dll of the program folder),
// the entries that library writes when it is registered, and the hand-over its two commands make.
//
//     auto done = filesecret::ApplyShellMenu(registry, menu, on, [&](const std::string& parameters) {
//         return com::run_registration_tool(resolver, parameters);
//     });
//     filesecret::HandOverFromShellMenu(programFolder, StartSwitch::Delete, {"C:\\Docs\\old.doc"});

#include "filesecret/file_secret_app.h"

#include <cstdint>
#include <functional>
#include <span>

namespace filesecret {

inline constexpr std::string_view kShellMenuLibrary = "ZoZuzeDa.dll";
// The menu's class and the name of its handler under the shell's context-menu keys.
inline constexpr std::string_view kShellMenuClsid = "{5C1B7A3E-2D94-4E6F-B8A0-91F3C6D2E47B}";
inline constexpr std::string_view kShellMenuHandler = "QvFileSecret";

// The entries the menu offers for any chosen files and folders, in the order it shows them. The command is
// what ZoZuzeDa_Invoke takes; the verb a language-neutral name a shell may call the entry by; text and help
// (code page 949) the entry and its line in the shell's status bar.
struct ShellMenuEntry {
    std::int32_t command;
    std::string_view verb;
    std::string_view text;
    std::string_view help;
};
std::span<const ShellMenuEntry> ShellMenuEntries();

// The record ZoZuzeDa_QueryMenu fills for each entry (NUL-terminated texts, code page 949):
//     std::int32_t ZoZuzeDa_QueryMenu(const char* const* items, std::int32_t count,
//                                     ZoZuzeDaMenuItem* entries, std::int32_t capacity);
// items are the chosen target paths; the result is the number of entries the menu has for them (0 for no
// item), of which the first `capacity` are written, or a negative failure code.
//     std::int32_t ZoZuzeDa_Invoke(std::int32_t command, const char* const* items, std::int32_t count);
// runs an entry's command over the items (HandOverFromShellMenu); 0 when handed over.
struct ZoZuzeDaMenuItem {
    std::int32_t command;
    char verb[16];
    char text[128];
    char help[256];
};

// The registration tool's parameters: "/s " or "/u /s " and the library's target path in double quotes. A
// long path in quotes stands where the tool is given the 8.3 form elsewhere: both keep a path with blanks
// one argument, and the host's file systems keep no short names.
std::string ShellMenuToolParameters(bool on, std::string_view libraryWindows);

struct ShellMenuPlace {
    std::string programFolder;        // host, ends in "/"
    std::string programFolderWindows; // the target's name of it, ends in "\"
};
// CONTEXTMENU applied: the App Paths key written (on) or deleted with everything below it (off); then, only
// when the library is in the program folder, the registration tool with ShellMenuToolParameters. The first
// failure is returned (the key's before the tool's); a missing library is none.
using RegistrationTool = std::function<qv::Result<void>(const std::string& parameters)>;
qv::Result<void> ApplyShellMenu(const qv::platform::registry::Registry& registry, const ShellMenuPlace& place,
                                bool on, const RegistrationTool& tool);

// What the library's registration writes, all under HKLM\SOFTWARE\Classes (seen through HKCR):
// CLSID\{class} (its name) with InprocServer32 (the library's target path, ThreadingModel "Apartment"),
// the handler keys *\shellex\ContextMenuHandlers\QvFileSecret and Directory\shellex\... (the class), and
// the class as an approved shell extension under HKLM. Unregistering removes them; missing ones are no
// error.
qv::Result<void> RegisterShellMenuServer(const qv::platform::registry::Registry& registry,
                                         std::string_view libraryWindows);
qv::Result<void> UnregisterShellMenuServer(const qv::platform::registry::Registry& registry);

// A menu command over the chosen items (target paths, code page 949): the items go into the program
// folder's hand-over list (added behind a list not taken yet, written under a temporary name and renamed),
// then the running window gets code 100 (encryption) or 101 (delete), or, when none runs, the program
// QvFileSecret of the folder is started with "/E" or "/D".
qv::Result<void> HandOverFromShellMenu(const std::string& programFolder, StartSwitch command,
                                       const std::vector<std::string>& items);

} // namespace filesecret
