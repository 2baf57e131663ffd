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
    // A code to the main program's window, when it is there. While it waits for the answer, qvmon answers
    // its own window: a step that goes on afterwards first looks whether qvmon ended meanwhile.
    void NotifyMainProgram(std::uint32_t code) const;

    // qvmon has ended (the close code or the exit sequence): set as the end begins, so that a code taken
    // while the end tells the main program finds qvmon ended.
    bool Ended() const { return m_ended; }
    void MarkEnded() { m_ended = true; }

private:
    MonitorEnvironment m_env;
    MonitorPorts m_ports;
    CTimerTable m_timers;
    std::string m_title;
    std::string m_mainTitle;
    bool m_ended = false;
};

} // namespace qvmon
