/*
 * Shares a job's status text, measure and stop request with the dialog that polls them; the text
 * and measure go under one mutex, the stop and end flags outside it.
 */
#include "uikit/job_progress.h"

#include <algorithm>
#include <utility>

void JobProgress::SetStatus(std::string text) {
    std::lock_guard lock(m_mutex);
    m_status = std::move(text);
}

void JobProgress::SetMeasure(std::uint64_t position, std::uint64_t range) {
    std::lock_guard lock(m_mutex);
    m_measure = std::pair{position, range};
}

bool JobProgress::RequestStop() {
    if (!m_stoppable)
        return false;
    m_stop.store(true);
    return true;
}

// Each text is handed out once: the exchange empties the slot, so a newer SetStatus replaces a
// text not yet taken.
std::optional<std::string> JobProgress::TakeStatus() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_status, std::nullopt);
}

int JobProgress::NextBarPosition(int shown) const {
    std::lock_guard lock(m_mutex);
    if (m_measure) {
        const auto [position, range] = *m_measure;
        if (range == 0)
            return 100;
        // Computed in long double: a 64-bit position times 100 would wrap.
        const long double share =
            static_cast<long double>(std::min(position, range)) * 100.0L / static_cast<long double>(range);
        return static_cast<int>(share);
    }
    if (m_ended.load())
        return 100;
    // Without a measure the bar cycles: 42 becomes 43, and 100 goes back to 0.
    return shown >= 100 || shown < 0 ? 0 : shown + 1;
}
