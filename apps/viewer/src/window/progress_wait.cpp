/*
 * A 50 ms timer drives the wait: each tick asks m_busy first, then counts the time against the
 * limit, then moves the bar. The worker's end, the time limit, the cancel button and the close box
 * all lead to Finish, which does its work once and then destroys the window. The dialog must
 * therefore be created with new.
 */
#include "progress_wait.h"

#include "uikit/skin_draw.h"
#include "viewer/page_table.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
constexpr int kTick = 50;
}

CProgressWaitDlg::CProgressWaitDlg(wxWindow* parent, const std::string& text, std::function<bool()> busy,
                                   std::function<void(bool)> done, int limit_ms)
    : wxDialog(parent, wxID_ANY, SkinText("Morva System Information - 2007"), wxDefaultPosition,
               wxDefaultSize, wxCAPTION),
      m_timer(this), m_busy(std::move(busy)), m_done(std::move(done)), m_limit(limit_ms) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, SkinText(text)), 0, wxALL, 10);
    m_bar = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(320, 18));
    m_bar->SetValue(0);
    sizer->Add(m_bar, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    auto* cancel = new wxButton(this, wxID_CANCEL, SkinText(viewer::cp949("취소")));
    sizer->Add(cancel, 0, wxALL | wxALIGN_RIGHT, 10);
    SetSizerAndFit(sizer);
    CentreOnParent();
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(true); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(true); });
    Bind(wxEVT_TIMER, &CProgressWaitDlg::OnTick, this);
    m_timer.Start(kTick);
}

void CProgressWaitDlg::OnTick(wxTimerEvent&) {
    if (!m_busy()) {
        Finish(false);
        return;
    }
    m_elapsed += kTick;
    // Time is counted in ticks, not read from a clock: a limit of 120 ends the wait on the third
    // tick (50, 100, 150).
    if (m_elapsed >= m_limit) {
        Finish(true);
        return;
    }
    m_position = (m_position + 1) % 100;
    m_bar->SetValue(m_position);
}

void CProgressWaitDlg::Finish(bool cut_short) {
    if (m_finished)
        return;
    // Set before m_done runs, so a Cancel made from inside the callback returns at once.
    m_finished = true;
    m_timer.Stop();
    Hide();
    if (m_done)
        m_done(cut_short);
    Destroy();
}
