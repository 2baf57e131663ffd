#pragma once

// The module check (QvMemoryScan) of each module of the target's running programs, and of each file an
// autostart place names.
//
//     CModuleCheck modules(stage, target.Resolver());
//     modules.ScanRunningPrograms();
//     modules.ExamineFile("C:\\Program Files\\Glimmer\\bar.dll");

#include "platform/path.h"
#include "run_stage.h"

#include <string>

namespace scan_run {

class CModuleCheck {
public:
    CModuleCheck(RunStage stage, qv::platform::path::Resolver& resolver)
        : m_stage(stage), m_resolver(resolver) {}

    // The target's running programs only: the host's own (a few hundred on a busy machine, each with tens
    // of libraries) are no part of the Windows system the scan examines.
    void ScanRunningPrograms();
    // A file (a Windows path) an autostart place names; a folder or a missing file is passed over.
    void ExamineFile(const std::string& file);

private:
    RunStage m_stage;
    qv::platform::path::Resolver& m_resolver;
};

} // namespace scan_run
