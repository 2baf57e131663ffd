/*
 * Drives the main window with its encrypt and delete pages, the settings dialog, the tray icon and
 * the progress dialog. A page's Start checks the input, asks before anything is shredded and gives
 * a Run to CRunDialog, whose worker calls the packer or the shared shredder and posts its widget
 * changes back with CallAfter. Items come from the choosers, from dropping, or from the list
 * HandOver takes for a start switch or a code. Settings are read again from the ini file when a
 * dialog or run needs them; the frame's own copy of the tray flag decides whether closing hides
 * the window or ends the program.
 */
#include "filesecret/file_secret_window.h"

#include "common/worker_thread.h"
#include "filesecret/shell_menu.h"
#include "platform/text.h"
#include "uikit/image_button.h"
#include "uikit/modal_dialogs.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_header.h"
#include "uikit/skin_image.h"
#include "uikit/skin_list.h"
#include "uikit/skin_static.h"
#include "uikit/strip_images.h"
#include "uikit/ui_thread.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dnd.h>
#include <wx/gauge.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

namespace {

// The window's own captions are written in UTF-8 here and shown in the skin's code page.
using qv::platform::text::cp949;

wxString U(const std::string& utf8) {
    return wxString::FromUTF8(utf8);
}
std::string Utf8(const wxString& text) {
    return text.utf8_string();
}

std::string SettingsFile(const FileSecretOptions& options) {
    // Joined without a separator, so programFolder must already end with one.
    return options.programFolder + "QvFileSecret.ini";
}

// The program's pictures (res/QvFileSecret/): the window's icon and background with its frame parts, the
// image buttons (type "BMP"), the lists' file and folder marks, the progress lists' row height and the
// lists' header box.
constexpr int kIconId = 128;
constexpr int kBackgroundId = 130;
constexpr NineSliceGaps kBackgroundGaps{120, 80, 15, 50};
constexpr ImageButtonStrip kEncryptTabStrip{144, "BMP", 2, 1, 1};
constexpr ImageButtonStrip kDeleteTabStrip{145, "BMP", 2, 1, 1};
constexpr ImageButtonStrip kSettingsStrip{146, "BMP", 1, 0, 0};
constexpr ImageButtonStrip kListButtonStrips[4] = {
    {147, "BMP", 1, 0, 0}, {149, "BMP", 1, 0, 0}, {150, "BMP", 1, 0, 0}, {151, "BMP", 1, 0, 0}};
constexpr int kItemMarksId = 152;
constexpr int kRowHeightId = 153;
constexpr int kHeaderId = 154;
constexpr int kFileMark = 0, kFolderMark = 1;
const std::string kGulim = qv::platform::text::cp949("굴림");

// A skinned list under the program's header box, Gulim 12 in white.
CSkinListCtrl* MakeItemList(wxWindow* parent, const wxSize& size) {
    // The parent window owns the list. Header, font and row height are set on this wrapper, while
    // rows, marks and the drop target go to the wxListCtrl that List() returns.
    auto* list = new CSkinListCtrl(parent, wxID_ANY, wxDefaultPosition, size);
    list->SetHeaderSkin(ProgramResourcePath(kHeaderId), 2, 2, 2, 2);
    list->SetHeaderFont(kGulim, 12, SkinRgb(255, 255, 255));
    return list;
}

// Adds dropped paths that exist.
class CDropPaths : public wxFileDropTarget {
public:
    explicit CDropPaths(CItemsPage& page) : m_page(page) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> paths;
        for (const auto& name : names) {
            const std::string path = Utf8(name);
            std::error_code ec;
            // The limit counts UTF-8 bytes, so 86 Hangul syllables (258 bytes) fit and 87 do not.
            // symlink_status looks at the link itself, so a link whose target is gone is still
            // accepted; a path whose status cannot be read is skipped.
            if (path.size() <= 260 && std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
                paths.push_back(path);
        }
        m_page.AddPaths(paths);
        return !paths.empty();
    }

private:
    // The list control owns this drop target and is itself a child of the page, so the reference
    // does not outlive the page.
    CItemsPage& m_page;
};

wxBitmap TrayBitmap() {
    // A small padlock, drawn.
    constexpr int size = 22;
    wxImage image(size, size);
    // The alpha channel has to exist before SetAlpha is called below.
    image.InitAlpha();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The body covers columns 4 to 17 and rows 10 to 20. The shackle stands on it: two
            // legs two pixels wide, joined by a bar in rows 2 and 3. Everything else gets alpha 0.
            const bool body = y >= 10 && y <= 20 && x >= 4 && x <= 17;
            const bool shackle =
                y >= 2 && y < 10 && (x == 7 || x == 8 || x == 13 || x == 14 || (y <= 3 && x >= 7 && x <= 14));
            image.SetRGB(x, y, body ? 40 : 90, body ? 90 : 90, body ? 170 : 100);
            image.SetAlpha(x, y, body || shackle ? 255 : 0);
        }
    return wxBitmap(image);
}

} // namespace

// ---- The tray icon ----

class CFileSecretTray : public wxTaskBarIcon {
public:
    explicit CFileSecretTray(CFileSecretFrame& frame) : m_frame(frame) {
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
            if (e.GetId() == kOpen)
                Open();
            else if (e.GetId() == kExit)
                m_frame.Exit();
        });
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) { Open(); });
    }
    bool Put() {
        // The window's icon; the drawn padlock when the picture is missing.
        const wxBitmap icon = ProgramIconBitmap(kIconId);
        // SetIcon replaces an icon that is already shown, so Put may be called again while the
        // tray is on.
        return SetIcon(icon.IsOk() ? icon : TrayBitmap(), U("Morva 파일보안"));
    }

