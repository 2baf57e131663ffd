// The repair of detected items: QvAdRepair's body, and the checks of what it may delete.

#include "qvcore/repair.h"

#include "platform/beneath.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/protection.h"
#include "platform/registry.h"
#include "platform/removal_rule.h"
#include "platform/text.h"
#include "platform/windows_keys.h"
#include "qvcore/backup_archive.h"
#include "qvcore/boot_repair_list.h"
#include "qvcore/engine.h"
#include "qvcore/file_check.h"
#include "qvcore/path_macros.h"
#include "qvcore/registry_entry.h"
#include "qvcore/scan_context.h"
#include "qvcore/trusted_file.h"
#include "steps.h"
#include "support/ascii.h"
#include "support/split.h"
#include "support/text_string.h"

#include <string>
#include <vector>

namespace registry = qv::platform::registry;
namespace path = qv::platform::path;
namespace protection = qv::platform::protection;
namespace beneath = qv::platform::beneath;
namespace fs = qv::platform::fs;
using registry::Root;

namespace {

constexpr const char* kFolderOptionsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder";
constexpr std::string_view kWinsockCatalog = "services\\winsock2\\parameters\\protocol_catalog";
// Lines the failure record leaves out: the boot-time repair must not remove these settings.
constexpr std::string_view kNeverRecorded[] = {
    "services\\winsock2\\parameters\\protocol_catalog9\\catalog_entries",
    "windows nt\\currentversion\\winlogon\\shell",
    "windows nt\\currentversion\\winlogon\\userinit",
};
// The filter mark of a path the quarantine could not save (backup_archive.h).
constexpr std::string_view kUnsavedMark = "UNSAVED";

// The nonempty entries of a list, trimmed.
std::vector<std::string> Entries(std::string_view list, std::string_view separator) {
    std::vector<std::string> entries;
    ForEachField(list, separator, [&](std::string_view field) {
        if (const std::string_view entry = TrimBlanks(field); !entry.empty())
            entries.emplace_back(entry);
    });
    return entries;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Appends text and "\r\n" to list unless ("FAIL", text) says it is there already.
void RecordOnce(EngineRepair& state, CTextString& list, std::string_view text) {
    if (ascii::EqualsNoCase(state.failures.GetEntry("FAIL", text).View(), "OK"))
        return;
    list.Append(std::string(text).c_str()).Append("\r\n");
    state.failures.SetEntry("FAIL", text, "OK");
}

std::string RegistryName(Root root, std::string_view subKey) {
    return std::string(RegistryRootWord(root)) + "\\" + std::string(subKey);
}

class CItemRepair {
public:
    CItemRepair(CScanEngine& engine, const char* itemName)
        : m_engine(engine), m_state(engine.Repair()), m_results(engine.Results().table), m_item(itemName),
          m_registry(EngineRegistryOrLog(engine)) {}

    int Run() {
        EndKillList();
        const bool anything = HasAnyEntry();
        RepairHosts();
        RepairUserinit();
        ApplyItemValueEdits();
        const bool restartBound =
            Entry(ResultKind::kReboot).View() == "1" && !Entry(ResultKind::kFile).IsEmpty();
        if (restartBound) {
            m_result = 1;
            m_state.restartFlag = true;
        }
        if (!restartBound)
            RegistryPass(Pass::First);
        RemovePaths(ResultKind::kFile);
        RemovePaths(ResultKind::kFolder);
        if (!restartBound)
            RegistryPass(Pass::Second);
        // An item with no entries changes nothing, not even these settings.
        if (anything) {
            CallStep(m_engine, ResetUrlSearchHook, m_engine);
            RepairShellSettings();
        }
        if (m_result == 1)
            RecordRegistryFailures();
        if (m_state.toolbarFlag)
            CallStep(m_engine, ResetBrowserToolbarLayout, m_engine);
        // The desktop setting (a wallpaper value) is read by the Windows shell at its next start; the host
        // has no running shell to tell.
        return m_result;
    }

private:
    enum class Pass { First, Second };

    CTextString Entry(const char* kind) { return m_results.GetEntry(m_item, kind); }

    bool HasAnyEntry() {
        for (const char* kind : {ResultKind::kHosts, ResultKind::kWinlogonUserinit, ResultKind::kValueEdits,
                                 ResultKind::kRegistry, ResultKind::kFile, ResultKind::kFolder})
            if (!TrimBlanks(Entry(kind).View()).empty())
                return true;
        return false;
    }

    // The first repair of a run ends the processes that hold detected files, unless the caller fetched
    // the list to end it itself (QvGetBoombList, QvBoomb).
    void EndKillList() {
        if (m_state.killListDone || m_state.killListFetched)
            return;
        m_state.killListDone = true;
        m_state.processedPaths.Empty();
        if (CallStep(m_engine, 0, BuildKillList, m_engine) == 0 && !m_state.monitorOnList)
            return;
        if (m_state.monitorOnList)
            StopMonitor(m_engine);
        if (m_state.killCount > 0) {
            const std::string notice = std::string(m_engine.Settings().noticeText2) + "\r\n\r\n" +
                                       std::string(m_engine.Repair().killList.View());
            if (m_engine.Settings().disableAlert == 0 && m_state.notifier)
                m_state.notifier(m_engine.Settings().noticeCaption, notice);
        }
        CallStep(m_engine, TerminateKillList, m_engine);
    }

    void RepairHosts() {
        CTextString hosts = Entry(ResultKind::kHosts);
        if (TrimBlanks(hosts.View()).empty())
            return;
        hosts.Replace("\r\n", "|");
        CallStep(m_engine, RewriteHostsFile, m_engine, hosts);
    }

    // The programs the item added to the Winlogon Userinit value leave it; the system's own userinit.exe
    // stays whatever the item's text says.
    void RepairUserinit() {
        const std::string detected = CTextString::Lowered(Entry(ResultKind::kWinlogonUserinit).View());
        if (TrimBlanks(detected).empty() || m_registry == nullptr)
            return;
        auto key = m_registry->open_key(Root::LocalMachine, qv::platform::windows_keys::kWinlogon);
        auto value = key ? key->query_string("Userinit") : qv::Result<std::string>(key.error());
        if (!value)
            return;
        std::string kept;
        ForEachField(*value, ",", [&](std::string_view field) {
            const std::string_view part = TrimBlanks(field);
            if (part.empty())
                return;
            const bool system = ascii::EqualsNoCase(path::file_name(part), "userinit.exe");
            if (system || !Contains(detected, CTextString::Lowered(part)))
                kept.append(part).append(",");
        });
        std::string current = *value;
        if (!current.ends_with(','))
            current += ',';
        if (!kept.empty() && kept != current)
            TakeStep(m_engine, key->set_string("Userinit", kept));
    }

    // Values the item changed are written back with their recorded data.
    void ApplyItemValueEdits() {
        CTextString edits = Entry(ResultKind::kValueEdits);
        if (TrimBlanks(edits.View()).empty())
            return;
        ExpandPathMacros(m_engine, edits);
        if (!m_state.valueEdits.IsEmpty() && !m_state.valueEdits.View().ends_with("|"))
            m_state.valueEdits.Append("|");
        m_state.valueEdits.AppendString(edits);
        CallStep(m_engine, ApplyValueEdits, m_engine, edits, false);
    }

    // The item's registry lines: keys removed whole, values removed when they hold the recorded data.
    // The second pass counts what is still there as failed.
    void RegistryPass(Pass pass) {
        CTextString list = Entry(ResultKind::kRegistry);
        if (TrimBlanks(list.View()).empty() || m_registry == nullptr)
            return;
        ExpandPathMacros(m_engine, list);
        for (const std::string& line : Entries(list.View(), "\r\n")) {
            const std::string lower = CTextString::Lowered(line);
            if (pass == Pass::First && (Contains(lower, "internet explorer\\toolbar") ||
                                        Contains(lower, "internet explorer\\explorer bars")))
                m_state.toolbarFlag = true;
            const auto entry = ParseRegistryEntry(line);
            if (!entry)
                continue;
            if (Contains(lower, kWinsockCatalog)) {
                // A catalog entry is pointed back at the system's provider, never removed.
                if (pass == Pass::First && entry->root == Root::LocalMachine)
                    CallStep(m_engine, RepairWinsockCatalogEntry, m_engine,
                             std::string_view(entry->KeyPath()));
                continue;
            }
            if (entry->form == RegistryEntryForm::Key) {
                RemoveKey(entry->root, entry->key, pass);
                continue;
            }
            if (!entry->valueName.empty()) {
                // A name that is a key of its own goes as that key; so does a lone name right under a root,
                // which can be nothing but a key.
                const std::string asKey =
                    entry->key.empty() ? entry->valueName : entry->key + "\\" + entry->valueName;
                if (m_registry->key_exists(entry->root, asKey) ||
                    (entry->key.empty() && entry->form == RegistryEntryForm::KeyOrValue)) {
                    RemoveKey(entry->root, asKey, pass);
                    continue;
                }
            }
            if (entry->key.empty())
                continue; // a value right under a root is never one of an item's
            RemoveValue(*entry, pass);
        }
    }

    void RemoveKey(Root root, const std::string& subKey, Pass pass) {
        auto removed = RemoveRegistryTree(*m_registry, root, subKey);
        if (pass == Pass::First)
            return;
        if (!removed)
            Fail(RegistryName(root, subKey), removed.error().message());
        else if (m_registry->key_exists(root, subKey))
            Fail(RegistryName(root, subKey), "the key is still there");
    }

    void RemoveValue(const RegistryEntry& entry, Pass pass) {
        auto key = m_registry->open_key(entry.root, entry.key);
        if (!key)
            return;
        if (entry.data) {
            // A value whose data is no longer the detected data was set by somebody else since: it stays.
            const auto current = RegistryValueText(*key, entry.valueName);
            if (!current || !qv::platform::text::equal_ignoring_case_cp949(*current, *entry.data))
                return;
        } else if (!key->has_value(entry.valueName)) {
            return;
        }
        auto deleted = key->delete_value(entry.valueName);
        if (!deleted && pass == Pass::Second)
            Fail(RegistryName(entry.root, entry.key) + "\\" + entry.valueName, deleted.error().message());
    }

    // The item's files ("F") or folders ("D"): each drive-rooted path that exists is removed unless it is
    // filtered (left alone) or refused (failed).
    void RemovePaths(const char* kind) {
        CTextString list = Entry(kind);
        if (TrimBlanks(list.View()).empty())
            return;
        ExpandPathMacros(m_engine, list);
        m_state.processedPaths.AppendString(list);
        if (!m_state.processedPaths.View().ends_with("\r\n"))
            m_state.processedPaths.Append("\r\n");
        CTargetMachine* machine = EngineMachineOrLog(m_engine);
        if (machine == nullptr)
            return;
        auto places = protection::Places::collect(machine->Resolver());
        for (const std::string& line : Entries(list.View(), "\r\n")) {
            if (line.size() < 3 || line[1] != ':' || line[2] != '\\' || !TargetPathExists(m_engine, line))
                continue;
            const PathCheck check = CheckRemovalPath(m_engine, *machine, places ? &*places : nullptr, line);
            if (check.verdict == PathVerdict::Filtered)
                continue;
            if (check.verdict == PathVerdict::Refused) {
                FailPath(line, check.reason);
                continue;
            }
            auto removed = beneath::remove_tree(machine->Resolver(), line);
            if (!removed)
                FailPath(line, removed.error().message());
            else if (TargetPathExists(m_engine, line))
                FailPath(line, "it is still there");
        }
    }

    void FailPath(const std::string& windowsPath, std::string_view reason) {
        m_result = 1;
        RecordOnce(m_state, m_state.failedFiles, windowsPath);
        Note(windowsPath, reason);
    }

    void Fail(const std::string& what, std::string_view reason) {
        m_result = 1;
        Note(what, reason);
    }

    void Note(const std::string& what, std::string_view reason) {
        m_engine.NoteScanLog("repair: " + m_item + ": " + what + " stays: " + std::string(reason));
    }

    void RecordRegistryFailures() {
        CTextString lines = Entry(ResultKind::kRegistry);
        if (m_state.restartFlag) {
            lines.Append("\r\n");
            lines.AppendString(Entry(ResultKind::kRegistryAll));
        }
        ExpandPathMacros(m_engine, lines);
        for (const std::string& line : Entries(lines.View(), "\r\n")) {
            const std::string lower = CTextString::Lowered(line);
            bool recorded = true;
            for (std::string_view never : kNeverRecorded)
                recorded = recorded && !Contains(lower, never);
            if (recorded)
                RecordOnce(m_state, m_state.failedRegistry, lower);
        }
    }

    void WriteString(const std::string& subKey, const char* name, const std::string& text) {
        WriteRegistryString(m_engine, Root::LocalMachine, subKey.c_str(), name, text.c_str());
    }
    void WriteDword(const std::string& subKey, const char* name, std::uint32_t number) {
        WriteRegistryDword(m_engine, Root::LocalMachine, subKey.c_str(), name, number);
    }

    // The shell settings the system checks found hijacked.
    void RepairShellSettings() {
        const std::string folder = kFolderOptionsKey;
        if (m_engine.Repair().hiddenFilesFlag != 0) {
            WriteDword(folder + "\\Hidden\\SHOWALL", "CheckedValue", 1);
            WriteString(folder + "\\Hidden", "Type", "group");
            WriteString(folder + "\\HideFileExt", "Type", "checkbox");
        }
        if (m_engine.Repair().superHiddenFlag != 0) {
            WriteDword(folder + "\\SuperHidden", "CheckedValue", 0);
            WriteDword(folder + "\\SuperHidden", "UncheckedValue", 1);
        }
        if (m_engine.Repair().appInitDllsFlag != 0)
            WriteString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows", "AppInit_DLLs", "");
        if (m_engine.Repair().winlogonShellFlag != 0)
            WriteString(qv::platform::windows_keys::kWinlogon, "Shell", "explorer.exe");
        if (m_engine.Repair().winlogonUserinitFlag != 0)
            WriteString(qv::platform::windows_keys::kWinlogon, "Userinit",
                        std::string(m_engine.Target().specialFolders[kFolderSystem]) + "\\userinit.exe,");
    }

    CScanEngine& m_engine;
    EngineRepair& m_state;
    CArenaKeyedTable& m_results;
    std::string m_item;
    registry::Registry* m_registry;
    int m_result = 0;
};

} // namespace

int RepairDetectedItems(CScanEngine& engine, const char* itemName) {
    if (itemName == nullptr)
        return 1;
    return CItemRepair(engine, itemName).Run();
}

PathCheck CheckRemovalPath(CScanEngine& engine, CTargetMachine& machine, const protection::Places* places,
                           std::string_view windowsPath) {
    namespace rule = qv::platform::removal_rule;
    const auto refused = [](std::string reason) {
        return PathCheck{PathVerdict::Refused, std::move(reason)};
    };
    path::Resolver& resolver = machine.Resolver();
    auto normalized = rule::check_on_target(resolver, windowsPath);
    if (!normalized)
        return refused(normalized.error().message());

    // The engine's own marks come before the rule every program shares: a filtered path is left alone
    // without a failure, an unsaved one is refused for its own reason.
    const CBackupArchive* quarantine = engine.Repair().quarantine;
    for (const std::string& key : {CTextString::Lowered(windowsPath), CTextString::Lowered(*normalized)}) {
        const CTextString mark = engine.Scan().filters.GetEntry(key, "FILTER");
        if (mark.IsEmpty())
            continue;
        if (mark.View() != kUnsavedMark)
            return PathCheck{PathVerdict::Filtered, "filtered"};
        if (quarantine == nullptr) // the run that made the mark is over: the mark stands as a filter
            return refused("filtered: not saved in the quarantine archive");
        return refused(quarantine->WhyNotSaved(windowsPath).value_or("not saved in the quarantine archive"));
    }
    if (quarantine != nullptr)
        if (auto why = quarantine->WhyNotSaved(windowsPath))
            return refused(*why);

    const rule::Folders folders{std::string(engine.Target().specialFolders[kFolderWindows]),
                                std::string(engine.Target().specialFolders[kFolderSystem]),
                                engine.Context().ProgramFolder()};
    if (auto kept = rule::check_path(resolver, places, folders, *normalized); !kept)
        return refused(kept.error().message());
    return {};
}

qv::Result<void> ResetUrlSearchHook(CScanEngine& engine) {
    registry::Registry* reg = QV_TRY(EngineRegistry(engine));
    auto key =
        QV_TRY(reg->create_key(Root::CurrentUser, "Software\\Microsoft\\Internet Explorer\\URLSearchHooks"));
    auto current = key.query(kDefaultUrlSearchHook);
    if (current && current->type == registry::ValueType::String && current->data.size() <= 1)
        return {};
    return key.set(kDefaultUrlSearchHook, registry::Value{registry::ValueType::String, {}});
}

qv::Result<void> ApplyValueEdits(CScanEngine& engine, const CTextString& edits, bool removeKeysFirst) {
    registry::Registry* reg = QV_TRY(EngineRegistry(engine));
    std::string failure;
    for (const std::string& text : Entries(edits.View(), "|")) {
        if (Contains(CTextString::Lowered(text), "control panel\\desktop"))
            engine.Repair().desktopFlag = true;
        // The entry keeps the case it was recorded in: the data is written as the item gave it.
        const auto entry = ParseRegistryEntry(text);
        if (!entry || entry->form == RegistryEntryForm::Key || entry->key.empty())
            continue;
        const std::string asKey = entry->key + "\\" + entry->valueName;
        if (!entry->valueName.empty() && reg->key_exists(entry->root, asKey)) {
            // A name that is a key of its own is no value to set, unless that key is to go first.
            if (!removeKeysFirst)
                continue;
            if (auto removed = RemoveRegistryTree(*reg, entry->root, asKey); !removed) {
                failure = removed.error().message();
                continue;
            }
        }
        if (!reg->key_exists(entry->root, entry->key))
            continue;
        ResetKeySecurity(*reg, entry->root, entry->key);
        if (!entry->data)
            continue;
        auto key = reg->open_key(entry->root, entry->key);
        auto written = key ? key->set_string(entry->valueName, *entry->data) : qv::Result<void>(key.error());
        if (!written)
            failure = written.error().message();
    }
    if (!failure.empty())
        return qv::Error(qv::ErrorCode::Io, "value edits: " + failure);
    return {};
}
