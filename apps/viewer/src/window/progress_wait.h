#pragma once

// CProgressWaitDlg: shown while a page's worker collects: a bar that moves every 50 ms (0 to 99, then from
// 0 again), the text, and a cancel button. It is not modal: the frame's contents are disabled while it shows
// and the event loop keeps running, so the worker's result is delivered as usual. It closes itself when
// `busy` answers false, when the time limit passes or on cancel, and then tells `done` (true when the
// wait was cut short: cancelled or timed out).

#include <functional>
#include <string>
#include <wx/dialog.h>
#include <wx/timer.h>

class wxGauge;

class CProgressWaitDlg : public wxDialog {
public:
    CProgressWaitDlg(wxWindow* parent, const std::string& text, std::function<bool()> busy,
                     std::function<void(bool cut_short)> done, int limit_ms);

    int Position() const { return m_position; }
    // Ends the wait as the cancel button does.
    void Cancel() { Finish(true); }

private:
    void OnTick(wxTimerEvent&);
    void Finish(bool cut_short);

    wxGauge* m_bar;
    wxTimer m_timer;
    std::function<bool()> m_busy;
    std::function<void(bool)> m_done;
    int m_position = 0;
    int m_elapsed = 0;
    int m_limit;
    bool m_finished = false;
};