protected:
    wxMenu* CreatePopupMenu() override {
        // wxTaskBarIcon deletes the menu after showing it, so a new one is built for each click.
        auto* menu = new wxMenu;
        menu->Append(kOpen, U("Morva 파일보안 열기(&O)"));
        menu->Append(kExit, U("프로그램 종료(&X)"));
        return menu;
    }

private:
    static constexpr int kOpen = wxID_HIGHEST + 1;
    static constexpr int kExit = wxID_HIGHEST + 2;
    void Open() {
        // The window may be minimized or hidden by its close button, so it is restored, shown and
        // raised in turn.
        m_frame.Iconize(false);
        m_frame.Show();
        m_frame.Raise();
    }
    CFileSecretFrame& m_frame;
};

// ---- A page ----

CItemsPage::CItemsPage(wxWindow* parent, Kind kind, const FileSecretOptions& options)
    : wxPanel(parent), m_kind(kind), m_options(options) {
    SetBackgroundColour(*wxWHITE);
    const bool encrypt = kind == Kind::Encrypt;
    auto* column = new wxBoxSizer(wxVERTICAL);
    const std::string header =
        encrypt ? "숨기고 싶은 파일을 보호하는 기능을 제공합니다./r/n암호화된 파일은 실행파일로 생성이 되어 "
                  "사용하기 편리합니다."
                : "복구불가능하게 파일을 삭제하는 기능을 제공합니다./r/n한번 삭제된 파일은 복구가 불가능하니 "
                  "주의하십시요.";
    auto* label = new CSkinStatic(this, wxID_ANY, wxDefaultPosition, wxSize(520, 38));
    label->SetFontText(cp949(header), kGulim, SkinRgb(0, 0, 0), SkinRgb(255, 255, 255), 5, 5, 12, 0);
    column->Add(label, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The order fixes the indexes used by the handlers at the end of the constructor: 0 adds a
    // folder, 1 adds files, 2 takes out the selected row, 3 takes out all rows.
    const char* captions[4] = {"폴더 추가", "파일 추가", "선택 항목 빼기", "모두 빼기"};
    for (int i = 0; i < 4; ++i) {
        m_buttons[i] = MakeImageButton(this, wxID_ANY, wxDefaultPosition, wxSize(90, 22),
                                       kListButtonStrips[i], cp949(captions[i]));
        buttons->Add(m_buttons[i], 0, wxRIGHT, 4);
    }
    column->Add(buttons, 0, wxLEFT | wxRIGHT | wxTOP, 6);

    m_list = MakeItemList(this, wxSize(520, 180));
    m_list->InsertColumn(0, cp949(encrypt ? "암호화 대상" : "복구불가능하게 삭제할 대상"), 500);
    // AssignImageList hands the images to the list, which deletes them; SetImageList would leave
    // them to the page. Without the picture the rows simply show no mark.
    if (wxImageList* marks = MakeStripImageList(kItemMarksId, 16, SkinRgb(255, 0, 255)))
        m_list->List()->AssignImageList(marks, wxIMAGE_LIST_SMALL);
    m_list->List()->SetDropTarget(new CDropPaths(*this));
    column->Add(m_list, 1, wxEXPAND | wxALL, 6);

    // The output, password and check box controls are created on the encrypt page only. Code that
    // uses them must check the kind first, as Start does.
    if (encrypt) {
        auto* grid = new wxFlexGridSizer(2, 4, 6);
        grid->AddGrowableCol(1);
        auto* outputRow = new wxBoxSizer(wxHORIZONTAL);
        m_output = new wxTextCtrl(this, wxID_ANY);
        m_output->SetMaxLength(255);
        auto* browse = new wxButton(this, wxID_ANY, "...", wxDefaultPosition, wxSize(40, -1));
        outputRow->Add(m_output, 1, wxRIGHT, 4);
        outputRow->Add(browse);
        grid->Add(new wxStaticText(this, wxID_ANY, U("저장할 파일")), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(outputRow, 1, wxEXPAND);
        m_password =
            new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
        m_confirm =
            new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
        // Both fields take the same limit, so a long password is not cut in one and kept whole in
        // the other.
        m_password->SetMaxLength(30);
        m_confirm->SetMaxLength(30);
        grid->Add(new wxStaticText(this, wxID_ANY, U("패스워드")), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(m_password, 1, wxEXPAND);
        grid->Add(new wxStaticText(this, wxID_ANY, U("패스워드 확인")), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(m_confirm, 1, wxEXPAND);
        column->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
        m_deleteAfter = new wxCheckBox(this, wxID_ANY, U("암호화 완료후 복구 불가능하게 파일삭제"));
        m_deleteAfter->SetValue(filesecret::ReadAppSettings(SettingsFile(m_options)).deleteAfterEncrypt);
        column->Add(m_deleteAfter, 0, wxALL, 6);
        browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (!m_options.chooseOutput)
                return;
            // An empty answer means nothing was chosen, and the path already typed stays.
            const std::string chosen = m_options.chooseOutput();
            if (!chosen.empty())
                m_output->ChangeValue(U(chosen));
        });
        // The check box is written at once.
        m_deleteAfter->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            // Start decides from the settings file and not from this box, so the click has to
            // reach the file before the next run, and a failed write is reported.
            auto written =
                filesecret::WriteDeleteAfterEncrypt(m_deleteAfter->GetValue(), SettingsFile(m_options));
            if (!written && m_options.inform)
                m_options.inform("설정을 저장할 수 없습니다: " + written.error().message());
        });
    }
    m_start = new wxButton(this, wxID_ANY, U(encrypt ? "암호화 시작" : "복구불가능하게 파일 삭제하기"));
    column->Add(m_start, 0, wxALIGN_RIGHT | wxALL, 6);
    SetSizer(column);

    m_buttons[1]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_options.chooseFiles)
            AddPaths(m_options.chooseFiles(FilesChooserTitle()));
    });
    m_buttons[0]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!m_options.chooseFolder)
            return;
        const std::string folder = m_options.chooseFolder(FolderChooserTitle());
        if (!folder.empty())
            AddPaths({folder});
    });
    m_buttons[2]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelected(); });
    m_buttons[3]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveAll(); });
    m_start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Start(); });
}

