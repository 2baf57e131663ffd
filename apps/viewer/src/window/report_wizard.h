#pragma once

// CReportWizardDlg: the report wizard. On the left a drawn picture; on the right the selection page (the
// intro text and the category tree with check boxes, viewer::ReportTree deciding what a click changes) or
// the progress page (the writer's status text, a bar that cycles every 500 ms, and "보고서 저장" once the
// page is written). "보고서 작성" starts the writer on its own thread (viewer::WriteReport over the pages'
// fills, with its own copy of the rows); "취소" stops it and offers no save; "처음으로" returns to the
// selection; "확인" and the close box close the wizard.
//
//     CReportWizardDlg wizard(frame, sources);
//     wizard.ShowModal();
//
// The writer never touches a widget: its status texts and its page are posted to the interface thread.
// Closing the wizard cancels the writer and waits for it.

#include "common/worker_thread.h"
#include "viewer/hardware_pages.h"
#include "viewer/report_writer.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

class CSkinStatic;
class wxButton;
class wxGauge;
class wxImageList;
class wxPanel;
class wxStaticText;

class CReportWizardDlg : public wxDialog {
public:
    static constexpr int kOk = wxID_OK, kStart = 2, kBack = 3, kCancel = 4, kSave = 1047;

    CReportWizardDlg(wxWindow* parent, viewer::HardwareSources sources);
    ~CReportWizardDlg() override;

    // The buttons' commands, as a click does ("보고서 저장" opens the save dialog: tests call SaveTo).
    void Start();
    void Cancel();
    void Back();
    // Writes the last written page to a host path; false when there is none or it cannot be written.
    bool SaveTo(const std::string& host_path) const;

    wxTreeCtrl* Tree() const { return m_tree; }
    // The tree item of entry `index` of viewer::ReportTree.
    wxTreeItemId TreeItem(size_t index) const { return m_items.at(index); }
    const viewer::ReportTree& Model() const { return m_model; }
    bool Writing() const { return m_writing; }
    bool ButtonShown(int id) const;
    bool SelectionShown() const;
    std::string Status() const;
    int Position() const;
    // How many runs ended (written or cancelled) and were shown.
    int Runs() const { return m_runs; }

private:
    void BuildPages();
    void OnStateClick(wxTreeEvent& event);
    void ShowChecks();
    void OnTick(wxTimerEvent&);
    void OnWritten(unsigned run, std::shared_ptr<common::CHtmlBuilder> page, bool complete);
    void OnSave();
    void StopWriter();
    void OnSize(wxSizeEvent& event);

    viewer::HardwareSources m_sources;
    viewer::ReportTree m_model;
    std::unique_ptr<wxImageList> m_checks;
    wxPanel* m_picture = nullptr;
    wxWindow* m_separator = nullptr;
    wxPanel* m_select = nullptr;
    wxPanel* m_progress = nullptr;
    CSkinStatic* m_intro = nullptr;
    wxTreeCtrl* m_tree = nullptr;
    wxStaticText* m_status = nullptr;
    wxGauge* m_bar = nullptr;
    wxButton* m_save = nullptr;
    std::vector<wxTreeItemId> m_items;
    wxTimer m_cycle;

    std::shared_ptr<std::atomic<bool>> m_cancel;
    unsigned m_run = 0;
    bool m_writing = false;
    int m_runs = 0;
    std::shared_ptr<common::CHtmlBuilder> m_page; // the last complete page
    common::CFunctionWorker m_writer;             // last: it goes first, waiting for the writer
};
