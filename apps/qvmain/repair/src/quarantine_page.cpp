#include "repair/quarantine_page.h"

#include "common/settings.h"
#include "scan_run/scan_log.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_list.h"
#include "uikit/skinned_page.h"
#include "uikit/tab_ctrl.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

namespace repair {

namespace {

// The list's columns: 0 the path (hidden), then date, the detections' names, entries, size. The skin's
// second title is a name: the archive's count of detections there read as a name ("4").
constexpr int kFirstShown = 1;

} // namespace

CQuarantinePage::CQuarantinePage(CSkinnedPage* page, IRepairEngine& engine, QuarantinePageOptions options)
    : m_page(page), m_engine(engine), m_options(std::move(options)) {
    if (CSkinListCtrl* list = m_page->List(SkinListKey::IDC_LT_QUARANTIN))
        m_list = list->List();
    auto bind = [this](SkinControlKey key, void (CQuarantinePage::*command)()) {
        if (wxButton* button = m_page->PushButton(key))
            button->Bind(wxEVT_BUTTON, [this, command](wxCommandEvent&) { (this->*command)(); });
    };
    bind(SkinControlKey::IDC_BTN_QUARANTIN_DEL, &CQuarantinePage::DeleteSelected);
    bind(SkinControlKey::IDC_BTN_QUARANTIN_ALL_DEL, &CQuarantinePage::DeleteAll);
    bind(SkinControlKey::IDC_BTN_QUARANTIN_DETAIL, &CQuarantinePage::ShowDetail);
    bind(SkinControlKey::IDC_BTN_QUARANTIN_RESTORE, &CQuarantinePage::Restore);
    if (m_list != nullptr)
        m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { ShowDetail(); });
}

// A job runs only inside its modal dialog, which has ended before the page can go.
CQuarantinePage::~CQuarantinePage() = default;

std::string CQuarantinePage::Text(const char* key, const char* fallback) const {
    return common::LangText(m_options.languageFile, key, fallback);
}

bool CQuarantinePage::RunJob(const std::string& status, CJobProgressDialog::Job job) {
    if (m_busy)
        return false;
    const JobDialogKeys keys{SkinDialog::QuarantineProcess, SkinLabelKey::IDC_ST_QUARANTIN_PROCESS_TITLE,
                             SkinControlKey::IDC_PROGRESS_QUARANTIN_PROCESS,
                             SkinButtonKey::IDC_BTN_QUARANTIN_PROCESS_STOP};
    // Listing, deleting and restoring cannot stop half way (a restore half done would leave the target
    // half put back), so the dialog's stop button is shown disabled.
    CJobProgressDialog dialog(m_page, m_page->Skin(), keys,
                              common::LangText(m_options.languageFile, "ID_APP_TITLE"), status,
                              JobProgress::Stop::NotAllowed, std::move(job));
    return dialog.RunModal(m_busy, m_options.seeDialog);
}

void CQuarantinePage::Fill(std::vector<ArchiveRow> rows) {
    m_rows = std::move(rows);
    if (m_list == nullptr)
        return;
    m_list->DeleteAllItems();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const ArchiveRow& row = m_rows[i];
        const long item = m_list->InsertItem(static_cast<long>(i), SkinText(row.path));
        const std::string* texts[] = {&row.date, &row.names, &row.entries, &row.size};
        for (int c = 0; c < 4 && kFirstShown + c < m_list->GetColumnCount(); ++c)
            m_list->SetItem(item, kFirstShown + c, SkinText(*texts[c]));
    }
    // A date in words, with its weekday and time, may be wider than the skin's column; the names keep
    // theirs (the user widens it by its header edge).
    if (CSkinListCtrl* list = m_page->List(SkinListKey::IDC_LT_QUARANTIN))
        list->FitColumnToText(kFirstShown);
}

int CQuarantinePage::Selected() const {
    if (m_list == nullptr)
        return -1;
    const long item = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return item >= 0 && static_cast<std::size_t>(item) < m_rows.size() ? static_cast<int>(item) : -1;
}

void CQuarantinePage::Reload() {
    std::vector<ArchiveRow> rows;
    if (RunJob(Text("ID_WAIT", "Please wait."), [this, &rows](JobProgress&) {
            rows = ListArchives(m_options.backupFolder, ReadDateWords(m_options.languageFile));
            NameArchives(m_engine, rows);
        }))
        Fill(std::move(rows));
}

