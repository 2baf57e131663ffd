#pragma once

// Stop and pause of a running scan: tokens the scan tests between two engine calls, never a suspended
// thread. A paused scan parks at its next test and waits there; a stop ends it at its next test, paused
// or not. Neither ever interrupts an engine call.
//
//     control.Pause();
//     control.WaitParked();   // the scan is parked: no engine call runs until Resume or Stop
//     control.Stop();

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace scan_run {

class CRunControl {
public:
    // Called by the scan between two steps: waits while paused; false once a stop was asked for. Neither
    // asked (nearly every step) is two loads and no lock.
    bool Continue() {
        if (StopRequested())
            return false;
        if (!m_pauseAsked.load(std::memory_order_acquire))
            return true;
        return ContinuePaused();
    }
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }

    void Stop();
    void Pause();
    void Resume();
    bool Paused() const;
    // Waits until the scan is parked at a test while paused (true), or the timeout passes or the scan has
    // left (false).
    bool WaitParked(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Clears stop and pause before a new run.
    void Reset();
    // The scan has left: wakes waiters of WaitParked.
    void Leave();

private:
    // Continue once a pause was asked for: parks under the lock until resumed or stopped.
    bool ContinuePaused();

    std::atomic<bool> m_stop{false};
    // m_paused as the scan's test reads it without the lock; written under the lock with m_paused.
    std::atomic<bool> m_pauseAsked{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false;
    bool m_parked = false;
    bool m_left = false;
};

} // namespace scan_run
