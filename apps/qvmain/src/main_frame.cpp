/*
 * Builds and drives the main window of an antivirus program: it creates the pages, switches
 * between them and carries out what buttons and other processes ask for. The constructor completes
 * the options, makes the pages, opens a message receiver and arms a one-shot timer for the
 * command-line action. A frame button passes through OnFrameButton, which opens the help menu,
 * starts a program or changes the page; a numeric code passes through HandleCode, which turns it
 * into a list of actions for RunActions. The page setup shares the options, the skin and the two
 * engines, and the signature setting is read from the configuration file at each use. Closing
 * takes two passes through OnClose: the first runs the closing actions, the second lets the window
 * go.
 */
#include "qvmain/main_frame.h"

#include "common/files.h"
#include "common/launch.h"
#include "common/settings.h"
#include "common/system.h"
#include "platform/ipc.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qvmain/about.h"
#include "qvmain/home_page.h"
#include "qvmain/optimize_page.h"
#include "qvmain/report_page.h"
#include "qvmain/scan_page.h"
#include "qvmain/startup_page.h"
#include "qvmain/texts.h"
#include "qvmon/monitor_client.h"
#include "repair/quarantine_page.h"
#include "repair/qvcore_repair_engine.h"
#include "scan_run/exception_list.h"
#include "scan_run/qvcore_engine.h"
#include "uikit/info_list.h"
#include "uikit/menu_ids.h"
#include "uikit/message_box.h"
#include "uikit/modal_dialogs.h"
#include "uikit/program_resource.h"
#include "uikit/result_list.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/skin_static.h"
#include "uikit/skinned_page.h"
#include "uikit/tree_controls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

using namespace qvmain;
namespace ipc = qv::platform::ipc;

namespace {

// Indexed by the numeric value of Page, like kPageDialogs below and m_pages. Entry i here gives a
// page its rectangle and entry i there gives it its content, so a new page has to take the same
// position in both tables.
constexpr SkinPageKey kPageKeys[kPageCount] = {
    SkinPageKey::IDD_TQ_MAIN_DIALOG,     SkinPageKey::IDD_TQ_VACCINE_DIALOG,
    SkinPageKey::IDD_TQ_PRIVARCY_DIALOG, SkinPageKey::IDD_TQ_UTILITY_DIALOG,
    SkinPageKey::IDD_TQ_VACCINE_SCANING, SkinPageKey::IDD_TQ_REPORT_DIALOG,
    SkinPageKey::IDD_TQ_QUARANTIN_DIALOG};
constexpr SkinDialog kPageDialogs[kPageCount] = {
    SkinDialog::Home, SkinDialog::ScanOptions, SkinDialog::Privacy,   SkinDialog::Utility,
    SkinDialog::Scan, SkinDialog::Report,      SkinDialog::Quarantine};
// The order is home, scan, privacy, utility. ShowPage picks an index into this table by hand and
// also reads the page switch's four button states by the same index, so the order cannot change
// alone.
constexpr SkinButtonKey kNavKeys[4] = {SkinButtonKey::IDC_BTN_MAIN, SkinButtonKey::IDC_BTN_VACCINE,
                                       SkinButtonKey::IDC_BTN_PRIVARCY, SkinButtonKey::IDC_BTN_UTILITY};

// The frame buttons by skin key and control id.
constexpr std::pair<SkinButtonKey, FrameButton> kFrameButtons[] = {
    {SkinButtonKey::IDC_BTN_LOGO, FrameButton::Logo},
    {SkinButtonKey::IDC_BTN_MAIN, FrameButton::Home},
    {SkinButtonKey::IDC_BTN_VACCINE, FrameButton::Scan},
    {SkinButtonKey::IDC_BTN_PRIVARCY, FrameButton::FileSecret},
    {SkinButtonKey::IDC_BTN_UTILITY, FrameButton::Utility},
    {SkinButtonKey::IDC_BTN_CFG, FrameButton::Config},
    {SkinButtonKey::IDC_BTN_UPDATE, FrameButton::Update},
    {SkinButtonKey::IDC_BTN_REPORT, FrameButton::Report},
    {SkinButtonKey::IDC_BTN_HELP, FrameButton::Help},
    {SkinButtonKey::IDC_BTN_HOME, FrameButton::HomeFrame},
};

// Messages are taken as CP949 and printed as UTF-8; text that does not convert is printed with its
// bytes unchanged, so a message is not lost to its encoding.
void Report(const std::string& text) {
    std::fprintf(stderr, "QvMain: %s\n", qv::platform::text::cp949_to_utf8(text).value_or(text).c_str());
}

} // namespace

// The base class is built before the members, so the title has to be read from the parameter:
// m_options is still unset at that point, and the move into it happens afterwards.
CQvMainFrame::CQvMainFrame(CSkinManager& skin, MainFrameOptions options)
    : CSkinMainFrame(skin, SkinText(LangTextOr(options.lang_file, "ID_APP_TITLE", TextKey::AppTitle))),
      m_skin(skin), m_options(std::move(options)) {
    // A registry given by the caller is kept. If none is given and none can be opened, the pointer
    // stays null, and the methods here test it before they read from it.
    if (!m_options.registry)
        if (auto opened = common::OpenTargetRegistry())
            m_options.registry = std::make_shared<const qv::platform::registry::Registry>(std::move(*opened));
    // Filled in even when the caller gave nothing, because StartProgram and the page callbacks
    // call it without a test and calling an empty std::function throws.
    if (!m_options.run_program)
        m_options.run_program = [](const std::string& file, std::string_view parameters) {
            return common::RunProgram(file, parameters);
        };
    // The toolkit gives the frame buttons their strips and the skin's captions.
    for (const auto& [key, id] : kFrameButtons) {
        // A null result means there is no such button to bind, and the other buttons still get
        // their handlers.
        CSkinButton* button = Button(key);
        if (!button)
            continue;
        // The id is copied into the handler, so each button keeps its own value after the loop
        // variables are gone.
        button->Bind(wxEVT_BUTTON, [this, which = id](wxCommandEvent&) { OnFrameButton(which); });
    }
    // The program icon (icon resource 128), its magenta transparent.
    SetProgramIcon(*this, 128);
    // The pages have to exist first, since ShowPage shows and hides the entries of m_pages without
    // testing them.
    MakePages();
    ShowPage(Page::Home, false);
    Bind(wxEVT_CLOSE_WINDOW, &CQvMainFrame::OnClose, this);

    // Other programs find this window by its title and send it their codes.
    const std::string title = LangTextOr(m_options.lang_file, "ID_APP_TITLE", TextKey::AppTitle);
    // The callback only queues the code and returns 1, so the sender's answer means received, not
    // done. Deferring also keeps long work, such as closing, which resets m_receiver, from running
    // inside that receiver's own dispatch.
    if (auto receiver = ipc::Window::open(title, [this](const ipc::Message& m) -> std::int64_t {
            CallAfter([this, code = m.code] { HandleCode(code); });
            return 1;
        })) {
        m_receiver = std::move(*receiver);
        // Messages are collected by polling, so one can wait about 40 ms before it is seen. The
        // test inside is needed because OnClose resets the receiver.
        m_receiver_poll.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (m_receiver)
                m_receiver->dispatch_pending();
        });
        m_receiver_poll.Start(40);
    } else {
        // The window works without a receiver: its own buttons are unaffected, and only codes from
        // other processes go unheard.
        Report("cannot receive messages: " + receiver.error().message());
    }

    // Timer 0: the updater's silent check at a start without a switch; timer 1: the switch's page.
    m_start_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // One action at most is taken, in this order: updater, scan, real-time log. A command line
        // that matches none of them leaves the home page showing.
        if (m_options.command_line.StartsUpdater()) {
            StartProgram("ID_RENOVO_EXE", "/b", true);
        } else if (m_options.command_line.scan_at_start) {
            OnStartScan();
        } else if (m_options.command_line.realtime_log) {
            ShowPage(Page::Report, true);
            m_report->ShowLog(LogKind::Realtime);
        }
    });
    // The handler runs from the event loop, so the constructor has finished by then, even with the
    // 1 ms delay.
    m_start_timer.StartOnce(m_options.command_line.StartsUpdater() ? 10 : 1);
}

