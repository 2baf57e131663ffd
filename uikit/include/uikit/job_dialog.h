#pragma once

// A small skinned modal dialog that runs one job on a worker thread while it is shown: a status label, a
// bar and a stop button (the main program's quarantine and report progress dialogs). The job starts 10 ms
// after the dialog opens; the dialog ends by itself (wxID_OK) once the job has ended, and never before:
// its close box, Escape and EndModal from outside (a close code, uikit::EndModalDialogsThen) ask a
// stoppable job to stop and wait for its end, so the job never outlives the controls it reports to.
//
//     JobDialogKeys keys{SkinDialog::ReportProcess, SkinLabelKey::IDC_ST_REPORT_PROCESS_TITLE,
//                        SkinControlKey::IDC_PROGRESS_REPORT_PROCESS,
//                        SkinButtonKey::IDC_BTN_REPORT_PROCESS_STOP};
//     CJobProgressDialog dialog(parent, skin, keys, title, waitText, JobProgress::Stop::Allowed,
//                               [&](JobProgress& p) { rows = Read(p); });
//     if (dialog.RunModal(m_busy)) Fill(rows);   // false when no dialog could open (the program is closing)

#include "common/worker_thread.h"
#include "uikit/dialog_table.h"
#include "uikit/job_progress.h"
#include "uikit/skin_keys.h"

#include <functional>
#include <string>
#include <wx/dialog.h>
#include <wx/timer.h>

class CSkinButton;
class CSkinManager;
class CSkinnedPage;

struct JobDialogKeys {
    SkinDialog dialog;
    SkinLabelKey status;
    SkinControlKey bar;
    SkinButtonKey stop;
};

class CJobProgressDialog : public wxDialog {
public:
    using Job = std::function<void(JobProgress& progress)>;
    // title and status are code page 949 texts (the caption and the label's first text).
    CJobProgressDialog(wxWindow* parent, const CSkinManager& skin, JobDialogKeys keys,
                       const std::string& title, const std::string& status, JobProgress::Stop stop, Job job);
    ~CJobProgressDialog() override;

    // While the job runs this only asks it to stop (when it can be stopped); the dialog ends with `code`
    // once the job has ended.
    void EndModal(int code) override;

    // The pages' one way to run it: centred on its parent, shown to `see` (a test's look) just before,
    // modal with `busy` true meanwhile (the page takes no second job). True when the job ran to its end.
    bool RunModal(bool& busy, const std::function<void(CJobProgressDialog&)>& see = {});

    bool JobStarted() const { return m_worker.IsHeld(); }
    bool JobEnded() const { return m_progress.Ended(); }
    bool StopRequested() const { return m_progress.StopRequested(); }
    // What the dialog shows now: its label's text (code page 949) and the bar's position (0 to 100).
    std::string StatusText() const;
    int BarPosition() const;
    CSkinButton* StopButton() const;
    CSkinnedPage* Page() const { return m_page; }

private:
    void StartJob();
    void Tick();
    void AskStop();

    JobDialogKeys m_keys;
    CSkinnedPage* m_page;
    Job m_job;
    JobProgress m_progress;
    wxTimer m_start;
    wxTimer m_tick;
    int m_endCode = wxID_OK;
    // Last: it goes first, waiting for the job, which reports to the members above.
    common::CFunctionWorker m_worker{[this] {
        if (m_job)
            m_job(m_progress);
        m_progress.MarkEnded();
        return 0;
    }};
};
