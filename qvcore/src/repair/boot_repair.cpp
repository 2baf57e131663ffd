// QvAdFailedRepair: the second attempt at what the repair could not delete, and the hand-over of the rest
// to the target's next start: the driver list inside the target with the boot-repair service, the helper
// list in the program folder with its start-up value.

#include "repair/boot_repair.h"

#include "platform/fs.h"
#include "platform/host_folder.h"
#include "platform/protection.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "qvcore/boot_repair_list.h"
#include "qvcore/engine.h"
#include "qvcore/repair.h"
#include "qvcore/scan_context.h"
#include "qvcore/trusted_file.h"
#include "scan/target_version.h"
#include "steps.h"
#include "support/ascii.h"
#include "support/regular_file.h"
#include "support/split.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = qv::platform::fs;
namespace protection = qv::platform::protection;
namespace registry = qv::platform::registry;
namespace service = qv::platform::service;
using qv::ErrorCode;

namespace {

// The largest driver file the hand-over moves.
constexpr std::size_t kMaxDriverBytes = 16u << 20;

// The repair run's texts and flags, as QvAdRepair leaves them for the hand-over.
struct RepairRun {
    CTextString& processedPaths; // every "F" and "D" list handled since the last hand-over
    CTextString& failedFiles;    // paths the repair failed to delete, one a line
    CTextString& failedRegistry; // registry lines the repair failed to remove, one a line
    CTextString& valueEdits;     // every "MR" list handled
    bool restart;                // an item can only go after a restart
    bool toolbar;                // the browser toolbar was touched
    bool desktop;                // the desktop settings were touched
};

RepairRun RepairRunOf(CScanEngine& engine) {
    return {engine.Repair().processedPaths,   engine.Repair().failedFiles,
            engine.Repair().failedRegistry,   engine.Repair().valueEdits,
            engine.Repair().restartFlag != 0, engine.Repair().toolbarFlag != 0,
            engine.Repair().desktopFlag != 0};
}

void Note(CScanEngine& engine, std::string_view path, std::string_view what) {
    engine.NoteScanLog("boot-time repair: " + std::string(path) + ": " + std::string(what));
}

std::string WithoutTrailingBackslash(std::string folder) {
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

bool ContainsNoCase(const std::vector<std::string>& list, std::string_view item) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return ascii::EqualsNoCase(entry, item); });
}

// Deletes a file whose plain delete failed: moved under a fresh name in the temporary folder and deleted
// there (a program may hold the old name only), moved back when that fails too. The path still to hand
// over, or nothing when the file is gone. A file that can be moved neither on nor back stays under the
// temporary name, which is then the one handed over, and the log says where it is.
std::optional<std::string> MoveAsideAndDelete(CScanEngine& engine, qv::platform::path::Resolver& resolver,
                                              const std::string& path) {
    const std::string tempFolder = WithoutTrailingBackslash(engine.Target().specialFolders[kFolderTemp]);
    if (tempFolder.empty())
        return path;
    (void)fs::create_directory(resolver, tempFolder, fs::Parents::Yes);
    // The name is made exclusively: no file of anyone else is ever taken over by the move.
    auto aside = fs::create_temp_file(resolver, tempFolder, "_", ".TMP");
    if (!aside)
        return path;
    if (!fs::move(resolver, path, *aside, fs::Overwrite::Yes)) {
        (void)fs::remove_file(resolver, *aside);
        return path;
    }
    (void)fs::set_attributes(resolver, *aside, fs::kNormal);
    if (fs::remove_file(resolver, *aside))
        return std::nullopt;
    if (fs::move(resolver, *aside, path, fs::Overwrite::No))
        return path;
    Note(engine, path, "moved aside to " + *aside + " and not moved back; that name is handed over");
    return *aside;
}

struct Leftover {
    std::string path;
    bool folder = false;
};

