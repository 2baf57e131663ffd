/*
 * Builds a two-page wizard and runs the report writer on a worker thread. Start copies the checked
 * pages and the sources, gives the run a number and its own cancel flag, and the writer posts its
 * status texts and finally its page back through CallAfter. OnWritten accepts only the latest run,
 * and only while m_writing is set; a complete page goes to m_page, which SaveTo writes out. Cancel
 * raises the flag and changes the view without waiting: the thread is joined in OnWritten, at the
 * next Start or in the destructor.
 */
#include "report_wizard.h"

#include "category_images.h"
#include "uikit/chooser.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_static.h"
#include "viewer/page_fill.h"

#include <ctime>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/gauge.h>
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

using viewer::cp949;

namespace {

// The two check-box images of the tree's state image list: 0 unchecked, 1 checked.
wxImageList* MakeCheckImages(wxWindow* window) {
    // The order of adding gives the state numbers that ShowChecks passes to SetItemState, so the
    // unchecked image must come first. The caller owns the list.
    auto* images = new wxImageList(16, 16, true, 2);
    for (const int flags : {0, static_cast<int>(wxCONTROL_CHECKED)}) {
        wxBitmap bitmap(16, 16);
        {
            // The inner scope ends the DC before the bitmap is added: a bitmap still selected into
            // a memory DC must not be used elsewhere.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(1, 1, 14, 14), flags);
        }
        images->Add(bitmap);
    }
    return images;
}

// The wizard's side picture: a deep blue that lightens downwards, with the product's name.
void PaintPicture(wxPanel* panel) {
    wxAutoBufferedPaintDC dc(panel);
    const wxSize size = panel->GetClientSize();
    dc.GradientFillLinear(wxRect(size), wxColour(23, 62, 128), wxColour(120, 170, 230), wxSOUTH);
    dc.SetTextForeground(*wxWHITE);
    wxFont font = panel->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    font.SetPointSize(font.GetPointSize() + 3);
    dc.SetFont(font);
    int y = 24;
    for (const char* line : {"Morva", "System", "Information"}) {
        dc.DrawText(line, 14, y);
        y += dc.GetCharHeight() + 2;
    }
    dc.SetPen(wxPen(wxColour(255, 255, 255, 160), 2));
    dc.DrawLine(14, y + 6, size.x - 14, y + 6);
}

} // namespace

CReportWizardDlg::CReportWizardDlg(wxWindow* parent, viewer::HardwareSources sources)
    : wxDialog(parent, wxID_ANY, SkinText(cp949("보고서 마법사"))), m_sources(std::move(sources)),
      m_cycle(this) {
    // Given in dialog units, so the window grows with the dialog's font.
    SetClientSize(ConvertDialogToPixels(wxSize(341, 252)));
    // wxAutoBufferedPaintDC needs this style. Nothing else clears the background then, so the
    // handler has to cover the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        // Button face under the buttons, white above them.
        wxAutoBufferedPaintDC dc(this);
        const wxSize size = GetClientSize();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.DrawRectangle(wxRect(size));
        dc.SetBrush(*wxWHITE_BRUSH);
        // The last 40 pixels stay in the button colour: the same band in which OnSize centres the
        // buttons.
        dc.DrawRectangle(0, 0, size.x, std::max(0, size.y - 40));
    });

    m_picture = new wxPanel(this, wxID_ANY);
    m_picture->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_picture->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { PaintPicture(m_picture); });
    m_separator = new wxStaticLine(this, 1044);
    BuildPages();

    new wxButton(this, kStart, SkinText(cp949("보고서 작성")));
    new wxButton(this, kOk, SkinText(cp949("확인")));
    new wxButton(this, kCancel, SkinText(cp949("취소")));
    new wxButton(this, kBack, SkinText(cp949("처음으로")));
    // kStart, kCancel and kBack lie at the same place, so just one of them may be shown at a time.
    FindWindow(kCancel)->Hide();
    FindWindow(kBack)->Hide();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Start(); }, kStart);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, kCancel);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Back(); }, kBack);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); }, kSave);
    // "확인" and the close box close the wizard with OK, also while the writer runs.
    auto close = [this] {
        // This only raises the flag; the destructor waits for the thread. A modal wizard belongs
        // to the caller of ShowModal, so only a modeless one destroys itself.
        StopWriter();
        if (IsModal())
            EndModal(wxID_OK);
        else
            Destroy();
    };
    Bind(
        wxEVT_BUTTON, [close](wxCommandEvent&) { close(); }, kOk);
    Bind(wxEVT_CLOSE_WINDOW, [close](wxCloseEvent&) { close(); });
    m_cycle.SetOwner(this, 0);
    Bind(wxEVT_TIMER, &CReportWizardDlg::OnTick, this, 0);
    Bind(wxEVT_SIZE, &CReportWizardDlg::OnSize, this);
    // The size handler was bound after SetClientSize, so the first layout is made by hand.
    wxSizeEvent initial(GetSize());
    OnSize(initial);
    CentreOnParent();
}

