/*
 * Builds the settings window and carries values between its controls and config::Pages. The
 * constructor reads the registry, builds the four pages, and only then fills them through
 * ShowValues; PagesShown goes the other way when OK, Apply or Default is pressed, and the
 * functions of config_dialog do the writing. Two things skip that path: the real-time boxes write
 * the registry when clicked, and the scan-exception box writes its ini key. The allowed list lives
 * in its own panel, which ApplyPages reaches through the hand-over port that Ports() fills in.
 */
#include "config/config_window.h"

#include "common/settings.h"
#include "platform/text.h"
#include "uikit/date_picker.h"
#include "uikit/image_button.h"
#include "uikit/skin_draw.h"
#include "uikit/strip_images.h"
#include "uikit/tab_ctrl.h"

#include <cstdio>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The window's own captions are written in UTF-8 here and shown in the skin's code page.
using qv::platform::text::cp949;

wxString U(const char* utf8) {
    return wxString::FromUTF8(utf8);
}

std::string Lang(const ConfigWindowOptions& options, std::string_view key) {
    return common::LangText(options.langFile, key);
}

// The order must match m_c.protect and the two text arrays of MakeRealtimeChecks, because one
// index picks the value name, the box and its note.
constexpr std::string_view kRealtimeValues[4] = {common::setting::kProtectRun, common::setting::kProtectBho,
                                                 common::setting::kProtectIe, common::setting::kProtectOther};

// The program's pictures (res/QvCfg/): the category marks (20 x 20, white transparent) and the allowed
// list's buttons (two frames each, normal and hover).
constexpr int kCategoryMarksId = 129;
constexpr int kCategoryMarkSize = 20;
// Indexed by category row: row 2, the schedule, takes picture 5 of the strip.
constexpr int kCategoryMarks[4] = {2, 3, 5, 4}; // general, scan, schedule, real-time
constexpr ImageButtonStrip kAddStrip{141, "", 2, 0, 0};
constexpr ImageButtonStrip kChangeStrip{143, "", 2, 0, 0};
constexpr ImageButtonStrip kDeleteStrip{142, "", 2, 0, 0};

} // namespace

// ---- The allowed-malware list ----

CAllowMalwarePanel::CAllowMalwarePanel(wxWindow* parent, const ConfigWindowOptions& options)
    : wxPanel(parent), m_options(options) {
    // The panel keeps a reference to the options, not a copy, so they must live as long as the
    // panel can use them; the dialog passes its own m_options.
    m_listCtrl = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(300, 120),
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER);
    m_listCtrl->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, 300);
    m_add = MakeImageButton(this, wxID_ANY, wxDefaultPosition, wxSize(56, 20), kAddStrip, cp949("추가"));
    m_change =
        MakeImageButton(this, wxID_ANY, wxDefaultPosition, wxSize(56, 20), kChangeStrip, cp949("수정"));
    m_delete =
        MakeImageButton(this, wxID_ANY, wxDefaultPosition, wxSize(56, 20), kDeleteStrip, cp949("삭제"));
    SetMinSize(wxSize(320, 160));
    // The list fills the page below the buttons, 10 pixels in; the buttons keep their places from the
    // right edge.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        // In a client area of 320 x 160 the list gets 300 x 115 at (10, 35). The buttons are laid
        // from the right with 4 pixels between them: at 56 pixels wide, delete stands at 254,
        // change at 194 and add at 134. The std::max calls keep a very small panel from giving a
        // negative size.
        const wxSize client = GetClientSize();
        m_listCtrl->SetSize(10, 35, std::max(client.x - 20, 0), std::max(client.y - 45, 0));
        int right = client.x - 10;
        for (CSkinButton* b : {m_delete, m_change, m_add}) {
            right -= b->GetSize().x;
            b->Move(right, 8);
            right -= 4;
        }
        // Lets the other handlers of the size event run as well.
        e.Skip();
    });
    m_add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); });
    m_change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Change(); });
    m_delete->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); });
}

// When the library does not load, m_entryPoints stays empty: the list can still be edited, and
// HandOver then succeeds without calling anything. The bound functions come from m_library, so it
// is kept as a member next to them.
void CAllowMalwarePanel::LoadList() {
    m_library = std::make_unique<common::CExceptionLibrary>(m_options.programFolder);
    if (!m_library->Loaded()) {
        std::fprintf(stderr, "QvCfg: the exception list cannot be read: %s\n",
                     m_library->LoadError().c_str());
        return;
    }
    m_entryPoints = config::BindAllowedListLibrary(*m_library);
    m_list.Load(m_entryPoints);
    ShowNames();
}

