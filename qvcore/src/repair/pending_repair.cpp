// The pending-repair applier: what an earlier repair run handed over to the target's next start (the driver
// list inside the target, the helper list in the program folder when it names this target) is applied the
// next time the suite opens the target, in place of the boot-repair driver and its helper program, which do
// not run on this host.
//
// Every entry is checked again as if it came from anyone: the lists lie in folders others can write.
// After each entry the remaining list is written anew (temporary name, rename), so a crash repeats at most
// the entry at hand. An entry that fails at three starts is given up; when both lists are done, the lists,
// the start-up value, the boot-repair service and the count of failed starts are removed.

#include "platform/fs.h"
#include "platform/protection.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/setting_names.h"
#include "platform/suite.h"
#include "platform/windows_keys.h"
#include "qvcore/backup_archive.h"
#include "qvcore/boot_repair_list.h"
#include "qvcore/engine.h"
#include "qvcore/registry_entry.h"
#include "qvcore/repair.h"
#include "qvcore/scan_context.h"
#include "repair/boot_repair.h"
#include "steps.h"
#include "support/ascii.h"
#include "support/split.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace fs = qv::platform::fs;
namespace protection = qv::platform::protection;
namespace registry = qv::platform::registry;
using qv::ErrorCode;

namespace {

using qv::platform::suite::kSettingsKey;

enum class Outcome {
    Removed,
    Gone,    // nothing there any more
    Refused, // may not be removed: dropped from the list
    Failed,  // may be removed but was not: tried again at the next start
};

struct Applied {
    Outcome outcome;
    std::string why;
};

class CPendingRepair {
public:
    CPendingRepair(CScanEngine& engine, CTargetMachine& machine) : m_engine(engine), m_machine(machine) {
        auto places = protection::Places::collect(machine.Resolver());
        if (places)
            m_places.emplace(std::move(*places));
        auto reg = machine.Registry();
        m_registry = reg.value_or(nullptr);
        if (!reg) {
            m_registryError = reg.error().message();
            // Quarantine stays on, and no start is counted against an entry.
            engine.NoteScanLog("pending repair: " + m_registryError);
        }
        m_quarantine = QuarantineOn();
    }
    ~CPendingRepair() {
        if (m_archive)
            m_archive->Close();
    }
    CPendingRepair(const CPendingRepair&) = delete;
    CPendingRepair& operator=(const CPendingRepair&) = delete;

    Applied ApplyDriverEntry(const std::string& entry) { return ApplyPath(entry); }

    Applied ApplyHelperEntry(const std::string& entry) {
        if (entry.size() >= 2 && entry[1] == ':')
            return ApplyPath(entry);
        return ApplyRegistryLine(entry);
    }

    // Failed starts of an entry so far, and their update.
    int FailedStarts(const std::string& entry) const {
        auto key = CountsKey();
        auto count = key ? key->query_dword(entry) : qv::Result<std::uint32_t>(key.error());
        return count ? static_cast<int>(std::min<std::uint32_t>(*count, kPendingRepairStarts)) : 0;
    }
    void SetFailedStarts(const std::string& entry, int count) {
        if (m_registry == nullptr)
            return;
        auto key = m_registry->create_key(registry::Root::CurrentUser, kPendingStartsKey);
        if (key)
            (void)key->set_dword(entry, static_cast<std::uint32_t>(count));
    }
    void ForgetFailedStarts(const std::string& entry) {
        if (auto key = CountsKey(); key && key->has_value(entry))
            (void)key->delete_value(entry);
    }