wxListCtrl* CItemsPage::List() const {
    return m_list->List();
}

void CItemsPage::AddPaths(const std::vector<std::string>& paths) {
    wxListCtrl* list = List();
    // The choosers, the drop target and the hand-over list all add through here, so NewRows keeps
    // duplicates out for each of them. An empty list of paths adds nothing.
    for (const auto& path : filesecret::NewRows(Rows(), paths)) {
        std::error_code ec;
        // This follows links, so a link to a folder gets the folder mark; a path that cannot be
        // examined gets the file mark. The mark is for display, as Rows reads back the text alone.
        const bool folder = std::filesystem::is_directory(path, ec);
        list->InsertItem(list->GetItemCount(), U(path), folder ? kFolderMark : kFileMark);
    }
}

void CItemsPage::RemoveSelected() {
    // The search starts before the first row and gives -1 when nothing is selected.
    const long row = List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row >= 0)
        List()->DeleteItem(row);
}

void CItemsPage::RemoveAll() {
    List()->DeleteAllItems();
}

std::vector<std::string> CItemsPage::Rows() const {
    // The list control is the page's only store of items, so column 0 has to hold the full path
    // and not a shortened one.
    std::vector<std::string> rows;
    for (long i = 0; i < List()->GetItemCount(); ++i)
        rows.push_back(Utf8(List()->GetItemText(i)));
    return rows;
}

std::string CItemsPage::FolderChooserTitle() const {
    return m_kind == Kind::Encrypt ? "암호화할 폴더 선택" : "복구불가능하게 삭제할 폴더 선택";
}

std::string CItemsPage::FilesChooserTitle() const {
    return m_kind == Kind::Encrypt ? "암호화할 파일 선택" : "복구불가능하게 삭제할 파일 선택";
}

bool CItemsPage::Start() {
    // Start returns true once the run dialog has been shown and has come back, whatever the run's
    // outcome, and false when the run was refused or declined before that. HandOver relies on this
    // to decide whether the program may end.
    const auto inform = [this](const std::string& text) {
        if (m_options.inform)
            m_options.inform(text);
    };
    // The rows are copied here, so the worker has its own list and never reads the page's
    // controls.
    CRunDialog::Run run{m_kind, Rows(), {}, {}, SettingsFile(m_options)};
    if (m_kind == Kind::Encrypt) {
        run.output = Utf8(m_output->GetValue());
        run.password = Utf8(m_password->GetValue());
        const auto check =
            filesecret::CheckPackStart(run.items, run.output, run.password, Utf8(m_confirm->GetValue()));
        if (check != filesecret::PackStartCheck::Ok) {
            inform(filesecret::PackStartMessage(check));
            if (check == filesecret::PackStartCheck::NoOutput ||
                check == filesecret::PackStartCheck::OutputInsideItem)
                m_output->SetFocus();
            // The fields are masked, so the user cannot see which one was mistyped; both are
            // emptied and the focus goes to the first.
            if (check == filesecret::PackStartCheck::PasswordMismatch) {
                m_password->Clear();
                m_confirm->Clear();
            }
            if (check == filesecret::PackStartCheck::NoPassword ||
                check == filesecret::PackStartCheck::PasswordMismatch ||
                check == filesecret::PackStartCheck::BadPassword)
                m_password->SetFocus();
            return false;
        }
    } else if (run.items.empty()) {
        inform("복구불가능하게 삭제할 파일 및 폴더를 지정하십시요.");
        return false;
    }
    // Tested before the question, so nobody is asked to confirm a run that cannot be shown.
    if (!m_options.runDialog)
        return false;
    // Nothing is destroyed unasked, from whichever path the run came (the button, "/D", code 101, the
    // Explorer menu): once, naming how much goes.
    const bool shreds =
        m_kind == Kind::Delete || filesecret::ReadAppSettings(run.settingsFile).deleteAfterEncrypt;
    if (shreds) {
        // The counts come from walking the chosen folders now, so the question gives the files
        // inside them and not just the number of rows.
        const filesecret::ShredScope scope = filesecret::CountShredScope(run.items);
        const std::string question =
            filesecret::ShredQuestion(scope.files, scope.folders, run.items, m_kind == Kind::Encrypt);
        // Without a way to ask, a run that would shred is refused. An encryption that keeps its
        // originals does not come through here.
        if (!m_options.ask || !m_options.ask(question))
            return false;
    }
    // The dialog lives on the stack and takes the run with it, so run must not be used after this
    // line. runDialog has to return only when the dialog is finished with, since leaving this
    // scope cancels and waits for the worker.
    CRunDialog dialog(wxGetTopLevelParent(this), std::move(run), m_options);
    m_options.runDialog(dialog);
    // A run that did its work empties the page; a cancelled or refused one keeps the items to try again.
    const bool encrypted = m_kind == Kind::Encrypt && dialog.Outcome().result == filesecret::PackResult::Done;
    const bool deleted = m_kind == Kind::Delete && !dialog.WasCancelled();
    // IsDone keeps the rows when runDialog came back before the run had ended.
    if (dialog.IsDone() && (encrypted || deleted))
        RemoveAll();
    if (dialog.IsDone() && encrypted) {
        // The passwords and the output are not left behind for the next person at the window.
        m_output->Clear();
        m_password->Clear();
        m_confirm->Clear();
    }
    if (afterRun)
        afterRun();
    return true;
}

