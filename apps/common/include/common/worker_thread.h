#pragma once

// One long job off the user-interface thread, and a wait for it that keeps the window answering.
//
//     class CCleanRun : public common::CWorkerThread {
//         int Run() override { ...; return 0; }          // on the worker thread
//         void AfterRun() override { post "done" to the window; }
//     };
//     run.Start();
//     ...
//     run.RequestStop();
//     run.WaitWithMessages(PumpUiEvents);               // on the UI thread: posts of the job still land
//
// One user starts one job at a time. The job never touches widgets: it posts to the UI thread, which is
// why the wait must keep dispatching the UI thread's work while it waits (a wait that did not would
// deadlock with a job that waits for a posted call).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace common {

class CWorkerThread {
public:
    CWorkerThread() = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    // Waits until every job this object started has ended, closed or not: a job runs on this object. A
    // derived class whose job uses its own members calls Join in its destructor, before they go.
    virtual ~CWorkerThread();

    // Clears the stop request; when no thread is held, starts one (waiting for Resume when suspended is
    // set) and holds it. Returns the held thread's id: the running one's when a thread was already held.
    std::thread::id Start(bool suspended = false);
    // Lets a thread started suspended begin its job.
    void Resume();
    // Forgets the held thread; its job runs on to its end (the destructor still waits for it).
    void Close();

    // Waits, without dispatching anything, until every job this object started has ended.
    void Join();

    bool IsHeld() const;
    // True when the held thread's job and after-run have ended (false when none is held).
    bool HasEnded() const;
    // A held thread's job has not ended yet (a window's "busy").
    bool Busy() const;
    // Waits, without dispatching anything, for every job to end, then forgets the held thread: the next
    // Start starts a job again.
    void JoinAndClose() {
        Join();
        Close();
    }
    // The result of the last job that ended.
    int Result() const;

    // A word the job reads between its steps; Start clears it.
    void RequestStop() { m_stop.store(1); }
    bool StopRequested() const { return m_stop.load() != 0; }

    // On the UI thread: while a thread is held and has not ended, waits up to `slice` for its end and,
    // after each slice that passed without it, lets pump() dispatch the UI thread's waiting work. The held
    // thread is looked at again before every wait, so the wait ends at once when pump() closed it.
    // Returns at once when none is held. Never call it on the worker itself.
    void WaitWithMessages(const std::function<void()>& pump,
                          std::chrono::milliseconds slice = std::chrono::milliseconds(500));

protected:
    // The job; its result becomes Result().
    virtual int Run() = 0;
    // On the worker thread after Run.
    virtual void AfterRun() {}
    // No job of this object runs, closed or not.
    bool Idle() const;

private:
    struct Job {
        bool resumed = false;
        bool ended = false;
    };
    void ThreadMain(std::shared_ptr<Job> job);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<Job> m_held;
    std::thread::id m_held_id;
    int m_running = 0;
    int m_result = 0;
    std::atomic<std::uint32_t> m_stop{0};
};

// A CWorkerThread whose job and after-run are functions, for a window that runs one job of its own, or
// jobs of its own one after the other:
//
//     common::CFunctionWorker m_run{[this] { return Collect(); }, [this] { CallAfter([this] { Ended(); });
//     }};
//     common::CFunctionWorker m_worker;                 // a job given at each start
//     m_worker.JoinAndClose(); m_worker.Start([this, page] { Fill(page); return 0; });
//
// Declared last among the window's members, it is destroyed first and waits for its job then.
class CFunctionWorker : public CWorkerThread {
public:
    CFunctionWorker() = default;
    explicit CFunctionWorker(std::function<int()> job, std::function<void()> afterRun = {})
        : m_job(std::move(job)), m_afterRun(std::move(afterRun)) {}
    ~CFunctionWorker() override { Join(); }

    using CWorkerThread::Start;
    // Starts `job` (then `afterRun`) on a thread of its own, held as Start holds it; false, starting
    // nothing, while a job of this object still runs or a thread is held (JoinAndClose first).
    bool Start(std::function<int()> job, std::function<void()> afterRun = {}) {
        if (IsHeld() || !Idle())
            return false;
        m_job = std::move(job);
        m_afterRun = std::move(afterRun);
        Start();
        return true;
    }

protected:
    int Run() override { return m_job(); }
    void AfterRun() override {
        if (m_afterRun)
            m_afterRun();
    }

private:
    std::function<int()> m_job;
    std::function<void()> m_afterRun;
};

} // namespace common
