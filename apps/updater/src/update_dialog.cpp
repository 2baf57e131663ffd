/*
 * Drives one update run from a small window with a status line, a reason line and two progress
 * bars. StartUpdate, reached from the update button or the start timer, starts m_run, and
 * RunProcedure runs a CUpdateProcedure whose reports come back through CPostingObserver as
 * CallAfter calls, so the controls change on the UI thread. RunEnded then shows the result and
 * either quits, holds the end state for a while or allows another try. Closing the window asks the
 * run to stop and waits for its end before Quit calls the owner's onQuit.
 */
#include "updater/update_dialog.h"

#include "platform/text.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_static.h"
#include "uikit/ui_thread.h"

namespace {

using updater::UpdaterText;

const std::string kGulim = qv::platform::text::cp949("굴림");

// The dialog's layout is given in dialog units of a 9-point font: about 3/2 pixel across, 13/8 down.
wxPoint Dlu(int x, int y) {
    // Integer division drops the fraction: Dlu(40, 36) gives x = 120 / 2 = 60 and y = 468 / 8 =
    // 58.
    return {x * 3 / 2, y * 13 / 8};
}
wxSize DluSize(int w, int h) {
    return {w * 3 / 2, h * 13 / 8};
}

} // namespace

// Both excluded modes start without a window, but they differ later: OnShowWindow can still bring
// up a background window, while a hidden one stays hidden.
bool ShowsAtStart(int mode) {
    return mode != updater::kModeBackground && mode != updater::kModeHidden;
}

// The procedure's view of the window: every change posted to the UI thread, in order.
class CUpdateDlg::CPostingObserver : public updater::IUpdateObserver {
public:
    // The posted calls hold a plain pointer to the dialog. They wait in the dialog's own event
    // queue, which wxWidgets discards together with the handler.
    explicit CPostingObserver(CUpdateDlg& dialog) : m_dialog(dialog) {}
    void OnStatus(UpdaterText text) override {
        m_dialog.CallAfter([d = &m_dialog, text] { d->ShowStatus(text); });
    }
    void OnFileName(const std::string& name) override {
        // The name is captured by copy, since the caller's string may be gone when the UI thread
        // gets to the call.
        m_dialog.CallAfter([d = &m_dialog, name] { d->m_fileName->SetText(name); });
    }
    void OnFileProgress(int percent) override {
        m_dialog.CallAfter([d = &m_dialog, percent] { d->m_fileBar->SetValue(percent); });
    }
    void OnOverallRange(int total) override {
        // The range is kept at 1 or more, and OnOverallPos cuts positions to it, so the gauge is
        // given no value beyond its range.
        m_dialog.CallAfter([d = &m_dialog, total] { d->m_allBar->SetRange(std::max(total, 1)); });
    }
    void OnOverallPos(int position) override {
        m_dialog.CallAfter([d = &m_dialog, position] {
            d->m_allBar->SetValue(std::min(position, d->m_allBar->GetRange()));
        });
    }
    void OnShowWindow() override {
        // Mode and m_closing are tested when the call runs, not when it is posted: a close begun
        // in between must not bring the window back.
        m_dialog.CallAfter([d = &m_dialog] {
            if (d->Mode() != updater::kModeHidden && !d->m_closing)
                d->Show();
        });
    }

private:
    CUpdateDlg& m_dialog;
};

CUpdateDlg::CUpdateDlg(UpdateDialogOptions options)
    : CSkinDialog(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP),
      m_options(std::move(options)), m_timer(this), m_hold(this) {
    // The parameter was moved from in the initializer list, so from here on the values are read
    // from m_options.
    m_programs = std::make_unique<updater::CProgramControl>(m_options.texts, m_options.env.programFolder,
                                                            *m_options.resolver);
    m_programs->SetCloseWait(m_options.closeWait);
    m_observer = std::make_unique<CPostingObserver>(*this);
    SetClientSize(DluSize(218, 149));
    SetProgramIcon(*this, kUpdaterIconId);
    const std::unique_ptr<SkinBitmap> background = LoadSkinBitmap(ProgramResourcePath(kUpdaterBackgroundId));
    SetSkinImage(background.get(), kUpdaterBackgroundGaps);

    m_status = new CSkinStatic(this, wxID_ANY, Dlu(40, 36), DluSize(164, 11));
    m_reason = new CSkinStatic(this, wxID_ANY, Dlu(40, 48), DluSize(164, 11));
    m_fileCaption = new CSkinStatic(this, wxID_ANY, Dlu(12, 62), DluSize(40, 9));
    m_fileName = new CSkinStatic(this, wxID_ANY, Dlu(56, 61), DluSize(137, 11));
    m_fileName->SetFontText("", kGulim, SkinRgb(0, 0, 0), SkinRgb(255, 255, 255), 0, 1, 12, 0);
    m_fileBar = new wxGauge(this, wxID_ANY, 100, Dlu(12, 75), DluSize(192, 10));
    m_allCaption = new CSkinStatic(this, wxID_ANY, Dlu(12, 91), DluSize(40, 9));
    m_allBar = new wxGauge(this, wxID_ANY, 100, Dlu(12, 103), DluSize(192, 10));
    m_cancel = new wxButton(this, wxID_CANCEL, wxString(), Dlu(98, 122), DluSize(50, 14));
    m_update = new wxButton(this, wxID_ANY, wxString(), Dlu(155, 122), DluSize(50, 14));
    m_update->SetDefault();
    // Needs the controls created above, because it writes to them through their pointers.
    ResetTexts();

    m_update->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartUpdate(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Bind(wxEVT_CLOSE_WINDOW, &CUpdateDlg::OnClose, this);
    Bind(wxEVT_TIMER, &CUpdateDlg::OnTimer, this, m_timer.GetId());
    // Two timers report to this window and are told apart by their ids: m_timer starts the run,
    // m_hold ends the display of the final state.
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { Quit(); }, m_hold.GetId());
    // In button mode the run waits for a click; the other modes start by themselves after 300 ms.
    if (Mode() != updater::kModeButton)
        m_timer.StartOnce(300);
}

