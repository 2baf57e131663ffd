#pragma once

// QvFileSecret's window: the encryption page and the delete page (each a list of chosen files and folders),
// the progress dialog that runs the packer or the shredder on a worker thread, the settings dialog and the
// tray icon. Every rule is the core's (file_secret_app.h, packer.h, shredder.h); questions, messages, file
// choosers and the modal run go through the options' ports, so tests open no modal window.
//
//     FileSecretOptions options{...};
//     auto* frame = new CFileSecretFrame(options);
//     frame->Show();
//     frame->HandOver(filesecret::StartSwitch::Encrypt);     // "/E" or code 100

#include "filesecret/file_secret_app.h"
#include "filesecret/packer.h"
#include "filesecret/shredder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

class wxButton;
class wxCheckBox;
class wxGauge;
class wxListCtrl;
class wxSimplebook;
class wxSlider;
class wxStaticText;
class wxTextCtrl;
class CFileSecretTray;
class CSkinButton;
class CSkinListCtrl;
class CSkinPanel;
class CRunDialog;

struct FileSecretOptions {
    std::string programFolder; // ends in "/": QvFileSecret.ini, QvFileSecret.lst
    // The target's registry and resolver (App Paths; hand-over items name the target's files).
    const qv::platform::registry::Registry* registry = nullptr;
    qv::platform::path::Resolver* resolver = nullptr;
    std::string programFolderWindows; // the program folder as the target names it, ending in "\"
    // A yes/no question; an information message with the caption "MORVA 파일보안" (UTF-8 texts). Without
    // a question nothing is shredded.
    std::function<bool(const std::string& text)> ask;
    std::function<void(const std::string& text)> inform;
    // The file choosers: files to add, a folder to add (each with the page's title for it), the output to
    // write (empty: nothing chosen).
    std::function<std::vector<std::string>(const std::string& title)> chooseFiles;
    std::function<std::string(const std::string& title)> chooseFolder;
    std::function<std::string()> chooseOutput;
    // Shows the progress dialog until it closes (the program: ShowModal).
    std::function<void(CRunDialog& dialog)> runDialog;
    // The Explorer menu's registration tool (regsvr32) with its parameters; empty: not available.
    std::function<qv::Result<void>(const std::string& parameters)> registerShellMenu;
    // Opens the About box over the window (the program: CAboutBox with filesecret::AboutContent, modal).
    std::function<void(wxWindow* parent)> showAbout;
    // The pass byte of the shredder, for tests; unset: the time's.
    std::function<uint8_t()> passByte;
};

// One page: the chosen items and the page's own fields.
class CItemsPage : public wxPanel {
public:
    enum class Kind { Encrypt, Delete };
    CItemsPage(wxWindow* parent, Kind kind, const FileSecretOptions& options);

    // Adds each path not listed yet (without regard to case), in order.
    void AddPaths(const std::vector<std::string>& paths);
    void RemoveSelected();
    void RemoveAll();
    std::vector<std::string> Rows() const;
    // The start button: the page's checks, the question before anything is shredded (the delete page, and
    // an encryption with DELETE_AFTER_ENCRYPT), then the run. False when no run was started.
    bool Start();
    // The titles of the page's choosers of items to add.
    std::string FolderChooserTitle() const;
    std::string FilesChooserTitle() const;

    Kind PageKind() const { return m_kind; }
    // The list of chosen items (the skinned list's own list control).
    wxListCtrl* List() const;
    CSkinListCtrl* SkinList() const { return m_list; }
    // The four image buttons above the list: add a folder, add files, remove the selected row, remove all.
    CSkinButton* const* ListButtons() const { return m_buttons; }
    wxTextCtrl* Output() const { return m_output; }
    wxTextCtrl* Password() const { return m_password; }
    wxTextCtrl* Confirmation() const { return m_confirm; }
    wxCheckBox* DeleteAfter() const { return m_deleteAfter; }
    wxButton* StartButton() const { return m_start; }
    // Called after a run of this page ended (its dialog closed).
    std::function<void()> afterRun;

private:
    Kind m_kind;
    const FileSecretOptions& m_options;
    CSkinListCtrl* m_list = nullptr;
    CSkinButton* m_buttons[4] = {};
    wxTextCtrl* m_output = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxTextCtrl* m_confirm = nullptr;
    wxCheckBox* m_deleteAfter = nullptr;
    wxButton* m_start = nullptr;
};