// ---- The progress dialog ----

class CRunDialog::CWorker : public common::CFunctionWorker {
public:
    using CFunctionWorker::CFunctionWorker;
};

// The base class is built first, so the title still reads the kind from run; after m_run has taken
// it over, only m_run may be used.
CRunDialog::CRunDialog(wxWindow* parent, Run run, const FileSecretOptions& options)
    : wxDialog(parent, wxID_ANY, U(run.kind == CItemsPage::Kind::Encrypt ? "암호화" : "파일 삭제")),
      m_run(std::move(run)), m_options(options), m_startTimer(this), m_closeTimer(this) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The fixed size and wxST_NO_AUTORESIZE keep long paths from resizing the label as files
    // change.
    m_status = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(380, 35),
                                wxST_NO_AUTORESIZE);
    m_overall = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(380, 18));
    m_file = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(380, 18));
    m_list = MakeItemList(this, wxSize(380, 160));
    m_list->SetRowHeight(kRowHeightId);
    m_list->InsertColumn(
        0, cp949(m_run.kind == CItemsPage::Kind::Encrypt ? "암호화 대상" : "복구불가능한 파일삭제 대상"),
        300);
    m_list->InsertColumn(1, cp949("상태"), 70);
    m_button = new wxButton(this, wxID_ANY, U("취소"), wxDefaultPosition, wxSize(90, 25));
    column->Add(m_status, 0, wxEXPAND | wxALL, 6);
    column->Add(m_overall, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    column->Add(m_file, 0, wxEXPAND | wxALL, 6);
    column->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
    column->Add(m_button, 0, wxALIGN_RIGHT | wxALL, 6);
    SetSizerAndFit(column);
    m_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressButton(); });
    // Closing during a run counts as pressing cancel, and the dialog stays open to show the
    // result. Neither branch calls Skip, so wx's own close handling does not run and the dialog is
    // put away by the close timer.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (!m_done) {
            e.Veto();
            PressButton();
            return;
        }
        PressButton();
    });
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) {
        if (e.GetTimer().GetId() == m_startTimer.GetId()) {
            StartRun();
            return;
        }
        // Set before the dialog goes, so that PressButton does not start the close timer again.
        // The dialog is hidden and not destroyed, because its creator owns it.
        m_closed = true;
        if (IsModal())
            EndModal(wxID_OK);
        else
            Hide();
    });
    // The timer handler tells the two timers apart by these ids, so they must differ and be set
    // before either timer starts.
    m_closeTimer.SetOwner(this, wxID_HIGHEST + 20);
    m_startTimer.SetOwner(this, wxID_HIGHEST + 21);
    // The run starts from the event loop and not from the constructor, so the dialog can be on
    // screen first and a cancel can still come before the worker exists.
    m_startTimer.StartOnce(10);
}

CRunDialog::~CRunDialog() {
    m_startTimer.Stop();
    m_closeTimer.Stop();
    // The worker uses m_packer, m_run and this dialog, so it has to end before they are destroyed.
    // Cancelling first shortens the wait, and events are pumped meanwhile so the window does not
    // freeze.
    if (m_worker) {
        m_packer.Cancel();
        m_worker->WaitWithMessages(PumpUiEvents);
    }
}

void CRunDialog::SetState(size_t row, const std::string& path, const char* text) {
    wxListCtrl* list = m_list->List();
    // Rows are added up to the asked index: in an empty list, row 2 creates rows 0, 1 and 2, and
    // the first two stay blank until their own status arrives.
    while (static_cast<size_t>(list->GetItemCount()) <= row)
        list->InsertItem(list->GetItemCount(), wxString());
    const long r = static_cast<long>(row);
    // The path is written once, when the cell is still empty; later calls for the same row change
    // only the status column.
    if (list->GetItemText(r).empty())
        list->SetItem(r, 0, U(path));
    list->SetItem(r, 1, U(text));
}