// ApplyPages calls this between the scan and the schedule page and stops on an error.
// CAllowedList::HandOver answers NotFound when an entry point is missing, which would keep the
// schedule page from being written, so that case is caught here first.
qv::Result<void> CAllowMalwarePanel::HandOver() const {
    // A library without Aaw_Init or Aaw_Add never gets a list; the other settings are written all the same.
    if (!m_entryPoints.init || !m_entryPoints.add)
        return {};
    return m_list.HandOver(m_entryPoints);
}

// Changes only what can be clicked. HandOver does not look at this state, so the names of a
// switched-off list are still given to the library.
void CAllowMalwarePanel::EnableList(bool on) {
    m_listCtrl->Enable(on);
    for (CSkinButton* b : {m_add, m_change, m_delete}) {
        b->SetDisabled(!on);
        b->Enable(on);
    }
}

// Gives -1 when no row is selected; the list is single-selection, so the first hit is the only
// one.
long CAllowMalwarePanel::Selected() const {
    return m_listCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// Rebuilds the rows so that row number and index in m_list are the same, which Change and Delete
// rely on. Emptying the control also drops the selection.
void CAllowMalwarePanel::ShowNames() {
    m_listCtrl->DeleteAllItems();
    long row = 0;
    for (const auto& name : m_list.Names())
        m_listCtrl->InsertItem(row++, SkinText(name));
}

// True means that nothing is selected and the caller must stop; the user has then been told, if
// there is an inform port.
bool CAllowMalwarePanel::TellNoSelection() {
    if (Selected() >= 0)
        return false;
    if (m_options.inform)
        m_options.inform(Lang(m_options, "ID_CFG_NO_SELECT"), Lang(m_options, "ID_CFG_ALLOW_DLG_TITLE"));
    return true;
}

void CAllowMalwarePanel::Add() {
    if (!m_options.askName)
        return;
    auto name = m_options.askName(Lang(m_options, "ID_CFG_ALLOW_DLG_CONTENT"), "");
    // No name means the user cancelled. A name that CAllowedList refuses, such as an empty one,
    // leaves both the list and the rows untouched.
    if (name && m_list.Add(*name))
        ShowNames();
}

void CAllowMalwarePanel::Change() {
    if (TellNoSelection() || !m_options.askName)
        return;
    // Taken before the question is asked and used for the change and the reselection, so all three
    // steps mean the same row.
    const auto row = static_cast<std::size_t>(Selected());
    auto name = m_options.askName(Lang(m_options, "ID_CFG_ALLOW_DLG_CONTENT"), m_list.Names()[row]);
    if (name && m_list.Change(row, *name)) {
        ShowNames();
        // ShowNames has cleared the selection, so it is put back; the user can press change or
        // delete again for the same name.
        m_listCtrl->SetItemState(static_cast<long>(row), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
}

void CAllowMalwarePanel::Delete() {
    if (TellNoSelection())
        return;
    // The cast is sound because TellNoSelection has ruled out -1. No row is selected afterwards,
    // so a second press asks for a selection instead of deleting the next name.
    if (m_list.Delete(static_cast<std::size_t>(Selected())))
        ShowNames();
}

// ---- The entry dialog ----

CAllowEntryDialog::CAllowEntryDialog(wxWindow* parent, const std::string& text, const std::string& name)
    : wxDialog(parent, wxID_ANY, SkinText(cp949("검사 제외 등록"))) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, SkinText(ConvertSkinLineBreaks(text))), 0, wxALL, 10);
    m_name = new wxTextCtrl(this, wxID_ANY, SkinText(name), wxDefaultPosition, wxSize(260, -1));
    m_name->SetMaxLength(config::CAllowedList::kMaxName);
    column->Add(m_name, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The standard ids wxID_OK and wxID_CANCEL let wxDialog close itself, so neither button has a
    // handler here.
    m_ok = new wxButton(this, wxID_OK, U("확인"));
    buttons->Add(m_ok, 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, wxID_CANCEL, U("취소")));
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(column);
    // The opening text was set before the handler below was bound, so the first state is worked
    // out by hand: disabled for a new entry, enabled when an existing name is changed.
    m_ok->Enable(!name.empty());
    m_name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m_ok->Enable(!m_name->GetValue().empty()); });
}

std::string CAllowEntryDialog::Name() const {
    return SkinTextCp949(m_name->GetValue());
}

// ---- The settings window ----

