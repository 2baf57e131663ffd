/*
 * Steps a progress position once per tick while the outcome is Running; any other outcome holds
 * until Start.
 */
#include "qvmain/init_progress.h"

namespace qvmain {

InitProgress::Outcome InitProgress::Start(bool worker_started) {
    m_position = 0;
    m_outcome = worker_started ? Outcome::Running : Outcome::WorkerFailed;
    return m_outcome;
}

InitProgress::Outcome InitProgress::Tick(bool databases_ready, std::chrono::milliseconds elapsed) {
    if (m_outcome != Outcome::Running)
        return m_outcome;
    // Tested before the limit, so databases ready on a late tick still give Ready, not TimedOut.
    if (databases_ready) {
        m_position = 100;
        return m_outcome = Outcome::Ready;
    }
    if (m_position == 100)
        m_position = 0;
    ++m_position;
    if (elapsed >= m_limit)
        m_outcome = Outcome::TimedOut;
    return m_outcome;
}

} // namespace qvmain
