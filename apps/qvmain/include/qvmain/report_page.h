#pragma once

// The report page's wx layer: it attaches to the skinned page of IDD_TQ_REPORT_DIALOG (its list, the three
// log buttons, the delete and back buttons) and reads or deletes a log on a worker thread behind the modal
// progress dialog of IDD_TQ_REPORT_PROCESS_DIALOG (ID_WAIT while a log loads, its stop button ending the
// reading after the current line; ID_REPORT_DELETE_ING while one is deleted). report_log.h holds the rules.
//
//     qvmain::CReportPage report(page, options);   // page: CSkinnedPage(SkinDialog::Report)
//     report.ShowLog(qvmain::LogKind::Realtime);

#include "qvmain/report_log.h"
#include "uikit/job_dialog.h"

#include <functional>
#include <string>
#include <vector>

class CSkinnedPage;
class wxListCtrl;

namespace qvmain {

struct ReportPageOptions {
    std::string programFolder; // host folder ending in "/"
    std::string languageFile;
    // A message for the user (code page 949); a message box unless a test records it.
    std::function<void(const std::string& text)> inform;
    // The scan page's exception adding for a detection name; null while that page has none.
    std::function<void(const std::string& name)> addException;
    // Opens a web address (the maker's page about a detection); the browser unless a test records it.
    std::function<void(const std::string& address)> openAddress;
    // The back button: the scan-options page.
    std::function<void()> back;
    // Sees each progress dialog just before it runs (a test reads its text and presses its stop button).
    std::function<void(CJobProgressDialog& dialog)> seeDialog;
};

class CReportPage {
public:
    CReportPage(CSkinnedPage* page, ReportPageOptions options);
    ~CReportPage();
    CReportPage(const CReportPage&) = delete;
    CReportPage& operator=(const CReportPage&) = delete;

    // The page's commands (its buttons and menu call these).
    void ShowLog(LogKind kind);
    void DeleteShown();
    void AddException();
    void ShowMalwareInfo();

    // A progress dialog runs (its job under way).
    bool Busy() const { return m_busy; }
    LogKind Kind() const { return m_kind; }
    const std::vector<LogRow>& Rows() const { return m_rows; }
    // What the page says beside its title: the tail note of a large log, a failed deletion; "" for none.
    const std::string& Note() const { return m_note; }
    wxListCtrl* List() const { return m_list; }
    // The detection name of the selected row; "" when it names none.
    std::string SelectedDetection() const;

private:
    // Runs job behind the progress dialog; false when it did not run (a dialog already runs, or the program
    // is closing and no dialog opens).
    bool RunJob(const std::string& status, JobProgress::Stop stop, CJobProgressDialog::Job job);
    void Fill(LogReading reading);
    void SetNote(std::string note);
    std::string Text(const char* key) const;

    CSkinnedPage* m_page;
    ReportPageOptions m_options;
    wxListCtrl* m_list = nullptr;
    LogKind m_kind = LogKind::Scan;
    std::string m_path;
    std::vector<LogRow> m_rows;
    std::string m_note;
    bool m_busy = false;
};

} // namespace qvmain