    // Whether the entry was tried earlier in this start, and then whether it stays pending.
    std::optional<bool> DecidedThisStart(const std::string& entry) const {
        auto it = m_decided.find(CScanEngine::ToLower(entry).GetString());
        return it == m_decided.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    void Decide(const std::string& entry, bool pending) {
        m_decided[CScanEngine::ToLower(entry).GetString()] = pending;
    }
    // The entries still pending after this start, each once.
    int Pending() const {
        return static_cast<int>(
            std::count_if(m_decided.begin(), m_decided.end(), [](const auto& d) { return d.second; }));
    }

private:
    qv::Result<registry::Key> CountsKey() const {
        if (m_registry == nullptr)
            return qv::Error(ErrorCode::NotFound, "no registry");
        return m_registry->open_key(registry::Root::CurrentUser, kPendingStartsKey);
    }

    // The main program's quarantine setting: HKCU\Software\MORVA "QUARANTINE", on when missing.
    bool QuarantineOn() const {
        if (m_registry == nullptr)
            return true;
        auto key = m_registry->open_key(registry::Root::CurrentUser, kSettingsKey);
        auto value = key ? key->query_dword(qv::platform::setting_names::kQuarantine)
                         : qv::Result<std::uint32_t>(key.error());
        return !value || *value != 0;
    }

    CBackupArchive& Archive() {
        if (!m_archive) {
            m_archive = std::make_unique<CBackupArchive>(m_engine.Context().ProgramFolder(),
                                                         [this] { return &m_machine; });
            m_archive->SetUnsavedStore(&m_unsaved);
            m_archive->Create();
            m_archive->AddLogEntry("[Pending repair]");
        }
        return *m_archive;
    }

    bool SaveFile(const std::string& path) {
        if (!m_quarantine)
            return true;
        Archive().AddFile(path.c_str());
        return m_unsaved.GetEntry(CScanEngine::ToLower(path).View(), "FILTER").IsEmpty();
    }

    Applied ApplyPath(const std::string& path) {
        const PathCheck check = CheckRemovalPath(m_engine, m_machine, m_places ? &*m_places : nullptr, path);
        if (check.verdict != PathVerdict::Remove)
            return {Outcome::Refused, check.reason};
        auto& resolver = m_machine.Resolver();
        if (!fs::exists(resolver, path))
            return {Outcome::Gone, {}};
        if (!SaveFile(path))
            return {Outcome::Failed, "not saved in the quarantine"};
        (void)fs::set_attributes(resolver, path, fs::kNormal);
        if (auto removed = fs::remove_tree(resolver, path); !removed)
            return {Outcome::Failed, removed.error().message()};
        return {Outcome::Removed, {}};
    }

    Applied ApplyRegistryLine(const std::string& line) {
        auto entry = ParseRegistryEntry(line);
        if (!entry)
            return {Outcome::Refused, "neither a drive path nor a registry entry"};
        if (m_registry == nullptr)
            return {Outcome::Failed, m_registryError};
        const bool asKey =
            entry->form == RegistryEntryForm::Key || (entry->form == RegistryEntryForm::KeyOrValue &&
                                                      m_registry->key_exists(entry->root, entry->KeyPath()));
        if (asKey) {
            const std::string key = entry->KeyPath();
            // The repair's own rule: a list handed over may name no key the repair itself would refuse.
            if (auto why = WhyKeyIsKept(entry->root, key))
                return {Outcome::Refused, *why};
            if (!m_registry->key_exists(entry->root, key))
                return {Outcome::Gone, {}};
            if (m_quarantine)
                Archive().ExportRegistryEntry(entry->root, key.c_str(), nullptr);
            if (auto removed = m_registry->delete_tree(entry->root, key); !removed)
                return {Outcome::Failed, removed.error().message()};
            return {Outcome::Removed, {}};
        }
        auto key = m_registry->open_key(entry->root, entry->key);
        if (!key || !key->has_value(entry->valueName))
            return {Outcome::Gone, {}};
        if (entry->data) {
            auto data = key->query_string(entry->valueName);
            if (!data || !ascii::EqualsNoCase(*data, *entry->data))
                return {Outcome::Refused, "the value holds other data now"};
        }
        if (m_quarantine)
            Archive().ExportRegistryEntry(entry->root, entry->key.c_str(), entry->valueName.c_str());
        if (auto removed = key->delete_value(entry->valueName); !removed)
            return {Outcome::Failed, removed.error().message()};
        return {Outcome::Removed, {}};
    }

    CScanEngine& m_engine;
    CTargetMachine& m_machine;
    std::optional<protection::Places> m_places;
    registry::Registry* m_registry = nullptr;
    std::string m_registryError;
    bool m_quarantine = true;
    std::unique_ptr<CBackupArchive> m_archive;
    CKeyedStringStore m_unsaved;
    std::map<std::string, bool> m_decided; // lower-case entry: still pending after this start
};

void Note(CScanEngine& engine, std::string_view entry, std::string_view what) {
    engine.NoteScanLog("pending repair: " + std::string(entry) + ": " + std::string(what));
}

// One list file: where it lies, how it is read and written back.
struct ListFile {
    std::string name; // as the log names it
    std::string hostPath;
    bool driver = false; // the driver list inside the target; else the helper list in the program folder
};

qv::Result<void> RewriteList(CScanEngine& engine, CTargetMachine& machine, const ListFile& list,
                             const std::vector<std::string>& remaining) {
    if (list.driver) {
        if (remaining.empty())
            return fs::remove_file(machine.Resolver(), kDriverListPath);
        return fs::write_file(machine.Resolver(), kDriverListPath, EncodeDriverList(remaining),
                              fs::Overwrite::Yes);
    }
    if (remaining.empty())
        return RemoveHelperList(engine.Context().ProgramFolder());
    return WriteHelperList(engine.Context().ProgramFolder(), machine.Resolver().target().folder(), remaining);
}

// Whether the helper list of the program folder is the opened target's. The program folder serves every
// target: a list written for another stays for it, and one that names no target (an older version's) stays
// too, since its files and keys are found again by the next scan of their own target, while applying it
// might remove them from this one.
bool HelperListIsTargets(CScanEngine& engine, CTargetMachine& machine, const std::string& programFolder) {
    std::error_code ec;
    if (!std::filesystem::exists(
            std::filesystem::symlink_status(programFolder + "/" + std::string(kHelperListName), ec)))
        return false;
    auto owner = HelperListTarget(programFolder);
    if (!owner)
        Note(engine, kHelperListName,
             "left alone: its target is not known (" + owner.error().message() + ")");
    else if (!*owner)
        Note(engine, kHelperListName, "left alone: it names no target (a list of an older version)");
    else if (**owner != machine.Resolver().target().folder())
        Note(engine, kHelperListName, "left alone for " + **owner + ", the target it was written for");
    else
        return true;
    return false;
}

// What becomes of one entry at this start: true when it stays pending. Logged, and the count of failed
// starts kept.
bool ApplyEntry(CScanEngine& engine, CPendingRepair& repair, const ListFile& list, const std::string& entry) {
    Applied applied = list.driver ? repair.ApplyDriverEntry(entry) : repair.ApplyHelperEntry(entry);
    switch (applied.outcome) {
    case Outcome::Removed:
        Note(engine, entry, "removed");
        break;
    case Outcome::Gone:
        break;
    case Outcome::Refused:
        Note(engine, entry, "refused: " + applied.why);
        break;
    case Outcome::Failed: {
        const int starts = repair.FailedStarts(entry) + 1;
        if (starts < kPendingRepairStarts) {
            Note(engine, entry,
                 "still pending (failed start " + std::to_string(starts) + " of " +
                     std::to_string(kPendingRepairStarts) + "): " + applied.why);
            repair.SetFailedStarts(entry, starts);
            return true;
        }
        Note(engine, entry, "given up after " + std::to_string(starts) + " failed starts: " + applied.why);
        break;
    }
    }
    repair.ForgetFailedStarts(entry);
    return false;
}

// Applies one list, writing what remains of it after each entry.
void ApplyList(CScanEngine& engine, CTargetMachine& machine, CPendingRepair& repair, const ListFile& list,
               const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        // A path in both lists is tried, and counted, once a start; it stays in each list it was in.
        std::optional<bool> pending = repair.DecidedThisStart(entry);
        if (!pending) {
            pending = ApplyEntry(engine, repair, list, entry);
            repair.Decide(entry, *pending);
        }
        if (*pending)
            kept.push_back(entry);
        std::vector<std::string> remaining = kept;
        remaining.insert(remaining.end(), entries.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         entries.end());
        if (auto written = RewriteList(engine, machine, list, remaining); !written)
            Note(engine, list.name, "not written back: " + written.error().message());
    }
}

// Once nothing is pending: the start-up value, the boot-repair service and the counts go too.
void RemoveHandOver(CScanEngine& engine, CTargetMachine& machine) {
    // An unreadable registry was noted when the repair began.
    registry::Registry* reg = machine.Registry().value_or(nullptr);
    if (reg == nullptr)
        return;
    auto report = [&](std::string_view what, const qv::Result<void>& removed) {
        if (!removed && removed.error().code() != ErrorCode::NotFound)
            Note(engine, what, "not removed: " + removed.error().message());
    };
    if (auto runOnce = reg->open_key(registry::Root::LocalMachine, qv::platform::windows_keys::kRunOnce);
        runOnce && runOnce->has_value(kRunOnceValue))
        report(kRunOnceValue, runOnce->delete_value(kRunOnceValue));
    qv::platform::service::Manager manager(*reg);
    if (manager.exists(kBootDriverService))
        report(kBootDriverService, manager.remove(kBootDriverService));
    if (reg->key_exists(registry::Root::CurrentUser, kPendingStartsKey))
        report(kPendingStartsKey, reg->delete_tree(registry::Root::CurrentUser, kPendingStartsKey));
}

} // namespace

