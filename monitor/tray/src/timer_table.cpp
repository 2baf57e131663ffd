/*
 * Keeps timers in a map ordered by id; the caller takes the ids from Due and passes each to
 * Restart, which confirms the timer and sets its next time.
 */
#include "timer_table.h"

namespace qvmon {

void CTimerTable::Set(int id, std::chrono::milliseconds period) {
    m_timers[id] = Timer{period, m_clock->Now() + period};
}

std::optional<std::chrono::steady_clock::time_point> CTimerTable::NextDue() const {
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const auto& [id, timer] : m_timers)
        if (!next || timer.due < *next)
            next = timer.due;
    return next;
}

std::vector<int> CTimerTable::Due(std::chrono::steady_clock::time_point now) const {
    std::vector<int> due;
    for (const auto& [id, timer] : m_timers)
        if (timer.due <= now)
            due.push_back(id);
    return due;
}

bool CTimerTable::Restart(int id, std::chrono::steady_clock::time_point now) {
    auto it = m_timers.find(id);
    if (it == m_timers.end() || it->second.due > now)
        return false;
    // Counted from now, not from the old due time: a 5000 ms timer due at 10000 but served at
    // 17000 is next due at 22000.
    it->second.due = now + it->second.period;
    return true;
}

} // namespace qvmon
