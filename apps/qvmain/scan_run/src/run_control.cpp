/*
 * Lets other threads pause, resume and stop a scan at points the scan itself chooses. Pause only
 * sets flags; the scan parks in ContinuePaused until Resume or Stop wakes it. One mutex and one
 * condition variable serve both sides, so WaitParked can tell its caller when the scan really
 * stands still.
 */
#include "scan_run/run_control.h"

namespace scan_run {

bool CRunControl::ContinuePaused() {
    std::unique_lock lock(m_mutex);
    if (!m_paused)
        return true;
    m_parked = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_paused || m_stop.load(std::memory_order_acquire); });
    m_parked = false;
    m_changed.notify_all();
    return !m_stop.load(std::memory_order_acquire);
}

void CRunControl::Stop() {
    std::lock_guard lock(m_mutex);
    m_stop.store(true, std::memory_order_release);
    m_changed.notify_all();
}

void CRunControl::Pause() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
    m_pauseAsked.store(true, std::memory_order_release);
    m_changed.notify_all();
}

void CRunControl::Resume() {
    std::lock_guard lock(m_mutex);
    m_paused = false;
    m_pauseAsked.store(false, std::memory_order_release);
    m_changed.notify_all();
}

bool CRunControl::Paused() const {
    std::lock_guard lock(m_mutex);
    return m_paused;
}

bool CRunControl::WaitParked(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [this] { return (m_parked && m_paused) || m_left; });
    // The wait also ends when the run leaves or the time is up, so the state is read again: only a
    // parked, still paused scan gives true.
    return m_parked && m_paused;
}

void CRunControl::Reset() {
    std::lock_guard lock(m_mutex);
    m_stop.store(false, std::memory_order_release);
    m_paused = false;
    m_pauseAsked.store(false, std::memory_order_release);
    m_parked = false;
    m_left = false;
}

void CRunControl::Leave() {
    std::lock_guard lock(m_mutex);
    m_left = true;
    m_changed.notify_all();
}

} // namespace scan_run
