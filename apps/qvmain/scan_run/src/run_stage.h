#pragma once

// What every stage of a scan run that calls the engine is given (the module check, the rule scan, the
// folder scan): the engine, the stop and pause tokens, the observer, the tally of what was examined, the
// findings and the log.
//
//     const RunStage stage{engine, control, observer, tally, findings, log};
//     bool reachedEnd = CRuleScan(stage).Run();

#include "findings.h"
#include "run_log.h"
#include "scan_run/run_control.h"
#include "scan_run/scan_engine.h"
#include "scan_tally.h"

namespace scan_run {

struct RunStage {
    IScanEngine& engine;
    CRunControl& control;
    IScanObserver& observer;
    CScanTally& tally;
    CFindings& findings;
    CRunLog& log;
};

} // namespace scan_run