// The second attempt at one failed path: nothing when it is gone or may not be removed, else what is left.
std::optional<Leftover> RemoveAgain(CScanEngine& engine, CTargetMachine& machine,
                                    const protection::Places* places, const std::string& path) {
    if (const PathCheck check = CheckRemovalPath(engine, machine, places, path);
        check.verdict != PathVerdict::Remove) {
        Note(engine, path, "not handed over: " + check.reason);
        return std::nullopt;
    }
    auto& resolver = machine.Resolver();
    auto info = fs::stat(resolver, path);
    if (!info)
        return std::nullopt;
    (void)fs::set_attributes(resolver, path, fs::kNormal);
    if (info->attributes & fs::kDirectory) {
        if (fs::remove_tree(resolver, path))
            return std::nullopt;
        return Leftover{path, true};
    }
    if (fs::remove_file(resolver, path))
        return std::nullopt;
    if (auto left = MoveAsideAndDelete(engine, resolver, path))
        return Leftover{*left, false};
    return std::nullopt;
}

std::string ProgramFolderOf(CScanEngine& engine) {
    return engine.Context().ProgramFolder();
}

// Moves the driver file from the program folder into the system's "drivers" folder and registers the
// boot-repair service for it (start with the system). True when the service stands. The driver itself
// cannot run on this host: the service waits for the target's next start.
bool InstallBootRepairDriver(CScanEngine& engine, CTargetMachine& machine) {
    auto& resolver = machine.Resolver();
    const std::string systemFolder = WithoutTrailingBackslash(engine.Target().specialFolders[kFolderSystem]);
    auto reg = machine.Registry();
    if (!reg)
        Note(engine, kBootDriverService, reg.error().message());
    if (systemFolder.empty() || !reg)
        return false;
    const std::string driversFolder = systemFolder + "\\drivers";
    const std::string target = driversFolder + "\\" + std::string(kBootDriverFile);
    const std::string source = ProgramFolderOf(engine) + "/" + std::string(kBootDriverFile);
    auto bytes = ReadHostFile(source, kMaxDriverBytes);
    if (bytes && *bytes) {
        (void)fs::create_directory(resolver, driversFolder, fs::Parents::Yes);
        if (!fs::write_file(resolver, target, **bytes, fs::Overwrite::Yes))
            return false;
        std::error_code ignored;
        std::filesystem::remove(source, ignored);
    }
    if (!fs::exists(resolver, target))
        return false;
    service::Manager manager(**reg);
    (void)manager.remove(kBootDriverService);
    if (!manager.create_kernel_driver(kBootDriverService, target, service::StartType::System)) {
        (void)fs::set_attributes(resolver, target, fs::kNormal);
        (void)manager.remove(kBootDriverService);
        if (!manager.create_kernel_driver(kBootDriverService, target, service::StartType::System))
            return false;
    }
    return manager.exists(kBootDriverService);
}

// The service's "Group": the first group of the service group order, so that it loads with the first.
void CopyFirstServiceGroup(CTargetMachine& machine) {
    // Called once the service stands: the registry was read for it.
    registry::Registry* reg = machine.Registry().value_or(nullptr);
    if (reg == nullptr)
        return;
    auto order = reg->open_key(registry::Root::LocalMachine, kServiceGroupOrderKey);
    auto groups = order ? order->query_multi_string("List") : qv::Error(ErrorCode::NotFound, "");
    if (!groups || groups->empty())
        return;
    auto key =
        reg->open_key(registry::Root::LocalMachine, std::string(qv::platform::windows_keys::kServices) +
                                                        "\\" + std::string(kBootDriverService));
    if (key)
        (void)key->set_string("Group", groups->front());
}

