#pragma once

// The privacy cleaner's window: the status label, the progress bar, the chosen items with what each
// removed, "시작" and "닫기". The run goes on a worker thread that posts every change to the window; closing
// waits for the cleaner under way (the window keeps answering meanwhile) and skips the rest. With nothing
// chosen in Opt.ini the window says so and where to choose, and runs nothing (also with "/S").
//
//     CCleanerDialog dialog(nullptr, {folder, langFile, silent, cleaner::CallLibraryCleaner});
//     dialog.ShowModal();      // with silent set, the run starts at once and the window closes after it
//
// GTK gives a dialog no system menu to extend, so the About item (string 101) sits in the window's context
// menu (right click, or the menu key) and opens the About box (CleanerAboutContent).

#include "cleaner/cleaning_plan.h"
#include "common/worker_thread.h"
#include "uikit/about_box.h"
#include "uikit/skin_draw.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

class CLinkStatic;
class CSkinStatic;
class wxMenu;

struct CleanerDialogOptions {
    std::string program_folder; // holds Opt.ini; ends in "/"
    std::string lang_file;
    bool silent = false;
    cleaner::CleanerCall call = cleaner::CallLibraryCleaner;
    // Shows the About box; the About box modally unless a test shows it otherwise.
    std::function<void(wxWindow* parent)> showAbout;
};

// The About item's command (its text is string 101, "QvCleaner 정보(&A)...").
inline constexpr int kCleanerAboutCommand = 16;

// The program's pictures: its icon and its background, nine-sliced with these borders (the corner parts
// taken whole). The window is the background's width and this much taller, for the list of results, so the
// picture's top part is taken whole down to the row above its bottom edge and that row is stretched: a top
// part of all 200 rows left nothing to stretch, and the sides stopped halfway down the window.
inline constexpr int kCleanerIconId = 128;
inline constexpr int kCleanerBackgroundId = 140;
inline constexpr NineSliceGaps kCleanerBackgroundGaps{385, 179, 20, 20};
inline constexpr int kCleanerResultsHeight = 150;

class CCleanerDialog : public CSkinDialog {
public:
    CCleanerDialog(wxWindow* parent, CleanerDialogOptions options);
    ~CCleanerDialog() override;

    // Starts a run (the start button's job); a second run needs a new start of the program.
    void StartRun();

    const cleaner::Switches& GetSwitches() const { return m_switches; }
    int Progress() const { return m_gauge->GetValue(); }
    const std::string& StatusText() const;
    // Every status text the run showed, in order.
    const std::vector<std::string>& StatusHistory() const { return m_status_history; }
    bool IsRunFinished() const { return m_finished; }
    bool IsStartEnabled() const { return m_start->IsEnabled(); }
    // The result list as shown: each chosen item's text and its result column (UTF-8).
    struct ShownRow {
        std::string item;
        std::string result;
    };
    std::vector<ShownRow> ResultRows() const;
    wxListCtrl* Results() const { return m_results; }
    // The window was closed (shown modelessly, it is hidden then and stays for the caller to destroy).
    bool IsClosed() const { return m_closed; }
    wxButton* StartButton() const { return m_start; }
    wxButton* CloseButton() const { return m_close; }
    // The window's context menu: the About item.
    std::unique_ptr<wxMenu> MakeContextMenu() const;

private:
    class CRun : public common::CWorkerThread {
    public:
        explicit CRun(CCleanerDialog& dialog) : m_dialog(dialog) {}
        ~CRun() override { Join(); }

    protected:
        int Run() override;
        void AfterRun() override;

    private:
        CCleanerDialog& m_dialog;
    };

    void OnTimer(wxTimerEvent&);
    void OnClose(wxCloseEvent&);
    void ShowStatus(const std::string& text);
    void ShowRowResult(size_t row, const cleaner::RowResult& result);
    void RunEnded();

    CleanerDialogOptions m_options;
    cleaner::CleaningTexts m_texts;
    cleaner::Switches m_switches{};
    CSkinStatic* m_status = nullptr;
    wxGauge* m_gauge = nullptr;
    wxListCtrl* m_results = nullptr;
    std::vector<long> m_list_row; // the list row of each cleaning row that is on, -1 when off
    wxButton* m_start = nullptr;
    wxButton* m_close = nullptr;
    wxTimer m_timer;
    std::vector<std::string> m_status_history;
    bool m_finished = false;
    bool m_closing = false;
    bool m_closed = false;
    CRun m_run{*this};
};

// The About box's content: caption "Morva 클리너" and an empty line above the maker's links
// (uikit/about_box.h).
AboutBoxContent CleanerAboutContent();
