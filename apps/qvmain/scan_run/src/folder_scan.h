#pragma once

// The folder scan: every file of the chosen folders whose name matches the masks of ALL_FILE_SCAN (*.*,
// or the five executable masks when it reads other than 1), QvPowerScan each. Its progress stays at or
// below 95 until the stage ends.
//
//     CFolderScan(stage).Run(target.Resolver(), options.folders, target.Setting(kAllFileScan));

#include "platform/path.h"
#include "run_stage.h"
#include "scan_run/folder_scanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scan_run {

class CFolderScan {
public:
    explicit CFolderScan(RunStage stage) : m_stage(stage) {}
    void Run(qv::platform::path::Resolver& resolver, const std::vector<std::string>& folders,
             std::optional<std::uint32_t> allFiles);

private:
    void OnScanner(CFolderScanner& scanner, CFolderScanner::Reason reason);

    RunStage m_stage;
    CFolderScanner m_scanner;
    std::int64_t m_files = 0;
    int m_divisor = 20000;
    int m_progress = 0;
};

} // namespace scan_run
