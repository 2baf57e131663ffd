#pragma once

// The one rule of what a removal may take from a target, for every program that removes files or keys:
// the engine's repair and its boot-time applier (qvcore's CheckRemovalPath, WhyKeyIsKept), the viewer's
// pages and the main program's start-up page. A path one road refuses is never removed by another.
//
//     auto rule = QV_TRY(removal_rule::Rule::open(resolver, registry));
//     if (auto kept = rule.check_path("C:\\windows\\win.ini"); !kept)
//         say(kept.error().message());               // Denied: "a file of the operating system"
//     if (auto why = removal_rule::why_key_is_kept(Root::ClassesRoot, "exefile")) ...
//
// Kept: anything that is not a plain drive path of one of the target's own drives; a drive root and what
// lies right below it; the suite's program folder and everything in it; a protected folder
// (platform/protection.h); a file of the operating system: one inside the Windows or the system folder
// made by the system's maker (its version information's CompanyName names Microsoft or Borland), one of
// Wine's own images (marked "Wine builtin DLL" or "Wine placeholder DLL" in the DOS stub), or one of the
// system's own data files there (win.ini, system.ini, the files of drivers\etc). Keys: a root, a hive,
// a top key, the keys the system's settings live in and the classes every file and protocol goes through.

#include "platform/path.h"
#include "platform/protection.h"
#include "platform/registry.h"
#include "support/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::platform::removal_rule {

// Why a key may not be removed: empty, a root, a hive of HKU, a top key, or a key or class the system
// relies on (Software, ...\CurrentVersion\Run, HKCR\CLSID, HKCR\exefile, ...); nothing when it may.
std::optional<std::string> why_key_is_kept(registry::Root root, std::string_view sub_key);

// The written form a removal accepts: "X:\" and at least one part, no "." or ".." or empty parts, no '/',
// no control characters. Denied with the reason otherwise. Touches nothing.
Result<void> check_drive_path_form(std::string_view windows_path);

// True when windows_path lies inside folder (both Windows paths, compared without regard to case, whole
// components only); false for the folder itself and for an empty folder.
bool inside_folder(std::string_view windows_path, std::string_view folder);

// True when the file's version information names Microsoft or Borland as its company (without regard to
// case); false for a file without one.
bool made_by_system_maker(const std::string& host_path);

// The folders the rule compares with.
struct Folders {
    std::string windows;        // the Windows folder, a Windows path ("C:\windows")
    std::string system;         // the system folder ("C:\windows\system32")
    std::string program_folder; // the suite's program folder, a host path without trailing '/'; "" none
};

// A file of the operating system: inside the Windows or the system folder, and made by the system's maker,
// one of Wine's own images or one of the system's own data files there. normalized is a parsed Windows
// path.
bool is_system_file(path::Resolver& resolver, const Folders& folders, std::string_view normalized);

// The form, then whether the path is on one of the target's own drives; the normalised path.
Result<std::string> check_on_target(path::Resolver& resolver, std::string_view windows_path);

// The whole rule for one file or folder: Denied with the reason when it is kept, success when it may go
// (also when nothing is there). places null (they could not be collected): every folder is kept.
Result<void> check_path(path::Resolver& resolver, const protection::Places* places, const Folders& folders,
                        std::string_view windows_path);

// The rule over one target, collected once: its protected places, its Windows and system folders (from
// its registry's shell folders, else Wine's layout) and the running program's folder.
class Rule {
public:
    static Result<Rule> open(path::Resolver& resolver, const registry::Registry& registry);

    Result<void> check_path(std::string_view windows_path) const;
    // Whether the start-up or other special folder is kept for a reason besides being that folder (the
    // registry points it at the system folder, a drive root, a profile or another special folder): the
    // files there are not the folder's own to remove.
    bool kept_besides(std::string_view windows_folder, shell::Folder own) const;

    const Folders& folders() const { return m_folders; }

private:
    Rule(path::Resolver& resolver, protection::Places places, Folders folders)
        : m_resolver(&resolver), m_places(std::move(places)), m_folders(std::move(folders)) {}
    path::Resolver* m_resolver;
    protection::Places m_places;
    Folders m_folders;
};

} // namespace qv::platform::removal_rule