qv::Result<int> ApplyPendingRepair(CScanEngine& engine) {
    auto opened = EngineMachine(engine);
    CTargetMachine* machine = opened ? *opened : nullptr;
    const std::string programFolder = engine.Context().ProgramFolder();
    std::vector<ListFile> lists;
    int unreadable = 0;
    if (machine != nullptr) {
        auto host = machine->HostPath(kDriverListPath);
        if (host) {
            lists.push_back({std::string(kDriverListPath), *host, true});
        } else if (host.error().code() != ErrorCode::NotFound) {
            Note(engine, kDriverListPath, "not applied: " + host.error().message());
            ++unreadable;
        }
    }
    if (machine == nullptr || HelperListIsTargets(engine, *machine, programFolder))
        lists.push_back(
            {std::string(kHelperListName), programFolder + "/" + std::string(kHelperListName), false});

    std::vector<std::pair<ListFile, std::vector<std::string>>> found;
    for (const ListFile& list : lists) {
        auto bytes = ReadHostFile(list.hostPath, kMaxListBytes);
        if (!bytes) {
            Note(engine, list.name, "not applied: " + bytes.error().message());
            ++unreadable;
            continue;
        }
        if (!*bytes)
            continue;
        found.emplace_back(list, list.driver ? DecodeDriverList(**bytes) : DecodeHelperList(**bytes));
    }
    if (found.empty())
        return unreadable;
    if (machine == nullptr) {
        Note(engine, found.front().first.name, "not applied: " + opened.error().message());
        return static_cast<int>(found.front().second.size());
    }

    int pending = 0;
    {
        CPendingRepair repair(engine, *machine);
        for (const auto& [list, entries] : found)
            ApplyList(engine, *machine, repair, list, entries);
        pending = repair.Pending();
    }
    bool listsLeft = unreadable > 0;
    for (const ListFile& list : lists) {
        std::error_code ec;
        listsLeft |= std::filesystem::exists(std::filesystem::symlink_status(list.hostPath, ec));
    }
    if (!listsLeft)
        RemoveHandOver(engine, *machine);
    return pending + unreadable;
}
