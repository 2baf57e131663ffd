#pragma once

// CViewerFrame: QvSysInfo's window. The toolbar (home, refresh, report, device scan, delete, about), the
// status bar, a splitter with the category tree on the left and the page host on the right. Choosing a leaf
// of the tree (mouse or keyboard) shows its page; the first time, the page's fill runs on a worker behind
// the progress dialog and hands its tables back to the interface thread, which shows them. The processor
// and memory pages keep their live rows up to date with timers.
//
//     CViewerFrame* frame = new CViewerFrame(ViewerOptions{});   // the library's exports, the host's /sys
//     frame->Show();
//
// Workers never touch a widget. Closing the frame (or Shutdown) stops the timers and waits for a running
// worker before the pages go.

#include "common/worker_thread.h"
#include "uikit/tree_controls.h"
#include "viewer/hardware_pages.h"
#include "viewer/navigation.h"
#include "viewer/page_removal.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

class CTextToolBarCtrl;
class CViewerListCtrl;
class CProgressWaitDlg;
class CUiAsker;
class wxImageList;
class wxPanel;
class wxSplitterWindow;

struct ViewerOptions {
    viewer::HardwareSources sources = viewer::LibrarySources();
    int progress_limit_ms = 60000; // the progress dialog gives up waiting after this
    // The removals' questions and notices; message boxes when none (tests answer from a script).
    std::shared_ptr<viewer::Asker> asker;
};

class CViewerFrame : public wxFrame {
public:
    static constexpr int kHome = 100, kRefresh = 101, kReport = 102, kDeviceScan = 103, kDelete = 104,
                         kAbout = 105;

    explicit CViewerFrame(ViewerOptions options);
    ~CViewerFrame() override;

    // Stops the live timers and waits for a running worker. Idempotent.
    void Shutdown();
    // The property sheet of a file of the target, in a dialog beside the window (a double click on the
    // services and drivers pages).
    void ShowFileProperties(const std::string& windows_path);
    // A toolbar command, as its button does (the about box is modal and not run by tests). The delete
    // button's removal runs on the worker behind the progress dialog and asks through the asker.
    void RunCommand(int command);

    CTreeOptionsCtrl* Tree() const { return m_tree; }
    CTextToolBarCtrl* ToolBar() const { return m_toolbar; }
    // The tree item of entry `index` of viewer::CategoryTree().
    wxTreeItemId TreeItem(size_t index) const { return m_items.at(index); }
    // The page whose panel shows; -1 before any.
    int ShownPage() const;
    CViewerListCtrl* List(int page, int list = 0) const;
    wxPanel* PagePanel(int page) const { return m_pages[static_cast<size_t>(page)].panel; }
    const viewer::Navigator& Navigation() const { return m_nav; }
    // How many fills of a page ended and were shown.
    int FillCount(int page) const { return m_pages[static_cast<size_t>(page)].fills; }
    // How many removals ended and were shown.
    int RemovalCount() const { return m_removals; }
    bool Busy() const { return m_worker.Busy(); }
    CProgressWaitDlg* Progress() const { return m_progress; }
    std::string StatusText(int field = 0) const;
    bool LiveTimersRunning() const;

private:
    struct Page {
        wxPanel* panel = nullptr;
        std::vector<CViewerListCtrl*> lists;
        std::string status;
        std::string removal_status; // shown with the status of the next fill
        int fills = 0;
    };

    void BuildTree();
    void BuildPages(wxWindow* host);
    void OnTreeSelChanged(wxTreeEvent& event);
    void OnSize(wxSizeEvent& event);
    void Apply(const viewer::Step& step);
    void ShowPage(int page);
    void StartFill(int page);
    void OnFilled(int page, unsigned generation, viewer::PageContent content, bool ok);
    void OnProgressDone(bool cut_short);
    void StartRemoval(int page);
    void OnRemoved(int page, int fills, viewer::RemovalEffect effect);
    void ShowProgress(const std::string& text);
    void OnStorageSelected(wxListEvent& event);
    void OnProcessSelected(wxListEvent& event);
    void OnAdapterSelected(wxListEvent& event);
    void OnCpuTick(wxTimerEvent&);
    void OnMemoryTick(wxTimerEvent&);
    void ShowStatus(const std::string& text);
    void JoinWorker();
    void LayoutHost();

    ViewerOptions m_options;
    viewer::Navigator m_nav;
    CTextToolBarCtrl* m_toolbar = nullptr;
    wxSplitterWindow* m_splitter = nullptr;
    CTreeOptionsCtrl* m_tree = nullptr;
    wxPanel* m_host = nullptr;
    std::unique_ptr<wxImageList> m_images;
    std::vector<wxTreeItemId> m_items;
    std::array<Page, viewer::kPageCount> m_pages;
    int m_shown = -1;
    bool m_selecting = false;

    common::CFunctionWorker m_worker; // the page fills and the removals, one at a time
    unsigned m_generation = 0;
    unsigned m_abandoned = 0; // the generation whose wait was cut short: its tables are dropped
    CProgressWaitDlg* m_progress = nullptr;
    std::shared_ptr<CUiAsker> m_ui_asker;
    int m_removals = 0;
    wxTimer m_cpu_timer;
    wxTimer m_memory_timer;
    bool m_shut_down = false;
};
