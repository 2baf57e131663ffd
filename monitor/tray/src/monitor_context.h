#pragma once

// What the parts of qvmon's core share: its environment and seams, its window titles and the main
// program's, the language file's texts, its log and its timers.
//
//     CMonitorContext context(env, ports);
//     context.ReadTitles();
//     context.Ports().tray->ShowBalloon(context.Lang("ID_QVMON_START"), context.Title(), 10);
//     context.Timers().Set(kTimerAlert, 5000ms);

#include "qvmon/monitor_core.h"
#include "timer_table.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qvmon {

class CMonitorContext {
public:
    CMonitorContext(MonitorEnvironment env, MonitorPorts ports);

    const MonitorEnvironment& Env() const { return m_env; }
    const MonitorPorts& Ports() const { return m_ports; }
    CTimerTable& Timers() { return m_timers; }

    // qvmon's title (the language file's, else kDefaultMonitorTitle) and the main program's.
    void ReadTitles();
    const std::string& Title() const { return m_title; }
    const std::string& MainTitle() const { return m_mainTitle; }

    std::string Lang(std::string_view key) const;
    // A line of what the core refused or could not do: each stays one line, since lines carry names from
    // notices and the registry.
    void Log(std::string_view line) const;
    // A code to the main program's window, when it is there.
    void NotifyMainProgram(std::uint32_t code) const;

private:
    MonitorEnvironment m_env;
    MonitorPorts m_ports;
    CTimerTable m_timers;
    std::string m_title;
    std::string m_mainTitle;
};

} // namespace qvmon