CUpdateDlg::~CUpdateDlg() {
    m_timer.Stop();
    m_hold.Stop();
    // The run posts to this window: it must end before the window goes.
    m_stop.request_stop();
    m_run.Join();
}

const std::string& CUpdateDlg::StatusText() const {
    return m_status->GetText();
}

const std::string& CUpdateDlg::FileNameText() const {
    return m_fileName->GetText();
}

const std::string& CUpdateDlg::ReasonText() const {
    return m_reason->GetText();
}

void CUpdateDlg::SetCancelLabel(UpdaterText text) {
    m_cancel->SetLabel(SkinText(m_options.texts.Get(text)));
}

void CUpdateDlg::ResetTexts() {
    const updater::CUpdaterTexts& t = m_options.texts;
    SetTitle(SkinText(t.Get(UpdaterText::UPDATE_HWND)));
    m_update->SetLabel(SkinText(t.Get(UpdaterText::BTN_UPDATE)));
    SetCancelLabel(UpdaterText::BTN_CANCEL);
    ShowStatus(UpdaterText::UPDATE_WAIT);
    m_reason->SetFontText("", kGulim, SkinRgb(200, 0, 0), SkinRgb(255, 255, 255), 5, 0, 12, 0);
    m_fileName->SetText("");
    // The captions and the file name sit on lines of 9 dialog units: no top margin.
    for (auto [label, text] : {std::pair{m_fileCaption, t.Get(UpdaterText::TRANSMISSION_FILE)},
                               std::pair{m_allCaption, t.Get(UpdaterText::ALL_FILE)}})
        label->SetFontText(text, kGulim, SkinRgb(0, 0, 0), SkinRgb(255, 255, 255), 0, 0, 12, 0);
    m_fileBar->SetValue(0);
    m_allBar->SetValue(0);
}

void CUpdateDlg::ShowStatus(UpdaterText text) {
    m_status->SetFontText(m_options.texts.Get(text), kGulim, SkinRgb(4, 69, 182), SkinRgb(255, 255, 255), 5,
                          5, 12, 1);
}

void CUpdateDlg::OnTimer(wxTimerEvent&) {
    StartUpdate();
}

void CUpdateDlg::StartUpdate() {
    // A click and the start timer can both arrive here. The disabled button or a run still held
    // turns the second one away.
    if (!m_update->IsEnabled() || m_closing || m_run.IsHeld())
        return;
    m_update->Disable();
    ResetTexts();
    m_result.reset();
    // A stop request cannot be taken back, so a new try needs a fresh source, set before the run
    // asks for its token.
    m_stop = std::stop_source();
    m_run.Start();
}

int CUpdateDlg::RunProcedure() {
    updater::CUpdateProcedure procedure(m_options.env, m_options.texts, *m_programs, *m_options.starter,
                                        *m_observer);
    updater::UpdateResult result = procedure.Run(m_stop.get_token());
    // Posted like the observer's reports, so m_result is written on the UI thread, behind the
    // changes the run queued before it.
    CallAfter([this, result] { m_result = result; });
    return static_cast<int>(result.outcome);
}

void CUpdateDlg::RunEnded() {
    m_run.Close();
    // While closing, OnClose itself waits for the run and quits, so nothing is shown or decided
    // here.
    if (!m_result || m_closing)
        return;
    ShowStatus(m_result->status);
    m_reason->SetText(updater::FailureReasonText(*m_result, m_options.texts));
    // Nothing runs any more: the button that cancelled now closes the window.
    SetCancelLabel(UpdaterText::BTN_CLOSE);
    if (updater::QuitsAfter(Mode(), m_result->outcome)) {
        // A "/b" window that showed itself keeps the end state long enough to be read.
        if (IsShown() && m_result->outcome != updater::UpdateOutcome::Cancelled)
            m_hold.StartOnce(static_cast<int>(kEndStateHold.count()));
        else
            Quit();
    } else if (m_result->outcome != updater::UpdateOutcome::Installed) {
        m_update->Enable(); // nothing was changed: a new try is safe
    }
}

void CUpdateDlg::Quit() {
    // The hold timer, RunEnded and OnClose all lead here; the flag makes onQuit run once.
    if (m_quit)
        return;
    m_quit = true;
    Hide();
    if (m_options.onQuit)
        m_options.onQuit();
}

void CUpdateDlg::OnClose(wxCloseEvent&) {
    if (m_closing)
        return;
    // Set before messages are pumped below: a second close, a click or RunEnded arriving during
    // the wait then returns early.
    m_closing = true;
    m_timer.Stop();
    m_hold.Stop();
    // A cancel mid-update undoes it: the run removes its downloads and starts again what it stopped. The
    // window keeps answering meanwhile.
    m_stop.request_stop();
    m_run.WaitWithMessages(PumpUiEvents, std::chrono::milliseconds(50));
    m_run.Join();
    m_run.Close();
    Quit();
}
