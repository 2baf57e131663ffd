#include "cleaner/cleaner_dialog.h"

#include "platform/text.h"
#include "uikit/link_static.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_static.h"
#include "uikit/ui_thread.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

constexpr int kWidth = 430;
constexpr int kHeight = 200;
const std::string kGulim = qv::platform::text::cp949("굴림");

// The worker's view of the window: every change posted to the UI thread in order.
class PostedDisplay : public cleaner::RunDisplay {
public:
    PostedDisplay(wxEvtHandler& ui, std::function<void(std::string)> status,
                  std::function<void(int)> progress, std::function<void(size_t, cleaner::RowResult)> row)
        : m_ui(ui), m_status(std::move(status)), m_progress(std::move(progress)), m_row(std::move(row)) {}
    void SetStatus(const std::string& text) override {
        m_ui.CallAfter([f = m_status, text] { f(text); });
    }
    void SetProgress(int position) override {
        m_ui.CallAfter([f = m_progress, position] { f(position); });
    }
    void RowDone(size_t row, const cleaner::RowResult& result) override {
        m_ui.CallAfter([f = m_row, row, result] { f(row, result); });
    }

private:
    wxEvtHandler& m_ui;
    std::function<void(std::string)> m_status;
    std::function<void(int)> m_progress;
    std::function<void(size_t, cleaner::RowResult)> m_row;
};

} // namespace

CCleanerDialog::CCleanerDialog(wxWindow* parent, CleanerDialogOptions options)
    : CSkinDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_options(std::move(options)), m_timer(this) {
    m_texts = cleaner::ReadCleaningTexts(m_options.lang_file);
    SetTitle(SkinText(m_texts.title));
    SetProgramIcon(*this, kCleanerIconId);
    // The window takes its background's size; without the picture it stays white at the size the controls
    // were placed for.
    const std::unique_ptr<SkinBitmap> background = LoadSkinBitmap(ProgramResourcePath(kCleanerBackgroundId));
    SetSkinImage(background.get(), kCleanerBackgroundGaps);
    const int width = background ? background->width : kWidth;
    const int height = (background ? background->height : kHeight) + kCleanerResultsHeight;
    SetClientSize(width, height);

    m_switches = cleaner::ReadSwitches(m_options.program_folder + "Opt.ini");

    // Two lines high: the messages that say what to do need the second.
    m_status = new CSkinStatic(this, wxID_ANY, wxPoint(95, 55), wxSize(width - 120, 36));
    m_status->SetFontText(m_texts.display_start, kGulim, SkinRgb(0, 0, 0), SkinRgb(255, 255, 255), 5, 2, 12,
                          0);
    m_status_history.push_back(m_texts.display_start);
    m_gauge = new wxGauge(this, wxID_ANY, 100, wxPoint(10, 95), wxSize(width - 20, 15));
    // The chosen items, each with what its cleaners removed once the run has passed it.
    m_results = new wxListCtrl(this, wxID_ANY, wxPoint(10, 120), wxSize(width - 20, height - 120 - 70),
                               wxLC_REPORT | wxLC_SINGLE_SEL);
    m_results->InsertColumn(0, wxString::FromUTF8("지울 항목"), wxLIST_FORMAT_LEFT, width - 20 - 150);
    m_results->InsertColumn(1, wxString::FromUTF8("결과"), wxLIST_FORMAT_LEFT, 125);
    const auto rows = cleaner::CleaningRows();
    m_list_row.assign(cleaner::kRowCount, -1);
    for (size_t i = 0; i < cleaner::kRowCount; ++i) {
        if (!m_switches[i])
            continue;
        const std::string& text = m_texts.items[i];
        m_list_row[i] =
            m_results->InsertItem(m_results->GetItemCount(),
                                  text.empty() ? wxString(std::string(rows[i].lang_key)) : SkinText(text));
    }
    m_close = new wxButton(this, wxID_ANY, wxString::FromUTF8("닫기"), wxPoint(width - 220, height - 60),
                           wxSize(100, 25));
    m_start = new wxButton(this, wxID_ANY, wxString::FromUTF8("시작"), wxPoint(width - 110, height - 60),
                           wxSize(100, 25));
    if (cleaner::NothingChosen(m_switches)) {
        // A run would only move the bar: say what to do instead, and offer no start.
        m_status->SetText(m_texts.nothing_chosen);
        m_status_history.push_back(m_texts.nothing_chosen);
        m_start->Disable();
    }
    m_start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartRun(); });
    m_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Bind(wxEVT_CLOSE_WINDOW, &CCleanerDialog::OnClose, this);
    Bind(wxEVT_TIMER, &CCleanerDialog::OnTimer, this);
    if (!m_options.showAbout)
        m_options.showAbout = [](wxWindow* owner) {
            CAboutBox about(owner, CleanerAboutContent());
            SetProgramIcon(about, kCleanerIconId);
            about.ShowModal();
        };
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
        const std::unique_ptr<wxMenu> menu = MakeContextMenu();
        PopupMenu(menu.get());
    });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_options.showAbout(this); }, kCleanerAboutCommand);
    m_timer.StartOnce(50);
}

