#pragma once

// The settings qvmon reads and writes: in the target's registry the notification switches (PROTECT_*),
// REGMON, SCAN_EXCEPT and its Run value; in QvCfg.ini REALTIME and where its pop-ups go. Without a registry
// nothing is read from it (the switches stay on) and nothing written to it.
//
//     CMonitorSettings settings(context);
//     settings.WriteRealtime(true);
//     auto [x, y] = settings.PopupPosition(0, 1024, 768, 250, 300);

#include "monitor_context.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace qvmon {

class CMonitorSettings {
public:
    explicit CMonitorSettings(const CMonitorContext& context) : m_context(context) {}

    // The four notification switches PROTECT_RUN, PROTECT_BHO, PROTECT_IE, PROTECT_OTHER; those that cannot
    // be read keep their value in switches.
    void ReadWatchSwitches(std::array<std::uint32_t, 4>& switches) const;
    // The registry watch's switch REGMON: read, and written as 1 when missing; 1 without a registry.
    std::uint32_t ReadRegmon() const;
    // The user allowed a file: the scans are to ask the exception list (SCAN_EXCEPT 1).
    void WriteScanExcept() const;
    // REALTIME of QvCfg.ini.
    void WriteRealtime(bool on) const;
    // The Run value Qvmon: the program as the target names it, followed by " /R".
    void WriteRunValue() const;
    void DeleteRunValue() const;

    // Where a pop-up goes (0 the alert, 1 the watch dialog): its saved position of [QVMON], or, when both
    // values are 0, the lower right corner of the screen, written back.
    std::pair<int, int> PopupPosition(int which, int screenWidth, int screenHeight, int width, int height);
    // The alert was dragged to left, top: saved when its left edge changed.
    void SaveAlertPosition(int left, int top);

private:
    const CMonitorContext& m_context;
    std::optional<int> m_savedAlertLeft;
};

} // namespace qvmon
