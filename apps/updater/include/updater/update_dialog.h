#pragma once

// The updater's window: the status line, the name of the file under way with its bar, the bar of the whole
// update, the update and cancel buttons. The procedure (update_procedure.h) runs on a worker thread that
// posts every change here; the window never waits on it except when it closes.
//
//     CUpdateDlg dialog(options);            // modeless; shown unless the mode is "/b" or "/h"
//     if (ShowsAtStart(options.mode)) dialog.Show();
//     ...                                    // the application's loop; the dialog ends it (QuitRequested)

#include "common/worker_thread.h"
#include "uikit/skin_draw.h"
#include "updater/update_procedure.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/timer.h>

class CSkinStatic;

// True when the window is shown as the updater starts: every mode but "/b" and "/h".
bool ShowsAtStart(int mode);

struct UpdateDialogOptions {
    updater::UpdateEnvironment env;
    updater::CUpdaterTexts texts;
    qv::platform::path::Resolver* resolver = nullptr; // the target, for ending the suite's programs
    // How long the suite's programs get to close; a second unless a test changes it.
    std::chrono::milliseconds closeWait{1000};
    // Starts the suite's programs again and the installed external programs.
    std::shared_ptr<updater::IProgramStarter> starter = std::make_shared<updater::CShellProgramStarter>();
    // Called on the UI thread when the updater is done and the program should end.
    std::function<void()> onQuit;
};

// The window's pictures: the icon and the background, nine-sliced with these borders (left, top, right,
// bottom), from the program's resources (uikit/program_resource.h).
inline constexpr int kUpdaterIconId = 128;
inline constexpr int kUpdaterBackgroundId = 140;
inline constexpr NineSliceGaps kUpdaterBackgroundGaps{380, 110, 18, 35};

// How long a "/b" window that showed itself keeps its end state before the updater ends by itself: long
// enough to read that the update was done, or why it failed. The windows of the other modes keep it until
// the user closes them.
inline constexpr std::chrono::milliseconds kEndStateHold{5000};

class CUpdateDlg : public CSkinDialog {
public:
    explicit CUpdateDlg(UpdateDialogOptions options);
    ~CUpdateDlg() override;

    // The update button's job, and timer 0's in the modes that start by themselves.
    void StartUpdate();

    int Mode() const { return m_options.env.mode; }
    const std::string& StatusText() const;
    const std::string& FileNameText() const;
    // The line under the status that says why the last run failed: the file and what happened.
    const std::string& ReasonText() const;
    int FileProgress() const { return m_fileBar->GetValue(); }
    int OverallProgress() const { return m_allBar->GetValue(); }
    int OverallRange() const { return m_allBar->GetRange(); }
    bool IsUpdateEnabled() const { return m_update->IsEnabled(); }
    bool IsRunning() const { return m_run.IsHeld(); }
    // The outcome of the last run, once it ended.
    const std::optional<updater::UpdateResult>& LastResult() const { return m_result; }
    bool QuitRequested() const { return m_quit; }
    wxButton* UpdateButton() const { return m_update; }
    wxButton* CancelButton() const { return m_cancel; }

private:
    class CPostingObserver;

    int RunProcedure();
    void ResetTexts();
    void ShowStatus(updater::UpdaterText text);
    void RunEnded();
    void Quit();
    void OnClose(wxCloseEvent&);
    void OnTimer(wxTimerEvent&);
    void SetCancelLabel(updater::UpdaterText text);

    UpdateDialogOptions m_options;
    std::unique_ptr<updater::CProgramControl> m_programs;
    std::unique_ptr<CPostingObserver> m_observer;
    CSkinStatic* m_status = nullptr;
    CSkinStatic* m_reason = nullptr;
    CSkinStatic* m_fileName = nullptr;
    CSkinStatic* m_fileCaption = nullptr;
    CSkinStatic* m_allCaption = nullptr;
    wxGauge* m_fileBar = nullptr;
    wxGauge* m_allBar = nullptr;
    wxButton* m_update = nullptr;
    wxButton* m_cancel = nullptr;
    wxTimer m_timer;
    wxTimer m_hold; // a shown "/b" window's end state
    std::stop_source m_stop;
    std::optional<updater::UpdateResult> m_result;
    bool m_quit = false;
    bool m_closing = false;
    common::CFunctionWorker m_run{[this] { return RunProcedure(); },
                                  [this] { CallAfter([this] { RunEnded(); }); }};
};
