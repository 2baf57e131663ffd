/*
 * Shows a form for sending a suspicious file with a description, checks what was typed, and runs
 * the sending in the background behind a progress dialog. Send reads and validates the form, asks
 * for consent if the box is unticked, disables the form and opens the progress dialog, whose timer
 * starts the run shortly after. Collect does the work away from the UI thread and passes status
 * and bar changes back through CallAfter, while cancelling travels the other way as a flag. Ended
 * hands the outcome to ReportEnded, which enables the form again and tells the user. The form owns
 * the progress dialog, and a non-null m_progress means that a report is under way.
 */
#include "report/report_dialog.h"

#include "platform/text.h"
#include "uikit/chooser.h"
#include "uikit/message_box.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_static.h"
#include "uikit/ui_thread.h"

#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>

namespace {

// Held in code page 949 because SetFontText gets it together with the label texts, which LabelText
// converts the same way.
const std::string kGulim = qv::platform::text::cp949("굴림");
constexpr int kWidth = 405;
// The two sentences at the top wrap at the skin's 12 pixels (the breaks in their texts were placed for a
// smaller font): the form is taller by the lines they gained, and everything below them moves down as much.
constexpr int kSentenceRoom = 36;
// 560 + 36 gives 596 pixels. The buttons are placed from this bottom edge, so they follow the
// extra room without adding it themselves.
constexpr int kHeight = 560 + kSentenceRoom;

// A text of the string table as wxWidgets controls and titles take it; the table itself is UTF-8.
wxString Text(int id) {
    return wxString::FromUTF8(std::string(ReportString(id)));
}

// A text of the string table as the skinned label takes it: code page 949.
std::string LabelText(int id) {
    return qv::platform::text::cp949(ReportString(id));
}

} // namespace

// ---- the form ----