void CRunDialog::StartRun() {
    // A run cancelled before its start timer fired never starts.
    if (m_started || m_done)
        return;
    // Set before anything is built, so a second call cannot start another worker over the first.
    m_started = true;
    // The shredder is the process's; an earlier run's cancel must not stop this one, and this run's
    // cancel, from here on, must hold (the run itself no longer clears it).
    filesecret::CShredder::Instance().ClearCancel();
    // The worker only posts; every widget is changed here, on the window's thread.
    const auto post = [this](std::function<void()> work) { CallAfter(std::move(work)); };
    // Counts the rows the packer used, so that shredding after an encryption is listed below them:
    // with 3 packed items, shred index 0 goes to row 3. It stays 0 in a delete run. Only posted
    // work touches the number, so it needs no lock.
    auto packRows = std::make_shared<size_t>(0);
    filesecret::ShredCallbacks shred;
    auto passes = std::make_shared<int>(filesecret::CShredder::kDefaultPasses);
    shred.fileStarted = [this, post](const std::string& path, uint64_t size) {
        post([this, path, size] {
            // Updates may still be queued when the user cancels; this keeps them from replacing
            // the cancel message.
            if (!m_cancelled)
                m_status->SetLabel(U(path));
            // A gauge takes an int, so sizes are capped at 2^30. The added 1 gives an empty file a
            // range of 1 instead of 0. For a 3 GiB file the bar is nearly full after the first GiB
            // of each pass and waits there.
            m_file->SetRange(static_cast<int>(std::min<uint64_t>(size, 1u << 30)) + 1);
            m_file->SetValue(0);
        });
    };
    const bool encrypt = m_run.kind == CItemsPage::Kind::Encrypt;
    shred.bytesDone = [this, post, passes](uint64_t written, uint64_t size) {
        post([this, written, size, passes] {
            m_file->SetValue(static_cast<int>(std::min<uint64_t>(written, 1u << 30)));
            // A pass is complete when its bytes reach the file size. With 4 files and 5 passes
            // there are 20 in all, so after 7 the bar shows 700 / 20 = 35. When shredding follows
            // an encryption, the overall bar is left to the packer's progress.
            if (written == size && m_run.kind == CItemsPage::Kind::Delete) {
                ++m_passesDone;
                // At least 1, so an empty list does not divide by zero.
                const uint64_t all =
                    std::max<uint64_t>(1, filesecret::CShredder::Instance().EntryCount() * *passes);
                m_overall->SetValue(static_cast<int>(std::min<uint64_t>(100, m_passesDone * 100 / all)));
            }
        });
    };
    shred.itemStatus = [this, post, packRows](const std::string& path, size_t index,
                                              filesecret::ShredStatus status, const std::string& why) {
        // The list shows only the short status, so the reason goes to stderr, written directly
        // from the worker.
        if (!why.empty())
            std::fprintf(stderr, "QvFileSecret: %s: %s\n", path.c_str(), why.c_str());
        post([this, path, index, status, packRows] {
            SetState(*packRows + index, path, filesecret::ShredStatusText(status));
        });
    };

    std::function<int()> job;
    if (encrypt) {
        filesecret::PackCallbacks callbacks;
        callbacks.statusText = [this, post](const std::string& text) {
            post([this, text] {
                if (!m_cancelled)
                    m_status->SetLabel(U(text));
            });
        };
        // done holds the stored bytes of the files already finished and current the size of the
        // one in progress, which is added when the next file starts. Both change only in posted
        // work, on the window's thread.
        auto done = std::make_shared<uint64_t>(0);
        auto current = std::make_shared<uint64_t>(0);
        callbacks.fileStarted = [this, post, done, current](const filesecret::SfxEntry&, uint64_t stored) {
            post([this, stored, done, current] {
                *done += *current;
                *current = stored;
                m_file->SetRange(static_cast<int>(std::min<uint64_t>(stored, 1u << 30)) + 1);
                m_file->SetValue(0);
            });
        };
        callbacks.bytesDone = [this, post, done](uint64_t bytes, uint64_t) {
            post([this, bytes, done] {
                m_file->SetValue(static_cast<int>(std::min<uint64_t>(bytes, 1u << 30)));
                // The total counts at least 1 KiB, so a tiny selection divides by no zero.
                const uint64_t total = std::max<uint64_t>(m_packer.TotalStored(), 1024);
                // With files of 1000 and 3000 bytes and a total of 4000, 1500 bytes into the
                // second file gives (1000 + 1500) * 100 / 4000 = 62.
                m_overall->SetValue(static_cast<int>(std::min<uint64_t>(100, (*done + bytes) * 100 / total)));
            });
        };
        callbacks.itemStatus = [this, post, packRows](const std::string& path, size_t index,
                                                      filesecret::PackStatus status) {
            // The row count is raised before the status is shown, so a shred status posted later
            // already finds its place below the packed rows.
            post([this, path, index, status, packRows] {
                *packRows = std::max(*packRows, index + 1);
                SetState(index, path, filesecret::PackStatusText(status));
            });
        };
        callbacks.shred = shred;
        job = [this, callbacks, post] {
            // The worker reads m_run without a lock; that holds only as long as nothing changes
            // m_run after the constructor.
            filesecret::PackOutcome outcome =
                m_packer.Run(m_run.items, m_run.output, m_run.password, m_run.settingsFile, callbacks);
            post([this, outcome] {
                m_outcome = outcome;
                if (!m_cancelled)
                    m_status->SetLabel(U(outcome.message));
                if (!outcome.detail.empty())
                    std::fprintf(stderr, "QvFileSecret: %s\n", outcome.detail.c_str());
                // Only a cancelled result is passed on as such. A run that failed also finishes
                // here, with its message in the status line.
                Finish(outcome.result == filesecret::PackResult::Cancelled);
            });
            return 0;
        };
    } else {
        job = [this, shred, post, passes] {
            auto& shredder = filesecret::CShredder::Instance();
            if (m_options.passByte)
                shredder.SetPassByteSource(m_options.passByte);
            *passes = filesecret::CShredder::PassCountFromSettings(m_run.settingsFile);
            const auto removed = shredder.RunChosen(m_run.items, *passes, shred);
            // Taken on the worker as soon as the run returns, because the shredder is shared and a
            // later run clears the flag.
            const bool cancelled = shredder.Cancelled();
            post([this, removed, cancelled] {
                // The statuses run parallel to m_run.items, or there are none when the chosen
                // items were left in place. An empty one, for a path already gone, writes nothing.
                for (size_t i = 0; i < removed.size(); ++i)
                    if (removed[i])
                        SetState(i, m_run.items[i], filesecret::ShredStatusText(*removed[i]));
                if (!cancelled)
                    m_status->SetLabel(U("완료되었습니다."));
                Finish(cancelled);
            });
            return 0;
        };
    }
    m_status->SetLabel(U(encrypt ? "암호화 준비중입니다.잠시만 기다려 주십시요..." : ""));
    // Stored in the member before it starts, so that a cancel or the destructor has a worker to
    // wait for from the first moment.
    m_worker = std::make_unique<CWorker>(std::move(job));
    m_worker->Start();
}

