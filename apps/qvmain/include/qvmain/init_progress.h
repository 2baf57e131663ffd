#pragma once

// The database-loading progress dialog's clock, without a window: the bar cycles 0..100 every 70 ms tick
// until the scan page reports the databases ready, then shows 100 and closes. Two endings the dialog did
// not have: the worker that loads the databases could not start (the dialog would wait for ever), and a
// time limit after which the dialog gives up with a message instead of hanging.
//
//     InitProgress clock;                         // 2 minutes
//     if (clock.Start(worker_started) == InitProgress::Outcome::WorkerFailed) show ID_ERROR_SCANING_START;
//     every 70 ms: auto o = clock.Tick(page.DatabasesReady(), elapsed); bar.SetValue(clock.Position());

#include <chrono>

namespace qvmain {

class InitProgress {
public:
    enum class Outcome { Running, Ready, WorkerFailed, TimedOut };

    static constexpr std::chrono::milliseconds kTickPeriod{70};
    static constexpr std::chrono::milliseconds kDefaultLimit{120000};

    explicit InitProgress(std::chrono::milliseconds limit = kDefaultLimit) : m_limit(limit) {}

    // The first timer: the scan's preparation was asked to start its worker.
    Outcome Start(bool worker_started);
    // Each tick: the ready flag wins (the bar shows 100); else the bar advances, wrapping from 100 to 0, and
    // the time limit is looked at.
    Outcome Tick(bool databases_ready, std::chrono::milliseconds elapsed);
    int Position() const { return m_position; }

private:
    std::chrono::milliseconds m_limit;
    int m_position = 0;
    Outcome m_outcome = Outcome::Running;
};

} // namespace qvmain
