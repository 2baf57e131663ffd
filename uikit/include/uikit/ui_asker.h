#pragma once

// The one way a worker asks the person something: the question (a message box, or a dialog of the
// program's own) runs on the interface thread while the worker waits for its answer.
//
//     uikit::CUiAsker asker(*frame);                        // on the interface thread, with the window
//     worker: if (asker.AskYesNo(text, caption)) ...        // posted, shown, answered
//     worker: int choice = asker.Ask([frame, path] { return AskOverwrite(frame, path); }, kCancel);
//     frame's end: asker.Close(); then join the worker
//
// A question is answered with its `no` (false for AskYesNo) without being shown once the asker is closed:
// by Close, by the end of its window, or by the program's close code (uikit::EndModalDialogsThen closes
// every asker and so releases a worker waiting on an answer). A question shown when that happens is a
// modal dialog the close code ends as cancelled. So no worker waits on a window that is gone or a box
// nobody may answer. On the interface thread itself a question runs at once.
//
// Copies share one asker: a worker keeps a copy of its own.

#include <functional>
#include <memory>
#include <wx/string.h>

class wxWindow;

namespace uikit {

class CUiAsker {
public:
    // On the interface thread. The questions' boxes have `window` as their parent; its end closes the
    // asker.
    explicit CUiAsker(wxWindow& window);

    // Runs `question` on the interface thread and returns its answer; `no` when the asker was closed
    // before the question began. A question that began is waited for (it may use what the caller lent
    // it): it is a modal dialog, which the close code or its window's end ends.
    int Ask(std::function<int()> question, int no) const;
    // uikit::AskYesNo over the window; true for yes.
    bool AskYesNo(const wxString& text, const wxString& caption) const;
    // uikit::Tell over the window; returns once the person acknowledged it (or the asker closed).
    void Tell(const wxString& text, const wxString& caption) const;

    // Answers every waiting and later question with its `no`. Any thread.
    void Close() const;
    bool Closed() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Closes every asker of the process, and those made from now on (the program ends on its close code).
void CloseEveryAsker();

} // namespace uikit
