#pragma once

// The file encryption tool's program around its packer and shredder, without a window: its settings file
// QvFileSecret.ini, the command line, the hand-over list QvFileSecret.lst that other programs write, the
// codes 100, 101 and 200 its window takes, and the App Paths key of its shell menu.
//
//     auto settings = filesecret::ReadAppSettings(folder + "QvFileSecret.ini");
//     auto items = filesecret::TakeHandOverList(folder);          // read once and deleted
//     auto rows = filesecret::NewRows(page_rows, *items);          // a path already there is not added twice
//     auto action = filesecret::ActionForCode(101, settings.tray);
//
// Paths and texts are code page 949, as the list's writers write them.

#include "platform/path.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace filesecret {

// The window's title, by which other programs find it, and its single-instance name.
inline const std::string kWindowTitle = qv::platform::text::cp949("MORVA 파일보안");
inline constexpr std::string_view kHandOverFile = "QvFileSecret.lst";

struct AppSettings {
    bool deleteAfterEncrypt = false; // [ENCRYPT] DELETE_AFTER_ENCRYPT
    bool tray = false;               // [SETUP] TRAY
    bool contextMenu = false;        // [SETUP] CONTEXTMENU
    int overwrite = 0;               // [SETUP] OVERWRITE as written (0: the shredder takes 5)
};
AppSettings ReadAppSettings(const std::string& iniFile);
// The settings dialog's apply: TRAY, CONTEXTMENU and OVERWRITE as decimal text.
qv::Result<void> WriteSetupSettings(const AppSettings& settings, const std::string& iniFile);

// The settings dialog's slider: positions 0-4 give 20, 15, 10, 5 and 1 overwrites; a count is shown at
// position 4 - count / 5 (0 shown as 1).
int OverwriteAtPosition(int position);
int SliderPosition(int overwrite);

// The command line, upper-cased as a whole: "" the window, "/E" encryption hand-over, "/D" delete
// hand-over and run; anything else is ignored (the window as for "").
enum class StartSwitch { Window, Encrypt, Delete };
StartSwitch ParseStartSwitch(std::string_view commandLine);

// The code a second copy sends the running one for its switch (100 for "/E", 101 for "/D"), so that the
// items of its hand-over list reach the window that runs; nothing for a plain start.
std::optional<std::uint32_t> CodeForSecondCopy(StartSwitch start);

// Reads the program folder's hand-over list (one full path a line; CR LF or LF; empty lines skipped) and
// deletes it. NotFound when there is none; another error when it exists but cannot be read or deleted (the
// caller says so: its items were not handed over).
qv::Result<std::vector<std::string>> TakeHandOverList(const std::string& programFolder);

// The items to add to a page that already shows `rows`: each path once, without regard to case, in the
// list's order.
std::vector<std::string> NewRows(const std::vector<std::string>& rows, const std::vector<std::string>& items);

// The host paths of hand-over items: a Windows path of the target through the resolver, a host path
// ("/...") as it is (converted from code page 949). An item the target cannot name goes to `refused`, with
// why, for the window to say.
struct HostItems {
    std::vector<std::string> paths;
    std::vector<std::string> refused;
};
HostItems HandOverHostPaths(const std::vector<std::string>& items, qv::platform::path::Resolver& resolver);

// The question asked once before anything is shredded (UTF-8): how many files and folders go, that they
// cannot be brought back, and the chosen items (the first ten, then how many more). afterEncrypt: the
// originals of an encryption, destroyed once it is done.
std::string ShredQuestion(size_t files, size_t folders, const std::vector<std::string>& chosen,
                          bool afterEncrypt);

// The encryption page's check box, written at once ([ENCRYPT] DELETE_AFTER_ENCRYPT).
qv::Result<void> WriteDeleteAfterEncrypt(bool on, const std::string& iniFile);

// What the window does for a code of another program.
struct CodeAction {
    enum class Kind { Ignore, Encrypt, Delete, Close } kind = Kind::Ignore;
    bool restore = false;      // restore the window and bring it to the front
    bool askBeforeRun = false; // show the items and ask once before anything is shredded
    bool closeAfterRun = false;
};
// 100: the encryption hand-over, then the window comes to the front; 101: the delete hand-over, the items
// shown and asked for once, the run, and the window closes after it unless it lives in the tray; 200: close.
CodeAction ActionForCode(std::uint32_t code, bool tray);

// The App Paths key of the shell menu (kAppPathsKey under HKLM): default value the program (folderWindows +
// "QvFileSecret.exe") and "Path" the folder (folderWindows ends in "\").
inline constexpr std::string_view kAppPathsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QvFileSecret.exe";
qv::Result<void> RegisterAppPaths(const qv::platform::registry::Registry& registry,
                                  std::string_view folderWindows);
// Deletes the key with everything below it; a missing key is no error.
qv::Result<void> UnregisterAppPaths(const qv::platform::registry::Registry& registry);

} // namespace filesecret
