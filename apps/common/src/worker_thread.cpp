/*
 * Executes Run and AfterRun on a detached thread and lets the owner suspend, watch and wait for
 * that job. m_mutex guards the held job, the result and the count of running threads, and
 * m_changed wakes those who wait on them. An ended job stays held, so Start begins a new one only
 * after Close.
 */
#include "common/worker_thread.h"

namespace common {

CWorkerThread::~CWorkerThread() {
    Join();
}

void CWorkerThread::Join() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_running == 0; });
}

std::thread::id CWorkerThread::Start(bool suspended) {
    m_stop.store(0);
    std::lock_guard lock(m_mutex);
    if (m_held)
        return m_held_id;
    auto job = std::make_shared<Job>();
    job->resumed = !suspended;
    // The new thread blocks on m_mutex until Start returns, so it cannot lower m_running before it
    // is raised.
    std::thread thread([this, job] { ThreadMain(job); });
    m_held = job;
    // Read before detach, after which the thread object has no id.
    m_held_id = thread.get_id();
    ++m_running;
    // The object, not the thread handle, keeps track of the job: Close and the destructor wait on it.
    thread.detach();
    return m_held_id;
}

void CWorkerThread::Resume() {
    std::lock_guard lock(m_mutex);
    if (m_held)
        m_held->resumed = true;
    m_changed.notify_all();
}

void CWorkerThread::Close() {
    std::lock_guard lock(m_mutex);
    if (m_held)
        m_held->resumed =
            true; // a suspended job that nobody will resume must not keep the destructor waiting
    m_held.reset();
    m_held_id = {};
    m_changed.notify_all();
}

bool CWorkerThread::IsHeld() const {
    std::lock_guard lock(m_mutex);
    return m_held != nullptr;
}

bool CWorkerThread::HasEnded() const {
    std::lock_guard lock(m_mutex);
    return m_held && m_held->ended;
}

bool CWorkerThread::Busy() const {
    std::lock_guard lock(m_mutex);
    return m_held && !m_held->ended;
}

bool CWorkerThread::Idle() const {
    std::lock_guard lock(m_mutex);
    return m_running == 0;
}

int CWorkerThread::Result() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

void CWorkerThread::ThreadMain(std::shared_ptr<Job> job) {
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return job->resumed; });
    }
    const int result = Run();
    AfterRun();
    std::lock_guard lock(m_mutex);
    m_result = result;
    job->ended = true;
    --m_running;
    // Notified under the lock, so Join cannot return and let the object go while this thread still
    // uses m_changed.
    m_changed.notify_all();
}

void CWorkerThread::WaitWithMessages(const std::function<void()>& pump, std::chrono::milliseconds slice) {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // The copy keeps the job alive across a Close and shows whether another job took its
            // place.
            std::shared_ptr<Job> job = m_held;
            if (!job || job->ended)
                return;
            // Woken early by the job's end or a Close.
            if (m_changed.wait_for(lock, slice, [&] { return job->ended || m_held != job; }))
                return;
        }
        // Called unlocked, so it may itself call Close or Resume.
        if (pump)
            pump();
    }
}

} // namespace common
