#pragma once

// What the repair and the quarantine page ask of the detection engine: the exports of libqvCore.so they
// call, one method each, so that a test can stand a scripted engine in its place. CQvCoreRepairEngine
// (qvcore_repair_engine.h) is the real one. One call at a time.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace repair {

// Where the engine's repair notices go (caption, text): called on the repairing thread, must not wait.
using RepairNotifier = std::function<void(std::string_view caption, std::string_view text)>;

class IRepairEngine {
public:
    virtual ~IRepairEngine() = default;

    virtual void SetNotifier(RepairNotifier notify) { (void)notify; } // QvSetRepairNotifier; empty: none

    virtual void QuarantineCreate() = 0;                     // QvQuarantine_Create
    virtual int Quarantine(const std::string& itemName) = 0; // QvQuarantine: 0 saved, 1 failed
    virtual int QuarantineClose() = 0;                       // QvQuarantine_Close: 0, 1 not finished
    virtual void SetDisableAlert(int flag) = 0;              // QvSetDisableAlert
    virtual int AdRepair(const std::string& itemName) = 0;   // QvAdRepair: 0 all gone
    virtual int Repair(const std::string& path) = 0;         // QvRepair: 0 deleted
    virtual int AdFailedRepair() = 0;                        // QvAdFailedRepair
    virtual int RestoreInit(const std::string& archive) = 0; // QvQuarantine_RestoreInit: steps, 0 not opened
    virtual int RestoreCount() = 0;                          // QvGetRestoreCount
    virtual int RestoreNext() = 0;                           // QvQuarantine_Restore: position, then -1
    virtual std::optional<std::string> View(const std::string& archive) = 0; // QvQuarantineView
};

} // namespace repair