void CRunDialog::Finish(bool cancelled) {
    m_done = true;
    // A cancel by the user stays in force even when the worker had already completed and reports
    // no cancel.
    m_cancelled = m_cancelled || cancelled;
    m_button->SetLabel(U("닫기"));
    m_file->SetValue(m_file->GetRange());
    // Files that failed complete no pass and would leave the bar short, so it is filled here.
    // After a cancel it stays where it stopped.
    if (!m_cancelled)
        m_overall->SetValue(100);
}

void CRunDialog::PressButton() {
    if (!m_done) {
        // Set before the wait below, because that wait pumps events and posted updates may run
        // inside it; they check this flag before changing the status text.
        m_cancelled = true;
        m_packer.Cancel();
        // There is no worker yet when the cancel comes before the start timer; StartRun then sees
        // m_done and does nothing.
        if (m_worker)
            m_worker->WaitWithMessages(PumpUiEvents);
        m_done = true;
        // Written after the wait, so the cancel message is the last one to reach the label.
        m_status->SetLabel(U("사용자에 의해 중지되었습니다."));
        m_button->SetLabel(U("닫기"));
        m_file->SetValue(m_file->GetRange());
        return;
    }
    // The dialog stays for another half second after the press. Further presses neither restart
    // the timer nor close it twice.
    if (!m_closeTimer.IsRunning() && !m_closed)
        m_closeTimer.StartOnce(500);
}

std::string CRunDialog::StatusText() const {
    return Utf8(m_status->GetLabel());
}
std::string CRunDialog::ButtonText() const {
    return Utf8(m_button->GetLabel());
}
int CRunDialog::OverallPercent() const {
    return m_overall->GetValue();
}

std::vector<std::string> CRunDialog::States() const {
    std::vector<std::string> states;
    wxListCtrl* list = m_list->List();
    for (long i = 0; i < list->GetItemCount(); ++i)
        states.push_back(Utf8(list->GetItemText(i, 1)));
    return states;
}

// ---- The settings dialog ----

CSettingsDialog::CSettingsDialog(wxWindow* parent, const FileSecretOptions& options)
    : wxDialog(parent, wxID_ANY, U("설정")), m_options(options) {
    const filesecret::AppSettings settings = filesecret::ReadAppSettings(SettingsFile(m_options));
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_tray = new wxCheckBox(this, wxID_ANY, U("트레이 아이콘 보이기"));
    m_menu = new wxCheckBox(this, wxID_ANY, U("윈도우 탐색기 메뉴사용"));
    m_tray->SetValue(settings.tray);
    m_menu->SetValue(settings.contextMenu);
    column->Add(m_tray, 0, wxALL, 6);
    column->Add(m_menu, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
    column->Add(
        new wxStaticText(this, wxID_ANY,
                         U("덮어쓰기를 수행할 횟수를 지정하십시요.\n덮어쓰기 횟수가 높을수록 수행속도가 "
                           "느려집니다.\n")),
        0, wxALL, 6);
    // Positions 0 to 4 give 20 down to 1 overwrites; drawn inverted, so that further right is more passes,
    // as the scale under it reads.
    m_slider = new wxSlider(this, wxID_ANY, filesecret::SliderPosition(settings.overwrite), 0, 4,
                            wxDefaultPosition, wxSize(200, -1), wxSL_HORIZONTAL | wxSL_INVERSE);
    m_slider->SetPageSize(1);
    auto* scale = new wxBoxSizer(wxHORIZONTAL);
    scale->Add(new wxStaticText(this, wxID_ANY, U("1회 (빠름)")));
    scale->AddStretchSpacer();
    scale->Add(new wxStaticText(this, wxID_ANY, U("20회 (느림)")));
    auto* countRow = new wxBoxSizer(wxHORIZONTAL);
    countRow->Add(new wxStaticText(this, wxID_ANY, U("현재 덮어쓰기 횟수 :")), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    // Shows the stored number even when it is not one of the slider's steps: 7 puts the slider at
    // position 3, and Apply writes 7 back unless the slider was moved.
    m_count = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", std::max(settings.overwrite, 1)),
                             wxDefaultPosition, wxSize(50, -1), wxTE_READONLY);
    m_count->SetMaxLength(2);
    countRow->Add(m_count, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(m_slider, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    column->Add(scale, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    column->Add(countRow, 0, wxALL, 6);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* apply = new wxButton(this, wxID_ANY, U("적용"));
    auto* close = new wxButton(this, wxID_ANY, U("닫기"));
    buttons->Add(apply, 0, wxRIGHT, 6);
    buttons->Add(close);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 6);
    SetSizerAndFit(column);
    m_slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        // The read-only field carries the value that Apply reads, so each slider movement has to
        // update it.
        m_count->ChangeValue(wxString::Format("%d", filesecret::OverwriteAtPosition(m_slider->GetValue())));
    });
    apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // OpenSettings creates the dialog with new and shows it without a modal loop, so it has to
        // destroy itself; in a modal loop the caller does that.
        if (IsModal())
            EndModal(wxID_CANCEL);
        else
            Destroy();
    });
}

std::string CSettingsDialog::CountText() const {
    return Utf8(m_count->GetValue());
}