// The flag is raised before the join, which shortens the wait to what the writer does until it
// next looks at it. m_cancel is null when no report was ever started.
CReportWizardDlg::~CReportWizardDlg() {
    m_cycle.Stop();
    if (m_cancel)
        *m_cancel = true;
    // The writer posts to the wizard: it ends before the wizard goes.
    m_writer.Join();
}

void CReportWizardDlg::BuildPages() {
    m_select = new wxPanel(this, 127);
    m_select->SetBackgroundColour(*wxWHITE);
    m_intro = new CSkinStatic(m_select, 1043);
    m_intro->SetBkColor(0xFFFFFF);
    m_intro->SetText(
        cp949("보고서 마법사를 통해 시스템 정보를 파일로 저장합니다\n필요한 시스템 정보만을 선택하여 "
              "보고서를 작성하길 권합니다."));
    m_tree = new wxTreeCtrl(m_select, 1040, wxDefaultPosition, wxDefaultSize,
                            wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE |
                                wxBORDER_SUNKEN);
    // SetStateImageList does not take ownership, so m_checks keeps the images.
    m_checks.reset(MakeCheckImages(this));
    m_tree->SetStateImageList(m_checks.get());
    const wxTreeItemId root = m_tree->AddRoot("");
    // m_items runs parallel to the model's items, so one index serves both. A parent has to stand
    // before its children in the model: at() throws for an item not yet added.
    for (const auto& item : m_model.Items()) {
        const wxTreeItemId parent = item.parent < 0 ? root : m_items.at(static_cast<size_t>(item.parent));
        m_items.push_back(m_tree->AppendItem(parent, SkinText(item.text)));
    }
    ShowChecks();
    // The operating-system group open, the top shown.
    m_tree->Expand(m_items.front());
    m_tree->Bind(wxEVT_TREE_STATE_IMAGE_CLICK, &CReportWizardDlg::OnStateClick, this);
    auto* select = new wxBoxSizer(wxVERTICAL);
    select->Add(m_intro, 0, wxEXPAND | wxBOTTOM, 6);
    select->Add(m_tree, 1, wxEXPAND);
    m_intro->SetMinSize(wxSize(-1, 44));
    m_select->SetSizer(select);

    m_progress = new wxPanel(this, 126);
    m_progress->SetBackgroundColour(*wxWHITE);
    m_status =
        new wxStaticText(m_progress, 1045, SkinText(cp949("보고서 작성중입니다. 잠시만 기다려 주십시요.")));
    m_bar = new wxGauge(m_progress, 1019, 100);
    m_save = new wxButton(m_progress, kSave, SkinText(cp949("보고서 저장")));
    m_save->Hide();
    auto* progress = new wxBoxSizer(wxVERTICAL);
    progress->Add(m_status, 0, wxEXPAND | wxTOP | wxBOTTOM, 12);
    progress->Add(m_bar, 0, wxEXPAND | wxBOTTOM, 12);
    progress->Add(m_save, 0, wxALIGN_RIGHT);
    m_progress->SetSizer(progress);
    m_progress->Hide();
}