CReportDlg::CReportDlg(ReportDialogOptions options)
    : CSkinDialog(nullptr, wxID_ANY, Text(111), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX),
      m_options(std::move(options)) {
    // Each hook left empty gets a default working on the real screen; a hook set by the caller is
    // kept. A replacement for ask has to return wxYES for agreement, as Send compares with that
    // value and not with wxID_YES.
    if (!m_options.ask)
        m_options.ask = [this](const std::string& text, long style) {
            return uikit::ShowMessage(this, wxString::FromUTF8(text), Text(111), style);
        };
    if (!m_options.chooseFile)
        m_options.chooseFile = [this]() -> std::string {
            // An empty path stands for a cancelled choice, and the browse button then leaves the
            // attachment as it was.
            const auto chosen = uikit::ChooseFiles(this, wxString(), wxString::FromUTF8("모든파일|*"),
                                                   uikit::FileChoice::Open);
            return chosen.empty() ? std::string() : chosen.front().utf8_string();
        };
    if (!m_options.showAbout)
        m_options.showAbout = [this] {
            CReportAboutDlg about(this);
            about.ShowModal();
        };
    SetClientSize(kWidth, kHeight);
    SetProgramIcon(*this, kReportIconId);
    SetSkinImage(LoadSkinBitmap(ProgramResourcePath(kReportBackgroundId)).get(), kReportBackgroundGaps);

    // Per label: its string id, text colour, text offset with bold flag, and the background bitmap
    // with the gaps for stretching it. The last three rows differ only in the text, as they are
    // the section headings.
    struct LabelLook {
        int text;
        SkinColor colour;
        int x, y, bold;
        int bitmap;
        NineSliceGaps gaps;
    };
    const LabelLook looks[5] = {{102, SkinRgb(0, 0, 0), 65, 18, 0, 139, {66, 68, 5, 0}},
                                {103, SkinRgb(33, 87, 226), 8, 3, 0, 140, {5, 5, 5, 8}},
                                {104, SkinRgb(33, 87, 226), 15, 2, 1, 141, {15, 15, 3, 5}},
                                {105, SkinRgb(33, 87, 226), 15, 2, 1, 141, {15, 15, 3, 5}},
                                {106, SkinRgb(33, 87, 226), 15, 2, 1, 141, {15, 15, 3, 5}}};
    for (int i = 0; i < 5; ++i) {
        // Created without position or size: Layout places the labels. Their window ids run from
        // 1008 to 1012.
        m_labels[i] = new CSkinStatic(this, 1008 + i);
        const NineSliceGaps& g = looks[i].gaps;
        m_labels[i]->SetBitmap(looks[i].bitmap, g.left, g.top, g.right, g.bottom);
        m_labels[i]->SetFontText(LabelText(looks[i].text), kGulim, looks[i].colour, SkinRgb(255, 255, 255),
                                 looks[i].x, looks[i].y, 12, looks[i].bold);
    }

    new wxStaticBox(this, wxID_ANY, wxString(), wxPoint(30, 185 + kSentenceRoom), wxSize(kWidth - 60, 90));
    new wxStaticText(this, wxID_ANY, wxString::FromUTF8("이름"), wxPoint(45, 197 + kSentenceRoom));
    m_name = new wxTextCtrl(this, kReportNameEdit, wxString(), wxPoint(110, 193 + kSentenceRoom),
                            wxSize(kWidth - 150, -1));
    new wxStaticText(this, wxID_ANY, wxString::FromUTF8("e 메일"), wxPoint(45, 222 + kSentenceRoom));
    m_email = new wxTextCtrl(this, kReportEmailEdit, wxString(), wxPoint(110, 218 + kSentenceRoom),
                             wxSize(kWidth - 150, -1));
    new wxStaticText(this, wxID_ANY, wxString::FromUTF8("제목"), wxPoint(45, 247 + kSentenceRoom));
    m_title = new wxTextCtrl(this, kReportTitleEdit, wxString(), wxPoint(110, 243 + kSentenceRoom),
                             wxSize(kWidth - 150, -1));
    m_details = new wxTextCtrl(this, kReportDetailsEdit, wxString(), wxPoint(40, 310 + kSentenceRoom),
                               wxSize(kWidth - 80, 80), wxTE_MULTILINE | wxVSCROLL);
    m_attachment = new wxTextCtrl(this, kReportAttachmentEdit, wxString(), wxPoint(40, 425 + kSentenceRoom),
                                  wxSize(kWidth - 120, -1));
    m_browse = new wxButton(this, wxID_ANY, "...", wxPoint(kWidth - 75, 424 + kSentenceRoom), wxSize(35, -1));
    m_consent = new wxCheckBox(this, kReportConsentCheck,
                               wxString::FromUTF8("악성코드 분석을 위한 시스템 정보 수집을 허락합니다."),
                               wxPoint(40, 465 + kSentenceRoom));
    m_consent->SetValue(true);
    m_close = new wxButton(this, wxID_CANCEL, wxString::FromUTF8("닫기"), wxPoint(kWidth - 220, kHeight - 45),
                           wxSize(90, 28));
    m_send = new wxButton(this, kReportSendButton, wxString::FromUTF8("신고하기"),
                          wxPoint(kWidth - 120, kHeight - 45), wxSize(90, 28));
    m_send->SetDefault();
    // Lengths as the edits count them (characters); the CP949 byte limits hold when the form is read.
    m_name->SetMaxLength(kReportNameLimit);
    m_email->SetMaxLength(kReportEmailLimit);
    m_title->SetMaxLength(kReportTitleLimit);
    m_attachment->SetMaxLength(kReportAttachmentLimit);

    m_send->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Send(); });
    // Close() raises wxEVT_CLOSE_WINDOW, so this button and the one in the title bar go through
    // the same handler below.
    m_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    m_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (const std::string path = m_options.chooseFile(); !path.empty())
            ChooseAttachment(path);
    });
    Bind(wxEVT_SIZE, &CReportDlg::Layout, this);
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
        if (dynamic_cast<wxTextCtrl*>(event.GetEventObject()) != nullptr)
            return event.Skip(); // the edits keep their own menu
        // PopupMenu returns only after the menu has been dismissed, so the menu can be owned by
        // this scope.
        const std::unique_ptr<wxMenu> menu = MakeContextMenu();
        PopupMenu(menu.get());
    });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_options.showAbout(); }, kReportAboutCommand);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (m_progress != nullptr) {
            m_progress->Cancel(); // the form goes once the report under way has ended
            return;
        }
        // A modal form must leave through EndModal so that ShowModal returns; a modeless one skips
        // the event, and the default handling destroys it.
        if (IsModal())
            EndModal(wxID_CANCEL);
        else
            event.Skip();
    });
    // SetClientSize ran before the size handler was bound, so the labels have no place yet. This
    // direct call gives them their first one.
    wxSizeEvent size(GetClientSize());
    Layout(size);
}

CReportDlg::~CReportDlg() {
    delete m_progress; // joins its worker before this form's options go
}

