#pragma once

// The protection state machine: the first start once the databases are loaded (the file filter started,
// stopped and started again, the Run value written, the registry watch by REGMON), pause and resume from
// a code of another program, the scan or the menu, and a resume the file filter refuses. Every change is
// shown in the tray (icon, tip, balloon), written to REALTIME and told to the main program.
//
//     CProtection protection(context, settings, tray, [&] { exit(); });
//     protection.FirstStart(mode);
//     protection.Pause();
//     if (protection.Running()) ...

#include "monitor_context.h"
#include "monitor_settings.h"
#include "tray_face.h"

#include <cstdint>
#include <functional>

namespace qvmon {

class CProtection {
public:
    // exit runs qvmon's exit sequence, after a start of the filter failed.
    CProtection(CMonitorContext& context, CMonitorSettings& settings, CTrayFace& tray,
                std::function<void()> exit);

    // After the databases loaded; nothing more is started or written when a start fails (exit ran).
    void FirstStart(StartMode mode);
    void Pause();
    void Resume();
    // Code 208: the exception list was read again; REGMON is read again too, and applied once protection
    // started (before, the watch follows protection's start).
    void ReloadExceptions();

    // Loading, Running or Paused (Stopped is the core's, once it ended).
    ProtectionState State() const;
    bool Running() const { return m_running; }
    bool Started() const { return m_started; }
    // The last start of protection (a resume) was refused by the file filter.
    bool StartFailed() const { return m_startFailed; }
    bool RegistryWatchRuns() const { return m_registryWatch; }

private:
    bool StartController();
    // Starts or stops the registry watch as the switch says.
    void ApplyRegmon(std::uint32_t regmon);
    void ShowState();

    CMonitorContext& m_context;
    CMonitorSettings& m_settings;
    CTrayFace& m_tray;
    std::function<void()> m_exit;
    bool m_running = true;
    bool m_started = false;
    bool m_startFailed = false;
    bool m_registryWatch = false;
};

} // namespace qvmon