void CReportWizardDlg::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    const int picture = ConvertDialogToPixels(wxSize(105, 0)).x;
    // The 42 pixels are the 40-pixel button band and the 2-pixel separator above it: at a height
    // of 400 the picture ends at 358, the line covers 358 and 359, and the band starts at 360.
    m_picture->SetSize(0, 0, picture, std::max(0, size.y - 42));
    m_separator->SetSize(0, size.y - 42, size.x, 2);
    // The pages right of the picture (the Part's left + 200 and width - 220 leave the same 20-pixel margin).
    const wxRect page(picture + 20, 20, std::max(0, size.x - picture - 40), std::max(0, size.y - 65 - 20));
    m_select->SetSize(page);
    m_progress->SetSize(page);
    // The buttons in the bottom band, from the right: "확인", then the run buttons, which share one place.
    wxWindow* ok = FindWindow(kOk);
    const wxSize button = ok->GetBestSize();
    // Centres the button in the band: a height of 400 and a button 26 high give 360 + 7 = 367.
    const int y = size.y - 40 + (40 - button.y) / 2;
    ok->SetSize(size.x - 10 - button.x, y, button.x, button.y);
    for (const int id : {kStart, kCancel, kBack}) {
        wxWindow* w = FindWindow(id);
        const wxSize best = w->GetBestSize();
        // A run button ends 10 pixels left of the OK button whatever its own width. In a window
        // 600 wide, an 80 wide OK button starts at 510 and a 100 wide run button covers 400 to
        // 500.
        w->SetSize(size.x - 20 - button.x - best.x, y, best.x, best.y);
    }
    // The white area and the button band follow the height, so the whole background is painted
    // again.
    Refresh();
    event.Skip();
}

void CReportWizardDlg::ShowChecks() {
    const auto& items = m_model.Items();
    for (size_t i = 0; i < items.size(); ++i)
        m_tree->SetItemState(m_items[i], items[i].checked ? 1 : 0);
}

void CReportWizardDlg::OnStateClick(wxTreeEvent& event) {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == event.GetItem())
            m_model.Click(static_cast<int>(i));
    ShowChecks();
    // Whatever the control does with the click afterwards, the boxes show the model's states.
    CallAfter([this] { ShowChecks(); });
}

// Runs on the interface thread and may block it in JoinAndClose when a cancelled writer has not
// ended yet.
void CReportWizardDlg::Start() {
    if (m_writing)
        return;
    // A cancelled writer still finishing its section is waited for: one writer at a time.
    m_writer.JoinAndClose();
    FindWindow(kCancel)->Show();
    FindWindow(kStart)->Hide();
    FindWindow(kBack)->Hide();
    m_save->Hide();
    m_status->SetLabel(SkinText(cp949("보고서 작성중입니다. 잠시만 기다려 주십시요.")));
    m_bar->SetValue(0);
    m_cycle.Start(500);
    m_progress->Show();
    m_select->Hide();

    m_writing = true;
    // Posted texts and pages carry their run's number, so those of an earlier run are told apart
    // even when they arrive after this one began.
    const unsigned run = ++m_run;
    // Each run gets a new flag instead of a lowered old one. The writer holds its own share, so
    // the flag lives as long as the thread needs it.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The checked pages, the sources and the time are captured by value, so clicks in the tree do
    // not change a running report. The thread uses `this` only to post; the members are read in
    // the posted calls, on the interface thread.
    m_writer.Start(
        [this, run, cancel = m_cancel, checked = m_model.CheckedPages(), sources = m_sources, local] {
            auto page = std::make_shared<common::CHtmlBuilder>();
            viewer::ReportRun report;
            // When FillPage answers false, whatever it had put into the content is dropped.
            report.fill = [&sources](int index) -> std::optional<viewer::PageContent> {
                viewer::PageContent content;
                if (!viewer::FillPage(index, sources, content))
                    return std::nullopt;
                return content;
            };
            report.status = [this, run, cancel](const std::string& text) {
                // The flag is tested when posting, and run and m_writing again on delivery: a text
                // posted just before a cancel would otherwise overwrite the cancelled message.
                if (!*cancel)
                    CallAfter([this, run, text] {
                        if (run == m_run && m_writing)
                            m_status->SetLabel(SkinText(text));
                    });
            };
            report.detail = [&sources](int index, const std::string& key) {
                return viewer::PageDetail(index, sources, key);
            };
            report.cancel = cancel.get();
            report.now = local;
            bool complete = false;
            // An exception counts as an incomplete report. OnWritten is then still posted, and the
            // wizard leaves its progress state.
            try {
                complete = viewer::WriteReport(checked, report, *page);
            } catch (...) {
                complete = false;
            }
            CallAfter([this, run, page, complete] { OnWritten(run, page, complete); });
            return 0;
        });
}

