#include "uikit/job_dialog.h"

#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_static.h"
#include "uikit/skinned_page.h"

#include <system_error>
#include <wx/gauge.h>

namespace {

// The worker is started this long after the dialog opens, and the dialog looks at the job this often.
constexpr int kStartDelayMs = 10;
constexpr int kTickMs = 50;

} // namespace

CJobProgressDialog::CJobProgressDialog(wxWindow* parent, const CSkinManager& skin, JobDialogKeys keys,
                                       const std::string& title, const std::string& status,
                                       JobProgress::Stop stop, Job job)
    : wxDialog(parent, wxID_ANY, SkinText(title), wxDefaultPosition, wxSize(360, 110)), m_keys(keys),
      m_job(std::move(job)), m_progress(stop) {
    m_page = new CSkinnedPage(this, skin, keys.dialog);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        m_page->SetSize(GetClientSize());
        e.Skip();
    });
    m_page->SetSize(GetClientSize());
    m_page->Relayout();
    // The label's own text is the job's: the skin's words stand only for a dialog nobody fills.
    if (CSkinStatic* label = m_page->Label(keys.status))
        label->SetText(status);
    if (wxGauge* bar = m_page->Progress(keys.bar)) {
        bar->SetRange(100);
        bar->SetValue(0);
    }
    // A job that cannot be stopped shows its stop button disabled, rather than one that ignores a click.
    if (CSkinButton* button = StopButton()) {
        button->SetDisabled(!m_progress.Stoppable());
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AskStop(); });
    }
    // Escape and the close box ask the job to stop; the dialog still waits for its end.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (!m_progress.Ended() && e.CanVeto()) {
            AskStop();
            e.Veto();
            return;
        }
        EndModal(wxID_CANCEL);
    });
    m_start.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { StartJob(); });
    m_tick.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    m_start.StartOnce(kStartDelayMs);
}

bool CJobProgressDialog::RunModal(bool& busy, const std::function<void(CJobProgressDialog&)>& see) {
    CentreOnParent();
    if (see)
        see(*this);
    busy = true;
    ShowModal();
    busy = false;
    return JobEnded();
}

CJobProgressDialog::~CJobProgressDialog() {
    m_start.Stop();
    m_tick.Stop();
    // Only reached with a job under way when the dialog was never shown modally to its end.
    if (m_worker.Busy()) {
        (void)m_progress.RequestStop();
        m_worker.Join();
    }
}

void CJobProgressDialog::StartJob() {
    if (m_worker.IsHeld())
        return;
    try {
        m_worker.Start();
    } catch (const std::system_error&) {
        // No thread: nothing ran, and the dialog ends at its next look as if the job had.
        m_progress.MarkEnded();
    }
    m_tick.Start(kTickMs);
}

void CJobProgressDialog::Tick() {
    if (std::optional<std::string> text = m_progress.TakeStatus())
        if (CSkinStatic* label = m_page->Label(m_keys.status))
            label->SetText(*text);
    if (wxGauge* bar = m_page->Progress(m_keys.bar))
        bar->SetValue(m_progress.NextBarPosition(bar->GetValue()));
    if (!m_progress.Ended())
        return;
    m_tick.Stop();
    m_worker.Join();
    if (IsModal())
        wxDialog::EndModal(m_endCode);
    else
        Hide();
}

void CJobProgressDialog::AskStop() {
    if (m_progress.RequestStop())
        if (CSkinButton* button = StopButton())
            button->SetDisabled(true);
}

void CJobProgressDialog::EndModal(int code) {
    if (m_worker.IsHeld() && !m_progress.Ended()) {
        m_endCode = code;
        AskStop();
        return;
    }
    // Ended before the job began: it never runs.
    m_start.Stop();
    if (IsModal())
        wxDialog::EndModal(code);
}

std::string CJobProgressDialog::StatusText() const {
    const CSkinStatic* label = m_page->Label(m_keys.status);
    return label != nullptr ? label->GetText() : std::string();
}

int CJobProgressDialog::BarPosition() const {
    const wxGauge* bar = m_page->Progress(m_keys.bar);
    return bar != nullptr ? bar->GetValue() : 0;
}

CSkinButton* CJobProgressDialog::StopButton() const {
    return m_page->Button(m_keys.stop);
}
