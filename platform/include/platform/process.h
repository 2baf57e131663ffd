#pragma once

// Processes of the host seen as Windows sees them: each with a Windows-style image path, its loaded
// modules, and termination restricted to what the suite may end.
//
// A file inside the target maps to its drive letter ("C:\..."), any other file through "Z:" as Wine shows
// it. A Wine process shows the Windows executable it runs (from its command line), not the Wine loader.
//
//     path::Resolver resolver(QV_TRY(target::Target::open_default()));
//     for (const auto& p : QV_TRY(process::list_processes(resolver)))
//         if (process::same_image(process::file_name(p.image_path), "qvmon.exe"))
//             QV_TRY(process::terminate(resolver, p.pid));   // refused outside the target
//
// "Debug privilege" is the right to signal a process (may_signal). The suite ends only processes whose
// image lies inside the target; never its own process and never pid 1.

#include "support/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace qv::platform::process {

// ---- Names ----

// The rule for comparing image names and paths (Windows's: without regard to case), with one addition:
// a host executable without an extension is taken as if it had ".exe" when compared with a ".exe" name,
// since the suite's own programs carry their Windows names without it ("qvmon" is "qvmon.exe").
// Works on bare file names and on whole paths alike; text is code page 949.
bool same_image(std::string_view a, std::string_view b);

// The file-name part of a Windows or host path ("C:\a\b.exe" -> "b.exe", "/usr/bin/ls" -> "ls").
std::string_view file_name(std::string_view path);

// ---- /proc parsers (pure) ----

// One line of /proc/<pid>/maps. Its texts are views of the text given to parse_maps: a busy process maps
// thousands of areas, and a copy of each line's texts cost more than the rest of the module check.
struct MapsEntry {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string_view perms; // "r-xp"
    std::uint64_t offset = 0;
    std::string_view device; // "fe:00"
    std::uint64_t inode = 0;
    std::string_view path; // empty for anonymous memory; "[heap]" and the like for special areas
    bool deleted = false;  // the file was deleted after it was mapped (" (deleted)" cut from path)
};

// Parses /proc/<pid>/maps; malformed lines are skipped. The entries view `text`, which must outlive them.
std::vector<MapsEntry> parse_maps(std::string_view text);

// A loaded module: a file with at least one executable mapping, spanning all of its mappings.
struct ModuleSpan {
    std::string host_path;
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    bool deleted = false;
};

// The modules of a mappings list, in the order of their first mapping.
std::vector<ModuleSpan> modules_from_maps(const std::vector<MapsEntry>& maps);

// The wineserver a Wine process talks to, named by the device and inode of its prefix folder
// (Wine maps files from "/tmp/.wine-<uid>/server-<dev>-<inode>/"); nullopt when none is mapped.
struct WineServerId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const WineServerId&) const = default;
};
std::optional<WineServerId> wine_server_from_maps(const std::vector<MapsEntry>& maps);

// Where Windows programs find the shared user data: Wine maps it there from a file of its server's folder.
inline constexpr std::uint64_t kSharedUserData = 0x7ffe0000;

// Whose client a Wine process's mappings (the text of /proc/<pid>/maps, at least up to the mapping at
// kSharedUserData) show it to be, by the file mapped at kSharedUserData: Target when it lies in the folder
// of the target's wineserver, Other when in another server's folder, None when nothing there names a server.
enum class WineServerMatch { None, Target, Other };
WineServerMatch match_wine_server(std::string_view maps_text, const WineServerId& target);

// The arguments of /proc/<pid>/cmdline (NUL-separated). Wine overwrites its own argument area, which
// leaves a run of NULs at the end: empty arguments at the end are dropped.
std::vector<std::string> parse_cmdline(std::string_view raw);

// The fields of /proc/<pid>/stat the suite uses.
struct StatInfo {
    int pid = 0;
    std::string comm; // may hold spaces and ')'
    char state = '?';
    int parent_pid = 0;
    std::uint64_t start_time = 0; // clock ticks after boot; tells a reused pid apart
};
std::optional<StatInfo> parse_stat(std::string_view text);

// True for a host executable of Wine's loader (wine, wine64, wine-preloader, wine64-preloader).
bool is_wine_loader(std::string_view host_exe);

// The Windows image a Wine process runs, from its command line: the first argument when it is a
// drive path or UNC path ("C:\windows\system32\cmd.exe"), else nullopt (a bare name such as
// "start.exe" must be looked for among the modules).
std::optional<std::string> wine_image_from_cmdline(const std::vector<std::string>& args);

// The folders of Wine's own builtin modules ("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll");
// a Wine process shows them in its system folder, as Windows programs expect them.
bool is_wine_builtin(std::string_view host_path);

// ---- Live processes ----

struct ProcessInfo {
    int pid = 0;
    int parent_pid = 0;
    std::string image_path; // Windows path ("C:\a\b.exe", "Z:\usr\bin\sleep")
    std::string host_image; // host path of the image file; empty when it cannot be read
    bool wine = false;      // a Windows program run by Wine
    bool in_target = false; // its image lies inside the target (and, for Wine, it runs in this prefix)
    // Its image is an anonymous memory file ("/memfd:..."), which has no path: image_path and host_image
    // are then the program file it was started as (its first argument, beside its working folder) when
    // that is there, else image_path is the short name and host_image is empty. Never in the target.
    bool anonymous_image = false;
    std::uint64_t start_time = 0;
};

// True for the kernel's name of an anonymous memory file ("/memfd:name", " (deleted)" cut): a file of no
// folder, no program or library to show or to look for on disk.
bool is_anonymous_file(std::string_view host_path);

