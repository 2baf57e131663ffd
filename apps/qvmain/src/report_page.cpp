/*
 * Runs the report page, which shows one of three logs in a list, deletes it, and offers a menu on
 * rows that name a detection. ShowLog picks the file and has it read as a job inside a progress
 * dialog, then Fill moves the rows into m_rows and the list. DeleteShown works on m_path, the file
 * ShowLog chose last. Jobs go through RunJob, and m_busy keeps a second one from starting while
 * one is under way.
 */
#include "qvmain/report_page.h"

#include "common/files.h"
#include "common/launch.h"
#include "common/settings.h"
#include "platform/text.h"
#include "uikit/menu_ids.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_list.h"
#include "uikit/skin_manager.h"
#include "uikit/skin_static.h"
#include "uikit/skinned_page.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

namespace qvmain {

namespace {

constexpr int kCommandAddException = 32776;
constexpr int kCommandMalwareInfo = 32775;

constexpr std::pair<SkinButtonKey, LogKind> kLogButtons[] = {
    {SkinButtonKey::IDC_BTN_REPORT_SCAN, LogKind::Scan},
    {SkinButtonKey::IDC_BTN_REPORT_REALTIME, LogKind::Realtime},
    {SkinButtonKey::IDC_BTN_REPORT_EVENT, LogKind::Event},
};

} // namespace

CReportPage::CReportPage(CSkinnedPage* page, ReportPageOptions options)
    : m_page(page), m_options(std::move(options)) {
    if (CSkinListCtrl* list = m_page->List(SkinListKey::IDC_LT_REPORT))
        m_list = list->List();
    // The init capture copies kind because a structured binding cannot be captured by name before
    // C++20, and the handler outlives the loop anyway.
    for (const auto& [key, kind] : kLogButtons)
        if (CSkinButton* b = m_page->Button(key))
            b->Bind(wxEVT_BUTTON, [this, which = kind](wxCommandEvent&) { ShowLog(which); });
    // Marks the scan log's button at the start, before a log has been read; ShowLog sets the marks
    // afterwards.
    if (CSkinButton* b = m_page->Button(SkinButtonKey::IDC_BTN_REPORT_SCAN))
        b->SetActivation(true);
    if (wxButton* b = m_page->PushButton(SkinControlKey::IDC_BTN_REPORT_CLEAN))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteShown(); });
    if (wxButton* b = m_page->PushButton(SkinControlKey::IDC_BTN_REPORT_PRE))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (m_options.back)
                m_options.back();
        });
    // The note beside the title, in the value font the skin gives the label.
    if (CSkinStatic* label = m_page->Label(SkinLabelKey::IDC_ST_REPORT_TITLE)) {
        // The font, colour and position are given once here, since SetNote later passes nothing
        // but the text.
        const SkinLabelRecord& r = m_page->Skin().Label(SkinLabelKey::IDC_ST_REPORT_TITLE);
        label->SetValueText("", r.valueFace, r.valueFontColor, r.valueTextX, r.valueTextY, r.valueFontSize,
                            r.valueFontBold);
    }
    if (m_list != nullptr)
        m_list->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
            // Only over a row that names a detection.
            if (SelectedDetection().empty())
                return;
            // The items as the program's own menu resource names them.
            wxMenu menu;
            // WxMenuId turns the program's command number into a wxWidgets id and MenuCommand
            // turns it back, so the handler compares command numbers and not wx ids.
            menu.Append(uikit::WxMenuId(kCommandAddException),
                        SkinText(qv::platform::text::cp949("검사제외 악성코드 등록")));
            menu.Append(uikit::WxMenuId(kCommandMalwareInfo),
                        SkinText(qv::platform::text::cp949("악성코드 정보")));
            menu.Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
                const int command = uikit::MenuCommand(e.GetId());
                if (command == kCommandAddException)
                    AddException();
                else if (command == kCommandMalwareInfo)
                    ShowMalwareInfo();
            });
            // PopupMenu returns after the menu has closed, so the menu and its handler can live on
            // the stack.
            m_list->PopupMenu(&menu);
        });
}

// A job runs only inside its modal dialog, which has ended before the page can go.
CReportPage::~CReportPage() = default;

std::string CReportPage::Text(const char* key) const {
    return common::LangText(m_options.languageFile, key);
}

// Returns false without running the job when another is under way. Callers hand in jobs that write
// to their own local variables by reference, so this call must not return before the job has
// ended.
bool CReportPage::RunJob(const std::string& status, JobProgress::Stop stop, CJobProgressDialog::Job job) {
    if (m_busy)
        return false;
    const JobDialogKeys keys{SkinDialog::ReportProcess, SkinLabelKey::IDC_ST_REPORT_PROCESS_TITLE,
                             SkinControlKey::IDC_PROGRESS_REPORT_PROCESS,
                             SkinButtonKey::IDC_BTN_REPORT_PROCESS_STOP};
    CJobProgressDialog dialog(m_page, m_page->Skin(), keys, Text("ID_APP_TITLE"), status, stop,
                              std::move(job));
    return dialog.RunModal(m_busy, m_options.seeDialog);
}