CQvMainFrame::~CQvMainFrame() {
    // Both timer handlers use the frame's members, so they are stopped before the members are
    // taken apart.
    m_receiver_poll.Stop();
    m_start_timer.Stop();
    // The scan's worker ends before the pages and the engines go.
    m_scan.reset();
}

// False also while m_scan is still null, which is the case until MakeScanPage, the last of the
// page makers, has run.
bool CQvMainFrame::ScanRunning() const {
    return m_scan && m_scan->IsScanning();
}

std::string CQvMainFrame::Text(std::string_view key) const {
    return LangText(m_options.lang_file, key);
}

void CQvMainFrame::Inform(const std::string& text) {
    // Kept in both branches, so the text can be read back later whichever way it was shown.
    m_last_notice = text;
    // A test answers questions and reads messages here; the user gets a message box.
    if (m_options.ask)
        Report(text);
    else
        uikit::ShowMessage(this, SkinText(text), GetTitle(), wxOK | wxICON_INFORMATION);
}

bool CQvMainFrame::Ask(const std::string& text) {
    // A supplied callback takes the place of the dialog completely, and its answer is used as it
    // is.
    if (m_options.ask)
        return m_options.ask(text);
    return uikit::AskYesNo(this, SkinText(text), GetTitle());
}

void CQvMainFrame::MakePages() {
    m_screen = new CSkinnedPage(this, m_skin, SkinDialog::Screen);
    for (int i = 0; i < kPageCount; ++i) {
        m_pages[i] = new CSkinnedPage(m_screen, m_skin, kPageDialogs[i]);
        // Pages start hidden; ShowPage reveals the one that is wanted.
        m_pages[i]->Hide();
    }
    m_screen->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        const wxSize c = m_screen->GetClientSize();
        for (int i = 0; i < kPageCount; ++i) {
            // Hidden pages are placed too, so a page switch needs no layout of its own. The clamp
            // to 0 matters when the container is too small for a page's margins: wx reads a size
            // of -1 as "leave unchanged", not as an empty area.
            const PixelRect r = PageRect(m_skin, kPageKeys[i], c.x, c.y);
            m_pages[i]->SetSize(r.x, r.y, std::max(r.width, 0), std::max(r.height, 0));
        }
        e.Skip();
    });
    // The order counts at the end: MakeQuarantinePage creates the repair engine that MakeScanPage
    // dereferences. The report page comes before the scan page and therefore looks up m_scan only
    // when it is used.
    MakeHomePage();
    MakeUtilityPage();
    MakeScanOptionsPage();
    MakeQuarantinePage();
    MakeReportPage();
    MakeScanPage();
    // The scan-options page's real-time switch drives qvmon through its codes (the rest of that page comes
    // with the page).
    if (CSkinButton* realtime = PageWindow(Page::ScanOptions)->Button(SkinButtonKey::IDC_CHK_REALTIME))
        realtime->Bind(wxEVT_BUTTON, [this, realtime](wxCommandEvent&) {
            // Both refusals are said in a message box: the switch only springs back otherwise.
            const auto& registry = m_options.registry;
            // Without a registry the system check is skipped and the switch is tried anyway. On an
            // older system the box is cleared again, because the click has not turned anything on.
            if (registry && !common::IsNT5OrLater(*registry)) {
                realtime->SetCheck(false);
                Inform(Text("ID_QVMON_NOT_SUPPORT"));
                return;
            }
            // Asked before the toggle, because the toggle itself may start the monitor. For
            // example, a result of 1 with no monitor running beforehand shows the starting words,
            // while 1 with one already running shows the running words.
            const bool monitorWasRunning = qvmon::MonitorRuns(m_options.lang_file);
            auto state = qvmon::ToggleProtection(m_options.lang_file, m_options.program_folder);
            // A failed toggle counts as off, so the box does not claim protection that was not
            // confirmed. The home page's box is set from the same result to keep the two alike.
            realtime->SetCheck(state && *state == 1);
            if (CSkinButton* b = PageWindow(Page::Home)->Button(SkinButtonKey::IDC_CHK_REALTIME_SETUP_STATE))
                b->SetCheck(state && *state == 1);
            // A monitor just started loads its databases first: it protects once its 203 comes.
            ShowProtectionWords(!state              ? "ID_QVMON_STATE_FAILED"
                                : *state == 0       ? "ID_QVMON_STATE_OFF"
                                : monitorWasRunning ? "ID_QVMON_STATE_RUNNING"
                                                    : "ID_QVMON_STATE_STARTING");
            if (!state)
                Inform(Text("ID_QVMON_START_FAIL") + " " + state.error().message());
        });
}