// The progress dialog of one run: the items with their states, the status text, the overall and the
// per-file bar, and one button (cancel while it runs, close after).
class CRunDialog : public wxDialog {
public:
    struct Run {
        CItemsPage::Kind kind;
        std::vector<std::string> items;
        std::string output;
        std::string password;
        std::string settingsFile;
    };
    CRunDialog(wxWindow* parent, Run run, const FileSecretOptions& options);
    ~CRunDialog() override;

    // Starts the worker (the dialog does so itself 10 ms after it is shown).
    void StartRun();
    // The button: cancels a run under way, closes after one.
    void PressButton();

    bool IsDone() const { return m_done; }
    bool WasCancelled() const { return m_cancelled; }
    bool IsClosed() const { return m_closed; }
    std::string StatusText() const;
    std::string ButtonText() const;
    // The state column of each row, in order.
    std::vector<std::string> States() const;
    int OverallPercent() const;
    const filesecret::PackOutcome& Outcome() const { return m_outcome; }

private:
    class CWorker;
    void SetState(size_t row, const std::string& path, const char* text);
    void Finish(bool cancelled);

    Run m_run;
    const FileSecretOptions& m_options;
    wxStaticText* m_status = nullptr;
    wxGauge* m_overall = nullptr;
    wxGauge* m_file = nullptr;
    CSkinListCtrl* m_list = nullptr;
    wxButton* m_button = nullptr;
    wxTimer m_startTimer;
    wxTimer m_closeTimer;
    filesecret::CSfxPacker m_packer;
    filesecret::PackOutcome m_outcome;
    std::unique_ptr<CWorker> m_worker;
    uint64_t m_passesDone = 0;
    bool m_started = false;
    bool m_done = false;
    bool m_cancelled = false;
    bool m_closed = false;
};

// The settings dialog: the tray icon, the Explorer menu and the overwrite count.
class CSettingsDialog : public wxDialog {
public:
    CSettingsDialog(wxWindow* parent, const FileSecretOptions& options);
    // "적용": writes the three values; the window then shows or hides its tray icon and registers or
    // unregisters the Explorer menu.
    void Apply();
    std::function<void(const filesecret::AppSettings&)> applied;

    wxSlider* Slider() const { return m_slider; }
    wxCheckBox* Tray() const { return m_tray; }
    wxCheckBox* ContextMenu() const { return m_menu; }
    std::string CountText() const;

private:
    const FileSecretOptions& m_options;
    wxSlider* m_slider = nullptr;
    wxCheckBox* m_tray = nullptr;
    wxCheckBox* m_menu = nullptr;
    wxTextCtrl* m_count = nullptr;
};

class CFileSecretFrame : public wxFrame {
public:
    // The help menu's "QvFileSecret 정보(&A)..." command.
    static constexpr int kAboutCommand = wxID_ABOUT;
    explicit CFileSecretFrame(FileSecretOptions options);
    ~CFileSecretFrame() override;

    // "/E" or "/D" (and codes 100, 101): the hand-over list onto its page; "/D" then asks once and runs.
    void HandOver(filesecret::StartSwitch start, bool fromCode = false);
    // A code of another program (100, 101, 200).
    void OnCode(std::uint32_t code);
    void ShowPage(CItemsPage::Kind kind);
    // The settings dialog, modeless (the program's F5 and button show it so too).
    CSettingsDialog* OpenSettings();
    // Closing from the title bar: hidden while the tray icon is on, else the program ends.
    void CloseFromTitleBar();
    // The tray menu's and file menu's exit.
    void Exit();

    CItemsPage* EncryptPage() const { return m_encrypt; }
    CItemsPage* DeletePage() const { return m_delete; }
    CItemsPage* ShownPage() const;
    bool TrayIconShown() const;
    bool IsEnded() const { return m_ended; }
    CSkinButton* EncryptTab() const { return m_encryptTab; }
    CSkinButton* DeleteTab() const { return m_deleteTab; }
    CSkinButton* SettingsButton() const { return m_settingsButton; }
    // The window's face (background picture 130), under the tab buttons.
    CSkinPanel* Face() const { return m_face; }

private:
    void ApplyTray(bool on);
    void LayoutFace();
    void Settings(const filesecret::AppSettings& settings);

    FileSecretOptions m_options;
    filesecret::AppSettings m_settings;
    CSkinPanel* m_face = nullptr;
    wxSimplebook* m_book = nullptr;
    CSkinButton* m_encryptTab = nullptr;
    CSkinButton* m_deleteTab = nullptr;
    CSkinButton* m_settingsButton = nullptr;
    CItemsPage* m_encrypt = nullptr;
    CItemsPage* m_delete = nullptr;
    std::unique_ptr<CFileSecretTray> m_tray;
    bool m_filledByDelete = false;
    bool m_ended = false;
};