// The boot time of a /proc/stat text ("btime" line), in seconds since 1970; nullopt without one. The one
// reader of it: the system information's last start-up uses it too.
std::optional<std::int64_t> parse_boot_time(std::string_view proc_stat);

// When the process started, in seconds since 1970 (UTC): its start in clock ticks after boot and the
// boot time of /proc/stat, as ps counts it. nullopt when /proc/stat has no boot time.
std::optional<std::int64_t> started_at(const ProcessInfo& info);

struct ModuleInfo {
    std::string path;      // Windows path
    std::string host_path; // host path
    std::uint64_t base = 0;
    std::uint64_t size = 0;
};

// A snapshot of every process the host shows, pid order. A process that ends or cannot be read while
// the list is made is skipped. Fails only when /proc cannot be read.
qv::Result<std::vector<ProcessInfo>> list_processes(qv::platform::path::Resolver& resolver);

// The running programs of the target, pid order, as list_processes gives them: host programs whose image
// lies inside the target, and Wine processes (their image is Wine's loader) unless the file they map at
// kSharedUserData shows them clients of another prefix's wineserver (match_wine_server says Other), read
// from the beginning of their maps up to that mapping. Any other host process is
// passed over without reading more than its image link: on a busy host those are nearly all, and none is
// the target's. A Wine process whose mappings cannot be read, or name no server, is kept: only the kernel's
// image link and the page its wineserver shares with it, both of which a Windows program needs to run, can
// take a process out of the list. See docs/platform.md, "The target's running programs".
qv::Result<std::vector<ProcessInfo>> list_target_processes(qv::platform::path::Resolver& resolver);

// One process; NotFound when it is gone.
qv::Result<ProcessInfo> process_info(qv::platform::path::Resolver& resolver, int pid);

// The modules of one process, its image first. Denied when its maps cannot be read.
qv::Result<std::vector<ModuleInfo>> list_modules(qv::platform::path::Resolver& resolver, int pid);
// The same for a process of a snapshot just taken, without reading its stat and image again.
qv::Result<std::vector<ModuleInfo>> list_modules(qv::platform::path::Resolver& resolver,
                                                 const ProcessInfo& info);

// This program's process id.
int current_pid();

// True when this program may signal the process ("debug privilege" over it).
bool may_signal(int pid);

// Ends a process of the target with SIGKILL and waits up to wait for it to be gone. Refused (Denied):
// pid 1 and lower, this program, the suite's programs (images in this program's folder), and any process
// whose image lies outside the target. NotFound when the process no longer runs; Busy when it still runs
// after wait.
qv::Result<void> terminate(qv::platform::path::Resolver& resolver, int pid,
                           std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

// A process of the target held open: a handle (a pidfd) that names this one process for as long as it is
// held, so that its pid, taken by a new process later, never stands for another. Refused as terminate()
// refuses; Unsupported on kernels without pidfds. Every handle is released with close_handle.
qv::Result<int> open_handle(qv::platform::path::Resolver& resolver, int pid);
// Ends the held process with SIGKILL and waits up to wait for it to be gone; Busy when it still runs.
// A process that has ended already counts as ended.
qv::Result<void> terminate_handle(int handle,
                                  std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
// Releases a handle of open_handle.
qv::Result<void> close_handle(int handle);

// The running program's own file (a host path), from /proc/self/exe.
qv::Result<std::string> program_file();

// The suite's program folder: the host folder of the running program, where its programs, libraries and
// data sit side by side (no trailing "/"). Fails when /proc/self/exe cannot be read: the working folder is
// never taken instead, since files written "beside the program" would then land wherever it was started.
qv::Result<std::string> program_folder();

// The program folder with a trailing "/", for programs that cannot do anything without their files: when
// it cannot be found, says so on standard error and ends the program (exit status 1).
std::string required_program_folder();

// Ends one of the suite's own programs (the monitor, the main program before an update): the image must
// lie in program_folder (a host folder), and it must not be this program or pid 1.
qv::Result<void> terminate_program(int pid, std::string_view program_folder,
                                   std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

// ---- Ending a process by its image name ----

// The image name the suite compares with a name it was given: the image path's file name; a host executable
// (not a Windows program run by Wine) without an extension is named with ".exe", as the suite names its
// programs: "Z:\opt\qv\qvmon" is "qvmon.exe", so "qvmon" alone names nothing, as on Windows.
std::string image_name(std::string_view image_path, bool host_executable);
inline std::string image_name(const ProcessInfo& p) {
    return image_name(p.image_path, !p.wine);
}

// Ends the first process (in process-id order) that matches, among the target's processes and the suite's
// own programs (images in program_folder, a host folder, which may also lie inside the target). Other host
// processes, and processes that end meanwhile, are passed over; the first one that matches stops the search
// whether or not it could be ended. Returns the pid ended (a process signalled that still runs after wait
// counts as ended: the termination itself was done); NotFound when nothing matched; the first match's
// failure otherwise (Denied for this program or pid 1).
qv::Result<int> end_first_process(qv::platform::path::Resolver& resolver,
                                  const std::function<bool(const ProcessInfo&)>& matches,
                                  std::string_view program_folder, std::chrono::milliseconds wait);

// The same for the first process whose image_name equals name without regard to case (code page 949).
qv::Result<int> end_first_named(qv::platform::path::Resolver& resolver, std::string_view name,
                                std::string_view program_folder, std::chrono::milliseconds wait);

} // namespace qv::platform::process