void CReportWizardDlg::OnWritten(unsigned run, std::shared_ptr<common::CHtmlBuilder> page, bool complete) {
    ++m_runs;
    if (run != m_run)
        return; // an earlier run's writer, joined when this run started
    // Posting this call is the writer's last act, so the join is short.
    m_writer.JoinAndClose();
    if (!m_writing)
        return; // cancelled: the partial page is not offered
    m_writing = false;
    m_cycle.Stop();
    m_bar->SetValue(100);
    if (!complete) {
        m_status->SetLabel(SkinText(cp949("보고서 분석이 취소되었습니다.")));
    } else {
        // An incomplete run leaves m_page as it was, but Start has hidden the save button, so
        // nothing is offered.
        m_page = std::move(page);
        m_status->SetLabel(SkinText(cp949("보고서 분석이 완료되었습니다.")));
        m_save->Show();
        // The sizer gave the hidden button no room, so the page is laid out again.
        m_progress->Layout();
    }
    FindWindow(kStart)->Hide();
    FindWindow(kCancel)->Hide();
    FindWindow(kBack)->Show();
}

// Does not wait for the thread. Clearing m_writing makes OnWritten drop a page that still arrives.
void CReportWizardDlg::StopWriter() {
    if (m_cancel)
        *m_cancel = true;
    m_writing = false;
    m_save->Hide();
}

void CReportWizardDlg::Cancel() {
    m_status->SetLabel(SkinText(cp949("보고서 분석이 취소되었습니다.")));
    m_cycle.Stop();
    m_bar->SetValue(100);
    // The writer stops at its next section; its late page is dropped, never offered for saving.
    StopWriter();
    // This drops an earlier run's page as well, so SaveTo answers false after a cancel.
    m_page.reset();
    FindWindow(kCancel)->Hide();
    FindWindow(kStart)->Hide();
    FindWindow(kBack)->Show();
}

// Changes the view alone: the checks stay, and so does m_page, which SaveTo can still write.
void CReportWizardDlg::Back() {
    FindWindow(kStart)->Show();
    FindWindow(kBack)->Hide();
    FindWindow(kCancel)->Hide();
    m_select->Show();
    m_progress->Hide();
}

// Steps the bar by one and goes from 100 to 1. It shows that time passes, not how much of the
// report is done.
void CReportWizardDlg::OnTick(wxTimerEvent&) {
    const int p = m_bar->GetValue();
    m_bar->SetValue(p >= 100 ? 1 : p + 1);
}

bool CReportWizardDlg::SaveTo(const std::string& host_path) const {
    return m_page && m_page->SaveToFile(host_path);
}

void CReportWizardDlg::OnSave() {
    // The chooser gives a name without an extension the chosen filter's (".html").
    const auto chosen = uikit::ChooseFiles(this, SkinText(cp949("보고서 저장...")),
                                           SkinText(cp949("HTML|*.html|모든파일(*.*)|*")),
                                           uikit::FileChoice::Save, wxString(), "Report.html");
    // No choice leaves the page and the save button as they are, for another try.
    if (chosen.empty())
        return;
    const std::string path = chosen.front().utf8_string();
    // A page that could not be written says so (the old wizard kept silent).
    if (!SaveTo(path))
        m_status->SetLabel(SkinText(cp949("보고서를 저장하지 못했습니다.")));
}

bool CReportWizardDlg::ButtonShown(int id) const {
    const wxWindow* w = FindWindow(id);
    // An id without a window counts as not shown.
    return w != nullptr && w->IsShown();
}

bool CReportWizardDlg::SelectionShown() const {
    return m_select->IsShown();
}

std::string CReportWizardDlg::Status() const {
    return SkinTextCp949(m_status->GetLabel());
}

int CReportWizardDlg::Position() const {
    return m_bar->GetValue();
}
