#pragma once

// The watch dialog (code 210): the registry-change notices the guard sends, shown one at a time when the
// switch of their category is on (PROTECT_RUN, PROTECT_BHO, PROTECT_IE, PROTECT_OTHER), 15 kept waiting;
// its buttons go to the next notice or end the writer, and a place the user silenced is not shown again
// for the rest of the run.
//
//     CWatchDialog watch(context);
//     watch.ReadSwitches(settings);
//     watch.OnNotice(record);           // code 210
//     watch.OnNext(silenceShown);

#include "monitor_context.h"
#include "monitor_settings.h"
#include "qvmon/alert_model.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace qvmon {

class CWatchDialog {
public:
    explicit CWatchDialog(const CMonitorContext& context) : m_context(context) {}

    void ReadSwitches(const CMonitorSettings& settings) { settings.ReadWatchSwitches(m_switches); }
    const std::array<std::uint32_t, 4>& Switches() const { return m_switches; }

    // A registry notice's record (868 bytes): shown at once when nothing waits, else queued.
    void OnNotice(std::string_view record);
    // Button 1000 (next or close) and 1004 (end the writer). With silenceShown, the shown change's place
    // is not shown again.
    void OnNext(bool silenceShown);
    void OnTerminate(bool silenceShown);
    const CWatchQueue& Queue() const { return m_watch; }

private:
    void ShowCurrent();

    const CMonitorContext& m_context;
    std::array<std::uint32_t, 4> m_switches{1, 1, 1, 1};
    CWatchQueue m_watch;
    WatchView m_view;
    // The changed places (lower case) the user asked not to be told of again.
    std::set<std::string> m_silenced;
};

} // namespace qvmon