void CSettingsDialog::Apply() {
    // Read again from the file, so the fields this dialog does not show, such as
    // deleteAfterEncrypt, reach the applied callback with their stored values.
    filesecret::AppSettings settings = filesecret::ReadAppSettings(SettingsFile(m_options));
    settings.tray = m_tray->GetValue();
    settings.contextMenu = m_menu->GetValue();
    long count = 0;
    settings.overwrite = m_count->GetValue().ToLong(&count) ? static_cast<int>(count) : 0;
    auto written = filesecret::WriteSetupSettings(settings, SettingsFile(m_options));
    if (!written && m_options.inform)
        m_options.inform("설정을 저장할 수 없습니다: " + written.error().message());
    // Called even when the file could not be written, so the frame still takes over the tray and
    // menu choice.
    if (applied)
        applied(settings);
}

// ---- The main window ----

CFileSecretFrame::CFileSecretFrame(FileSecretOptions options)
    : wxFrame(nullptr, wxID_ANY, SkinText(filesecret::kWindowTitle)), m_options(std::move(options)) {
    // The pages and dialogs read the file themselves; this copy serves the frame's own choices,
    // such as hiding or ending on close.
    m_settings = filesecret::ReadAppSettings(SettingsFile(m_options));
    auto* menuBar = new wxMenuBar;
    auto* file = new wxMenu;
    const int settingsId = wxNewId(), exitId = wxNewId();
    file->Append(settingsId, U("설정\tF5"));
    file->AppendSeparator();
    file->Append(exitId, U("종료(&X)"));
    auto* help = new wxMenu;
    help->Append(kAboutCommand, U("QvFileSecret 정보(&A)..."));
    menuBar->Append(file, U("파일(&F)"));
    menuBar->Append(help, U("도움말(&H)"));
    SetMenuBar(menuBar);

    // The face: background 130 framed by its parts, the tab buttons on its strip, the pages below.
    m_face = new CSkinPanel(this);
    const std::unique_ptr<SkinBitmap> background = LoadSkinBitmap(ProgramResourcePath(kBackgroundId));
    m_face->SetSkinImage(background.get(), kBackgroundGaps);
    m_encryptTab = MakeImageButton(m_face, wxID_ANY, wxPoint(3, 52), wxSize(86, 26), kEncryptTabStrip,
                                   cp949("파일 암호화"));
    m_deleteTab = MakeImageButton(m_face, wxID_ANY, wxPoint(95, 52), wxSize(134, 26), kDeleteTabStrip,
                                  cp949("복구불가능한 파일삭제"));
    m_settingsButton =
        MakeImageButton(m_face, wxID_ANY, wxDefaultPosition, wxSize(70, 22), kSettingsStrip, cp949("설정"));
    // A simple book draws no tabs of its own; the two skinned buttons above it switch the pages.
    m_book = new wxSimplebook(m_face, wxID_ANY, wxPoint(2, 80));
    m_encrypt = new CItemsPage(m_book, CItemsPage::Kind::Encrypt, m_options);
    m_delete = new CItemsPage(m_book, CItemsPage::Kind::Delete, m_options);
    // The order matters: ShowPage and ShownPage take index 0 as encrypt and 1 as delete.
    m_book->AddPage(m_encrypt, wxString());
    m_book->AddPage(m_delete, wxString());
    const wxSize pages = m_book->GetBestSize();
    // The 120 pixels are the 80 above the pages and the 40 below them that LayoutFace takes off
    // again. Pages of 540 by 400 give a client area of 560 by 520, and the book then gets 556 by
    // 400.
    SetClientSize(std::max(pages.x + 4, 560), pages.y + 120);
    SetMinClientSize(wxSize(400, 360));
    m_face->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        // Skip lets the panel's other size handling run after the layout.
        LayoutFace();
        e.Skip();
    });
    LayoutFace();
    SetProgramIcon(*this, kIconId);

    m_encryptTab->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPage(CItemsPage::Kind::Encrypt); });
    m_deleteTab->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPage(CItemsPage::Kind::Delete); });
    m_settingsButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenSettings(); });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OpenSettings(); }, settingsId);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Exit(); }, exitId);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            if (m_options.showAbout)
                m_options.showAbout(this);
        },
        kAboutCommand);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        // Exit sets m_ended and then closes the window, which comes back here; Skip lets wx
        // destroy the frame. Any other close is vetoed, and CloseFromTitleBar decides between
        // hiding and ending.
        if (m_ended) {
            e.Skip();
            return;
        }
        e.Veto();
        CloseFromTitleBar();
    });
    // The tray object exists whether or not the icon is wanted; ApplyTray alone puts the icon up
    // or takes it down.
    m_tray = std::make_unique<CFileSecretTray>(*this);
    ApplyTray(m_settings.tray);
    ShowPage(CItemsPage::Kind::Encrypt);
}

CFileSecretFrame::~CFileSecretFrame() {
    if (m_tray)
        m_tray->RemoveIcon();
}

void CFileSecretFrame::ApplyTray(bool on) {
    if (on)
        m_tray->Put();
    else if (m_tray->IsIconInstalled())
        m_tray->RemoveIcon();
}

bool CFileSecretFrame::TrayIconShown() const {
    return m_tray && m_tray->IsIconInstalled();
}

void CFileSecretFrame::LayoutFace() {
    // The pages fill the face below the tab strip, 2 pixels in from the sides and 40 above the bottom; the
    // settings button stands 80 pixels from the right edge.
    const wxSize client = m_face->GetClientSize();
    // The clamps matter in a very small window: a negative size would otherwise reach wx, where -1
    // has a meaning of its own.
    m_book->SetSize(2, 80, std::max(client.x - 4, 0), std::max(client.y - 120, 0));
    m_settingsButton->Move(std::max(client.x - 80, 0), 57);
    m_face->Refresh();
}