namespace {

// The job's measure from the list's progress callbacks.
Progress MeasureOf(JobProgress& progress) {
    return [&progress](std::size_t position, std::size_t range) { progress.SetMeasure(position, range); };
}

} // namespace

void CQuarantinePage::DeleteSelected() {
    const int selected = Selected();
    if (selected < 0)
        return;
    const std::string path = m_rows[static_cast<std::size_t>(selected)].path;
    std::vector<qv::Result<void>> results;
    if (!RunJob(Text("ID_QUARANTIN_DELETE_ING", "Deleting the quarantined items."),
                [this, &results, path](JobProgress& p) {
                    results = DeleteArchives(m_options.backupFolder, {path}, MeasureOf(p));
                }))
        return;
    if (results.empty() || !results[0]) {
        // The row stays and the user is told why.
        if (m_options.inform && !results.empty())
            m_options.inform(results[0].error().message());
        return;
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].path == path) {
            m_rows.erase(m_rows.begin() + static_cast<long>(i));
            if (m_list != nullptr)
                m_list->DeleteItem(static_cast<long>(i));
            break;
        }
}

void CQuarantinePage::DeleteAll() {
    if (m_rows.empty())
        return;
    std::vector<std::string> paths;
    for (const ArchiveRow& row : m_rows)
        paths.push_back(row.path);
    std::string failures;
    std::vector<ArchiveRow> rows;
    if (!RunJob(Text("ID_QUARANTIN_DELETE_ING", "Deleting the quarantined items."),
                [this, &failures, &rows, paths](JobProgress& p) {
                    for (const auto& result : DeleteArchives(m_options.backupFolder, paths, MeasureOf(p)))
                        if (!result)
                            failures += result.error().message() + "\n";
                    // What is left is what the list then shows.
                    if (!failures.empty()) {
                        rows = ListArchives(m_options.backupFolder, ReadDateWords(m_options.languageFile));
                        NameArchives(m_engine, rows);
                    }
                }))
        return;
    Fill(std::move(rows));
    if (!failures.empty() && m_options.inform)
        m_options.inform(failures);
}

void CQuarantinePage::Restore() {
    const int selected = Selected();
    if (selected < 0)
        return;
    const ArchiveRow row = m_rows[static_cast<std::size_t>(selected)];
    if (m_options.notifyMonitor)
        m_options.notifyMonitor(204);
    qv::Result<int> restored = qv::Error{qv::ErrorCode::Invalid, "not restored"};
    const bool ran = RunJob(Text("ID_QUARANTIN_RESTORE_ING", "Restoring the quarantined items."),
                            [this, &restored, path = row.path](JobProgress& p) {
                                restored = RestoreArchive(m_engine, path, MeasureOf(p));
                            });
    if (ran) {
        // The scan log keeps what was put back (or why nothing was), beside the repair that quarantined it.
        const std::string said = restored
                                     ? Text("ID_QUARANTIN_RESTORE_OK", "The quarantined items were restored.")
                                     : restored.error().message();
        if (!m_options.programFolder.empty())
            (void)scan_run::AppendScanLogLine(m_options.programFolder, m_options.languageFile,
                                              row.date + " " + said);
        if (m_options.inform)
            m_options.inform(said);
    }
    if (m_options.notifyMonitor)
        m_options.notifyMonitor(203);
}

void CQuarantinePage::ShowDetail() {
    const int selected = Selected();
    if (selected < 0) {
        if (m_options.inform)
            m_options.inform(Text("ID_NO_SELECT", "Select an archive first."));
        return;
    }
    // The engine is free only between jobs.
    if (m_busy)
        return;
    const ArchiveRow row = m_rows[static_cast<std::size_t>(selected)];
    const std::string log = m_engine.View(row.path).value_or("");
    auto* dialog = new CQuarantineDetailDialog(m_page, row, log, m_options.languageFile);
    if (m_options.showDetail) {
        m_options.showDetail(*dialog);
    } else {
        dialog->ShowModal();
        dialog->Destroy();
    }
}