void CQvMainFrame::MakeHomePage() {
    CSkinnedPage* home = PageWindow(Page::Home);
    m_notice = new CSkinnedPage(home, m_skin, SkinDialog::Notice);
    home->SetNotice(m_notice);
    // The notice: the first line of alim.html is the address a click opens, the rest its mark-up text. An
    // empty address does nothing (it would start the browser without one).
    const Notice notice = ReadNotice(m_options.program_folder + "alim.html");
    // Kept in a member because the click handler runs long after the local notice is gone.
    m_notice_address = notice.address;
    if (CSkinStatic* label = m_notice->Label(SkinLabelKey::IDC_ST_ALIM_CONTENT)) {
        if (!notice.markup.empty())
            label->SetMarkupText(notice.markup);
        label->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
            if (!m_notice_address.empty())
                (void)common::OpenInBrowser(m_notice_address);
        });
    }
    // The news lists. A double-click opens the item's address through the browser as one argument, never
    // a command line made of the file's text.
    if (CInfoListWnd* list = home->InfoList(SkinInfoListKey::IDC_LT_UPDATE_INFO)) {
        for (const std::string& line : ReadUpdateNews(m_options.program_folder + "UpInf.html"))
            list->AddItem(line, 0, 1, 0);
        list->Bind(EVT_INFO_LIST, [this, list](InfoListEvent& e) {
            // A double-click can land where no row is selected; the index is then -1 and there is
            // no link to look up.
            if (e.Code() == InfoListEvent::kDoubleClick && list->GetSelectedIndex() != -1)
                (void)common::OpenInBrowser(
                    UpdateItemAddress(Text("ID_URL_UPDATE"), list->GetItemLink(list->GetSelectedIndex())));
        });
    }
    if (CInfoListWnd* list = home->InfoList(SkinInfoListKey::IDC_LT_ADDITION_INFO)) {
        if (auto addon = ReadAddonNews(m_options.program_folder + "AddInf.html"))
            list->AddItem(*addon, 0, 1, 0);
        list->Bind(EVT_INFO_LIST, [this, list](InfoListEvent& e) {
            if (e.Code() == InfoListEvent::kDoubleClick && list->GetSelectedIndex() != -1)
                (void)common::OpenInBrowser(Text("ID_URL_ADDON"));
        });
    }
    // The versions in the value font the skin gives the two labels, beside their words.
    const std::string config = common::GetConfigPath(m_options.program_folder);
    // The same steps serve both labels; each pair ties a label to the kind of version read from
    // the configuration path.
    for (auto [key, kind] : {std::pair{SkinLabelKey::IDC_ST_DB_VER, common::VersionKind::Databases},
                             std::pair{SkinLabelKey::IDC_ST_ENGINE_VER, common::VersionKind::Engine}})
        if (CSkinStatic* label = home->Label(key)) {
            const SkinLabelRecord& r = m_skin.Label(key);
            label->SetValueText(common::GetVersionText(kind, config), r.valueFace, r.valueFontColor,
                                r.valueTextX, r.valueTextY, r.valueFontSize, r.valueFontBold);
        }
    // The quick scan: the scan page with the signature switch as stored, the folders as they were.
    if (CSkinButton* quick = home->Button(SkinButtonKey::IDC_BTN_QUICK_SCAN))
        quick->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // A second start is refused before the page changes, so a run in progress is not
            // prepared again underneath itself.
            if (ScanRunning())
                return;
            ShowPage(Page::Scan, false);
            if (m_scan)
                m_scan->PrepareScan(common::ReadConfigInt(common::setting::kSignature,
                                                          common::GetConfigPath(m_options.program_folder)) !=
                                    0);
        });
    // Done last because it sets the check boxes of this page and creates the protection words
    // beside one of them.
    RefreshStatus();
}

// Shows the language file's text for the key next to the real-time box. The label is made on the
// first call and reused afterwards; without the box there is no place for it and nothing is shown.
void CQvMainFrame::ShowProtectionWords(const char* key) {
    CSkinnedPage* home = PageWindow(Page::Home);
    CSkinButton* box = home->Button(SkinButtonKey::IDC_CHK_REALTIME_SETUP_STATE);
    if (box == nullptr)
        return;
    const SkinButtonRecord& r = m_skin.Button(SkinButtonKey::IDC_CHK_REALTIME_SETUP_STATE);
    if (m_protection_words == nullptr) {
        // Just after the box and its own caption, in the caption's face and colour; it follows the box when
        // the page is laid out again.
        m_protection_words = new wxStaticText(home, wxID_ANY, wxString());
        // The face name sits in a fixed-size field that may be full without a terminating zero, so
        // its length is bounded by the field. A font size of 0 or less falls back to 12.
        m_protection_words->SetFont(MakeSkinFont(std::string_view(r.face, strnlen(r.face, sizeof r.face)),
                                                 r.fontSize > 0 ? r.fontSize : 12, 0));
        m_protection_words->SetForegroundColour(SkinWxColour(r.fontColor));
        // The box widens to its caption after it is made, so the words follow the box's own size as well.
        const auto follow = [this, box](wxSizeEvent& e) {
            e.Skip();
            // Deferred until the current size event has been handled, so the position is taken
            // from where the layout finally put the box, not from where it was before.
            CallAfter([this, box] {
                const SkinButtonRecord& at = m_skin.Button(SkinButtonKey::IDC_CHK_REALTIME_SETUP_STATE);
                // The words start 8 pixels right of the box: a box at x 20 with width 100 puts
                // them at 128. Vertically they use the caption's offset from the top of the box.
                m_protection_words->Move(box->GetPosition() + wxPoint(box->GetSize().x + 8, at.textY));
            });
        };
        // Both bindings are needed: a page layout can move the box without resizing it, and the
        // box can change its own width without the page changing.
        home->Bind(wxEVT_SIZE, follow);
        box->Bind(wxEVT_SIZE, follow);
    }
    m_protection_words->SetLabel(SkinText(Text(key)));
    // Placed at once as well, since a new label gets no size event from the box until something is
    // resized.
    m_protection_words->Move(box->GetPosition() + wxPoint(box->GetSize().x + 8, r.textY));
}