void CFileSecretFrame::ShowPage(CItemsPage::Kind kind) {
    const bool encrypt = kind == CItemsPage::Kind::Encrypt;
    // ChangeSelection switches the page without sending page-change events, unlike SetSelection.
    m_book->ChangeSelection(encrypt ? 0 : 1);
    // The shown page's tab keeps its pressed frame.
    m_encryptTab->SetActivation(encrypt);
    m_deleteTab->SetActivation(!encrypt);
}

CItemsPage* CFileSecretFrame::ShownPage() const {
    return m_book->GetSelection() == 0 ? m_encrypt : m_delete;
}

CSettingsDialog* CFileSecretFrame::OpenSettings() {
    // Each call creates a new dialog, owned by the frame as its parent. The returned pointer is
    // good only until the dialog's close button destroys it.
    auto* dialog = new CSettingsDialog(this, m_options);
    dialog->applied = [this](const filesecret::AppSettings& s) { Settings(s); };
    dialog->Show();
    return dialog;
}

void CFileSecretFrame::Settings(const filesecret::AppSettings& settings) {
    // The ini file has already been dealt with by the dialog's Apply; this brings the running
    // program into line with the choice.
    m_settings.tray = settings.tray;
    ApplyTray(settings.tray);
    // Without a registry the Explorer menu step is skipped. When it fails the user is told, and
    // the remaining settings are still taken over.
    if (m_options.registry != nullptr) {
        auto done = filesecret::ApplyShellMenu(*m_options.registry,
                                               {m_options.programFolder, m_options.programFolderWindows},
                                               settings.contextMenu, m_options.registerShellMenu);
        if (!done && m_options.inform)
            m_options.inform("탐색기 메뉴를 등록할 수 없습니다: " + done.error().message());
    }
    m_settings.contextMenu = settings.contextMenu;
    m_settings.overwrite = settings.overwrite;
}

void CFileSecretFrame::HandOver(filesecret::StartSwitch start, bool fromCode) {
    (void)fromCode;
    if (start == filesecret::StartSwitch::Window)
        return;
    const bool remove = start == filesecret::StartSwitch::Delete;
    // The page is switched before the list is read, so the switch or code brings up the right page
    // even when there is no list.
    ShowPage(remove ? CItemsPage::Kind::Delete : CItemsPage::Kind::Encrypt);
    CItemsPage* page = remove ? m_delete : m_encrypt;
    auto items = filesecret::TakeHandOverList(m_options.programFolder);
    if (!items) {
        // A missing list is normal and stays silent; one that cannot be read or deleted is
        // reported.
        if (items.error().code() != qv::ErrorCode::NotFound && m_options.inform)
            m_options.inform("전달된 목록을 읽을 수 없습니다: " + items.error().message());
        return;
    }
    if (m_options.resolver == nullptr)
        return;
    const auto host = filesecret::HandOverHostPaths(*items, *m_options.resolver);
    // Refused items are named in one message, and the others are still added below.
    if (!host.refused.empty() && m_options.inform) {
        std::string text = "다음 항목을 찾을 수 없어 추가하지 않았습니다:";
        for (const auto& item : host.refused)
            text += "\n" + item;
        m_options.inform(text);
    }
    page->AddPaths(host.paths);
    // An encryption stops here, since the user still has to give an output file and a password.
    // Only a delete goes on to start by itself.
    if (!remove)
        return;
    m_filledByDelete = true;
    if (page->Rows().empty())
        return;
    // The list is a file any program of the user may write: the page's start asks once before anything is
    // destroyed, naming the items and how much goes.
    if (!page->Start())
        return;
    // With the tray in use the program stays resident after the delete; without it, its work is
    // finished.
    if (!m_settings.tray)
        Exit();
}

void CFileSecretFrame::OnCode(std::uint32_t code) {
    const filesecret::CodeAction action = filesecret::ActionForCode(code, m_settings.tray);
    switch (action.kind) {
    case filesecret::CodeAction::Kind::Ignore:
        return;
    case filesecret::CodeAction::Kind::Close:
        // The program ends whatever dialog is open; the window goes once they have returned.
        uikit::EndModalDialogsThen([frame = wxWeakRef<CFileSecretFrame>(this)] {
            if (frame)
                frame->Exit();
        });
        return;
    case filesecret::CodeAction::Kind::Encrypt:
        HandOver(filesecret::StartSwitch::Encrypt, true);
        break;
    case filesecret::CodeAction::Kind::Delete:
        HandOver(filesecret::StartSwitch::Delete, true);
        break;
    }
    // HandOver may have ended the program after a delete; showing the window now would bring back
    // one that is closing.
    if (m_ended)
        return;
    // Without a tray icon the user could not bring back a hidden window, so it is raised for
    // either code. With one, the action decides.
    if (action.restore || !m_settings.tray) {
        Iconize(false);
        Show();
        Raise();
    }
}

void CFileSecretFrame::CloseFromTitleBar() {
    // Hiding keeps the process running behind the tray icon, whose menu and double click bring the
    // window back.
    if (m_settings.tray)
        Hide();
    else
        Exit();
}

void CFileSecretFrame::Exit() {
    // The menu, the tray, a code and a finished delete can all lead here; only the first call does
    // anything.
    if (m_ended)
        return;
    // Must be set before Close, or the close handler would veto and call CloseFromTitleBar instead
    // of letting the window go.
    m_ended = true;
    if (m_tray)
        m_tray->RemoveIcon();
    Hide();
    Close(true);
}