CConfigDialog::CConfigDialog(wxWindow* parent, ConfigWindowOptions options)
    : wxDialog(parent, wxID_ANY, U("Morva 2007 환경설정"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_options(std::move(options)), m_timer(this) {
    // The registry pointer is used at once and must not be null.
    const auto& reg = *m_options.registry;
    // One moment serves both reads, so a shutdown and a scan schedule without stored times open
    // with the same date and time.
    const std::tm now = config::LocalNow();
    m_pages.general = config::ReadGeneralPage(reg, now);
    m_pages.scan = config::ReadScanPage(reg);
    m_pages.schedule = config::ReadSchedulePage(reg, now);

    m_c.categories = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(130, 300),
                                    wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER);
    m_c.categories->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, 124);
    // AssignImageList gives the pictures to the list control, which deletes them. Without pictures
    // the rows are shown with text only.
    if (wxImageList* marks = MakeStripImageList(kCategoryMarksId, kCategoryMarkSize, SkinRgb(255, 255, 255)))
        m_c.categories->AssignImageList(marks, wxIMAGE_LIST_SMALL);
    long row = 0;
    // The real-time page has its row too: without it the page was reached only by a switch of the command
    // line, and a user who opened QvCfg from its button could not see or change those settings.
    for (const char* key :
         {"ID_CFG_GENERAL_CFG", "ID_CFG_GENERAL_SCAN", "ID_CFG_RESERVATION", "ID_CFG_REALTIME"}) {
        // The row number is also the page number: OnCategory passes it straight to ShowPage, so
        // these keys and the AddPage calls below must keep the same order.
        m_c.categories->InsertItem(row, SkinText(Lang(m_options, key)), kCategoryMarks[row]);
        ++row;
    }

    // The pages must all be built before ShowValues, which uses their controls without testing for
    // null.
    m_book = new wxSimplebook(this);
    m_book->AddPage(MakeGeneralPage(m_book), wxString());
    m_book->AddPage(MakeScanPage(m_book), wxString());
    m_book->AddPage(MakeSchedulePage(m_book), wxString());
    m_book->AddPage(MakeRealtimePage(m_book), wxString());

    m_c.defaults = new wxButton(this, wxID_ANY, U("기본값"));
    m_c.ok = new wxButton(this, wxID_ANY, U("확인"));
    m_c.cancel = new wxButton(this, wxID_CANCEL, U("취소")); // Escape presses it
    m_c.apply = new wxButton(this, wxID_ANY, U("적용"));

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(m_c.categories, 0, wxEXPAND | wxALL, 8);
    // The book has proportion 1 and takes the width gained when the window is enlarged; the
    // category list keeps its own.
    top->Add(m_book, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_c.defaults);
    buttons->AddStretchSpacer();
    for (wxButton* b : {m_c.ok, m_c.cancel, m_c.apply})
        buttons->Add(b, 0, wxLEFT, 6);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, 1, wxEXPAND);
    column->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    column->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(column);

    m_c.ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Ok(); });
    m_c.cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); });
    m_c.apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(); });
    m_c.defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Default(); });
    m_c.categories->Bind(wxEVT_LIST_ITEM_SELECTED, &CConfigDialog::OnCategory, this);
    // The close box counts as Cancel. The event is not skipped, so the window is ended or hidden
    // but not destroyed here.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
    Bind(wxEVT_TIMER, &CConfigDialog::OnTimer, this);

    // EnableList, called from ShowValues, needs only the panel's controls, so the library can be
    // read afterwards.
    ShowValues();
    m_c.allowed->LoadList();
    ShowPage(m_options.startPage);
    // ShowPage has already chosen the page; the matching category row is selected by OnTimer,
    // which runs once when the event loop delivers this timer.
    m_timer.StartOnce(50);
}

CConfigDialog::~CConfigDialog() {
    m_timer.Stop();
}

