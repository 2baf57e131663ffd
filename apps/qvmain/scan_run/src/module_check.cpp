/*
 * Runs the engine's MemoryScan on the modules of running target processes, or on one file from an
 * autostart place. Both paths count the item, show it to the observer, then hand the record to the
 * findings under their own stage. A failed lookup is logged as not examined, except where the
 * thing is simply gone.
 */
#include "module_check.h"

#include "platform/fs.h"
#include "platform/process.h"

namespace scan_run {

namespace fs = qv::platform::fs;
namespace process = qv::platform::process;
using qv::ErrorCode;

void CModuleCheck::ScanRunningPrograms() {
    auto processes = process::list_target_processes(m_resolver);
    if (!processes) {
        m_stage.log.NotExamined("the running programs: " + processes.error().message());
        return;
    }
    for (const process::ProcessInfo& info : *processes) {
        if (!m_stage.control.Continue())
            return;
        auto modules = process::list_modules(m_resolver, info);
        if (!modules) {
            // A process that ended meanwhile has nothing left to examine.
            if (modules.error().code() != ErrorCode::NotFound && process::process_info(m_resolver, info.pid))
                m_stage.log.NotExamined("the modules of process " + std::to_string(info.pid) + " (" +
                                        info.image_path + "): " + modules.error().message());
            continue;
        }
        // No list of seen paths is kept: a library loaded by three programs is counted and scanned
        // three times.
        for (const process::ModuleInfo& module : *modules) {
            if (!m_stage.control.Continue())
                return;
            m_stage.tally.CountBeforeRules();
            m_stage.observer.OnCurrentItem(module.path);
            m_stage.findings.Take(m_stage.engine.MemoryScan(module.path), Stage::Modules);
        }
    }
}

void CModuleCheck::ExamineFile(const std::string& file) {
    auto info = fs::stat(m_resolver, file);
    if (!info) {
        if (info.error().code() != ErrorCode::NotFound)
            m_stage.log.NotExamined(file + ": " + info.error().message());
        return;
    }
    // Checked before counting, so folders and files met after a stop stay out of the tally.
    if ((info->attributes & fs::kDirectory) != 0 || !m_stage.control.Continue())
        return;
    m_stage.tally.CountBeforeRules();
    m_stage.observer.OnCurrentItem(file);
    m_stage.findings.Take(m_stage.engine.MemoryScan(file), Stage::Autostart);
}

} // namespace scan_run