// The start-up value of the helper program, "\"<program folder>\roruzidi.exe\" /start", written only when
// the helper is there.
void RegisterRepairHelper(CScanEngine& engine, CTargetMachine& machine) {
    const std::string helper = ProgramFolderOf(engine) + "/" + std::string(kHelperProgramName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(helper, ec))
        return;
    auto reg = machine.Registry();
    auto windowsPath = machine.Resolver().to_windows(helper);
    if (!reg || !windowsPath) {
        Note(engine, kRunOnceValue,
             "start-up value not written: " + (reg ? windowsPath.error() : reg.error()).message());
        return;
    }
    auto key = (*reg)->create_key(registry::Root::LocalMachine, qv::platform::windows_keys::kRunOnce);
    auto written = key ? key->set_string(kRunOnceValue, "\"" + *windowsPath + "\" /start")
                       : qv::Result<void>(key.error());
    if (!written)
        Note(engine, kRunOnceValue, "start-up value not written: " + written.error().message());
}

} // namespace

TargetWindows ReadTargetWindows(CScanEngine& engine) {
    auto version = TargetWindowsVersion(engine);
    if (!version && version.error().code() != qv::ErrorCode::NotFound)
        engine.NoteScanLog("boot-time repair: " + version.error().message() +
                           "; the target's Windows is taken for NT 5 or later");
    const auto known = version ? std::optional(*version) : std::nullopt;
    return {IsNt5OrLater(known), SupportsBootRepairDriver(known)};
}

qv::Result<std::optional<std::string>> ReadHostFile(const std::string& hostPath, std::size_t maxBytes) {
    // A link or anything but a plain file in the list's place was put there by someone else.
    auto text = qv::ReadRegularFile(hostPath, maxBytes, qv::FollowLinks::No);
    if (!text && text.error().code() == ErrorCode::NotFound)
        return std::optional<std::string>();
    if (!text)
        return std::move(text).error();
    return std::optional<std::string>(std::move(*text));
}

qv::Result<void> WriteHostFile(const std::string& folder, std::string_view name, std::string_view bytes) {
    if (name.empty())
        return qv::Error(ErrorCode::Invalid, "no file name");
    auto opened = QV_TRY(qv::platform::host_folder::HostFolder::open(folder));
    auto file = QV_TRY(opened.create_file(name));
    QV_TRY(file.write(bytes));
    return file.commit(qv::platform::host_folder::Sync::Yes);
}

qv::Result<void> WriteHelperList(const std::string& programFolder, std::string_view targetFolder,
                                 const std::vector<std::string>& entries) {
    QV_TRY(WriteHostFile(programFolder, kHelperTargetName, targetFolder));
    return WriteHostFile(programFolder, kHelperListName, EncodeHelperList(entries));
}

qv::Result<void> RemoveHelperList(const std::string& programFolder) {
    for (std::string_view name : {kHelperListName, kHelperTargetName}) {
        const std::string path = programFolder + "/" + std::string(name);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec)
            return qv::Error(ErrorCode::Io, "cannot remove " + path + ": " + ec.message());
    }
    return {};
}

qv::Result<std::optional<std::string>> HelperListTarget(const std::string& programFolder) {
    // A folder name, bounded well above what the host allows a path.
    constexpr std::size_t kMaxTargetBytes = 64u << 10;
    return ReadHostFile(programFolder + "/" + std::string(kHelperTargetName), kMaxTargetBytes);
}