// Builds the same group for the automatic shutdown and for the scheduled scan. c must be a field
// of m_c, not a local, because the click handlers keep a reference to it. A null extraCheck means
// there is no additional box above the feature box.
wxSizer* CConfigDialog::MakeScheduleGroup(wxWindow* parent, const wxString& title, const wxString& feature,
                                          ScheduleControls& c, wxCheckBox** extraCheck,
                                          const wxString& extra) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, title);
    wxWindow* in = box->GetStaticBox();
    if (extraCheck != nullptr) {
        *extraCheck = new wxCheckBox(in, wxID_ANY, extra);
        box->Add(*extraCheck, 0, wxALL, 4);
    }
    c.feature = new wxCheckBox(in, wxID_ANY, feature);
    box->Add(c.feature, 0, wxALL, 4);
    auto* kinds = new wxBoxSizer(wxHORIZONTAL);
    const char* kindNames[4] = {"매일", "한번", "매주", "매월"};
    for (int i = 0; i < 4; ++i) {
        // wxRB_GROUP on the first button ties the four together, so choosing one clears the
        // others. The index is the stored schedule type: 0 daily, 1 once, 2 weekly, 3 monthly; the
        // names must stay in that order.
        c.kinds[i] = new wxRadioButton(in, wxID_ANY, U(kindNames[i]), wxDefaultPosition, wxDefaultSize,
                                       i == 0 ? wxRB_GROUP : 0);
        kinds->Add(c.kinds[i], 0, wxRIGHT, 10);
    }
    box->Add(kinds, 0, wxALL, 4);
    c.date = new CDatePicker(in, wxID_ANY, "yyyy-MM-dd", wxDefaultPosition, wxSize(120, -1));
    wxArrayString days;
    for (const char* d : {"일요일", "월요일", "화요일", "수요일", "목요일", "금요일", "토요일"})
        days.Add(U(d));
    // Sunday comes first because the selection index is stored as the week value, where 0 is
    // Sunday.
    c.week = new wxChoice(in, wxID_ANY, wxDefaultPosition, wxDefaultSize, days);
    auto* dateRow = new wxBoxSizer(wxHORIZONTAL);
    dateRow->Add(c.date, 0, wxRIGHT, 8);
    dateRow->Add(c.week);
    box->Add(dateRow, 0, wxALL, 4);
    wxArrayString halves;
    halves.Add(U("오전"));
    halves.Add(U("오후"));
    // The index is stored too: 0 is morning and 1 afternoon.
    c.amPm = new wxChoice(in, wxID_ANY, wxDefaultPosition, wxDefaultSize, halves);
    // The hour is on the twelve-hour clock and belongs with the choice before it: 2 in the
    // afternoon is hour 2 with index 1.
    c.hour = new wxSpinCtrl(in, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                            12, 12);
    // wxSP_WRAP carries the arrows round from 59 to 0; the hour is not changed by that.
    c.minute = new wxSpinCtrl(in, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS | wxSP_WRAP, 0, 59, 0);
    auto* timeRow = new wxBoxSizer(wxHORIZONTAL);
    timeRow->Add(c.amPm, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 8);
    timeRow->Add(c.hour, 0, wxALIGN_CENTER_VERTICAL);
    timeRow->Add(new wxStaticText(in, wxID_ANY, U("시")), 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 4);
    timeRow->Add(c.minute, 0, wxALIGN_CENTER_VERTICAL);
    timeRow->Add(new wxStaticText(in, wxID_ANY, U("분")), 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 4);
    box->Add(timeRow, 0, wxALL, 4);

    // Both the feature box and the kind buttons decide which fields are usable, so each click
    // works out the whole group again.
    const auto reapply = [this, &c](wxCommandEvent&) { ApplyEnabling(c); };
    c.feature->Bind(wxEVT_CHECKBOX, reapply);
    for (wxRadioButton* r : c.kinds)
        r->Bind(wxEVT_RADIOBUTTON, reapply);
    return box;
}

