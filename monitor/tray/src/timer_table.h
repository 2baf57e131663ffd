#pragma once

// qvmon's window timers on a handed-in clock: each has a period and the time it is next due. The window
// thread fires those due (the wx timer or the poll loop waits until NextDue).
//
//     CTimerTable timers(clock);
//     timers.Set(kTimerAlert, 5000ms);
//     for (int id : timers.Due())
//         if (timers.Restart(id, now)) fire(id);

#include "qvmon/ports.h"

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace qvmon {

class CTimerTable {
public:
    explicit CTimerTable(const Clock* clock) : m_clock(clock) {}

    // Sets (or sets again) timer id: due one period from now.
    void Set(int id, std::chrono::milliseconds period);
    void Kill(int id) { m_timers.erase(id); }
    void Clear() { m_timers.clear(); }
    bool IsSet(int id) const { return m_timers.contains(id); }
    // When the next timer is due; nothing when none is set.
    std::optional<std::chrono::steady_clock::time_point> NextDue() const;

    // The timers due at now, in the order of their ids.
    std::vector<int> Due(std::chrono::steady_clock::time_point now) const;
    // Whether timer id is still set and due at now (a timer fired before it may have set or killed it);
    // then it is next due one period from now: one late tick never fires twice in a row.
    bool Restart(int id, std::chrono::steady_clock::time_point now);

private:
    struct Timer {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };

    const Clock* m_clock;
    std::map<int, Timer> m_timers;
};

} // namespace qvmon
