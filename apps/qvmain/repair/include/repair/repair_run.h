#pragma once

// The repair of a scan's checked detections, without a window: the checked engine detections saved into
// one quarantine archive (when QUARANTINE is on), each checked row repaired and marked, what is left handed
// to the boot-time repair and tried once more, the outcome told, the restart asked for or done, the
// browser's start page put back and the monitor started again. The scan page runs it on a worker
// (or the scan's own thread for an automatic repair); every question and every act outside the engine
// goes through IRepairPorts, which the window answers with message boxes and a test with a script.
//
//     repair::RepairSettings settings = repair::ReadRepairSettings(registry, languageFile);
//     repair::RepairOutcome outcome = repair::RepairDetections(engine, run.Rows(), settings, ports);

#include "repair/repair_engine.h"
#include "scan_run/result_rows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::registry {
class Registry;
}

namespace repair {

struct RepairTexts {
    std::string movingQuarantine = "Saving into the quarantine";            // ID_MOVING_QUARANTINE
    std::string repairing = "repairing";                                    // ID_REPAIR_ING
    std::string success = "Repaired";                                       // ID_REPAIR_SUCCESS (row state)
    std::string fail = "Not repaired";                                      // ID_REPAIR_FAIL (row state)
    std::string done = "repaired";                                          // ID_REPAIR_OK
    std::string allRepaired = "Every item was repaired.";                   // ID_REPAIR_SUCC
    std::string rebootToRepair = "Restart now to finish the repair?";       // ID_REBOOT_TO_REPAIR
    std::string safeMode = "Scan again in safe mode to finish the repair."; // ID_SAFE_MODE_TO_REPAIR
    std::string noCopy = "%s could not be saved into the quarantine. Remove it without a copy?";
    std::string keptUncopied = "Items that could not be saved into the quarantine were left as they are.";
};

struct RepairSettings {
    std::optional<std::uint32_t> quarantine; // QUARANTINE: missing counts as on
    bool autoRepair = false;                 // AUTO_REPAIR is 1: no questions, restart at once
    bool startPageUse = false;               // START_PAGE_USE is 1
    std::optional<std::string> startPageUrl; // START_PAGE_URL, when it can be read
    bool windows2000OrLater = true;          // the target's Windows
    RepairTexts texts;
};

// The settings of HKCU\Software\MORVA, the target's Windows version and the language texts.
RepairSettings ReadRepairSettings(const qv::platform::registry::Registry& registry,
                                  const std::string& languageFile);

// A language text as a message shows it: "/r/n" a line break, then "/n" a line feed.
std::string MessageText(std::string_view text);

// Everything the repair does or asks outside the engine and the rows.
class IRepairPorts {
public:
    virtual ~IRepairPorts() = default;
    virtual void OnStatus(std::string_view /*text*/) {}
    virtual void OnProgress(std::size_t /*position*/, std::size_t /*range*/) {}
    virtual void OnRowState(std::size_t /*row*/) {} // the row's repair state changed
    // A line for the scan log: a checked detection's name and how its repair ended (ID_REPAIR_OK or
    // ID_REPAIR_FAIL), one a detection, once the repair has ended.
    virtual void OnLogLine(std::string_view /*message*/) {}
    virtual bool AskYesNo(std::string_view text) = 0;
    virtual void Inform(std::string_view text) = 0;
    virtual bool MonitorRunning() = 0;
    virtual void StartMonitor() = 0;
    virtual void WriteStartPage(const std::string& url) = 0;
    virtual void RestartTarget() = 0;
    // The engine's notice that processes are about to be ended (its caption and text), shown to the user
    // without waiting for an answer: the engine ends them at once. Not called while AUTO_REPAIR is on.
    virtual void Notice(std::string_view /*caption*/, std::string_view /*text*/) {}
};

struct RepairOutcome {
    bool allRepaired = true;
    bool restartAsked = false;
    bool restarted = false;
    bool monitorStarted = false;
    std::vector<std::size_t> repaired;     // top-level rows repaired
    std::vector<std::size_t> failed;       // rows something of which stays
    std::vector<std::size_t> keptUncopied; // rows left alone: no quarantine copy, and the user said no
};

// The whole repair over the checked top-level rows. The caller has stopped any scan and waited for it
// (CScanRun::Stop, then Wait) so the engine is free.
RepairOutcome RepairDetections(IRepairEngine& engine, scan_run::CResultRows& rows,
                               const RepairSettings& settings, IRepairPorts& ports);

} // namespace repair