wxWindow* CConfigDialog::MakeGeneralPage(wxWindow* parent) {
    auto* page = new wxPanel(parent);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* general = new wxStaticBoxSizer(wxVERTICAL, page, U("일반"));
    wxWindow* g = general->GetStaticBox();
    // edit and spin refer to fields of m_c and are filled in before the handlers are bound. The
    // handlers outlive this call, so they copy the two pointers and hi instead of referring to the
    // parameters.
    const auto numberRow = [&](const char* label, wxTextCtrl*& edit, wxSpinButton*& spin, int lo, int hi,
                               const char* unit) {
        auto* r = new wxBoxSizer(wxHORIZONTAL);
        r->Add(new wxStaticText(g, wxID_ANY, U(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        edit = new wxTextCtrl(g, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(50, -1));
        // Two characters are enough for both ranges and are the length LimitTypedNumber judges.
        edit->SetMaxLength(2);
        spin =
            new wxSpinButton(g, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
        spin->SetRange(lo, hi);
        r->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
        r->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
        r->Add(new wxStaticText(g, wxID_ANY, U(unit)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
        general->Add(r, 0, wxALL, 3);
        // The spin moves the number; typing above the top turns into the top.
        spin->Bind(wxEVT_SPIN,
                   [edit](wxSpinEvent& e) { edit->ChangeValue(wxString::Format("%d", e.GetPosition())); });
        edit->Bind(wxEVT_TEXT, [edit, spin, hi](wxCommandEvent&) {
            // In the 7 to 90 field "95" turns into "90" as it is typed. A number that is too low,
            // such as "5", is left alone because it may be the first digit of "50";
            // WriteGeneralPage raises it if it stays.
            const std::string typed = edit->GetValue().ToStdString();
            const std::string shown = config::LimitTypedNumber(typed, static_cast<std::uint32_t>(hi));
            if (shown != typed) {
                // ChangeValue sends no text event, so this handler does not call itself. The
                // cursor is then put back behind the new number.
                edit->ChangeValue(shown);
                edit->SetInsertionPointEnd();
            }
            long n = 0;
            // The spin follows only numbers inside its range, so after "5" it still stands at the
            // last number that fitted and the arrows go on from there.
            if (edit->GetValue().ToLong(&n) && n >= spin->GetMin() && n <= spin->GetMax())
                spin->SetValue(static_cast<int>(n));
        });
    };
    numberRow("검역소 보관 기간(7-90)", m_c.keepDays, m_c.keepDaysSpin, 7, 90, "일");
    numberRow("보고서 저장 용량(3-30)", m_c.reportSize, m_c.reportSizeSpin, 3, 30, "MB");
    m_c.updateAfterView = new wxCheckBox(g, wxID_ANY, U("업데이트후 업데이트 내용 보기"));
    general->Add(m_c.updateAfterView, 0, wxALL, 3);
    column->Add(general, 0, wxEXPAND | wxBOTTOM, 6);

    auto* start = new wxStaticBoxSizer(wxVERTICAL, page, U("시작페이지"));
    wxWindow* s = start->GetStaticBox();
    m_c.startPageUse = new wxCheckBox(s, wxID_ANY, U("치료후 시작페이지 변경"));
    start->Add(m_c.startPageUse, 0, wxALL, 3);
    m_c.startPageUrl = new wxTextCtrl(s, wxID_ANY);
    m_c.startPageUrl->SetMaxLength(config::kMaxStartPageChars);
    start->Add(m_c.startPageUrl, 0, wxEXPAND | wxALL, 3);
    auto* pageButtons = new wxBoxSizer(wxHORIZONTAL);
    m_c.currentPage = new wxButton(s, wxID_ANY, U("현재 페이지(&C)"));
    m_c.blankPage = new wxButton(s, wxID_ANY, U("빈 페이지(&B)"));
    pageButtons->Add(m_c.currentPage, 0, wxRIGHT, 6);
    pageButtons->Add(m_c.blankPage);
    start->Add(pageButtons, 0, wxALL, 3);
    start->Add(new wxStaticText(s, wxID_ANY, U("치료 중 바뀐 시작페이지를 이 주소로 되돌립니다.")), 0, wxALL,
               3);
    column->Add(start, 0, wxEXPAND | wxBOTTOM, 6);

    column->Add(MakeScheduleGroup(page, U("컴퓨터 자동 종료"), U("컴퓨터 자동 종료 기능 사용"), m_c.shutdown,
                                  &m_c.scanAfterShutdown,
                                  U("검사후 발견된 악성코드가 없는경우 컴퓨터를 자동 종료합니다")),
                0, wxEXPAND);
    page->SetSizer(column);

    m_c.startPageUse->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        // The address can be edited only while the box is on. Each click, on or off, also sets the
        // address back to about:blank.
        m_c.startPageUrl->Enable(m_c.startPageUse->GetValue());
        m_c.startPageUrl->ChangeValue("about:blank");
    });
    m_c.blankPage->Bind(wxEVT_BUTTON,
                        [this](wxCommandEvent&) { m_c.startPageUrl->ChangeValue("about:blank"); });
    m_c.currentPage->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // When the browser has no stored start page, the field keeps what it shows.
        if (auto url = config::ReadBrowserStartPage(*m_options.registry))
            m_c.startPageUrl->ChangeValue(SkinText(*url));
    });
    return page;
}

wxWindow* CConfigDialog::MakeScanPage(wxWindow* parent) {
    auto* page = new wxPanel(parent);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* policy = new wxStaticBoxSizer(wxVERTICAL, page, U("검사 및 치료 정책"));
    wxWindow* p = policy->GetStaticBox();
    m_c.autoRepair = new wxCheckBox(p, wxID_ANY, U("검사후 자동치료 사용"));
    m_c.quarantine = new wxCheckBox(p, wxID_ANY, U("치료전 감염 파일 및 레지스트리 정보를 검역소로  이동"));
    m_c.allFileScan = new wxCheckBox(p, wxID_ANY, U("정밀검사 수행시 모든파일을 검사합니다"));
    for (wxCheckBox* c : {m_c.autoRepair, m_c.quarantine, m_c.allFileScan})
        policy->Add(c, 0, wxALL, 3);
    policy->Add(new wxStaticText(p, wxID_ANY, U("(선택 해제시 실행파일(exe,com,dll 기타)만 검사합니다)")), 0,
                wxLEFT | wxBOTTOM, 24);
    column->Add(policy, 0, wxEXPAND | wxBOTTOM, 6);
    m_c.scanExcept = new wxCheckBox(page, wxID_ANY, U("검사 제외 기능 사용"));
    column->Add(m_c.scanExcept, 0, wxALL, 3);
    auto* tabs = new CThemeTabCtrl(page, wxID_ANY);
    // m_c.allowed is set only when the tab control calls this function, and ShowValues, LoadList
    // and Ports depend on it.
    tabs->CreatePages({{Lang(m_options, "ID_CFG_TAB_ALLOW_MALWARE"), [this](wxWindow* tab) {
                            m_c.allowed = new CAllowMalwarePanel(tab, m_options);
                            return m_c.allowed;
                        }}});
    column->Add(tabs, 1, wxEXPAND | wxTOP, 4);
    page->SetSizer(column);

    // The check box writes QvCfg.ini at once; the registry value waits for OK or Apply.
    m_c.scanExcept->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        // The list is switched before the write, so it follows the box even when the ini file
        // cannot be written and Report shows the error.
        const bool on = m_c.scanExcept->GetValue();
        m_c.allowed->EnableList(on);
        Report(config::WriteScanExceptToConfig(m_options.configFile, on));
    });
    return page;
}

