#include "uikit/ui_asker.h"

#include "uikit/message_box.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>
#include <wx/app.h>
#include <wx/thread.h>
#include <wx/window.h>

namespace uikit {

struct CUiAsker::State {
    std::mutex mutex;
    std::condition_variable answered;
    bool closed = false;
    // Read on the interface thread only, and only while the asker is open: its end closes the asker.
    wxWindow* window = nullptr;

    void Close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        answered.notify_all();
    }
    bool IsClosed() {
        std::lock_guard lock(mutex);
        return closed;
    }
};

namespace {

// Every asker of the process, for the close code.
struct Askers {
    std::mutex mutex;
    bool allClosed = false;
    std::vector<std::weak_ptr<CUiAsker::State>> states;
};

Askers& Registry() {
    static Askers askers;
    return askers;
}

} // namespace

CUiAsker::CUiAsker(wxWindow& window) : m_state(std::make_shared<State>()) {
    m_state->window = &window;
    window.Bind(wxEVT_DESTROY, [state = std::weak_ptr<State>(m_state), &window](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() != &window)
            return;
        if (auto held = state.lock())
            held->Close();
    });
    Askers& askers = Registry();
    std::lock_guard lock(askers.mutex);
    if (askers.allClosed)
        m_state->closed = true;
    std::erase_if(askers.states, [](const auto& weak) { return weak.expired(); });
    askers.states.push_back(m_state);
}

int CUiAsker::Ask(std::function<int()> question, int no) const {
    std::shared_ptr<State> state = m_state;
    if (wxThread::IsMain())
        return state->IsClosed() ? no : question();
    if (wxTheApp == nullptr || state->IsClosed())
        return no;
    struct Pending {
        bool started = false;
        std::optional<int> answer;
    };
    auto pending = std::make_shared<Pending>();
    // Posted to the application, which outlives every window: the call always runs, and finds the asker
    // closed when the window went first (its end is seen on this same thread).
    wxTheApp->CallAfter([state, pending, question = std::move(question)] {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
            pending->started = true;
        }
        const int got = question();
        {
            std::lock_guard lock(state->mutex);
            pending->answer = got;
        }
        state->answered.notify_all();
    });
    // A question already running is waited for even when the asker closes meanwhile (it may use what the
    // worker lent it); it is a modal dialog, which the close code or its window's end ends.
    std::unique_lock lock(state->mutex);
    state->answered.wait(lock,
                         [&] { return pending->answer.has_value() || (state->closed && !pending->started); });
    return pending->answer.value_or(no);
}

bool CUiAsker::AskYesNo(const wxString& text, const wxString& caption) const {
    return Ask([state = m_state, text,
                caption] { return uikit::AskYesNo(state->window, text, caption) ? 1 : 0; },
               0) != 0;
}

void CUiAsker::Tell(const wxString& text, const wxString& caption) const {
    (void)Ask(
        [state = m_state, text, caption] {
            uikit::Tell(state->window, text, caption);
            return 0;
        },
        0);
}

void CUiAsker::Close() const {
    m_state->Close();
}

bool CUiAsker::Closed() const {
    return m_state->IsClosed();
}

void CloseEveryAsker() {
    std::vector<std::shared_ptr<CUiAsker::State>> open;
    {
        Askers& askers = Registry();
        std::lock_guard lock(askers.mutex);
        askers.allClosed = true;
        for (const auto& weak : askers.states)
            if (auto state = weak.lock())
                open.push_back(std::move(state));
        askers.states.clear();
    }
    for (const auto& state : open)
        state->Close();
}

} // namespace uikit
