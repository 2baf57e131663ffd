#pragma once

// The hand-over between worker threads and the interface thread. wxWidgets is not thread-safe: a worker
// never touches a widget, it posts the change to the UI thread.
//
//     void CSkinStatic::SetText(std::string text) {
//         if (MarshalToUi(*this, [this, text] { SetText(text); }))
//             return;                                     // on a worker: posted, done here
//         ...                                             // on the UI thread: change the widget
//     }
//     m_run.WaitWithMessages(PumpUiEvents);               // a wait on the UI thread keeps windows answering
//
// Batches of many small changes (result rows) go through UiBatchQueue (ui_queue.h), one posted drain a
// batch.

#include "uikit/ui_queue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <wx/event.h>
#include <wx/thread.h>

// For setters that workers may call: on the UI thread returns false (the caller goes on); on any other thread
// queues `call` to the UI thread through `handler` and returns true (the caller returns). The owner stops its
// workers before it destroys the control.
template <typename F>
bool MarshalToUi(wxEvtHandler& handler, F&& call) {
    if (wxThread::IsMain())
        return false;
    handler.CallAfter(std::forward<F>(call));
    return true;
}

// Dispatches what waits for the UI thread (window events and calls posted with CallAfter) and returns;
// the pump of a wait on the UI thread (common::CWorkerThread::WaitWithMessages). On the UI thread only.
void PumpUiEvents();

// One job at a time off the interface thread, for a page whose buttons start long work: the job runs on a
// worker and returns what to do with its result, which then runs on the interface thread through handler;
// Busy() holds until it has. A job started while one runs is refused (false). Destroying the runner waits
// for a job under way and drops what it would have posted.
//
//     m_jobs.Run([this] { auto rows = ReadRows(); return std::function<void()>([this, rows] { Fill(rows); });
//     });
class CUiJobRunner {
public:
    explicit CUiJobRunner(wxEvtHandler& handler)
        : m_handler(handler), m_alive(std::make_shared<std::atomic<bool>>(true)) {}
    ~CUiJobRunner() {
        m_alive->store(false);
        if (m_worker.joinable())
            m_worker.join();
    }
    CUiJobRunner(const CUiJobRunner&) = delete;
    CUiJobRunner& operator=(const CUiJobRunner&) = delete;

    bool Run(std::function<std::function<void()>()> job) {
        if (m_busy.exchange(true))
            return false;
        if (m_worker.joinable())
            m_worker.join();
        m_worker = std::thread([this, job = std::move(job), alive = m_alive] {
            std::function<void()> done = job();
            m_handler.CallAfter([this, done = std::move(done), alive] {
                if (!alive->load())
                    return;
                done();
                m_busy = false;
            });
        });
        return true;
    }
    bool Busy() const { return m_busy.load(); }

private:
    wxEvtHandler& m_handler;
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::atomic<bool> m_busy{false};
    std::thread m_worker;
};