wxWindow* CConfigDialog::MakeSchedulePage(wxWindow* parent) {
    auto* page = new wxPanel(parent);
    auto* column = new wxBoxSizer(wxVERTICAL);
    // This group has no additional check box, hence the null pointer and the empty text.
    column->Add(MakeScheduleGroup(page, U("원하는 시간대에 악성코드 검사를 수행합니다"),
                                  U("예약 검사 기능 사용"), m_c.schedule, nullptr, wxString()),
                0, wxEXPAND);
    page->SetSizer(column);
    return page;
}

wxWindow* CConfigDialog::MakeRealtimePage(wxWindow* parent) {
    auto* page = new wxPanel(parent);
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_c.regmon = new wxCheckBox(page, wxID_ANY, U("실시간 레지스트리 감시를 사용합니다"));
    column->Add(m_c.regmon, 0, wxALL, 3);
    auto* tabs = new CThemeTabCtrl(page, wxID_ANY);
    tabs->CreatePages(
        {{Lang(m_options, "ID_CFG_TAB_TITLE"), [this](wxWindow* tab) { return MakeRealtimeChecks(tab); }}});
    column->Add(tabs, 1, wxEXPAND | wxTOP, 4);
    page->SetSizer(column);

    // The real-time values are written when clicked, never by OK.
    m_c.regmon->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        // The value is stored first and the four boxes below follow the click whether or not that
        // succeeded.
        Report(config::WriteRealtimeValue(*m_options.registry, common::setting::kRegistryMonitor,
                                          m_c.regmon->GetValue()));
        ApplyRealtimeEnabling();
    });
    return page;
}

wxWindow* CConfigDialog::MakeRealtimeChecks(wxWindow* parent) {
    auto* sub = new wxPanel(parent);
    auto* subColumn = new wxBoxSizer(wxVERTICAL);
    const char* checks[4] = {"시작프로그램을 감시합니다", "툴바 및 BHO 의 설치를 감시합니다",
                             "인터넷 시작페이지 변경을 감시합니다",
                             "기타 유해 가능한 레지트리 정보 영역을 감시합니다"};
    const char* notes[4] = {"시작프로그램 목록에 새 항목이 등록되면 알려 줍니다.",
                            "브라우저에 툴바나 BHO가 설치되면 알려 줍니다.",
                            "인터넷 시작페이지가 바뀌면 알려 줍니다.",
                            "그 밖의 위험할 수 있는 레지스트리 변경을 알려 줍니다."};
    for (int i = 0; i < 4; ++i) {
        m_c.protect[i] = new wxCheckBox(sub, wxID_ANY, U(checks[i]));
        m_c.protectNotes[i] = new wxStaticText(sub, wxID_ANY, U(notes[i]));
        subColumn->Add(m_c.protect[i], 0, wxLEFT | wxTOP, 6);
        subColumn->Add(m_c.protectNotes[i], 0, wxLEFT | wxBOTTOM, 26);
        // i is captured by value, since the handler runs long after the loop has ended; this also
        // holds for a click that turns the box off, which stores the value as off.
        m_c.protect[i]->Bind(wxEVT_CHECKBOX, [this, i](wxCommandEvent&) {
            Report(config::WriteRealtimeValue(*m_options.registry, kRealtimeValues[i],
                                              m_c.protect[i]->GetValue()));
        });
    }
    sub->SetSizer(subColumn);
    return sub;
}

// Puts a schedule into its controls. Setting these values from code sends no click events, so the
// enabling has to be renewed at the end, when ScheduleShown can read the finished state.
void CConfigDialog::ShowSchedule(const ScheduleControls& c, const config::Schedule& s) {
    c.feature->SetValue(s.enabled);
    // A type above 3 would index past the four buttons, so it is shown as daily.
    c.kinds[s.type <= 3 ? s.type : 0]->SetValue(true);
    wxDateTime date;
    // wxDateTime counts months from 0, so a stored 3 becomes 2, March. If the parts make no valid
    // date, the picker keeps the date it had.
    if (date.Set(static_cast<wxDateTime::wxDateTime_t>(s.day), static_cast<wxDateTime::Month>(s.month - 1),
                 static_cast<int>(s.year))
            .IsValid())
        c.date->SetDate(date);
    c.week->SetSelection(static_cast<int>(s.week));
    c.amPm->SetSelection(static_cast<int>(s.amPm));
    c.hour->SetValue(static_cast<int>(s.hour));
    c.minute->SetValue(static_cast<int>(s.minute));
    ApplyEnabling(c);
}

