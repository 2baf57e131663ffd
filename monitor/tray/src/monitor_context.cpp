/*
 * Holds the environment, ports, timers and titles that qvmon's parts share, and passes on texts,
 * log lines and codes. ReadTitles has to run before NotifyMainProgram, which sends nothing while
 * the main title is empty.
 */
#include "monitor_context.h"

#include "common/settings.h"
#include "support/log_line.h"

#include <cstdio>
#include <utility>

namespace qvmon {

// The clock is taken from the member m_ports, since the parameter has been moved from by then.
CMonitorContext::CMonitorContext(MonitorEnvironment env, MonitorPorts ports)
    : m_env(std::move(env)), m_ports(std::move(ports)), m_timers(m_ports.clock) {}

void CMonitorContext::ReadTitles() {
    m_title = Lang("ID_QVMON_TITLE");
    if (m_title.empty())
        m_title = std::string(kDefaultMonitorTitle);
    m_mainTitle = Lang("ID_APP_TITLE");
}

std::string CMonitorContext::Lang(std::string_view key) const {
    return common::LangText(m_env.langFile, key);
}

void CMonitorContext::Log(std::string_view line) const {
    const std::string visible = log_line::VisibleText(line);
    if (m_ports.log)
        m_ports.log(visible);
    else
        std::fprintf(stderr, "qvmon: %s\n", visible.c_str());
}

void CMonitorContext::NotifyMainProgram(std::uint32_t code) const {
    if (m_mainTitle.empty() || !m_ports.peers->WindowExists(m_mainTitle))
        return;
    m_ports.peers->Send(m_mainTitle, code);
}

} // namespace qvmon
