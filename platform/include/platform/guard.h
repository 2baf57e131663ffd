#pragma once

// The real-time guard drivers of the host: the file filter "zaraz" on fanotify permission events and the
// registry guard "dezizize" on inotify, as service stand-ins that answer the codes of guard_codes.h.
//
//     auto guards = guard::register_guards();   // fallbacks of "zaraz" and "dezizize", for this program
//     guard::configure({.deadline = 3s, .log = [](std::string_view line) { ... }});
//     // then install and start the services and open their devices (platform/service_driver.h)
//
// The file filter marks the folders of the prefix's own fixed drives, one by one (never Z:, never a drive
// outside the prefix, never the host's root), for opens and program starts. Its event thread allows at once
// the events of its own process (a verdict never waits on itself) and files outside the drive folders, and
// queues the rest as "C:\..." paths: opened files, or started programs (an exec, or a Wine process opening
// an ".exe": Wine maps programs, it never executes them). Every event gets exactly one answer: the one the
// controller sends, else allow at the deadline (logged). Pause, stop and the driver's end answer every
// event still waiting; a guard that dies leaves none blocked (the kernel allows them when its descriptor
// closes). A clean opened file may be remembered by the kernel (an ignore mark) until it is written, a name
// is renamed or linked onto it, or the controller's tables change (IOCTL_ZARAZ_FORGET_VERDICTS); an answer
// given at the deadline never is.
//
// The files the controller lists (IOCTL_ZARAZ_SET_LISTED) are marked one by one as well, by inode: an open of
// one through any name on its file system, a hard link in a folder outside the prefix too, comes to the
// event thread, which knows it by its identity (a hash lookup, no path resolution) and hands it out under
// the listed path. Only a listed file that lies in a watched drive folder, reached without a link out of it,
// is marked: nothing else of the host is ever held.
//
// The registry guard watches the prefix folder for saves of system.reg and user.reg, keeps a snapshot of
// the values and keys under the watched prefixes (both roots) and hands out one event text per added,
// changed or removed value or subkey: "added|changed|removed" | name | writer's pid (0 when unknown; this
// program's own when its registry layer wrote the file the change was read from: system.reg for HKLM,
// user.reg for HKCU) | "HKLM\..." or "HKCU\..." path.

#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/service.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::guard {

struct Settings {
    // How long an event waits for the controller's answer before it is allowed (and logged).
    std::chrono::milliseconds deadline{3000};
    // How long a get request waits for an event before it returns nothing.
    std::chrono::milliseconds getWait{50};
    // Events waiting beyond this are allowed at once (logged).
    std::size_t queueLimit = 4096;
    // The guards' log lines; empty: standard error.
    std::function<void(std::string_view)> log;
};

// Settings for the guards started later in this program.
void configure(Settings settings);

// Why fanotify permission events cannot be had here ("" when they can): not root or no CAP_SYS_ADMIN, or
// a kernel without them.
std::string filter_unavailable();

// The stand-ins' factories.
qv::Result<std::unique_ptr<service::Driver>> start_filter(const service::DriverStart& start);
qv::Result<std::unique_ptr<service::Driver>> start_registry_guard(const service::DriverStart& start);

// Registers both as fallbacks of their services for as long as the result lives.
std::vector<service::DriverRegistration> register_guards();

// ---- The file filter's listed files (IOCTL_ZARAZ_SET_LISTED)

// A listed file that exists: its identity when the tables were published, and its listed Windows path.
struct ListedFile {
    fs::FileIdentity identity;
    std::string path;
    bool operator==(const ListedFile&) const = default;
};

// Each file as its device, inode and birth (8 bytes each, little-endian), then its path and a NUL.
std::string encode_listed_files(const std::vector<ListedFile>& files);
// nullopt when the bytes are not such records (a cut record, a path without its NUL or with a NUL inside).
std::optional<std::vector<ListedFile>> decode_listed_files(std::string_view bytes);

// ---- The registry guard's snapshot, for tests and tools

// Values and keys under the watched prefixes, by path ("HKLM\Software\...\Run" for a key, the key path,
// '\' and the name for a value), mapped to the value's type and data ("" for a key).
using Snapshot = std::map<std::string, std::string>;

// prefixes are lower-case key paths below a root; each covers the keys and values whose path below
// the root begins with it. Both HKLM and HKCU are read.
Snapshot take_snapshot(const registry::Registry& registry, const std::vector<std::string>& prefixes);

// One event text per added, changed or removed value or key, in path order:
//     "added|Evil|4242|HKCU\Software\Microsoft\Windows\CurrentVersion\Run\Evil"
// With a writer's image, field 0 carries it after a ';' ("added;C:\windows\regedit.exe|..."): the writer
// may be gone by the time the event is read, and its pid with it.
std::vector<std::string> diff_snapshots(const Snapshot& before, const Snapshot& after, std::uint32_t pid,
                                        std::string_view writer_image = {});

// ---- Who wrote what Wine's server saved

// A program of the target seen running while the registry watch ran.
struct SeenProgram {
    std::uint32_t pid = 0;
    std::string image; // Windows path ("C:\windows\regedit.exe")
};

// Wine's server saves the hives for every program of the prefix, at a time of its own (every 30 s, and when
// its last program ended), so the save names no writer. The program a save is put down to: the one program
// of the target seen since the last save, Wine's own session programs (services.exe, explorer.exe, ...)
// aside. Nothing when there is none or more than one; one image seen twice is one program (its latest pid).
std::optional<SeenProgram> sole_writer(const std::vector<SeenProgram>& seen);

// True for the programs Wine starts with its server for the session, never the user's.
bool is_wine_session_program(std::string_view image);

} // namespace qv::platform::guard