// Brings the home page's three state boxes and the protection words in line with the monitor, the
// configuration file and the registry. It runs when the page is made, on each return through a
// frame button and when a code asks for it.
void CQvMainFrame::RefreshStatus() {
    const std::string config = common::GetConfigPath(m_options.program_folder);
    // REALTIME is written 0 only when the monitor has no window, not when it is there and did not answer.
    MonitorAnswer answer;
    const std::string monitor = Text("ID_QVMON_TITLE");
    // With no title or no such window, the answer keeps its default value, which stands for a
    // monitor that is not there.
    if (!monitor.empty() && ipc::window_exists(monitor)) {
        // The wait is limited to 2000 ms because this runs on the interface thread, and a monitor
        // that hangs would otherwise freeze the window with it.
        auto state =
            ipc::send_message(monitor, ipc::COPYDATA_QUERY_STATE, {}, std::chrono::milliseconds(2000));
        // A window that exists but gives no answer is recorded as Failed, which keeps it apart
        // from a missing one.
        answer =
            state ? MonitorAnswer{MonitorReach::Answered, *state} : MonitorAnswer{MonitorReach::Failed, 0};
    }
    const ProtectionShown shown = ProtectionOf(answer);
    // The value is optional: when it is empty, the stored setting is left as it was.
    if (shown.realtime_written)
        (void)common::WriteConfigInt(common::setting::kRealtime, *shown.realtime_written, config);
    const std::int64_t state = shown.checked ? 1 : 0;
    CSkinnedPage* home = PageWindow(Page::Home);
    if (CSkinButton* b = home->Button(SkinButtonKey::IDC_CHK_REALTIME_SETUP_STATE))
        b->SetCheck(state == 1);
    // The box alone showed a monitor starting, paused, gone or silent all as one empty box.
    ShowProtectionWords(shown.words_key);
    if (CSkinButton* b = home->Button(SkinButtonKey::IDC_CHK_SIGNATURE_SETUP_STATE))
        b->SetCheck(common::ReadConfigInt(common::setting::kSignature, config) != 0);
    // No registry and an unreadable value both end as not scheduled.
    bool scheduled = false;
    if (const auto& registry = m_options.registry)
        scheduled = common::ReadRegistryDword(*registry, qv::platform::registry::Root::CurrentUser,
                                              common::kSettingsKey, common::setting::kReservationScan)
                        .value_or(0) != 0;
    if (CSkinButton* b = home->Button(SkinButtonKey::IDC_CHK_SCHEDULE_SETUP_STATE))
        b->SetCheck(scheduled);
}

void CQvMainFrame::MakeScanOptionsPage() {
    CSkinnedPage* options = PageWindow(Page::ScanOptions);
    if (CSkinButton* b = options->Button(SkinButtonKey::IDC_CHK_VACCINE_SIGNATURE_SCAN))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            const std::string config = common::GetConfigPath(m_options.program_folder);
            // The new value is the opposite of the stored one, not of the box: a stored 0 gives on
            // and writes 1. The refresh below reads the file again, so after a failed write the
            // box shows what is really stored.
            const bool on = common::ReadConfigInt(common::setting::kSignature, config) == 0;
            (void)common::WriteConfigInt(common::setting::kSignature, on ? 1 : 0, config);
            RefreshScanOptions();
        });
    const std::pair<SkinButtonKey, std::function<void()>> buttons[] = {
        {SkinButtonKey::IDC_BTN_VACCINE_SCHEDULE,
         [this] { StartProgram("ID_CFG_EXE", "/RESERVATION", true); }},
        {SkinButtonKey::IDC_BTN_VACCINE_QUARANTINE,
         [this] {
             // The page switch reads the list again.
             ShowPage(Page::Quarantine, false);
         }},
        {SkinButtonKey::IDC_BTN_VACCINE_LOGO,
         [this] {
             ShowPage(Page::Report, false);
             m_report->ShowLog(LogKind::Scan);
         }},
        {SkinButtonKey::IDC_BTN_VACCINE_USER_PROTECT,
         [this] { StartProgram("ID_POWER_TOOL_EXE", "", true); }},
        {SkinButtonKey::IDC_BTN_VACCINE_SCAN, [this] { OnStartScan(); }},
    };
    // Each handler takes its own copy of the action, because the table is a local array that ends
    // with this method.
    for (const auto& [key, action] : buttons)
        if (CSkinButton* b = options->Button(key))
            b->Bind(wxEVT_BUTTON, [action = action](wxCommandEvent&) { action(); });
    if (CFolderTreeCtrl* tree = FolderTree()) {
        tree->InitImageLists();
        // Bound after the tree's own flip, so this runs first and decides alone.
        tree->Bind(wxEVT_TREE_STATE_IMAGE_CLICK, [this](wxTreeEvent& e) { OnTreeCheckClick(e.GetItem()); });
        // While the signature scan is off the tree is inert: clicks and keys over it do nothing.
        auto inert = [this](auto& e) {
            // An event that is not skipped stops here and does not reach the tree. The setting is
            // read for every event, so switching the signature scan takes effect without binding
            // anything again.
            if (common::ReadConfigInt(common::setting::kSignature,
                                      common::GetConfigPath(m_options.program_folder)) != 0)
                e.Skip();
        };
        tree->Bind(wxEVT_LEFT_DOWN, [inert](wxMouseEvent& e) { inert(e); });
        tree->Bind(wxEVT_LEFT_DCLICK, [inert](wxMouseEvent& e) { inert(e); });
        tree->Bind(wxEVT_RIGHT_DOWN, [inert](wxMouseEvent& e) { inert(e); });
        tree->Bind(wxEVT_KEY_DOWN, [inert](wxKeyEvent& e) { inert(e); });
    }
    // The box and the tree have no state from the setting yet, so they are matched to it once
    // here.
    RefreshScanOptions();
}

// Null when there is no tree or when it is of another class, so callers have to test the result.
CFolderTreeCtrl* CQvMainFrame::FolderTree() const {
    return dynamic_cast<CFolderTreeCtrl*>(PageWindow(Page::ScanOptions)->Tree(SkinTreeKey::IDC_TREE_FOLDER));
}

void CQvMainFrame::FillFolderTree() {
    CFolderTreeCtrl* tree = FolderTree();
    if (!tree)
        return;
    // A failure goes to the error output only; the tree stays unfilled and the next visit to the
    // page tries again.
    auto target = qv::platform::target::Target::open_default();
    if (!target) {
        Report("the folder tree cannot be filled: " + target.error().message());
        return;
    }
    // C is the fallback when there is no registry or it names no drive. Otherwise only the first
    // character is used, so "D:" gives D.
    char drive = 'C';
    if (const auto& registry = m_options.registry) {
        const std::string windows = common::GetWindowsDrive(*registry);
        if (!windows.empty())
            drive = windows[0];
    }
    tree->FillFromDesktop(*target, drive); // once; later calls change nothing
}

