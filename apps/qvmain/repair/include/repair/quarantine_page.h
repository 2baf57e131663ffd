#pragma once

// The quarantine page's wx layer: it attaches to the skinned page of IDD_TQ_QUARANTIN_DIALOG (its list and
// five buttons) and runs the window-free jobs of quarantine_list.h on a worker thread behind the modal
// progress dialog of IDD_TQ_QUARANTIN_PROCESS_DIALOG (ID_WAIT while the list is read,
// ID_QUARANTIN_DELETE_ING, ID_QUARANTIN_RESTORE_ING; none of them can be stopped half way, so its stop
// button is disabled). A restore is written to the scan log. The detail dialog shows one archive's four
// facts and its log on the one page of its tab control.
//
//     CQuarantinePage quarantine(page, engine, options);   // page: CSkinnedPage(SkinDialog::Quarantine)
//     quarantine.Reload();                                  // after the page was shown

#include "repair/quarantine_list.h"
#include "repair/repair_engine.h"
#include "uikit/job_dialog.h"
#include "uikit/skin_list.h"

#include <functional>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/imaglist.h>
#include <wx/panel.h>

class CSkinnedPage;
class CThemeTabCtrl;
class wxListCtrl;

namespace repair {

struct QuarantinePageOptions {
    std::string backupFolder;  // host path of the program folder's Backup
    std::string programFolder; // host folder ending in "/": its scan log gets a line per restore; "": none
    std::string languageFile;
    // A message for the user (code page 949); a message box unless a test records it.
    std::function<void(const std::string& text)> inform;
    // Code 204 before a restore and 203 after it to the monitor's window; a test records them.
    std::function<void(std::uint32_t code)> notifyMonitor;
    // The detail dialog: shown modally unless a test shows it without waiting.
    std::function<void(wxDialog& dialog)> showDetail;
    // Sees each progress dialog just before it runs (a test reads its text).
    std::function<void(CJobProgressDialog& dialog)> seeDialog;
};

class CQuarantinePage {
public:
    CQuarantinePage(CSkinnedPage* page, IRepairEngine& engine, QuarantinePageOptions options);
    ~CQuarantinePage();
    CQuarantinePage(const CQuarantinePage&) = delete;
    CQuarantinePage& operator=(const CQuarantinePage&) = delete;

    // The page's commands (its buttons call these).
    void Reload();
    void DeleteSelected();
    void DeleteAll();
    void Restore();
    void ShowDetail();

    // A progress dialog runs (its job under way).
    bool Busy() const { return m_busy; }
    const std::vector<ArchiveRow>& Rows() const { return m_rows; }
    wxListCtrl* List() const { return m_list; }

private:
    // Runs job behind the progress dialog; false when it did not run (a dialog already runs, or the program
    // is closing and no dialog opens).
    bool RunJob(const std::string& status, CJobProgressDialog::Job job);
    void Fill(std::vector<ArchiveRow> rows);
    int Selected() const;
    std::string Text(const char* key, const char* fallback) const;

    CSkinnedPage* m_page;
    IRepairEngine& m_engine;
    QuarantinePageOptions m_options;
    wxListCtrl* m_list = nullptr;
    std::vector<ArchiveRow> m_rows;
    bool m_busy = false;
};

// The detail of one archive, on the one tab of its tab control: the four facts (date, items, entries, size)
// in a name/value list and the log as headings and content rows, each row marked by its picture from
// bitmap resource 138 (a content row, a heading).
inline constexpr int kDetailMarksBitmapId = 138;

class CQuarantineDetailPage : public wxPanel {
public:
    explicit CQuarantineDetailPage(wxWindow* parent, const std::string& languageFile);
    // Fills both lists; the log is cut into lines as ParseArchiveLog says.
    void SetDetail(const ArchiveRow& row, const std::string& log);
    wxListCtrl* Facts() const;
    CDetailListCtrl* Log() const { return m_log; }
    // The marks' image list: empty when the bitmap is missing (the rows then show without icons).
    const wxImageList& Marks() const { return m_marks; }

private:
    std::string m_languageFile;
    CSkinListCtrl* m_facts;
    CDetailListCtrl* m_log;
    wxImageList m_marks{16, 16, true};
};

class CQuarantineDetailDialog : public wxDialog {
public:
    CQuarantineDetailDialog(wxWindow* parent, const ArchiveRow& row, const std::string& log,
                            const std::string& languageFile);
    CThemeTabCtrl* Tabs() const { return m_tabs; }
    CQuarantineDetailPage* Page() const { return m_page; }
    wxListCtrl* Facts() const { return m_page->Facts(); }
    wxListCtrl* Log() const { return m_page->Log(); }

private:
    CThemeTabCtrl* m_tabs;
    CQuarantineDetailPage* m_page = nullptr;
};

} // namespace repair