qv::Result<int> ScheduleBootRepair(CScanEngine& engine) {
    RepairRun run = RepairRunOf(engine);
    int result = 0;

    if (CallStep(engine, 0, BuildKillList, engine) > 0)
        CallStep(engine, TerminateKillList, engine);
    // The Windows shell is not ended here: on this host it is no process of the target's own, and the
    // second attempt below needs no restart of it.

    auto opened = EngineMachine(engine);
    CTargetMachine* machine = opened ? *opened : nullptr;
    const TargetWindows windows = ReadTargetWindows(engine);
    // Only the paths that failed get a second attempt and are handed over: a processed path that was
    // filtered, or already deleted, is never touched later.
    std::vector<Leftover> left;
    const std::vector<std::string> failed = SplitFields(run.failedFiles.View(), "\r\n");
    if (machine == nullptr && (!failed.empty() || !engine.Repair().bootRepairList.IsEmpty())) {
        engine.NoteScanLog("boot-time repair: " + opened.error().message() + "; nothing was handed over");
        return 1;
    }
    if (!failed.empty()) {
        auto places = protection::Places::collect(machine->Resolver());
        for (const std::string& path : failed) {
            auto leftover = RemoveAgain(engine, *machine, places ? &*places : nullptr, path);
            if (!leftover)
                continue;
            if (leftover->folder || windows.nt5OrLater)
                result = 1;
            left.push_back(*leftover);
        }
    }
    if (run.restart)
        result = 1;

    if (run.desktop)
        CallStep(engine, ApplyValueEdits, engine, run.valueEdits, true);
    // The desktop wallpaper is reloaded by the target's own session; nothing of the host is asked to.

    if (result == 1 && windows.nt5OrLater) {
        std::vector<std::string> listed = SplitFields(engine.Repair().bootRepairList.View(), "\r\n");
        for (const Leftover& leftover : left) {
            if (leftover.folder || ContainsNoCase(listed, leftover.path))
                continue;
            engine.Repair().bootRepairList.Append(leftover.path.c_str()).Append("\r\n");
            listed.push_back(leftover.path);
        }
    }

    // The boot list, each path checked again: QvRepair adds its leftovers unchecked.
    std::vector<std::string> bootEntries;
    if (!engine.Repair().bootRepairList.IsEmpty()) {
        result = 1;
        if (machine != nullptr) {
            auto places = protection::Places::collect(machine->Resolver());
            for (const std::string& path : SplitFields(engine.Repair().bootRepairList.View(), "\r\n")) {
                const PathCheck check = CheckRemovalPath(engine, *machine, places ? &*places : nullptr, path);
                if (check.verdict == PathVerdict::Remove)
                    bootEntries.push_back(path);
                else
                    Note(engine, path, "not handed over: " + check.reason);
            }
        }
    }
    if (!bootEntries.empty() && windows.bootDriverSupported) {
        auto written = fs::write_file(machine->Resolver(), kDriverListPath, EncodeDriverList(bootEntries),
                                      fs::Overwrite::Yes);
        if (!written)
            Note(engine, kDriverListPath, "not written: " + written.error().message());
        else if (InstallBootRepairDriver(engine, *machine))
            CopyFirstServiceGroup(*machine);
        else
            Note(engine, kBootDriverService, "the boot-repair service could not be registered");
    }

    const std::string programFolder = ProgramFolderOf(engine);
    const std::string targetFolder =
        machine != nullptr ? machine->Resolver().target().folder() : std::string();
    // The old list goes when it is this target's or nobody's (an older version's); another target's stays
    // for that target unless this run hands over a list of its own, which takes the one name.
    auto owner = HelperListTarget(programFolder);
    const bool othersList = owner && *owner && **owner != targetFolder;
    if (!othersList)
        (void)RemoveHelperList(programFolder);
    if (result == 1 && windows.nt5OrLater && machine != nullptr) {
        std::vector<std::string> entries;
        for (const Leftover& leftover : left)
            entries.push_back(leftover.path);
        // The helper takes the boot list too: where no boot driver runs, nothing else would ever remove it.
        for (const std::string& path : bootEntries)
            if (!ContainsNoCase(entries, path))
                entries.push_back(path);
        for (const std::string& line : SplitFields(run.failedRegistry.View(), "\r\n"))
            entries.push_back(line);
        if (!entries.empty()) {
            if (othersList) {
                Note(engine, kHelperListName,
                     "the list left for " + **owner + " is replaced by this target's");
                (void)RemoveHelperList(programFolder);
            }
            if (auto written = WriteHelperList(programFolder, targetFolder, entries))
                RegisterRepairHelper(engine, *machine);
            else
                Note(engine, kHelperListName, "not written: " + written.error().message());
        }
    }

    if (run.toolbar)
        CallStep(engine, ResetBrowserToolbarLayout, engine);
    run.processedPaths.Empty();
    return result;
}
