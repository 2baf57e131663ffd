#pragma once

// The paths of the registry keys Windows itself defines that more than one part of the suite reads, each
// written here once (under its root, without the root's name). Character arrays, so that each serves
// where a C string, a string view or a std::string concatenation is wanted.
//
//     auto run = reg.open_key(registry::Root::LocalMachine, windows_keys::kRun);
//
// Lists that match keys by lower-cased prefix (the keys a repair never deletes, the monitor's watched
// places) and tables pairing a key with the heading it is shown under keep their own spelling.

namespace qv::platform::windows_keys {

// What starts when a user logs on (HKLM and HKCU), and once at the next start.
inline constexpr char kRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kRunOnce[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// One subkey a program the control panel can remove.
inline constexpr char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// One subkey a service or driver.
inline constexpr char kServices[] = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr char kWindowsNt[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr char kWinlogon[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
// The browser's add-ons: helper objects (one subkey a CLSID), toolbars (one value a CLSID), downloaded
// ActiveX controls (one subkey a CLSID).
inline constexpr char kBrowserHelperObjects[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
inline constexpr char kBrowserToolbar[] = "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";
inline constexpr char kDownloadedControls[] = "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units";

} // namespace qv::platform::windows_keys
