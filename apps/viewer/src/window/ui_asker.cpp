/*
 * Shows a message box for a caller on the main thread or on a worker and returns whether it was
 * answered with yes. On the main thread the box opens directly; a worker posts it to the parent
 * window and sleeps until an answer or Close wakes it. Both sides share the closed flag and the
 * answer under one mutex.
 */
#include "ui_asker.h"

#include "uikit/message_box.h"
#include "uikit/skin_draw.h"

#include <optional>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/window.h>

CUiAsker::CUiAsker(wxWindow* parent) : m_parent(parent) {}

bool CUiAsker::Ask(const std::string& text, const std::string& caption) {
    return Show(text, caption, wxYES_NO | wxICON_QUESTION);
}

void CUiAsker::Tell(const std::string& text, const std::string& caption) {
    (void)Show(text, caption, wxOK | wxICON_INFORMATION);
}

void CUiAsker::Close() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }
    m_state->answered.notify_all();
}

bool CUiAsker::Show(const std::string& text, const std::string& caption, long style) {
    wxWindow* parent = m_parent;
    auto state = m_state;
    auto ask = [parent, text, caption, style] {
        return uikit::ShowMessage(parent, SkinText(text), SkinText(caption), style) == wxYES;
    };
    if (wxThread::IsMain())
        return !state->closed && ask();
    auto answer = std::make_shared<std::optional<bool>>();
    {
        std::lock_guard lock(state->mutex);
        if (state->closed)
            return false;
    }
    // Posted to the frame: a frame destroyed first drops the call, and Close has answered by then.
    parent->CallAfter([state, answer, ask] {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
        }
        // Asked without the lock: the box stays open as long as the user likes, and Close must be
        // able to take the mutex meanwhile.
        const bool yes = ask();
        {
            std::lock_guard lock(state->mutex);
            *answer = yes;
        }
        state->answered.notify_all();
    });
    std::unique_lock lock(state->mutex);
    // The condition also covers an answer that came before the wait began.
    state->answered.wait(lock, [&] { return state->closed || answer->has_value(); });
    return answer->value_or(false);
}
