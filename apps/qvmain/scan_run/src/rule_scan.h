#pragma once

// The engine's rule scan (QvScan) to its end, progress from QvGetScanCurrentPos (range 0..101).
//
//     const bool reachedEnd = CRuleScan(stage).Run();

#include "run_stage.h"

namespace scan_run {

class CRuleScan {
public:
    explicit CRuleScan(RunStage stage) : m_stage(stage) {}
    // True once the engine said the scan reached its end; false when the run was stopped first.
    bool Run();

private:
    RunStage m_stage;
};

} // namespace scan_run
