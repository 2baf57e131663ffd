#pragma once

// QvMain's window: the skinned main frame with its ten buttons, the screen container and its pages, the
// help menu, the About box, and the receiver of the command codes other programs send to ID_APP_TITLE.
// Every decision comes from qvmain_core (main_logic.h); this class only carries it out.
//
//     MainFrameOptions options{folder, langFile, ParseCommandLine(arguments)};
//     auto* frame = new CQvMainFrame(skin, options);
//     frame->Show();

#include "platform/registry.h"
#include "qvmain/main_logic.h"
#include "support/result.h"
#include "uikit/main_window.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <wx/timer.h>
#include <wx/treebase.h>

class CSkinManager;
class CSkinnedPage;
class CFolderTreeCtrl;
class CJobProgressDialog;
class wxDialog;
class wxMenu;
class wxStaticText;
namespace qv::platform::ipc {
class Window;
}
namespace qvmain {
class COptimizePage;
class CReportPage;
class CStartupPage;
} // namespace qvmain
namespace repair {
class CQuarantinePage;
class IRepairEngine;
} // namespace repair
namespace scan_run {
class IScanEngine;
class CExceptionLibrary;
} // namespace scan_run
namespace qvmain {
class CScanPage;
}

struct MainFrameOptions {
    std::string program_folder; // host folder ending in "/"
    std::string lang_file;
    qvmain::MainCommandLine command_line;
    // The yes/no question (code page 949 text); a message box unless a test answers it.
    std::function<bool(const std::string& text)> ask;
    // Starts a program of the program folder; common::RunProgram unless a test records it.
    std::function<qv::Result<void>(const std::string& file, std::string_view parameters)> run_program;
    // A message (code page 949); a message box unless a test records it.
    std::function<void(const std::string& text)> inform;
    // The scan's database-loading dialog: shown modally unless a test shows it without waiting.
    std::function<void(wxDialog& dialog)> show_progress;
    // Sees each progress dialog of the report and quarantine pages just before it runs (a test reads it).
    std::function<void(CJobProgressDialog& dialog)> see_job_dialog;
    // The engines of the scan and the repair; the engine library's (libqvCore.so) unless a test scripts
    // them.
    std::shared_ptr<scan_run::IScanEngine> scan_engine;
    std::shared_ptr<repair::IRepairEngine> repair_engine;
    // The target's registry, opened once by the program and handed to the pages (it reads its files again
    // when they change); the frame opens the default target's when none is given. None when it cannot be
    // opened: the pages that read it say so.
    std::shared_ptr<const qv::platform::registry::Registry> registry;
};

class CQvMainFrame : public CSkinMainFrame {
public:
    // The closing procedure frees the main window's images of skin, which outlives the frame.
    CQvMainFrame(CSkinManager& skin, MainFrameOptions options);
    ~CQvMainFrame() override;

    // The page switch (ShowPage); with change_enabled the group's button is disabled and the others enabled.
    void ShowPage(qvmain::Page page, bool change_enabled);
    qvmain::Page CurrentPage() const { return m_page; }
    CSkinnedPage* PageWindow(qvmain::Page page) const { return m_pages[static_cast<int>(page)]; }
    CSkinnedPage* Screen() const { return m_screen; }
    CSkinnedPage* UtilitySubPage(bool startup) const { return startup ? m_startup : m_optimize; }
    // The quarantine page's controller (its list is read again each time the page is shown).
    repair::CQuarantinePage* Quarantine() const { return m_quarantine.get(); }
    // The report page and the utility page's two sub-pages.
    qvmain::CReportPage* ReportPage() const { return m_report.get(); }
    qvmain::COptimizePage* OptimizePage() const { return m_optimize_page.get(); }
    qvmain::CStartupPage* StartupPage() const { return m_startup_page.get(); }
    // The utility page's tab: the start-up programs (listed afresh) or the optimisation page.
    void ShowUtilityTab(bool startup);