// Without a text for string 101 the menu comes back empty, not with a blank entry.
std::unique_ptr<wxMenu> CReportDlg::MakeContextMenu() const {
    auto menu = std::make_unique<wxMenu>();
    if (!ReportString(101).empty())
        menu->Append(kReportAboutCommand, Text(101));
    return menu;
}

// Places only the five labels; the other controls keep the fixed positions from the constructor.
// With a client width of 405 the top label spans x 35 to 389 and the section headings x 50 to 375.
void CReportDlg::Layout(wxSizeEvent& event) {
    const int right = GetClientSize().x;
    constexpr int left = 10, top = 10;
    if (m_labels[0] == nullptr)
        return;
    m_labels[0]->SetSize(left + 25, top, right - 51, 80);
    m_labels[1]->SetSize(left + 26, 97, right - 50, 50 + kSentenceRoom);
    // Each heading ends at or just above its controls: the first covers y 201 to 221, where the
    // box around name, address and title begins. Moving a row here means moving those controls in
    // the constructor too.
    const int rows[3] = {165 + kSentenceRoom, 285 + kSentenceRoom, 400 + kSentenceRoom};
    for (int i = 0; i < 3; ++i)
        m_labels[2 + i]->SetSize(left + 40, rows[i], right - 80, 20);
    event.Skip();
}

void CReportDlg::Ask(int stringId, long style) {
    m_options.ask(std::string(ReportString(stringId)), style);
}

// Takes a snapshot of the edits, so what the user changes afterwards does not reach a report
// already started. The attachment stays UTF-8, as it is a path to open and not text for the mail.
CReportForm CReportDlg::ReadForm() const {
    CReportForm form;
    form.name = SkinTextCp949(m_name->GetValue());
    form.email = SkinTextCp949(m_email->GetValue());
    form.title = SkinTextCp949(m_title->GetValue());
    // The details' line breaks as the analysts read them: CR LF.
    wxString details = m_details->GetValue();
    // Two steps, so that a break which already is CR LF does not become CR CR LF: both "a\r\nb"
    // and "a\nb" pass through "a\nb" and end as "a\r\nb".
    details.Replace("\r\n", "\n");
    details.Replace("\n", "\r\n");
    form.details = SkinTextCp949(details);
    form.attachment = m_attachment->GetValue().utf8_string();
    form.consent = m_consent->GetValue();
    // Limiting comes last because conversion and added CRs change the byte count: a Hangul
    // syllable is one character in an edit but two bytes in code page 949.
    return LimitReportForm(std::move(form));
}

// The path is passed in and not read from the edit, because Send may have emptied the edit by then
// and ChooseAttachment has not filled it yet.
void CReportDlg::TellAttachmentRefused(int stringId, const std::string& path) {
    // The form's text, and under it why the file cannot be read.
    std::string text(ReportString(stringId));
    if (const std::string reason = InspectAttachment(path).reason; !reason.empty())
        text += "\n\n" + reason;
    m_options.ask(text, wxOK);
}

// The edit changes only once the file has passed; after a refusal it keeps the earlier attachment.
void CReportDlg::ChooseAttachment(const std::string& path) {
    const AttachmentCheck check = CheckAttachment(path);
    if (const int message = AttachmentMessage(check); message != 0)
        return TellAttachmentRefused(message, path);
    // Reached only when AttachmentMessage gave no text, so a missing file needs its own message
    // here.
    if (check == AttachmentCheck::Missing)
        return Ask(136, wxOK);
    m_attachment->ChangeValue(wxString::FromUTF8(path));
}

void CReportDlg::Send() {
    // A second press while a report runs must not start another, since m_progress can hold just
    // one dialog.
    if (m_progress != nullptr || !m_send->IsEnabled())
        return;
    const CReportForm form = ReadForm();
    const FormCheck check = ValidateReportForm(form);
    if (check.message != 0) {
        if (check.clearAttachment)
            m_attachment->ChangeValue(wxString());
        if (check.focus == kReportAttachmentEdit)
            TellAttachmentRefused(check.message, form.attachment);
        else
            Ask(check.message, wxOK);
        // The message box comes first and the focus moves afterwards, so the cursor ends up in the
        // field to correct. An id that matches no child leaves the focus alone.
        if (wxWindow* focus = FindWindow(check.focus))
            focus->SetFocus();
        return;
    }
    // An answer other than yes drops the attempt and leaves the form as filled in. After a yes the
    // report goes on with form.consent still false.
    if (!form.consent && m_options.ask(std::string(ReportString(114)), wxYES_NO) != wxYES)
        return;
    if (!m_options.mailSettingsFile.empty()) {
        // Reading the file replaces the whole mail structure, so the caller's timeout is saved and
        // put back. The file is read at each send, and changes to it count without a restart.
        const auto timeout = m_options.mail.replyTimeout;
        m_options.mail = ReadReportMailSettings(m_options.mailSettingsFile.string());
        m_options.mail.replyTimeout = timeout;
    }
    // No outcome is held while a report runs; ReportEnded sets the new one.
    m_outcome.reset();
    // The progress dialog is shown modeless, so disabling the form is what keeps the user from
    // editing or sending meanwhile. As a top-level window the dialog itself stays usable.
    Disable();
    // The progress dialog calls back only while it lives, and the form deletes it before it goes itself.
    m_progress = new CReportProgressDlg(
        this, m_options, form,
        [this](ReportOutcome outcome, const std::string& reason) { ReportEnded(outcome, reason); });
    m_progress->Show();
}

