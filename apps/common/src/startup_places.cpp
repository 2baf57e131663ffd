/*
 * Lists what Windows starts at logon, from the two Run keys and the two start-up folders, and
 * removes single entries again. ReadStartupPlace turns one place into StartupItems, and
 * RemoveStartupItem takes such an item back: a Run entry is found by its value name, a folder
 * entry by its file path. The folder checks are made anew at removal, since the registry may have
 * changed after the listing. Reading reports no errors; a place that cannot be opened looks empty.
 */
#include "common/startup_places.h"

#include "common/command_line.h"
#include "common/registry_removal.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/removal_rule.h"
#include "platform/shell.h"
#include "platform/shortcut.h"
#include "platform/text.h"
#include "platform/windows_keys.h"
#include "support/ascii.h"

namespace common {

namespace {

namespace fs = qv::platform::fs;
namespace shell = qv::platform::shell;
using qv::platform::path::Resolver;
using qv::platform::registry::Registry;
using qv::platform::registry::Root;

// Gives an empty text both when the path has no host file and when the shortcut cannot be read;
// FolderItems still lists such a link.
std::string LinkTarget(Resolver& resolver, const std::string& path) {
    auto host = resolver.to_host(path);
    if (!host)
        return {};
    auto link = qv::platform::shortcut::read_lnk(*host);
    return link ? link->target_path() : std::string();
}

void FolderItems(Resolver& resolver, const std::string& folder, StartupPlace place,
                 std::vector<StartupItem>& out) {
    auto files = fs::find(resolver, folder + "\\*.*");
    if (!files)
        return;
    for (const auto& f : *files) {
        // Passes over folders and names that end in "ini", such as desktop.ini.
        if ((f.attributes & fs::kDirectory) != 0 || ascii::EndsWithNoCase(f.name, "ini"))
            continue;
        const std::string path = folder + "\\" + f.name;
        const std::string command = ascii::EndsWithNoCase(f.name, ".lnk") ? LinkTarget(resolver, path) : path;
        // Only the last extension goes: "a.b.lnk" is shown as "a.b".
        const size_t dot = f.name.rfind('.');
        out.push_back(
            {dot == std::string::npos ? f.name : f.name.substr(0, dot), place, command, command, path});
    }
}

void RunItems(const Registry& registry, Root root, StartupPlace place, const shell::Shell* sh,
              std::vector<StartupItem>& out) {
    auto key = registry.open_key(root, qv::platform::windows_keys::kRun);
    if (!key)
        return;
    // Without a shell the entries are still listed, but variables are not expanded and bare names
    // get no folder.
    const std::string system = sh ? sh->folder(shell::Folder::System).value_or("") : std::string();
    for (std::uint32_t i = 0;; ++i) {
        auto value = key->enum_value(i);
        // A failed read and the end of the values both end the loop; what was collected so far
        // stays.
        if (!value || !*value)
            break;
        const auto& named = **value;
        if (named.name.empty())
            continue;
        auto data = key->query_string(named.name);
        // Unreadable data leaves the command empty, yet the entry is listed and keeps the name
        // that removal needs.
        const std::string command = data ? *data : std::string();
        // The program the value runs, read by the one quoting-aware reader (never cut at the first
        // ".exe" of the text); a bare name is looked for in the system folder.
        std::string program =
            common::ProgramPathFromCommandLine(sh ? sh->environment().expand(command) : command).value_or("");
        // With the system folder C:\WINDOWS\system32, "tool.exe" becomes
        // "C:\WINDOWS\system32\tool.exe"; whether that file exists is not checked here.
        if (!program.empty() && !system.empty() && !qv::platform::path::parse(program))
            program = system + "\\" + program;
        // The file stays empty because removal goes by the value name.
        out.push_back({named.name, place, command, program, {}});
    }
}

// A file of a start-up folder: only one lying right in the user's or the all-users start-up folder as the
// registry names it now, a folder of its own (not one kept besides), and a file the removal rule lets go.
qv::Result<void> RemoveStartupFile(const Registry& registry, Resolver& resolver, const std::string& file) {
    namespace removal_rule = qv::platform::removal_rule;
    auto sh = QV_TRY(shell::Shell::open(registry));
    auto rule = QV_TRY(removal_rule::Rule::open(resolver, registry));
    // Only the direct parent counts, so a file in a subfolder of a start-up folder is denied.
    const std::string parent(qv::platform::path::parent(file));
    bool in_own_folder = false;
    for (shell::Folder own : {shell::Folder::Startup, shell::Folder::CommonStartup}) {
        auto folder = sh.folder(own);
        if (folder && qv::platform::text::equal_ignoring_case_cp949(*folder, parent) &&
            !rule.kept_besides(*folder, own))
            in_own_folder = true;
    }
    if (!in_own_folder)
        return qv::Error(qv::ErrorCode::Denied, file + ": not a file of a start-up folder");
    // The right folder is not enough; the rule must also accept the file itself before it is
    // removed.
    QV_TRY(rule.check_path(file));
    return fs::remove_file(resolver, file);
}

} // namespace

std::string_view StartupPlaceWord(StartupPlace place) {
    switch (place) {
    case StartupPlace::MachineRun:
        return "HKLM_RUN";
    case StartupPlace::UserRun:
        return "HKCU_RUN";
    case StartupPlace::UserFolder:
        return "STARTUP";
    case StartupPlace::CommonFolder:
        return "COMMON_STARTUP";
    }
    return {};
}

std::vector<StartupItem> ReadStartupPlace(const Registry& registry, Resolver& resolver, StartupPlace place) {
    std::vector<StartupItem> items;
    // The Run keys are read even if this fails, as they need the shell only to complete program
    // paths; the folder places then stay empty.
    auto sh = shell::Shell::open(registry);
    switch (place) {
    case StartupPlace::MachineRun:
    case StartupPlace::UserRun:
        RunItems(registry, place == StartupPlace::MachineRun ? Root::LocalMachine : Root::CurrentUser, place,
                 sh ? &*sh : nullptr, items);
        break;
    case StartupPlace::UserFolder:
    case StartupPlace::CommonFolder: {
        if (!sh)
            break;
        const shell::Folder own =
            place == StartupPlace::UserFolder ? shell::Folder::Startup : shell::Folder::CommonStartup;
        auto folder = sh->folder(own);
        if (!folder)
            break;
        // A start-up folder the registry points at the system folder, a drive root or another special
        // folder holds the system's or the user's files, not start-up entries to remove.
        auto rule = qv::platform::removal_rule::Rule::open(resolver, registry);
        // If the rule cannot be opened, nothing is listed.
        if (rule && !rule->kept_besides(*folder, own))
            FolderItems(resolver, *folder, place, items);
        break;
    }
    }
    return items;
}

qv::Result<void> RemoveStartupItem(const Registry& registry, Resolver& resolver, const StartupItem& item) {
    switch (item.place) {
    case StartupPlace::MachineRun:
    case StartupPlace::UserRun:
        // The name is passed as a present value even when empty; an absent one would make
        // DeleteRegistryEntry delete the whole Run key.
        return DeleteRegistryEntry(
            registry, item.place == StartupPlace::MachineRun ? Root::LocalMachine : Root::CurrentUser,
            qv::platform::windows_keys::kRun, std::string_view(item.name));
    case StartupPlace::UserFolder:
    case StartupPlace::CommonFolder:
        return RemoveStartupFile(registry, resolver, item.file);
    }
    return qv::Error(qv::ErrorCode::Invalid, "no start-up place");
}

} // namespace common