    // A frame button's click, as the button's handler runs it.
    void OnFrameButton(qvmain::FrameButton button);
    // A command code from another program.
    void HandleCode(std::uint32_t code);
    // The closing procedure: code 200 and the window's close box.
    void CloseProgram();
    // The home page's three status boxes from the monitor, QvCfg.ini and the registry.
    void RefreshStatus();
    // The real-time protection state in words beside its box on the home page (the text of an
    // ID_QVMON_STATE_... key).
    const wxStaticText* ProtectionWords() const { return m_protection_words; }
    // The scan-options page's signature switch and folder tree from QvCfg.ini [BASE] SIGNATURE.
    void RefreshScanOptions();

    // A scan loads, runs or is paused (the scan page's own state): the leave-scan and tool questions follow
    // this.
    bool ScanRunning() const;
    // The scan page's controller.
    qvmain::CScanPage* Scan() const { return m_scan.get(); }
    // The scan-options page's start button: the checked folders when the signature scan is on, the scan
    // page, and the scan (the same for the scan given on the command line).
    void OnStartScan();
    // The scan-options page's folder tree (filled the first time the scan button is pressed).
    CFolderTreeCtrl* FolderTree() const;
    // A click on an item's check box in the folder tree: the item, its children and (when checked) its
    // parents follow; nothing changes while the signature scan is off.
    void OnTreeCheckClick(wxTreeItemId item);

    // The help menu as the help button pops it up: items with wxWidgets ids (uikit/menu_ids.h), each
    // carrying out its command when chosen.
    std::unique_ptr<wxMenu> MakeHelpMenu();

    // The About box as the help menu shows it (modally there): program name, version, engine, copyright and
    // the two link buttons.
    std::unique_ptr<wxDialog> MakeAboutBox();

    // What the last actions reported (a missing program is named), for the window and for tests.
    const std::string& LastNotice() const { return m_last_notice; }

protected:
    void LayoutPages(wxSize client) override;

private:
    void MakePages();
    void MakeHomePage();
    void MakeUtilityPage();
    void MakeScanOptionsPage();
    void MakeQuarantinePage();
    void MakeReportPage();
    void MakeScanPage();
    void FillFolderTree();
    void StartProgram(std::string_view key_or_name, std::string_view parameters, bool name_is_key);
    void ShowHelpMenu();
    void OnHelpCommand(int command);
    void ShowAbout();
    // The leave-scan check of a navigation button: false when the user chose to stay with the scan.
    bool ConfirmLeaveScan();
    void OnClose(wxCloseEvent& event);
    void RunActions(const std::vector<qvmain::MainAction>& actions);
    bool Ask(const std::string& text);
    void Inform(const std::string& text);
    std::string Text(std::string_view key) const;

    void ShowProtectionWords(const char* key);

    CSkinManager& m_skin;
    MainFrameOptions m_options;
    CSkinnedPage* m_screen = nullptr;
    std::array<CSkinnedPage*, qvmain::kPageCount> m_pages{};
    CSkinnedPage* m_optimize = nullptr;
    CSkinnedPage* m_startup = nullptr;
    CSkinnedPage* m_notice = nullptr;
    wxStaticText* m_protection_words = nullptr;
    qvmain::Page m_page = qvmain::Page::Home;
    bool m_closing = false;
    bool m_close_requested = false; // code 200 or the close box: the closing procedure is on its way
    std::string m_notice_address;
    std::string m_last_notice;
    std::unique_ptr<qv::platform::ipc::Window> m_receiver;
    std::shared_ptr<repair::IRepairEngine> m_repair_engine;
    std::unique_ptr<repair::CQuarantinePage> m_quarantine;
    std::unique_ptr<qvmain::CReportPage> m_report;
    std::unique_ptr<qvmain::COptimizePage> m_optimize_page;
    std::unique_ptr<qvmain::CStartupPage> m_startup_page;
    std::shared_ptr<scan_run::IScanEngine> m_scan_engine;
    std::unique_ptr<scan_run::CExceptionLibrary> m_exceptions;
    std::unique_ptr<qvmain::CScanPage> m_scan;
    wxTimer m_receiver_poll;
    wxTimer m_start_timer;
};