void CReportDlg::ReportEnded(ReportOutcome outcome, const std::string& reason) {
    // This runs inside the dialog's own Ended, so deleting it here would destroy an object still
    // in use. Destroy() puts the deletion off, and clearing the pointer keeps the form's
    // destructor from deleting it a second time.
    m_progress->Destroy();
    m_progress = nullptr;
    m_outcome = outcome;
    Enable();
    if (outcome == ReportOutcome::Sent) {
        // The report went out: its own fields are emptied, so a second press cannot send it twice, while
        // the sender's name and address stay for the next report. The button stays usable: a user with a
        // second sample need not start the program again.
        m_title->ChangeValue(wxString());
        m_details->ChangeValue(wxString());
        m_attachment->ChangeValue(wxString());
        Ask(115, wxOK);
    } else {
        // Failed and Cancelled share this branch. Only a failure brings a reason, and the fields
        // keep their contents for another try.
        std::string text(ReportString(116));
        if (!reason.empty())
            text += "\n\n" + reason;
        m_options.ask(text, wxOK);
    }
}

// ---- the About box ----

CReportAboutDlg::CReportAboutDlg(wxWindow* parent)
    : CSkinDialog(parent, wxID_ANY, wxString::FromUTF8("QvReport 정보"), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_version(wxString::FromUTF8("QvReport 버전 1.0.0.5")) {
    SetClientSize(260, 90);
    SetSkinImage(LoadSkinBitmap(ProgramResourcePath(kReportBackgroundId)).get(), kReportBackgroundGaps);
    SetProgramIcon(*this, kReportIconId);
    if (const wxBitmap icon = ProgramIconBitmap(kReportIconId); icon.IsOk())
        new wxStaticBitmap(this, wxID_ANY, icon, wxPoint(20, 20));
    new wxStaticText(this, wxID_ANY, m_version, wxPoint(66, 28));
    auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8("확인"), wxPoint(160, 52), wxSize(80, 28));
    ok->SetDefault();
}

// ---- the progress dialog ----

// The collector's view of the dialog: every change posted to the UI thread, the cancel flag read as it is.
class CReportProgressDlg::CPostingProgress : public CReportProgress {
public:
    explicit CPostingProgress(CReportProgressDlg& dialog) : m_dialog(dialog) {}
    void SetStatus(std::string_view text) override {
        // The lambdas capture the dialog and not this object, which lives on Collect's stack and
        // may be gone when they run. The text is copied because a string_view may not outlive the
        // call.
        m_dialog.CallAfter([d = &m_dialog, t = std::string(text)] { d->ShowStatus(t); });
    }
    void SetRange(int lower, int upper) override {
        m_dialog.CallAfter([d = &m_dialog, lower, upper] {
            // A gauge needs a range of at least 1: limits 5 and 5 give 1, not 0.
            d->m_bar->SetRange(std::max(upper - lower, 1));
            d->m_bar->SetValue(0);
        });
    }
    void SetPos(int position) override {
        m_dialog.CallAfter(
            [d = &m_dialog, position] { d->m_bar->SetValue(std::clamp(position, 0, d->m_bar->GetRange())); });
    }
    void SetStep(int step) override { m_step.store(step); }
    void StepIt() override {
        // The step is read when posting, so a later SetStep does not alter steps already queued.
        m_dialog.CallAfter([d = &m_dialog, step = m_step.load()] {
            const int next = d->m_bar->GetValue() + step;
            // Running past the end starts over: with range 100 and step 10, 90 goes to 100, and
            // the next step gives 110 and so 0.
            d->m_bar->SetValue(next > d->m_bar->GetRange() ? 0 : next);
        });
    }
    bool IsCancelled() const override { return m_dialog.m_cancelled.load(); }

private:
    CReportProgressDlg& m_dialog;
    // Atomic because it is set and read outside the UI thread, without going through the posted
    // calls; 10 holds until SetStep is called.
    std::atomic<int> m_step{10};
};

