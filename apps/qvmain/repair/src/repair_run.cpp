/*
 * Reads the repair settings from the registry and language file, then carries out a whole repair
 * over the checked detections. Items are archived first, the user is asked about those that could
 * not be, and the rest are repaired in one pass, or two if something failed. The outcome then
 * decides the closing message, the restart and the monitor. Row indices of one snapshot tie all
 * the steps together and also address the live rows, so the list must keep its order during a run.
 */
#include "repair/repair_run.h"

#include "common/settings.h"
#include "common/system.h"
#include "platform/registry.h"
#include "support/ascii.h"

#include <set>

namespace repair {

namespace registry = qv::platform::registry;
using scan_run::kColumnName;
using scan_run::kColumnRepair;
using scan_run::kColumnSource;

RepairSettings ReadRepairSettings(const registry::Registry& reg, const std::string& languageFile) {
    RepairSettings settings;
    // Only a stored value of exactly 1 turns on the two switches below. The quarantine value is
    // kept as read, because RepairDetections gives its absence a meaning of its own.
    auto dword = [&](std::string_view name) {
        return common::ReadRegistryDword(reg, registry::Root::CurrentUser, common::kSettingsKey, name);
    };
    settings.quarantine = dword(common::setting::kQuarantine);
    settings.autoRepair = dword(common::setting::kAutoRepair) == 1u;
    settings.startPageUse = dword(common::setting::kStartPageUse) == 1u;
    // An empty address counts as none, so a repair can't overwrite the start page with blank text.
    if (auto url = common::ReadRegistryText(reg, registry::Root::CurrentUser, common::kSettingsKey,
                                            common::setting::kStartPageUrl);
        url && !url->empty())
        settings.startPageUrl = *url;
    settings.windows2000OrLater = common::IsNT5OrLater(reg);
    // Each text keeps its built-in default when the language file has none.
    auto text = [&](std::string& field, std::string_view key) {
        field = common::LangText(languageFile, key, field);
    };
    RepairTexts& t = settings.texts;
    text(t.movingQuarantine, "ID_MOVING_QUARANTINE");
    text(t.repairing, "ID_REPAIR_ING");
    text(t.success, "ID_REPAIR_SUCCESS");
    text(t.fail, "ID_REPAIR_FAIL");
    text(t.done, "ID_REPAIR_OK");
    text(t.allRepaired, "ID_REPAIR_SUCC");
    text(t.rebootToRepair, "ID_REBOOT_TO_REPAIR");
    text(t.safeMode, "ID_SAFE_MODE_TO_REPAIR");
    return settings;
}

// Turns the marks /r/n and /n, spelled with forward slashes, into real line breaks: "a/r/nb/nc"
// becomes a, CR LF, b, LF, c. A /r without /n after it stays as text. Near the end substr just
// returns fewer characters, so no length check is needed.
std::string MessageText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, 4) == "/r/n") {
            out += "\r\n";
            i += 4;
        } else if (text.substr(i, 2) == "/n") {
            out += '\n';
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Every checked parent row ends in exactly one of the outcome's lists: keptUncopied, repaired or
// failed. Unchecked rows and child rows are left alone. Engine calls report success as 0.
RepairOutcome RepairDetections(IRepairEngine& engine, scan_run::CResultRows& rows,
                               const RepairSettings& settings, IRepairPorts& ports) {
    RepairOutcome outcome;
    const RepairTexts& texts = settings.texts;
    // The engine's notices of this repair go to the user; none outlives it (the ports are the caller's).
    engine.SetNotifier(
        [&ports](std::string_view caption, std::string_view text) { ports.Notice(caption, text); });
    // A guard object, so that the callback holding a reference to ports is dropped on an exception
    // as well as on a normal return.
    struct NotifierReset {
        IRepairEngine& engine;
        ~NotifierReset() { engine.SetNotifier(nullptr); }
    } notifierReset{engine};
    // Quarantine is on by default: an absent setting counts as 1, and any other stored value turns
    // it off.
    const bool quarantine = settings.quarantine.value_or(1) == 1;
    // Taken before the engine does any work, so that the end of the run can tell a monitor that
    // stopped meanwhile from one that was never running.
    const bool monitorBefore = ports.MonitorRunning();
    const std::vector<scan_run::ResultRow> all = rows.Snapshot();
    const std::size_t n = all.size();
    auto checkedParent = [&](std::size_t i) { return all[i].parent && all[i].checked; };
    auto folderScanRow = [&](std::size_t i) {
        return ascii::EqualsNoCase(all[i].columns[kColumnSource], scan_run::kSourceFolderScan);
    };

    // Saved first: an item the archive could not take is removed only when the user says so.
    std::set<std::size_t> uncopied;
    if (quarantine) {
        ports.OnStatus(texts.movingQuarantine);
        engine.QuarantineCreate();
        ports.OnProgress(0, n);
        for (std::size_t i = 0; i < n; ++i) {
            ports.OnProgress(i, n);
            // Folder-scan rows are not offered to the archive, so they never enter uncopied and go
            // to repair without a question.
            if (checkedParent(i) && !folderScanRow(i) && engine.Quarantine(all[i].columns[kColumnName]) != 0)
                uncopied.insert(i);
        }
        ports.OnProgress(n, n);
        if (engine.QuarantineClose() != 0)
            // An archive that could not be finished saved nothing of any item.
            for (std::size_t i = 0; i < n; ++i)
                if (checkedParent(i) && !folderScanRow(i))
                    uncopied.insert(i);
    }
    ports.OnProgress(0, n);
    engine.SetDisableAlert(settings.autoRepair ? 1 : 0);

    // With quarantine off, uncopied is empty, so nothing is asked and nothing is skipped.
    std::set<std::size_t> skipped;
    for (std::size_t i : uncopied) {
        std::string question = texts.noCopy;
        if (auto at = question.find("%s"); at != std::string::npos)
            question.replace(at, 2, all[i].columns[kColumnName]);
        // An automatic repair asks nothing, and so removes nothing it could not save.
        if (settings.autoRepair || !ports.AskYesNo(MessageText(question)))
            skipped.insert(i);
    }

    std::string lastName;
    std::vector<bool> repairedRow(n, false);
    // Both passes share repairedRow, so the second retries only what failed. Skipped rows are
    // marked failed once and don't affect the return value. Say row 0 succeeds, row 2 is skipped
    // and row 4 fails: the first pass returns false, and the second calls the engine for row 4
    // alone. Had row 4 succeeded, there would be no second pass.
    auto pass = [&](bool second) {
        bool allOk = true;
        for (std::size_t i = 0; i < n; ++i) {
            ports.OnProgress(i, n);
            if (!checkedParent(i) || repairedRow[i])
                continue;
            const std::string& name = all[i].columns[kColumnName];
            lastName = name;
            if (skipped.contains(i)) {
                if (!second) {
                    rows.SetColumn(i, kColumnRepair, texts.fail);
                    ports.OnRowState(i);
                }
                continue;
            }
            ports.OnStatus(name + " " + texts.repairing);
            int result = 0;
            if (folderScanRow(i)) {
                // A folder-scan detection's file is the row right below it.
                const std::string path =
                    i + 1 < n && !all[i + 1].parent ? all[i + 1].columns[kColumnName] : "";
                // With no child row below, or an empty name in it, there is no file to repair. The
                // row then counts as failed without an engine call.
                result = path.empty() ? 1 : engine.Repair(path);
            } else {
                result = engine.AdRepair(name);
            }
            repairedRow[i] = result == 0;
            rows.SetColumn(i, kColumnRepair, result == 0 ? texts.success : texts.fail);
            ports.OnRowState(i);
            allOk = allOk && result == 0;
        }
        return allOk;
    };
    bool allOk = pass(false);
    ports.OnProgress(n, n);
    if (!allOk) {
        ports.OnProgress(0, n);
        engine.AdFailedRepair();
        allOk = pass(true);
    }
    ports.OnProgress(n, n);
    // The name is empty only when no parent row was checked; the status then shows the closing
    // word alone.
    ports.OnStatus(lastName.empty() ? texts.done : lastName + " " + texts.done);

    for (std::size_t i = 0; i < n; ++i) {
        if (!checkedParent(i))
            continue;
        if (skipped.contains(i))
            outcome.keptUncopied.push_back(i);
        else if (repairedRow[i])
            outcome.repaired.push_back(i);
        else
            outcome.failed.push_back(i);
        // The scan log keeps each detection's end, before a restart can cut the program short.
        ports.OnLogLine(all[i].columns[kColumnName] + " " + (repairedRow[i] ? texts.done : texts.fail));
    }
    // Items left by the user's choice wait for no restart; what the engine could not remove does.
    outcome.allRepaired = outcome.failed.empty() && outcome.keptUncopied.empty();
    bool restart = false;
    // One real failure outweighs items kept by choice: with one row in failed and one in
    // keptUncopied, the restart or safe mode text is used, and the text about kept items is not
    // shown.
    if (outcome.failed.empty()) {
        ports.Inform(MessageText(outcome.keptUncopied.empty() ? texts.allRepaired : texts.keptUncopied));
    } else if (settings.windows2000OrLater) {
        if (settings.autoRepair) {
            restart = true;
        } else {
            outcome.restartAsked = true;
            restart = ports.AskYesNo(MessageText(texts.rebootToRepair));
        }
    } else {
        // The old question's answer changed nothing: it is told, not asked.
        ports.Inform(MessageText(texts.safeMode));
    }

    // The start page goes back before a restart takes effect.
    if (settings.startPageUse && settings.startPageUrl)
        ports.WriteStartPage(*settings.startPageUrl);
    // The monitor is started again only if it was running at the start, has stopped since, and no
    // restart was requested.
    if (restart) {
        outcome.restarted = true;
        ports.RestartTarget();
    } else if (monitorBefore && !ports.MonitorRunning()) {
        outcome.monitorStarted = true;
        ports.StartMonitor();
    }
    return outcome;
}

} // namespace repair