// Reads disabled fields as well, so a schedule that is switched off keeps its kind, date and time
// when it is written.
config::Schedule CConfigDialog::ScheduleShown(const ScheduleControls& c) const {
    config::Schedule s;
    s.enabled = c.feature->GetValue();
    // Type keeps its initial 0, daily, if no button is on.
    for (std::uint32_t i = 0; i < 4; ++i)
        if (c.kinds[i]->GetValue())
            s.type = i;
    // The picker's text, split as the write has always split it.
    const auto ymd = config::SplitPickerDate(c.date->Text());
    s.year = ymd[0];
    s.month = ymd[1];
    s.day = ymd[2];
    // A choice with nothing selected gives -1, which would become a huge unsigned number; std::max
    // turns it into the first entry.
    s.week = static_cast<std::uint32_t>(std::max(0, c.week->GetSelection()));
    s.amPm = static_cast<std::uint32_t>(std::max(0, c.amPm->GetSelection()));
    s.hour = static_cast<std::uint32_t>(c.hour->GetValue());
    s.minute = static_cast<std::uint32_t>(c.minute->GetValue());
    return s;
}

// Works from what the controls show, not from m_pages, so a click takes effect before anything is
// stored. Weekly, for example, enables the weekday and disables the date.
void CConfigDialog::ApplyEnabling(const ScheduleControls& c) {
    const config::ScheduleEnabling on = config::EnablingOf(ScheduleShown(c));
    for (wxRadioButton* r : c.kinds)
        r->Enable(on.kinds);
    c.date->Enable(on.date);
    c.week->Enable(on.week);
    // The list's type is written out because the three pointers have different classes and no
    // common type could be deduced.
    for (wxWindow* w : std::initializer_list<wxWindow*>{c.amPm, c.hour, c.minute})
        w->Enable(on.time);
}

// Only greys the boxes and their notes; the marks and the stored values stay, so switching the
// monitor on again brings back the earlier choice.
void CConfigDialog::ApplyRealtimeEnabling() {
    const bool on = m_c.regmon->GetValue();
    for (int i = 0; i < 4; ++i) {
        m_c.protect[i]->Enable(on);
        m_c.protectNotes[i]->Enable(on);
    }
}

// Fills the controls when the window opens and again after Default. The text fields are set with
// ChangeValue, which sends no event, so the spins and the address field's state are set here as
// well.
void CConfigDialog::ShowValues() {
    const auto& g = m_pages.general;
    m_c.keepDays->ChangeValue(SkinText(g.quarantineKeepDay));
    m_c.reportSize->ChangeValue(SkinText(g.reportSize));
    long n = 0;
    // A stored text that is no number puts the spin at the lowest value, 7 here and 3 for the
    // report size.
    m_c.keepDaysSpin->SetValue(m_c.keepDays->GetValue().ToLong(&n) ? static_cast<int>(n) : 7);
    m_c.reportSizeSpin->SetValue(m_c.reportSize->GetValue().ToLong(&n) ? static_cast<int>(n) : 3);
    m_c.updateAfterView->SetValue(g.updateAfterView);
    m_c.startPageUse->SetValue(g.startPageUse);
    m_c.startPageUrl->ChangeValue(SkinText(g.startPageUrl));
    m_c.startPageUrl->Enable(g.startPageUse);
    m_c.scanAfterShutdown->SetValue(g.scanAfterAutoShutdown);
    ShowSchedule(m_c.shutdown, g.shutdown);

    const auto& s = m_pages.scan;
    m_c.autoRepair->SetValue(s.autoRepair);
    m_c.quarantine->SetValue(s.quarantine);
    m_c.allFileScan->SetValue(s.allFileScan);
    m_c.scanExcept->SetValue(s.scanExcept);
    m_c.allowed->EnableList(s.scanExcept);

    ShowSchedule(m_c.schedule, m_pages.schedule.scan);

    // Read from the registry again because these values are not part of m_pages and may have been
    // changed by a click since the window opened.
    const config::RealtimePage realtime = config::ReadRealtimePage(*m_options.registry);
    m_c.regmon->SetValue(realtime.regmon);
    const bool values[4] = {realtime.protectRun, realtime.protectBho, realtime.protectIe,
                            realtime.protectOther};
    for (int i = 0; i < 4; ++i)
        m_c.protect[i]->SetValue(values[i]);
    ApplyRealtimeEnabling();
}