std::unique_ptr<wxMenu> CCleanerDialog::MakeContextMenu() const {
    auto menu = std::make_unique<wxMenu>();
    menu->Append(kCleanerAboutCommand, SkinText(qv::platform::text::cp949("QvCleaner 정보(&A)...")));
    return menu;
}

CCleanerDialog::~CCleanerDialog() {
    m_timer.Stop();
    // The run posts to this window: it must end before the window goes.
    m_run.RequestStop();
    m_run.Join();
}

const std::string& CCleanerDialog::StatusText() const {
    return m_status->GetText();
}

void CCleanerDialog::OnTimer(wxTimerEvent&) {
    // With nothing chosen "/S" leaves the window open on its message: closing at once would hide it.
    if (m_options.silent)
        StartRun();
}

std::vector<CCleanerDialog::ShownRow> CCleanerDialog::ResultRows() const {
    std::vector<ShownRow> rows;
    for (long i = 0; i < m_results->GetItemCount(); ++i)
        rows.push_back(
            {m_results->GetItemText(i, 0).utf8_string(), m_results->GetItemText(i, 1).utf8_string()});
    return rows;
}

void CCleanerDialog::ShowRowResult(size_t row, const cleaner::RowResult& result) {
    if (row < m_list_row.size() && m_list_row[row] >= 0)
        m_results->SetItem(m_list_row[row], 1, SkinText(cleaner::RowResultText(result)));
}

void CCleanerDialog::StartRun() {
    if (!m_start->IsEnabled() || m_closing)
        return;
    // Disabled for good: the worker never touches the button.
    m_start->Disable();
    m_run.Start();
}

int CCleanerDialog::CRun::Run() {
    CCleanerDialog& d = m_dialog;
    PostedDisplay display(
        d, [&d](std::string text) { d.ShowStatus(text); },
        [&d](int position) { d.m_gauge->SetValue(position); },
        [&d](size_t row, cleaner::RowResult result) { d.ShowRowResult(row, result); });
    return cleaner::RunCleaning(d.m_switches, d.m_texts, d.m_options.call, display,
                                [this] { return StopRequested(); })
               ? 0
               : 1;
}

void CCleanerDialog::CRun::AfterRun() {
    CCleanerDialog& d = m_dialog;
    d.CallAfter([&d] { d.RunEnded(); });
}

void CCleanerDialog::ShowStatus(const std::string& text) {
    m_status->SetText(text);
    m_status_history.push_back(text);
}

void CCleanerDialog::RunEnded() {
    m_run.Close();
    m_finished = true;
    if (m_options.silent && !m_closing)
        Close();
}

void CCleanerDialog::OnClose(wxCloseEvent&) {
    if (m_closing)
        return;
    m_closing = true;
    m_timer.Stop();
    // The cleaner under way finishes (a cleaner cut off mid-way could leave a half-written hive); the rest
    // is skipped. The window answers while it waits.
    m_run.RequestStop();
    m_run.WaitWithMessages(PumpUiEvents);
    m_run.Join();
    m_run.Close();
    m_closed = true;
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

// ---- The About box ----

AboutBoxContent CleanerAboutContent() {
    AboutBoxContent content;
    content.caption = wxString::FromUTF8("Morva 클리너");
    return content;
}