void CQvMainFrame::OnTreeCheckClick(wxTreeItemId item) {
    CFolderTreeCtrl* tree = FolderTree();
    if (!tree || !item.IsOk())
        return;
    // The setting is checked here as well as in the inert mouse and key handlers, so a state-image
    // event that arrives another way still changes nothing.
    const bool signature = common::ReadConfigInt(common::setting::kSignature,
                                                 common::GetConfigPath(m_options.program_folder)) != 0;
    if (!signature)
        return;
    // The item is flipped here, and everything below it then takes this one value whatever it had
    // before: a mixed branch becomes uniform after one click.
    const bool checked = !tree->GetCheck(item);
    tree->SetCheck(item, checked);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
         child = tree->GetNextChild(item, cookie)) {
        // The inner lookup needs its own cookie. Sharing the outer one would disturb the walk over
        // the children, which continues from it.
        wxTreeItemIdValue inner;
        const wxTreeItemId grandchild = tree->GetFirstChild(child, inner);
        // The levels below a child are passed on through its first listed child; a child with
        // nothing listed under it is only set itself.
        if (grandchild.IsOk())
            tree->SetCheckRecursive(grandchild, checked);
        tree->SetCheck(child, checked);
    }
    // Unchecking leaves the ancestors checked.
    if (checked)
        tree->CheckParents(item);
}

namespace {

// The folder tree as the window-free collection reads it: an item's children are only those listed so far.
std::vector<FolderNode> TreeNodes(const CFolderTreeCtrl& tree, wxTreeItemId first) {
    std::vector<FolderNode> nodes;
    // The loop walks one level through its siblings and recursion goes down. An invalid first item
    // gives an empty list, which is how the recursion ends at a leaf.
    for (wxTreeItemId at = first; at.IsOk(); at = tree.GetNextSibling(at)) {
        FolderNode node;
        // An item with no folder behind it stays in the result with an empty path, so the nodes
        // below it keep their place.
        if (const FolderEntry* folder = tree.GetItemFolder(at))
            node.path = folder->windowsPath;
        node.checked = tree.GetCheck(at);
        wxTreeItemIdValue cookie;
        node.children = TreeNodes(tree, tree.GetFirstChild(at, cookie));
        nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace

// Does nothing while a run is active, so the start button, the start switch and a repeated click
// can share it.
void CQvMainFrame::OnStartScan() {
    if (!m_scan || ScanRunning())
        return;
    const bool signature = common::ReadConfigInt(common::setting::kSignature,
                                                 common::GetConfigPath(m_options.program_folder)) != 0;
    // With the signature scan off, the folder list is not touched and the scan page keeps the one
    // it had.
    if (signature) {
        std::vector<std::string> folders;
        if (CFolderTreeCtrl* tree = FolderTree())
            CollectCheckedFolders(TreeNodes(*tree, tree->GetRootItem()), folders);
        // The list replaces the former one even when it is empty, so boxes unchecked since the
        // last run do not linger.
        m_scan->SetTargetFolders(std::move(folders));
    }
    ShowPage(Page::Scan, false);
    m_scan->PrepareScan(signature);
}

void CQvMainFrame::MakeScanPage() {
    // A supplied engine is preferred, which lets a caller replace the real one. The frame keeps a
    // shared owner, so the engine lasts as long as the scan page needs it.
    m_scan_engine =
        m_options.scan_engine ? m_options.scan_engine : std::make_shared<scan_run::CQvCoreEngine>();
    m_exceptions = std::make_unique<scan_run::CExceptionLibrary>(m_options.program_folder);
    ScanPageOptions options;
    options.programFolder = m_options.program_folder;
    options.languageFile = m_options.lang_file;
    options.registry = m_options.registry;
    options.ask = m_options.ask;
    options.inform = m_options.inform;
    options.showProgress = m_options.show_progress;
    // The scan page uses this to block or free the four navigation buttons; the other frame
    // buttons are not affected.
    options.setNavigation = [this](bool enabled) {
        for (SkinButtonKey key : kNavKeys)
            if (CSkinButton* b = Button(key))
                b->SetDisabled(!enabled);
    };
    // Going back takes the same path as the frame's scan button, so its leave check and its
    // refresh of the options page apply here too.
    options.back = [this] { OnFrameButton(FrameButton::Scan); };
    options.runProgram = [this](const std::string& file, const std::string& parameters) {
        (void)m_options.run_program(file, parameters);
    };
    // The repair engine is dereferenced without a test and must already exist. An exception
    // library that did not load is passed as null, not as an empty list.
    ScanEngines engines{*m_scan_engine, *m_repair_engine,
                        m_exceptions->Loaded() ? m_exceptions.get() : nullptr};
    m_scan = std::make_unique<CScanPage>(PageWindow(Page::Scan), m_skin, engines, std::move(options));
}

// Sets the signature box and the look of the tree from the stored value, so callers change the
// setting first and then call this instead of setting the controls themselves.
void CQvMainFrame::RefreshScanOptions() {
    CSkinnedPage* options = PageWindow(Page::ScanOptions);
    const bool on = common::ReadConfigInt(common::setting::kSignature,
                                          common::GetConfigPath(m_options.program_folder)) != 0;
    if (CSkinButton* b = options->Button(SkinButtonKey::IDC_CHK_VACCINE_SIGNATURE_SCAN))
        b->SetCheck(on);
    if (auto* tree = dynamic_cast<CFolderTreeCtrl*>(options->Tree(SkinTreeKey::IDC_TREE_FOLDER))) {
        if (on)
            tree->ShowEnabled();
        else
            tree->ShowDisabled();
    }
}

void CQvMainFrame::MakeUtilityPage() {
    CSkinnedPage* utility = PageWindow(Page::Utility);
    m_optimize = new CSkinnedPage(utility, m_skin, SkinDialog::Optimize);
    m_startup = new CSkinnedPage(utility, m_skin, SkinDialog::Startup);
    // The two sub-pages are shown in turns, and ShowUtilityTab picks one at the end of this
    // method.
    m_startup->Hide();
    auto inform = [this](const std::string& text) { Inform(text); };
    // The program starter is reached through the frame's options at each call, so this page uses
    // the same one as StartProgram.
    m_optimize_page = std::make_unique<COptimizePage>(
        m_optimize, OptimizePageOptions{m_options.program_folder, m_options.lang_file,
                                        [this](const std::string& file, std::string_view parameters) {
                                            return m_options.run_program(file, parameters);
                                        },
                                        inform});
    m_startup_page = std::make_unique<CStartupPage>(
        m_startup, StartupPageOptions{m_options.lang_file, inform, m_options.registry});
    utility->Bind(wxEVT_SIZE, [this, utility](wxSizeEvent& e) {
        const wxSize c = utility->GetClientSize();
        // Both sub-pages are placed, the hidden one included, so changing tabs does not need a new
        // layout.
        for (auto [page, key] : {std::pair{m_optimize, SkinPageKey::IDD_TQ_OPTIMIZE_DIALOG},
                                 std::pair{m_startup, SkinPageKey::IDD_TQ_STARTUP_DIALOG}}) {
            const PixelRect r = PageRect(m_skin, key, c.x, c.y);
            page->SetSize(r.x, r.y, std::max(r.width, 0), std::max(r.height, 0));
        }
        e.Skip();
    });
    if (CSkinButton* b = utility->Button(SkinButtonKey::IDC_BTN_UTILILTY_OPTIMIZE))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowUtilityTab(false); });
    if (CSkinButton* b = utility->Button(SkinButtonKey::IDC_BTN_UTILILTY_STARTUP))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowUtilityTab(true); });
    // This is a file name and not a language-file key, hence the false. The button starts a
    // program and does not become a tab.
    if (CSkinButton* b = utility->Button(SkinButtonKey::IDC_BTN_UTILILTY_PC_INFO))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartProgram("QvSysInfo", "", false); });
    ShowUtilityTab(false);
}

