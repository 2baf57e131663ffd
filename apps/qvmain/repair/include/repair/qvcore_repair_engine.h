#pragma once

// libqvCore.so behind the repair's engine interface (library repair_qvcore).

#include "repair/repair_engine.h"

namespace repair {

class CQvCoreRepairEngine final : public IRepairEngine {
public:
    ~CQvCoreRepairEngine() override;
    void SetNotifier(RepairNotifier notify) override;
    void QuarantineCreate() override;
    int Quarantine(const std::string& itemName) override;
    int QuarantineClose() override;
    void SetDisableAlert(int flag) override;
    int AdRepair(const std::string& itemName) override;
    int Repair(const std::string& path) override;
    int AdFailedRepair() override;
    int RestoreInit(const std::string& archive) override;
    int RestoreCount() override;
    int RestoreNext() override;
    std::optional<std::string> View(const std::string& archive) override;

private:
    RepairNotifier m_notify; // the library's notifier context points here while one is set
};

} // namespace repair