void CReportPage::SetNote(std::string note) {
    m_note = std::move(note);
    if (CSkinStatic* label = m_page->Label(SkinLabelKey::IDC_ST_REPORT_TITLE))
        label->UpdateValueText(m_note);
}

// Replaces the rows and the note together. The list's item numbers must stay equal to the indexes
// of m_rows, because SelectedDetection looks a row up by its item number; sorting the list alone
// would break that.
void CReportPage::Fill(LogReading reading) {
    m_rows = std::move(reading.rows);
    SetNote(reading.tail_only ? Text("ID_REPORT_TAIL_ONLY") : std::string());
    if (m_list == nullptr)
        return;
    // Freezing holds back repainting while the rows go in, which matters for a long log.
    m_list->Freeze();
    m_list->DeleteAllItems();
    // The list may have fewer columns than a row has fields, so the second and third are set only
    // where a column exists.
    const int columns = m_list->GetColumnCount();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const long item = m_list->InsertItem(static_cast<long>(i), SkinText(m_rows[i].date));
        if (columns > 1)
            m_list->SetItem(item, 1, SkinText(m_rows[i].kind));
        if (columns > 2)
            m_list->SetItem(item, 2, SkinText(m_rows[i].message));
    }
    m_list->Thaw();
}

void CReportPage::ShowLog(LogKind kind) {
    if (m_busy)
        return;
    m_kind = kind;
    // The log's button shows it is on and cannot be pressed again; the other two can.
    for (const auto& [key, which] : kLogButtons)
        if (CSkinButton* b = m_page->Button(key)) {
            b->SetActivation(which == kind);
            b->SetDisabled(which == kind);
        }
    auto path = LogFilePath(m_options.programFolder, m_options.languageFile, kind);
    // An empty path makes DeleteShown do nothing, so a log whose path could not be built cannot be
    // deleted by way of an earlier one.
    m_path = path ? *path : std::string();
    if (!path) {
        Fill({});
        SetNote(path.error().message());
        return;
    }
    // The bar follows the bytes read; the stop button ends the reading after the current line, and the
    // rows read so far are shown.
    LogReading reading;
    const bool ran =
        RunJob(Text("ID_WAIT"), JobProgress::Stop::Allowed, [&reading, file = *path](JobProgress& p) {
            reading = ReadLogRows(
                file, [&p](std::uint64_t position, std::uint64_t size) { p.SetMeasure(position, size); },
                [&p] { return p.StopRequested(); });
        });
    if (ran)
        Fill(std::move(reading));
}

void CReportPage::DeleteShown() {
    if (m_path.empty())
        return;
    // One call: the stop button cannot end it and is shown disabled.
    qv::Result<void> deleted = qv::Error{qv::ErrorCode::Invalid, "not deleted"};
    if (!RunJob(Text("ID_REPORT_DELETE_ING"), JobProgress::Stop::NotAllowed,
                [&deleted, file = m_path](JobProgress&) { deleted = DeleteLog(file); }))
        return;
    if (deleted) {
        Fill({});
        return;
    }
    // The rows stay, and the user is told why the log is still there.
    const std::string failed = Text("ID_REPORT_DELETE_FAILED") + " " + deleted.error().message();
    SetNote(failed);
    if (m_options.inform)
        m_options.inform(failed);
}

// An empty string stands for no list, no selection, an item number beyond m_rows, or a message
// without a name. The menu and both commands take it as nothing to do.
std::string CReportPage::SelectedDetection() const {
    if (m_list == nullptr)
        return {};
    const long item = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (item < 0 || static_cast<std::size_t>(item) >= m_rows.size())
        return {};
    return DetectionNameOf(m_rows[static_cast<std::size_t>(item)].message).value_or("");
}

void CReportPage::AddException() {
    // The selection is read again when the command runs, not carried over from the opening of the
    // menu.
    const std::string name = SelectedDetection();
    if (name.empty())
        return;
    if (m_options.addException)
        m_options.addException(name);
}

void CReportPage::ShowMalwareInfo() {
    const std::string name = SelectedDetection();
    if (name.empty())
        return;
    const std::string address = MalwareInfoAddress(common::GetConfigPath(m_options.programFolder), name);
    // An openAddress callback takes the place of the browser. Without one the browser is started
    // and its result is dropped.
    if (m_options.openAddress)
        m_options.openAddress(address);
    else
        (void)common::OpenInBrowser(address);
}

} // namespace qvmain