CQuarantineDetailPage::CQuarantineDetailPage(wxWindow* parent, const std::string& languageFile)
    : wxPanel(parent, wxID_ANY), m_languageFile(languageFile) {
    auto text = [&](const char* key, const char* fallback) {
        return common::LangText(m_languageFile, key, fallback);
    };
    m_facts = new CSkinListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 124));
    m_facts->SetRowHeight();
    // The marks: a content row (image 0) and a heading (image 1), magenta transparent. A missing picture
    // leaves the list empty and the rows without icons.
    if (const std::unique_ptr<SkinBitmap> marks = LoadSkinBitmap(ProgramResourcePath(kDetailMarksBitmapId)))
        m_marks.Add(wxBitmap(SkinToImage(*marks)), wxColour(255, 0, 255));
    m_log = new CDetailListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(400, 200));
    m_log->InitColumns(&m_marks, 0, text("ID_QUARANTIN_DETAIL_CONTENTS", "Contents"), "");
    m_facts->List()->DeleteAllItems();
    m_facts->InsertColumn(0, text("ID_QUARANTIN_DETAIL_NAME", "Name"), 100);
    m_facts->InsertColumn(1, text("ID_QUARANTIN_DETAIL_VALUE", "Value"), 200);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_facts, 0, wxEXPAND | wxALL, 6);
    sizer->Add(m_log, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    SetSizer(sizer);
}

wxListCtrl* CQuarantineDetailPage::Facts() const {
    return m_facts->List();
}

void CQuarantineDetailPage::SetDetail(const ArchiveRow& row, const std::string& log) {
    auto text = [&](const char* key, const char* fallback) {
        return common::LangText(m_languageFile, key, fallback);
    };
    const struct {
        const char* key;
        const char* fallback;
        const std::string* value;
    } facts[] = {{"ID_QUARANTIN_DATE", "Date", &row.date},
                 {"ID_QUARANTIN_PATTERN", "Detections", &row.names},
                 {"ID_QUARANTIN_COUNT", "Entries", &row.entries},
                 {"ID_QUARANTIN_SIZE", "Size", &row.size}};
    wxListCtrl* list = m_facts->List();
    for (long i = 0; i < 4; ++i) {
        list->InsertItem(i, SkinText(text(facts[i].key, facts[i].fallback)));
        list->SetItem(i, 1, SkinText(*facts[i].value));
    }
    // The facts' names and values whole: the date in words with its weekday and time, the detections.
    m_facts->FitColumnToText(0);
    m_facts->FitColumnToText(1);
    for (const LogRow& line : ParseArchiveLog(log)) {
        if (line.heading)
            m_log->AddSectionItem(line.text.c_str(), 1);
        else
            m_log->AddItem(line.text.c_str(), 0);
    }
}

CQuarantineDetailDialog::CQuarantineDetailDialog(wxWindow* parent, const ArchiveRow& row,
                                                 const std::string& log, const std::string& languageFile)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxSize(440, 440)) {
    auto text = [&](const char* key, const char* fallback) {
        return common::LangText(languageFile, key, fallback);
    };
    SetTitle(SkinText(text("ID_QUARANTIN_DETAIL_TITLE", "Quarantine detail")));
    m_tabs = new CThemeTabCtrl(this, wxID_ANY);
    m_tabs->CreatePages({{text("ID_QUARANTIN_DETAIL_TAB_TITLE", "Detail"), [&](wxWindow* tabs) {
                              return m_page = new CQuarantineDetailPage(tabs, languageFile);
                          }}});
    m_page->SetDetail(row, log);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_tabs, 1, wxEXPAND | wxALL, 8);
    sizer->Add(new wxButton(this, wxID_OK, SkinText(text("ID_CLOSE", "Close"))), 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizer(sizer);
    Layout();
    // Wider by what the facts' columns need beyond their list (a long list of detections), up to the
    // screen's width, so no fact hides behind a sideways scroll; measured once the tab's page has its size.
    CallAfter([this] {
        wxListCtrl* facts = m_page->Facts();
        const int needed = facts->GetColumnWidth(0) + facts->GetColumnWidth(1) - facts->GetClientSize().x;
        if (needed > 0)
            SetSize(std::min(GetSize().x + needed, wxGetDisplaySize().x), GetSize().y);
    });
}

} // namespace repair