config::Pages CConfigDialog::PagesShown() const {
    // Starts from the pages held so far, so a field without a control would keep its value. The
    // numbers are taken as typed and are brought into range only by the write.
    config::Pages pages = m_pages;
    auto& g = pages.general;
    g.quarantineKeepDay = SkinTextCp949(m_c.keepDays->GetValue());
    g.reportSize = SkinTextCp949(m_c.reportSize->GetValue());
    g.updateAfterView = m_c.updateAfterView->GetValue();
    g.startPageUse = m_c.startPageUse->GetValue();
    g.startPageUrl = SkinTextCp949(m_c.startPageUrl->GetValue());
    g.scanAfterAutoShutdown = m_c.scanAfterShutdown->GetValue();
    g.shutdown = ScheduleShown(m_c.shutdown);
    auto& s = pages.scan;
    s.autoRepair = m_c.autoRepair->GetValue();
    s.quarantine = m_c.quarantine->GetValue();
    s.allFileScan = m_c.allFileScan->GetValue();
    s.scanExcept = m_c.scanExcept->GetValue();
    pages.schedule.scan = ScheduleShown(m_c.schedule);
    return pages;
}

config::DialogPorts CConfigDialog::Ports() const {
    config::DialogPorts ports = m_options.ports;
    // The window supplies this port itself, replacing one set in the options; the other ports are
    // passed on. The function holds this, so the result must not be used after the window is gone.
    ports.handOverAllowedList = [this] { return m_c.allowed->HandOver(); };
    return ports;
}

// Success is silent, and without a showError port a failure is not shown either.
void CConfigDialog::Report(const qv::Result<void>& result) {
    if (!result && m_options.showError)
        m_options.showError(result.error().message());
}

void CConfigDialog::Ok() {
    // m_pages takes the shown values before the write, so it holds them even if the write fails.
    m_pages = PagesShown();
    const config::DialogTexts texts = config::ReadDialogTexts(m_options.langFile);
    // The writes and the messages have happened when this fails; the window closes all the same.
    Report(config::ConfirmPages(*m_options.registry, m_pages, texts, m_options.programFolder, Ports()));
    End(wxID_OK);
}

void CConfigDialog::Apply() {
    m_pages = PagesShown();
    // Unlike Ok, this sends no message to the monitor or task program, starts nothing and leaves
    // the window open.
    Report(config::ApplyPages(*m_options.registry, m_pages, Ports()));
}

void CConfigDialog::Default() {
    // The shown values are read first because the reset keeps the schedules' kinds, dates and
    // times; edits to those are stored along with the defaults.
    m_pages = PagesShown();
    Report(config::DefaultPages(*m_options.registry, m_pages, Ports()));
    // Runs after a failed write too, so the controls show the defaults in either case.
    ShowValues();
}

// Drops only what the pages show. Values already written stay: those of an earlier Apply or
// Default, the real-time boxes and the scan-exception key in the ini file.
void CConfigDialog::Cancel() {
    End(wxID_CANCEL);
}

void CConfigDialog::End(int code) {
    m_ended = true;
    m_endCode = code;
    // Keeps a start timer that is still pending from selecting a row and taking the focus in a
    // window that has ended.
    m_timer.Stop();
    // EndModal may be called only on a modal dialog. A modeless one is hidden, and its owner
    // learns the outcome from IsEnded and EndCode.
    if (IsModal())
        EndModal(code);
    else
        Hide();
}

void CConfigDialog::ShowPage(int page) {
    // Brings a number into 0 to 3: 4 gives 3 and -1 gives 0. The category list's selection is not
    // moved.
    const int shown = page >= 3 ? 3 : std::max(page, 0);
    m_book->ChangeSelection(static_cast<size_t>(shown));
}

int CConfigDialog::ShownPage() const {
    return m_book->GetSelection();
}

long CConfigDialog::SelectedCategory() const {
    return m_c.categories->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

void CConfigDialog::OnTimer(wxTimerEvent&) {
    // The start numbers 3 and 4 both show the real-time page, whose row is the fourth.
    const int page = std::min(m_options.startPage, 3);
    // Start page 0 leaves the list without a selected row, though the general page is shown. For 1
    // to 3 the selection event leads through OnCategory to the page that is already open.
    if (page >= 1) {
        m_c.categories->SetItemState(page, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        m_c.categories->EnsureVisible(page);
        m_c.categories->SetFocus();
    }
}

void CConfigDialog::OnCategory(wxListEvent& event) {
    // A negative index means no row, and the current page stays.
    if (event.GetIndex() >= 0)
        ShowPage(static_cast<int>(event.GetIndex()));
}