void CQvMainFrame::ShowUtilityTab(bool startup) {
    CSkinnedPage* utility = PageWindow(Page::Utility);
    CSkinButton* optimize = utility->Button(SkinButtonKey::IDC_BTN_UTILILTY_OPTIMIZE);
    CSkinButton* start = utility->Button(SkinButtonKey::IDC_BTN_UTILILTY_STARTUP);
    CSkinButton* info = utility->Button(SkinButtonKey::IDC_BTN_UTILILTY_PC_INFO);
    CSkinButton* on = startup ? start : optimize;
    for (CSkinButton* b : {optimize, start, info})
        if (b) {
            // The current tab's button is drawn active and disabled, so clicking it again cannot
            // reload the page and drop ticks. The PC information button is never the current one
            // and therefore stays enabled.
            b->SetActivation(b == on);
            b->SetDisabled(b == on);
        }
    m_optimize->Show(!startup);
    m_startup->Show(startup);
    // The start-up list is read afresh on every opening; the optimisation tree shows Opt.ini again, so
    // ticks the start button did not save are dropped.
    if (startup && m_startup_page)
        m_startup_page->ListStartupEntries();
    else if (!startup && m_optimize_page)
        m_optimize_page->LoadOptions();
}

void CQvMainFrame::LayoutPages(wxSize client) {
    // A size change can arrive before MakePages has created the container, and then there is
    // nothing to place.
    if (!m_screen)
        return;
    const PixelRect r = PageRect(m_skin, SkinPageKey::IDD_TQ_SCREEN_DIALOG, client.x, client.y);
    // Sizing the container is enough: its own size handler places the seven pages inside it.
    m_screen->SetSize(r.x, r.y, std::max(r.width, 0), std::max(r.height, 0));
}

void CQvMainFrame::MakeQuarantinePage() {
    // Kept in the frame and not in the page, because the scan page is given the same engine.
    m_repair_engine =
        m_options.repair_engine ? m_options.repair_engine : std::make_shared<repair::CQvCoreRepairEngine>();
    repair::QuarantinePageOptions options;
    // The name is joined without a separator, so the program folder has to end in one: "/opt/app/"
    // gives "/opt/app/Backup", while "/opt/app" would give "/opt/appBackup".
    options.backupFolder = m_options.program_folder + "Backup";
    options.programFolder = m_options.program_folder;
    options.languageFile = m_options.lang_file;
    options.inform = [this](const std::string& text) { Inform(text); };
    options.seeDialog = m_options.see_job_dialog;
    // The monitor pauses while a restore puts files back (204) and resumes afterwards (203).
    options.notifyMonitor = [this](std::uint32_t code) {
        // With no monitor window there is nobody to pause, and the restore goes on without a
        // message. The result of the send is ignored for the same purpose: a silent monitor does
        // not block a restore.
        const std::string title = Text("ID_QVMON_TITLE");
        if (!title.empty() && ipc::window_exists(title))
            (void)ipc::send_message(title, code);
    };
    m_quarantine = std::make_unique<repair::CQuarantinePage>(PageWindow(Page::Quarantine), *m_repair_engine,
                                                             std::move(options));
    if (wxButton* back = PageWindow(Page::Quarantine)->PushButton(SkinControlKey::IDC_BTN_QUARANTIN_PRE))
        back->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPage(Page::ScanOptions, true); });
}

void CQvMainFrame::MakeReportPage() {
    ReportPageOptions options;
    options.programFolder = m_options.program_folder;
    options.languageFile = m_options.lang_file;
    options.inform = [this](const std::string& text) { Inform(text); };
    // The scan page adds a detection to the exceptions: its question, list, messages and monitor notice.
    options.addException = [this](const std::string& name) {
        // Tested at the time of the call, since this page is made before the scan page exists.
        if (m_scan)
            m_scan->AddException(name);
    };
    options.back = [this] { ShowPage(Page::ScanOptions, true); };
    options.seeDialog = m_options.see_job_dialog;
    m_report = std::make_unique<CReportPage>(PageWindow(Page::Report), std::move(options));
}

void CQvMainFrame::ShowPage(Page page, bool change_enabled) {
    const NavButton group = GroupOf(page);
    // Turns the group into its index in kNavKeys: Privacy, for example, gives 2, and whatever is
    // not home, scan or privacy gives 3.
    const SkinButtonKey group_key = kNavKeys[group == NavButton::Home      ? 0
                                             : group == NavButton::Scan    ? 1
                                             : group == NavButton::Privacy ? 2
                                                                           : 3];
    // SwitchTo only works out the result, which the loops below apply. It is also told whether the
    // skin gives this group's button an active state.
    const PageSwitch sw = SwitchTo(page, change_enabled, m_skin.Button(group_key).activation != 0);
    for (int i = 0; i < 4; ++i) {
        CSkinButton* b = Button(kNavKeys[i]);
        if (!b)
            continue;
        b->SetActivation(sw.buttons[i].activated);
        // An empty value means the button's enabled state is left alone, which differs from both
        // true and false.
        if (sw.buttons[i].enabled)
            b->SetDisabled(!*sw.buttons[i].enabled);
    }
    // Show the new page before hiding the old ones, so the container never shows none.
    m_pages[static_cast<int>(page)]->Show();
    for (int i = 0; i < kPageCount; ++i)
        if (!sw.visible[i])
            m_pages[i]->Hide();
    m_page = page;
    // The list is read again on every visit, so items quarantined since the last one appear.
    if (page == Page::Quarantine && m_quarantine)
        m_quarantine->Reload();
}

