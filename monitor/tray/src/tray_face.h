#pragma once

// What the tray shows of qvmon: the tip (title, database and engine versions, the protection state in
// words) and the menu's texts by position.
//
//     CTrayFace face(context);
//     face.ShowState(ProtectionState::Running, false);    // the tip again
//     for (const CMonitorCore::MenuItem& item : face.Menu(running)) ...

#include "monitor_context.h"

#include <string>
#include <vector>

namespace qvmon {

class CTrayFace {
public:
    explicit CTrayFace(const CMonitorContext& context) : m_context(context) {}

    // Title, database version, engine version, joined by CR LF (also the About box's lines).
    std::string TipText() const;
    // Starting, running, paused, or off after a start that failed.
    std::string StateText(ProtectionState state, bool startFailed) const;
    // TipText and StateText, joined by CR LF.
    std::string Tip(ProtectionState state, bool startFailed) const;
    void ShowState(ProtectionState state, bool startFailed) const;

    // The menu's items by position (0..10; separators empty) and their command ids; the pause item says
    // what it would do now.
    std::vector<CMonitorCore::MenuItem> Menu(bool running) const;

private:
    const CMonitorContext& m_context;
};

} // namespace qvmon