CReportProgressDlg::CReportProgressDlg(wxWindow* parent, const ReportDialogOptions& options, CReportForm form,
                                       std::function<void(ReportOutcome, const std::string&)> onEnd)
    : CSkinDialog(parent, wxID_ANY, wxString::FromUTF8("시스템 정보 분석중..."), wxDefaultPosition,
                  wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_options(options), m_form(std::move(form)), m_onEnd(std::move(onEnd)), m_start(this),
      m_mailTimer(this) {
    SetClientSize(300, 105);
    SetSkinImage(LoadSkinBitmap(ProgramResourcePath(kReportBackgroundId)).get(), kReportBackgroundGaps);
    m_status = new wxStaticText(this, 1012, wxString(), wxPoint(10, 12), wxSize(280, 18));
    m_bar = new wxGauge(this, 1011, 100, wxPoint(10, 38), wxSize(280, 16));
    m_cancel = new wxButton(this, wxID_CANCEL, wxString::FromUTF8("취소"), wxPoint(200, 68), wxSize(90, 28));
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); });
    // The event is not skipped, so closing only asks for cancellation. The dialog stays until the
    // run has ended and Ended hides it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
    // Bound to the id of m_start, so that ticks of m_mailTimer cannot start the run again.
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { m_run.Start(); }, m_start.GetId());
    // One shot after 50 ms: the constructor returns and the form can store m_progress and show the
    // dialog before the work begins.
    m_start.StartOnce(50);
}

CReportProgressDlg::~CReportProgressDlg() {
    // With the start timer stopped, no new run can begin once the join below is under way.
    m_start.Stop();
    m_mailTimer.Stop();
    // The run posts to this dialog: it must end before the dialog goes.
    m_cancelled = true;
    m_run.Join();
}

// Only raises the flag, which the collector polls through IsCancelled; it neither waits nor closes
// anything. Pressed before the start timer fires, it lets the run start with the flag already set.
void CReportProgressDlg::Cancel() {
    m_cancelled = true;
}

// The latest status shown, or an empty string before the first one.
std::string CReportProgressDlg::StatusText() const {
    return m_history.empty() ? std::string() : m_history.back();
}

void CReportProgressDlg::ShowStatus(const std::string& text) {
    m_history.push_back(text);
    m_status->SetLabel(SkinText(text));
    if (text == kReportMailStatus && !m_mailTimer.IsRunning())
        m_mailTimer.Start(100);
}

// The body of the background run. It touches no control directly, and its result travels through
// m_outcome and m_reason, not through the return value, which is 0 for each outcome. The resolver
// and registry in the options must not be null.
int CReportProgressDlg::Collect() {
    CPostingProgress progress(*this);
    CReportCollector collector(*m_options.resolver, *m_options.registry, progress);
    const ReportOutcome outcome =
        collector.CollectAndSendReport(m_form, m_options.mail, m_options.tempFolder, m_options.programFolder);
    // The reason is stored before the outcome, so whoever reads Failed from m_outcome finds the
    // text complete.
    if (outcome == ReportOutcome::Failed)
        m_reason = ReportFailureText(collector.LastFailure(), m_options.mail);
    m_outcome = static_cast<int>(outcome);
    return 0;
}

void CReportProgressDlg::Ended() {
    // The end is reported once only: a second call would reach ReportEnded after m_progress was
    // cleared.
    if (m_ended)
        return;
    m_ended = true;
    m_mailTimer.Stop();
    m_run.Close();
    auto outcome = static_cast<ReportOutcome>(m_outcome.load());
    // Only Sent is turned into Cancelled; a failure stays a failure and keeps its reason even if
    // the user cancelled.
    if (m_cancelled && outcome == ReportOutcome::Sent)
        outcome = ReportOutcome::Cancelled; // the user cancelled: the report counts as not sent
    Hide();
    // Must stay the last statement, as the callback gives this dialog up for destruction and no
    // member may be used after it.
    m_onEnd(outcome, outcome == ReportOutcome::Failed ? m_reason : std::string());
}
