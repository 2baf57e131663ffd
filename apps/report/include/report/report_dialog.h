#pragma once

// QvReport's windows: the report form (name, e-mail, title, details, an attachment, the consent box) and
// the progress dialog that runs the collector and the mail on a worker thread. The worker posts every
// status and bar change to the dialog and reads an atomic cancel flag; the dialog ends itself from the
// run's outcome on the UI thread.
//
//     CReportDlg form(options);
//     form.ShowModal();            // the program; tests Show() it and press its buttons
//
// Messages and the file chooser go through replaceable calls (ReportDialogOptions), so that a test never
// meets a modal window.

#include "common/worker_thread.h"
#include "report/report_collector.h"
#include "report/report_form.h"
#include "uikit/skin_draw.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

class CSkinStatic;

struct ReportDialogOptions {
    qv::platform::path::Resolver* resolver = nullptr;
    const qv::platform::registry::Registry* registry = nullptr;
    std::filesystem::path programFolder; // holds the exception list and QvReport.ini
    std::filesystem::path tempFolder;    // the archive's private folder goes here
    CReportMailSettings mail;
    // QvReport.ini: when given, the mail settings are read from it again at every send (the reply time-out
    // kept), so a server mended after a failed report is used by the next try.
    std::filesystem::path mailSettingsFile;
    // Shows a message (UTF-8) with wxOK or wxYES_NO and an icon; returns wxOK, wxYES or wxNO.
    std::function<int(const std::string& text, long style)> ask;
    // The file chooser of the "..." button: a host path, or "" when the user cancelled.
    std::function<std::string()> chooseFile;
    // The About box of the form's menu command; a modal CReportAboutDlg unless a test replaces it.
    std::function<void()> showAbout;
};

// The pictures of the program's resources (uikit/program_resource.h) and their nine-slice margins.
inline constexpr int kReportIconId = 128;
inline constexpr int kReportBackgroundId = 129; // the form's and the progress dialog's face
inline constexpr NineSliceGaps kReportBackgroundGaps{10, 10, 10, 10};
// The form's menu command that opens the About box. GTK gives a dialog no system menu: the form's context
// menu (right click, the menu key) carries the item instead.
inline constexpr int kReportAboutCommand = 16;

class CReportProgressDlg;

class CReportDlg : public CSkinDialog {
public:
    explicit CReportDlg(ReportDialogOptions options);
    ~CReportDlg() override;

    // The send button's job: the checks, the consent question, then the progress dialog (modeless; the form
    // waits disabled until it ends).
    void Send();
    // The "..." button's job with a chosen host path.
    void ChooseAttachment(const std::string& path);

    // The form's values as they would be sent (code page 949; the attachment a host path).
    CReportForm ReadForm() const;

    wxTextCtrl* NameEdit() const { return m_name; }
    wxTextCtrl* EmailEdit() const { return m_email; }
    wxTextCtrl* TitleEdit() const { return m_title; }
    wxTextCtrl* DetailsEdit() const { return m_details; }
    wxTextCtrl* AttachmentEdit() const { return m_attachment; }
    wxCheckBox* ConsentBox() const { return m_consent; }
    wxButton* SendButton() const { return m_send; }
    wxButton* BrowseButton() const { return m_browse; }
    // The five skinned labels, top to bottom (controls 1008 to 1012).
    CSkinStatic* Label(int index) const { return m_labels[index]; }
    // The context menu's items: the About command with its text (string 101).
    std::unique_ptr<wxMenu> MakeContextMenu() const;
    // The progress dialog of the report under way, or null.
    CReportProgressDlg* Progress() const { return m_progress; }
    // The outcome of the last report, once it ended.
    const std::optional<ReportOutcome>& LastOutcome() const { return m_outcome; }
    // The mail settings the last send used.
    const CReportMailSettings& MailSettings() const { return m_options.mail; }

private:
    void Ask(int stringId, long style);
    // Ask with the text of stringId and, for a refused attachment at path, the reason it cannot be read.
    void TellAttachmentRefused(int stringId, const std::string& path);
    void ReportEnded(ReportOutcome outcome, const std::string& reason);
    void Layout(wxSizeEvent&);

    ReportDialogOptions m_options;
    CSkinStatic* m_labels[5] = {};
    wxTextCtrl* m_name = nullptr;
    wxTextCtrl* m_email = nullptr;
    wxTextCtrl* m_title = nullptr;
    wxTextCtrl* m_details = nullptr;
    wxTextCtrl* m_attachment = nullptr;
    wxCheckBox* m_consent = nullptr;
    wxButton* m_send = nullptr;
    wxButton* m_close = nullptr;
    wxButton* m_browse = nullptr;
    CReportProgressDlg* m_progress = nullptr;
    std::optional<ReportOutcome> m_outcome;
};

// The About box: the program's icon, its name and version, and the OK button.
class CReportAboutDlg : public CSkinDialog {
public:
    explicit CReportAboutDlg(wxWindow* parent);
    const wxString& VersionText() const { return m_version; }

private:
    wxString m_version;
};

class CReportProgressDlg : public CSkinDialog {
public:
    // onEnd is called on the UI thread with the outcome and, for a failure, why (UTF-8), after the worker
    // ended.
    CReportProgressDlg(wxWindow* parent, const ReportDialogOptions& options, CReportForm form,
                       std::function<void(ReportOutcome, const std::string&)> onEnd);
    ~CReportProgressDlg() override;

    // The cancel button's and the close box's job: the flag is set, the dialog stays until the worker
    // notices.
    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }
    std::string StatusText() const;
    // Every status text the run showed (code page 949), in order.
    const std::vector<std::string>& StatusHistory() const { return m_history; }
    int Position() const { return m_bar->GetValue(); }
    wxButton* CancelButton() const { return m_cancel; }

private:
    class CPostingProgress;

    int Collect();
    void ShowStatus(const std::string& text);
    void Ended();

    const ReportDialogOptions& m_options;
    CReportForm m_form;
    std::function<void(ReportOutcome, const std::string&)> m_onEnd;
    std::string m_reason; // written by the worker before it ends, read after
    wxStaticText* m_status = nullptr;
    wxGauge* m_bar = nullptr;
    wxButton* m_cancel = nullptr;
    wxTimer m_start;
    wxTimer m_mailTimer; // steps the bar while the mail goes out
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_outcome{static_cast<int>(ReportOutcome::Failed)};
    std::vector<std::string> m_history;
    bool m_ended = false;
    common::CFunctionWorker m_run{[this] { return Collect(); }, [this] { CallAfter([this] { Ended(); }); }};
};