// Starts a program from the program folder. The name is looked up in the language file when
// name_is_key is true and taken literally otherwise.
void CQvMainFrame::StartProgram(std::string_view name, std::string_view parameters, bool name_is_key) {
    const std::string file_name = name_is_key ? Text(name) : std::string(name);
    auto file = common::ProgramFolderFile(m_options.program_folder, file_name);
    // A name that cannot be resolved is turned into the same kind of result as a failed start, so
    // both end in the one failure path below.
    qv::Result<void> started =
        file ? m_options.run_program(*file, parameters) : qv::Result<void>(file.error());
    if (started) {
        // Cleared on success, so an old failure text is not mistaken for the outcome of this
        // start.
        m_last_notice.clear();
        return;
    }
    // A program that is not there is said so (the shell's start failed silently before).
    m_last_notice = "cannot start " + (file ? *file : file_name) + ": " + started.error().message();
    Report(m_last_notice);
    // The updater's check with "/b" is meant to be silent, so its failure reaches only the error
    // output. The box is also left out when a callback answers the questions, because nobody would
    // be there to dismiss it.
    if (parameters != "/b" && !m_options.ask)
        uikit::ShowMessage(this, wxString::FromUTF8(m_last_notice), GetTitle(), wxOK | wxICON_WARNING);
}

// Decides in a fixed order: help menu, leave question, program start, page change. The refreshes
// come last, so a refused question leaves the window as it was.
void CQvMainFrame::OnFrameButton(FrameButton which) {
    const ButtonAction action = ActionOfButton(which);
    if (action.kind == ButtonActionKind::None)
        return;
    if (action.kind == ButtonActionKind::HelpMenu) {
        ShowHelpMenu();
        return;
    }
    if (action.leave_scan_check && !ConfirmLeaveScan())
        return;
    if (action.kind == ButtonActionKind::RunProgram) {
        // The question is passed as a callback, so MayStartTool decides whether it has to be asked
        // at all. A refusal starts nothing.
        if (!MayStartTool(action, ScanRunning(), [this] {
                return Ask(
                    LangTextOr(m_options.lang_file, "ID_ASK_TOOL_DURING_SCAN", TextKey::ToolDuringScan));
            }))
            return;
        StartProgram(action.program_key, action.parameters, true);
        return;
    }
    // Reads the stored options again, so ticks that were not saved disappear as they do on a tab
    // change.
    if (action.reload_optimize && m_optimize_page)
        m_optimize_page->LoadOptions();
    // The monitor can change while another page is open, so its state is asked for again before
    // the home page appears.
    if (action.page == Page::Home)
        RefreshStatus();
    if (action.page == Page::ScanOptions) {
        // The folder tree fills itself the first time; the result list of the last scan is emptied.
        FillFolderTree();
        RefreshScanOptions();
        // The rows stay while a scan or a repair is still working with them; clearing the list is
        // only for a run that is over.
        if (m_scan && !m_scan->IsScanning() && m_scan->State() != ScanState::Repairing && m_scan->List())
            m_scan->List()->DeleteAllRows();
    }
    ShowPage(action.page, true);
}

// Returns true when the caller may go on. The free function is named with its namespace, because
// the plain name would find this method and not compile with these arguments.
bool CQvMainFrame::ConfirmLeaveScan() {
    // The run is held while the question is open, so nothing it finds meanwhile is lost to a Yes.
    const LeaveScan leave = qvmain::ConfirmLeaveScan(ScanRunning(), [this] {
        // m_scan is used without a test, which holds only as long as the callback is called when
        // the running flag is true.
        m_scan->HoldForQuestion();
        return Ask(LangTextOr(m_options.lang_file, "ID_ERROR_SCANING_STOP", TextKey::ScanStopQuestion));
    });
    // Exactly one of the two has to follow a held run: stopping it, or letting it go on. Without
    // either, the run would stay held after the question closes.
    if (leave.stop_scan)
        m_scan->StopByUser();
    else if (leave.resume_scan)
        m_scan->GoOnAfterQuestion();
    return !leave.stay;
}

std::unique_ptr<wxMenu> CQvMainFrame::MakeHelpMenu() {
    auto menu = std::make_unique<wxMenu>();
    // An item without a text key stands for a separator line.
    for (const HelpMenuItem& item : HelpMenu()) {
        if (item.text_key.empty())
            menu->AppendSeparator();
        else
            menu->Append(uikit::WxMenuId(item.command), SkinText(Text(item.text_key)));
    }
    // The id went through WxMenuId when the item was added, and MenuCommand turns it back, so
    // OnHelpCommand can compare with the original command numbers. The two conversions have to
    // stay a pair.
    menu->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnHelpCommand(uikit::MenuCommand(e.GetId())); });
    return menu;
}

void CQvMainFrame::ShowHelpMenu() {
    // wx does not take ownership of a pop-up menu. It returns from PopupMenu once the menu is
    // dismissed, so the local owner can delete it then.
    const std::unique_ptr<wxMenu> menu = MakeHelpMenu();
    PopupMenu(menu.get());
}

// Addresses come from the language file and go to the browser; their failures are ignored. A
// number without a case does nothing.
void CQvMainFrame::OnHelpCommand(int command) {
    switch (command) {
    case 32780:
        (void)common::OpenInBrowser(Text("ID_URL_HELP"));
        break;
    case 32781:
        // Goes through StartProgram like a program would, so a missing text file is reported in
        // the same way.
        StartProgram("Readme.txt", "", false);
        break;
    case 32782:
        (void)common::OpenInBrowser(Text("ID_URL_FAQ"));
        break;
    case 32778:
        (void)common::OpenInBrowser(Text("ID_URL_HOME"));
        break;
    case 32779:
        ShowAbout();
        break;
    default:
        break;
    }
}

void CQvMainFrame::ShowAbout() {
    const std::unique_ptr<wxDialog> dialog = MakeAboutBox();
    dialog->ShowModal();
}

