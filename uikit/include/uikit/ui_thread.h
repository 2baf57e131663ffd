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

#include <functional>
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