std::unique_ptr<wxDialog> CQvMainFrame::MakeAboutBox() {
    // On Linux "/proc/self/exe" leads to the running executable itself, so the program's version
    // does not depend on the folder it was started from.
    const AboutTexts t =
        ReadAboutTexts(m_options.lang_file, "/proc/self/exe", m_options.program_folder + kEngineLibrary,
                       common::GetConfigPath(m_options.program_folder));
    const SkinMainWindowRecord& about = m_skin.AboutBox();
    // A skin without usable sizes still gives a visible box: a width of 0 becomes 200 and a height
    // of 0 becomes 150.
    auto box = std::make_unique<wxDialog>(
        this, wxID_ANY, SkinText(t.title), wxDefaultPosition,
        wxSize(std::max(about.defaultWidth, 200), std::max(about.defaultHeight, 150)));
    // The handlers hold a reference to the dialog itself, not to the local owner. It stays valid
    // when the unique_ptr is moved to the caller, because the object does not move.
    wxDialog& dialog = *box;
    auto* page = new CSkinnedPage(&dialog, m_skin, SkinDialog::About);
    dialog.Bind(wxEVT_SIZE, [&dialog, page](wxSizeEvent& e) {
        page->SetSize(dialog.GetClientSize());
        e.Skip();
    });
    if (CSkinStatic* l = page->Label(SkinLabelKey::IDC_ST_ABOUT_TITLE))
        l->SetText(Text("ID_APP_TITLE"));
    if (CSkinStatic* l = page->Label(SkinLabelKey::IDC_ST_ABOUT_VERSION))
        l->SetText(t.program_line);
    if (CSkinStatic* l = page->Label(SkinLabelKey::IDC_ST_ABOUT_ENGINE_VERSION))
        l->SetText(t.engine_line);
    if (CSkinStatic* l = page->Label(SkinLabelKey::IDC_ST_ABOUT_DB_VERSION))
        l->SetText(t.database_line);
    if (CSkinStatic* l = page->Label(SkinLabelKey::IDC_ST_ABOUT_CONTENTS))
        l->SetText(t.content);
    // The links read as the skin's words; their addresses show as tips (cut to the button they were
    // unreadable).
    if (CSkinButton* b = page->Button(SkinButtonKey::IDC_BTN_ABOUT_HOME)) {
        b->SetToolTip(SkinText(t.home_caption));
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { (void)common::OpenInBrowser(Text("ID_URL_HOME")); });
    }
    if (CSkinButton* b = page->Button(SkinButtonKey::IDC_BTN_ABOUT_EMAIL))
        b->SetToolTip(SkinText(t.mail_caption)); // no command
    if (wxButton* ok = page->PushButton(SkinControlKey::IDC_BTN_ABOUT_OK))
        ok->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) {
            // EndModal is allowed only while the dialog runs modally; a dialog shown in any other
            // way is hidden instead.
            if (dialog.IsModal())
                dialog.EndModal(wxID_OK);
            else
                dialog.Hide();
        });
    // Sized once by hand, so the page fills the dialog even before the first size event arrives.
    page->SetSize(dialog.GetClientSize());
    return box;
}

// Looks up the actions for a code and runs them at once, unless closing is among them; then the
// whole list waits, including the actions that stand before the close.
void CQvMainFrame::HandleCode(std::uint32_t code) {
    const std::vector<MainAction> actions = ActionsForCode(code);
    if (std::find(actions.begin(), actions.end(), MainAction::CloseWindow) != actions.end()) {
        // The closing procedure runs once every open dialog has ended and returned to its caller: a
        // question a worker waits on is answered "no" first, so the scan can end, and the window never
        // goes while a dialog of it still runs on the stack.
        if (m_close_requested)
            return;
        // Set before the dialogs are ended, so a second close request that arrives while they
        // unwind is dropped and the list runs once. The actions are captured by copy because this
        // call returns before they run.
        m_close_requested = true;
        uikit::EndModalDialogsThen([this, actions] { RunActions(actions); });
        return;
    }
    RunActions(actions);
}

// The actions run strictly in the order of the list, so what has to happen before the window
// closes must stand before CloseWindow.
void CQvMainFrame::RunActions(const std::vector<MainAction>& actions) {
    for (MainAction action : actions) {
        switch (action) {
        case MainAction::ReleaseResults:
            // A run ends first; then the rows go.
            if (m_scan) {
                // Stopping only asks the run to end; waiting makes sure it has. Releasing the rows
                // before that would take them from a worker that may still use them.
                m_scan->StopScan();
                m_scan->WaitIdle();
                if (m_scan->List())
                    m_scan->List()->ReleaseAll();
            }
            break;
        case MainAction::SaveOptimizeOptions:
            if (m_optimize_page)
                (void)m_optimize_page->SaveOptions();
            break;
        case MainAction::RefreshMonitorState:
            RefreshStatus();
            // Only an answer of exactly 1 checks the box, so every other result shows as off.
            if (CSkinButton* b = PageWindow(Page::ScanOptions)->Button(SkinButtonKey::IDC_CHK_REALTIME))
                b->SetCheck(qvmon::QueryProtectionState(m_options.lang_file) == 1);
            break;
        case MainAction::FreeMainImages:
            // The window's painters find no bitmap from here on and leave the background as it is.
            m_skin.FreeMainWindowImages();
            break;
        case MainAction::TellMonitorStart:
            (void)ipc::send_message(Text("ID_QVMON_TITLE"), ipc::COPYDATA_START, {},
                                    std::chrono::milliseconds(2000));
            break;
        case MainAction::CloseWindow:
            // Set before Close, which calls OnClose straight away; without it OnClose would take
            // this for a new request and start over.
            m_closing = true;
            Close(true);
            break;
        case MainAction::ShowProtectionOff:
            // The boxes and words are set directly, without asking the monitor, so this cannot be
            // delayed by one that is shutting down.
            if (CSkinButton* b = PageWindow(Page::Home)->Button(SkinButtonKey::IDC_CHK_REALTIME_SETUP_STATE))
                b->SetCheck(false);
            ShowProtectionWords("ID_QVMON_STATE_OFF");
            if (CSkinButton* b = PageWindow(Page::ScanOptions)->Button(SkinButtonKey::IDC_CHK_REALTIME))
                b->SetCheck(false);
            break;
        }
    }
}

// Uses the same code that another process would send, so both ways of closing share one procedure
// and its guard against repeats.
void CQvMainFrame::CloseProgram() {
    HandleCode(ipc::COPYDATA_CLOSE);
}

void CQvMainFrame::OnClose(wxCloseEvent& event) {
    // Because the event is not skipped here, wx does not destroy the window on this first pass.
    // The second pass comes from the CloseWindow action, with m_closing set.
    if (!m_closing) {
        // The close box runs the closing procedure, which closes again.
        CloseProgram();
        return;
    }
    // Polling stops before the receiver is dropped, so no further code is taken in while the
    // window is going.
    m_receiver_poll.Stop();
    m_receiver.reset();
    // Skipping hands the event to the default handling, which destroys the window.
    event.Skip();
}
