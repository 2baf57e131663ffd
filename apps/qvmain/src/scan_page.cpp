/*
 * Runs the scan page: it scans on a worker thread, shows progress and detections, and repairs what
 * the user leaves checked. PrepareScan opens the loading dialog, whose first timer tick calls
 * StartScan. The run reports through Observer and the repair through Ports, and label texts and
 * progress reach the window by way of Change and ApplyLive. SetState feeds events into
 * NextScanState, and the buttons follow from the new state. A new run or repair first waits for
 * the earlier threads, since they use the same m_run and engines.
 */
#include "qvmain/scan_page.h"

#include "common/files.h"
#include "common/launch.h"
#include "common/settings.h"
#include "platform/ipc.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qvmon/monitor_client.h"
#include "scan_run/scan_log.h"
#include "uikit/menu_ids.h"
#include "uikit/message_box.h"
#include "uikit/result_list.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_header.h"
#include "uikit/skin_manager.h"
#include "uikit/skin_static.h"
#include "uikit/skinned_page.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace qvmain {

namespace ipc = qv::platform::ipc;
namespace registry = qv::platform::registry;

namespace {

constexpr SkinLabelKey kFolderLabel = SkinLabelKey::IDC_ST_VACCINE_SCANING_FOLDER;
constexpr SkinLabelKey kItemLabel = SkinLabelKey::IDC_ST_VACCINE_SCANING_FILE;
constexpr SkinLabelKey kStatusLabel = SkinLabelKey::IDC_ST_VACCINE_SCANING_INFO;
constexpr SkinLabelKey kCountLabel = SkinLabelKey::IDC_ST_VACCINE_SCANING_COUNT;
constexpr SkinLabelKey kTotalLabel = SkinLabelKey::IDC_ST_VACCINE_SCANING_DETECTED_OBJECT;
constexpr SkinLabelKey kCategoryLabel = SkinLabelKey::IDC_ST_VACCINE_SCANING_DETECTED_CATEGORY;

// The context menu's commands.
constexpr int kCommandAddException = 32776;
constexpr int kCommandMalwareInfo = 32775;
// How often the worker's news reach the window at the most (ms).
constexpr int kLiveTick = 40;

// The program's texts are cp949 and the console gets UTF-8. A text that does not convert is
// written unchanged, so the message is not lost.
void Report(const std::string& text) {
    std::fprintf(stderr, "QvMain: %s\n", qv::platform::text::cp949_to_utf8(text).value_or(text).c_str());
}

// An empty folder selects the registry that common opens by default; otherwise the one of the
// target at that folder is opened.
qv::Result<registry::Registry> OpenRegistry(const std::string& targetFolder) {
    if (targetFolder.empty())
        return common::OpenTargetRegistry();
    auto target = qv::platform::target::Target::open(targetFolder);
    if (!target)
        return target.error();
    return registry::Registry::open(*target);
}

// The position of a detection's top-level row among the list's top-level rows: the count of top-level
// rows before it in the run's table.
std::size_t RootIndexOf(const std::vector<scan_run::ResultRow>& rows, std::size_t row) {
    // With rows parent, trace, trace, parent, row 3 has one parent before it and so is root 1.
    std::size_t roots = 0;
    for (std::size_t i = 0; i < row && i < rows.size(); ++i)
        roots += rows[i].parent ? 1 : 0;
    return roots;
}

} // namespace

// The latest values of the labels and the bar: the worker overwrites them, the window's thread shows
// whatever is there when its one posted call runs.
struct CScanPage::Live {
    struct Rows {
        std::array<std::string, scan_run::kColumns> columns;
        std::vector<std::array<std::string, 2>> traces;
    };
    // Guards the fields below, which the scan or repair thread fills and the window's thread
    // empties.
    std::mutex mutex;
    // True from the moment a change asks for a showing until ApplyLive has taken the values, so
    // further changes in between queue nothing.
    bool posted = false;
    // An empty optional means the value has not changed since the last showing, and its label is
    // left alone.
    std::optional<std::string> status, folder, item;
    std::optional<std::int64_t> scanned, total;
    std::optional<std::pair<int, int>> progress;
    // Unlike the values above, rows are collected and not overwritten, because a replaced entry
    // would be a detection that never gets listed.
    std::vector<Rows> rows; // detections not yet in the list
};

// Applies a change under the lock and asks for a showing unless one is already due. The change
// must not call Change itself, as the mutex is not recursive. The timer is started inside the
// posted call because a wxTimer belongs to the window's thread, while Change is called from the
// workers.
template <typename F>
void CScanPage::Change(F&& change) {
    std::lock_guard lock(m_live->mutex);
    change(*m_live);
    if (m_live->posted)
        return;
    m_live->posted = true;
    // At most one showing every kTick: a fast run's rows go into the list in batches, not one by one.
    Post([this] {
        if (!m_liveTimer.IsRunning())
            m_liveTimer.StartOnce(kLiveTick);
    });
}

// What the run tells, on the scan's thread.
class CScanPage::Observer : public scan_run::IScanObserver {
public:
    explicit Observer(CScanPage& page) : m_page(page) {}
    // The run's constructor takes this observer, so the pointer back can only be set afterwards.
    // StartScan does so before it starts the worker.
    scan_run::CScanRun* run = nullptr;
    // Written on the scan's thread and read on the window's, hence atomic.
    std::atomic<bool> loaded{false};

    void OnDatabasesReady(bool ok) override { loaded = ok; }
    void OnStatus(std::string_view text) override {
        m_page.Change([&](Live& l) { l.status = std::string(text); });
    }
    void OnFolder(std::string_view text) override {
        m_page.Change([&](Live& l) { l.folder = std::string(text); });
    }
    void OnCurrentItem(std::string_view text) override {
        m_page.Change([&](Live& l) { l.item = std::string(text); });
    }
    void OnScannedCount(std::int64_t count) override {
        m_page.Change([&](Live& l) { l.scanned = count; });
    }
    void OnDetectionTotal(std::int64_t total) override {
        m_page.Change([&](Live& l) { l.total = total; });
    }
    void OnProgress(int position, int range) override {
        m_page.Change([&](Live& l) { l.progress = std::pair{position, range}; });
    }
    void OnDetection(const scan_run::Detection& detection) override {
        if (m_page.m_list == nullptr || run == nullptr)
            return;
        // The detection's row and its traces go to the window with the next showing (ApplyLive).
        const scan_run::ResultRow parent = run->Rows().Row(detection.row);
        std::vector<std::array<std::string, 2>> traces;
        // The rows after the detection are its traces, up to the next top-level row or the first
        // row with an empty name.
        for (std::size_t i = detection.row + 1;; ++i) {
            const scan_run::ResultRow row = run->Rows().Row(i);
            if (row.parent || row.columns[scan_run::kColumnName].empty())
                break;
            traces.push_back({row.columns[scan_run::kColumnName], row.columns[scan_run::kColumnType]});
        }
        // The row and its traces are copied before the lock is taken, so the lock is held only for
        // the push.
        m_page.Change([&](Live& l) { l.rows.push_back({parent.columns, std::move(traces)}); });
    }
    void OnMessage(scan_run::MessageKind, std::string_view text) override {
        // The text is copied because the view may be gone when the posted call runs. The message
        // kind is not used.
        m_page.Post([&page = m_page, text = std::string(text)] { page.InformOnUi(text); });
    }

private:
    CScanPage& m_page;
};

// What the repair asks and does outside the engine, on the repair's thread.
class CScanPage::Ports : public repair::IRepairPorts {
public:
    explicit Ports(CScanPage& page) : m_page(page) {}

    void OnStatus(std::string_view text) override {
        m_page.Change([&](Live& l) { l.status = std::string(text); });
    }
    void OnProgress(std::size_t position, std::size_t range) override {
        m_page.Change([&](Live& l) {
            l.progress = std::pair{static_cast<int>(position), static_cast<int>(range)};
        });
    }
    void OnRowState(std::size_t row) override {
        if (m_page.m_list == nullptr || !m_page.m_run)
            return;
        // m_run can be used here from the repair's thread because StartScan joins both threads
        // before it replaces the run. The snapshot keeps the row and the count of roots before it
        // consistent with each other.
        const std::vector<scan_run::ResultRow> rows = m_page.m_run->Rows().Snapshot();
        if (row >= rows.size())
            return;
        const std::size_t root = RootIndexOf(rows, row);
        m_page.m_list->Update([root, text = rows[row].columns[scan_run::kColumnRepair]](ResultTree& tree) {
            // A detection may not be in the list yet; then there is no cell to change.
            if (root >= tree.Roots().size())
                return;
            std::vector<std::string>& cells = tree.Roots()[root]->row.subItems;
            // The first column is kept in row.text, so subItems starts with the second: table
            // column 3, for example, is subItems[2]. That is the reason for the minus one, and for
            // resizing to kColumnRepair cells.
            if (cells.size() < scan_run::kColumnRepair)
                cells.resize(scan_run::kColumnRepair);
            cells[scan_run::kColumnRepair - 1] = text;
        });
    }
    void OnLogLine(std::string_view message) override {
        if (auto logged = scan_run::AppendScanLogLine(m_page.m_options.programFolder,
                                                      m_page.m_options.languageFile, message);
            !logged)
            Report("the scan log was not written: " + logged.error().message());
    }
    // Holds the repair's thread until the window's thread has the answer. Inform and Notice, by
    // contrast, post their text and return at once.
    bool AskYesNo(std::string_view text) override { return m_page.AskOnUiThread(std::string(text)); }
    void Inform(std::string_view text) override {
        m_page.Post([&page = m_page, text = std::string(text)] { page.InformOnUi(text); });
    }
    // With notifyMonitor off the monitor is reported as not running, without a look for its
    // window. A language file that gives no title leads to the same answer.
    bool MonitorRunning() override {
        if (!m_page.m_options.notifyMonitor)
            return false;
        const std::string title = qvmon::MonitorTitle(m_page.m_options.languageFile);
        return !title.empty() && ipc::window_exists(title);
    }
    void StartMonitor() override {
        if (m_page.m_options.runProgram) {
            m_page.m_options.runProgram(m_page.m_options.programFolder + "qvmon", "/s");
            return;
        }
        if (auto started = qvmon::StartMonitor(m_page.m_options.programFolder); !started)
            Report("qvmon did not start: " + started.error().message());
    }
    void WriteStartPage(const std::string& url) override {
        // Without a registry the start page is left as it is and the repair goes on.
        auto opened = m_page.TargetRegistry();
        if (!opened)
            return;
        if (auto written = common::WriteRegistryString(**opened, registry::Root::CurrentUser,
                                                       "Software\\Microsoft\\Internet Explorer\\Main",
                                                       "Start Page", url);
            !written)
            Report("the start page was not written back: " + written.error().message());
    }
    void Notice(std::string_view caption, std::string_view text) override {
        m_page.Post([&page = m_page, caption = std::string(caption), text = std::string(text)] {
            page.ShowRepairNotice(caption, text);
        });
    }
    void RestartTarget() override {
        if (m_page.m_options.restartTarget) {
            m_page.m_options.restartTarget();
            return;
        }
        if (auto restarted = common::RebootComputer(); !restarted)
            Report("the target did not restart: " + restarted.error().message());
    }

private:
    CScanPage& m_page;
};

CScanPage::CScanPage(CSkinnedPage* page, const CSkinManager& skin, ScanEngines engines,
                     ScanPageOptions options)
    : m_page(page), m_skin(skin), m_engines(engines), m_options(std::move(options)),
      m_observer(std::make_unique<Observer>(*this)), m_live(std::make_unique<Live>()),
      m_alive(std::make_shared<std::atomic<bool>>(true)), m_asker(*page) {
    // Opened once and shared by later calls of TargetRegistry. If opening fails the pointer stays
    // empty, and TargetRegistry tries again when it is called and passes on the error.
    if (!m_options.registry)
        if (auto opened = OpenRegistry(m_options.targetFolder))
            m_options.registry = std::make_shared<const registry::Registry>(std::move(*opened));
    m_list = m_page->ResultList();
    m_progress = m_page->Progress(SkinControlKey::IDC_PROGRESS_VACCINE_SCAN);
    if (m_progress != nullptr)
        m_progress->SetRange(100);
    auto bind = [this](SkinControlKey key, std::function<void()> command) {
        if (wxButton* button = m_page->PushButton(key))
            button->Bind(wxEVT_BUTTON, [command = std::move(command)](wxCommandEvent&) { command(); });
    };
    bind(SkinControlKey::IDC_BTN_VACCINE_REPAIR, [this] { OnRepair(); });
    bind(SkinControlKey::IDC_BTN_VACCINE_ALL_SELECT, [this] { SetCheckAll(true); });
    bind(SkinControlKey::IDC_BTN_VACCINE_ALL_RELASE, [this] { SetCheckAll(false); });
    bind(SkinControlKey::IDC_BTN_VACCINE_PAUSE, [this] { OnPauseResume(); });
    bind(SkinControlKey::IDC_BTN_VACCINE_PRE, [this] { OnBack(); });
    if (m_list != nullptr && m_list->Body() != nullptr)
        m_list->Body()->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) {
            // The click comes in the body's coordinates, while OnContextMenu compares with the
            // size of the whole list and its header, so the point is converted by way of the
            // screen.
            OnContextMenu(m_list->ScreenToClient(m_list->Body()->ClientToScreen(e.GetPosition())));
        });
    m_liveTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ApplyLive(); });
    ApplyButtons();
}

CScanPage::~CScanPage() {
    m_liveTimer.Stop();
    // A run or repair still going ends at its next test; what it would post is dropped, and a question it
    // waits for is answered No.
    m_alive->store(false);
    // Must come before the joins: a repair thread waiting for an answer would otherwise never
    // return, and Join would wait for it on the very thread that should answer.
    m_asker.Close();
    if (m_run)
        m_run->Stop();
    // The repair's thread may itself be inside m_worker.Join, so it is joined first and the worker
    // is then joined by this thread alone. Both must have ended before the members they use are
    // destroyed.
    m_repair.Join();
    m_worker.Join();
}

std::string CScanPage::Text(std::string_view key, std::string_view fallback) const {
    return common::LangText(m_options.languageFile, key, fallback);
}

// The flag is held by shared_ptr in the posted call, so it can still be read after the page is
// gone. The page's destructor and the posted work both run on the window's thread, so the page
// cannot vanish between the test and the work.
void CScanPage::Post(std::function<void()> work) {
    m_page->CallAfter([alive = m_alive, work = std::move(work)] {
        if (alive->load())
            work();
    });
}

// Shows what has gathered in m_live, on the window's thread. RunEnded and RepairEnded also call it
// directly, so a timer tick may find nothing left and change nothing.
void CScanPage::ApplyLive() {
    Live now;
    {
        // The values are moved out under the lock and shown after it is released, so the worker
        // does not wait for the controls. Clearing posted under the same lock makes the next
        // change ask for a new showing.
        std::lock_guard lock(m_live->mutex);
        now.status = std::exchange(m_live->status, std::nullopt);
        now.folder = std::exchange(m_live->folder, std::nullopt);
        now.item = std::exchange(m_live->item, std::nullopt);
        now.scanned = std::exchange(m_live->scanned, std::nullopt);
        now.total = std::exchange(m_live->total, std::nullopt);
        now.progress = std::exchange(m_live->progress, std::nullopt);
        now.rows = std::exchange(m_live->rows, {});
        m_live->posted = false;
    }
    // The detections' rows and traces, added checked and expanded, in one change of the list. Rows already
    // listed keep the marks the user gave them.
    if (!now.rows.empty() && m_list != nullptr)
        m_list->Update([rows = std::move(now.rows)](ResultTree& tree) {
            for (const Live::Rows& r : rows) {
                const auto& c = r.columns;
                ResultNode& node = tree.AddParentRow(c[0], c[1], c[2], c[3], c[4], c[5]);
                // A new row starts unchecked, so inverting its mark checks it.
                tree.InvertCheck(tree.NodeToIndex(node));
                for (const auto& trace : r.traces)
                    if (ResultNode* child = tree.AddChildRow(trace[0], trace[1]))
                        child->row.checked = true;
                tree.ExpandCurrentRow();
            }
        });
    auto show = [this](SkinLabelKey key, const std::string& text) {
        if (CSkinStatic* label = m_page->Label(key))
            label->UpdateValueText(text);
    };
    if (now.status) {
        // Kept so that the pause and resume code can put the run's last status back on the label.
        m_statusText = *now.status;
        show(kStatusLabel, *now.status);
    }
    if (now.folder)
        show(kFolderLabel, *now.folder);
    if (now.item)
        show(kItemLabel, *now.item);
    if (now.scanned)
        show(kCountLabel, std::to_string(*now.scanned));
    if (now.total) {
        show(kTotalLabel, std::to_string(*now.total));
        // A detection arrived: with the first row a paused run's repair and check buttons come on. The
        // buttons are set again only when the table says something changed.
        if (m_list != nullptr)
            m_list->FlushQueued();
        if (ButtonsOf(m_state, m_list != nullptr && m_list->GetItemCount() > 0) != m_buttons)
            ApplyButtons();
    }
    if (now.progress && m_progress != nullptr) {
        // The range is at least 1 and the position is clamped to it: position 7 with range 0 gives
        // range 1 and value 1.
        const int range = std::max(now.progress->second, 1);
        if (m_progress->GetRange() != range)
            m_progress->SetRange(range);
        m_progress->SetValue(std::clamp(now.progress->first, 0, range));
    }
}

std::string CScanPage::LabelText(SkinLabelKey key) const {
    const CSkinStatic* label = m_page->Label(key);
    return label != nullptr ? label->GetValueText() : std::string();
}

// False before the first run exists. The loading dialog polls this until the databases are ready.
bool CScanPage::DatabasesReady() const {
    return m_run && m_run->DatabasesReady();
}

std::vector<scan_run::ResultRow> CScanPage::Rows() const {
    return m_run ? m_run->Rows().Snapshot() : std::vector<scan_run::ResultRow>();
}

// State changes go through here so that the buttons are set in the same step.
void CScanPage::SetState(ScanEvent event) {
    m_state = NextScanState(m_state, event);
    ApplyButtons();
}

// Buttons depend on both the state and whether the list has rows, so this must also run when rows
// come or go without a state event. m_buttons keeps the last result for ApplyLive to compare with
// and for OnRepair to test.
void CScanPage::ApplyButtons() {
    const bool rows = m_list != nullptr && m_list->GetItemCount() > 0;
    const ScanButtons before = m_buttons;
    m_buttons = ButtonsOf(m_state, rows);
    const std::pair<SkinControlKey, bool> enabled[] = {
        {SkinControlKey::IDC_BTN_VACCINE_REPAIR, m_buttons.repair},
        {SkinControlKey::IDC_BTN_VACCINE_ALL_SELECT, m_buttons.check_all},
        {SkinControlKey::IDC_BTN_VACCINE_ALL_RELASE, m_buttons.uncheck_all},
        {SkinControlKey::IDC_BTN_VACCINE_PAUSE, m_buttons.pause},
        {SkinControlKey::IDC_BTN_VACCINE_PRE, m_buttons.back},
    };
    for (const auto& [key, on] : enabled)
        if (wxButton* button = m_page->PushButton(key))
            button->Enable(on);
    if (wxButton* pause = m_page->PushButton(SkinControlKey::IDC_BTN_VACCINE_PAUSE)) {
        // An empty text leaves the button's present label in place.
        const std::string text = Text(m_buttons.pause_text_key, "");
        if (!text.empty())
            pause->SetLabel(SkinText(text));
    }
    // The callback is told only when the navigation value differs from the one before, not at each
    // refresh of the buttons.
    if (m_options.setNavigation && before.navigation != m_buttons.navigation)
        m_options.setNavigation(m_buttons.navigation);
}

void CScanPage::InformOnUi(const std::string& text) {
    if (m_options.inform)
        m_options.inform(text);
    else
        uikit::Tell(m_page, SkinText(repair::MessageText(text)), SkinText(Text("ID_APP_TITLE", "")));
}

// The notice is modeless: Show returns at once and the window stays usable. Nothing else holds the
// dialog, so both ways of closing it call Destroy; hiding it would leave it allocated until the
// page goes.
void CScanPage::ShowRepairNotice(const std::string& caption, const std::string& text) {
    auto* dialog = new wxDialog(m_page, wxID_ANY, SkinText(caption), wxDefaultPosition, wxDefaultSize,
                                wxDEFAULT_DIALOG_STYLE, "repair_notice");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, SkinText(text)), 1, wxALL | wxEXPAND, 12);
    // The notice's button reads Korean like the program's boxes ("확인"), not the desktop's stock word.
    auto* ok = new wxButton(dialog, wxID_OK, uikit::OkLabel());
    sizer->Add(ok, 0, wxALL | wxALIGN_CENTER, 8);
    dialog->SetSizerAndFit(sizer);
    dialog->Bind(
        wxEVT_BUTTON, [dialog](wxCommandEvent&) { dialog->Destroy(); }, wxID_OK);
    dialog->Bind(wxEVT_CLOSE_WINDOW, [dialog](wxCloseEvent&) { dialog->Destroy(); });
    dialog->Show();
}

bool CScanPage::AskOnUi(const std::string& text) {
    if (m_options.ask)
        return m_options.ask(text);
    return uikit::AskYesNo(m_page, SkinText(repair::MessageText(text)), SkinText(Text("ID_APP_TITLE", "")));
}

// Hands out the shared registry if there is one. One opened here is not stored, and lives as long
// as the caller keeps the pointer.
qv::Result<std::shared_ptr<const registry::Registry>> CScanPage::TargetRegistry() const {
    if (m_options.registry)
        return m_options.registry;
    auto opened = OpenRegistry(m_options.targetFolder);
    if (!opened)
        return opened.error();
    return std::make_shared<const registry::Registry>(std::move(*opened));
}

bool CScanPage::AskOnUiThread(const std::string& text) {
    // The page's end, or the program's close code, answers No.
    return m_asker.Ask([this, text] { return AskOnUi(text) ? 1 : 0; }, 0) != 0;
}

// Does nothing while a scan or a repair is under way. The labels are reset and the state is set
// before the dialog exists, because the dialog starts the scan and LoadingEnded accepts an outcome
// only in the Loading state.
void CScanPage::PrepareScan(bool signature) {
    if (IsScanRunning(m_state) || m_state == ScanState::Repairing)
        return;
    m_signature = signature;
    for (SkinLabelKey key : {kItemLabel, kFolderLabel, kStatusLabel})
        if (CSkinStatic* label = m_page->Label(key))
            label->UpdateValueText("");
    for (SkinLabelKey key : {kCountLabel, kCategoryLabel, kTotalLabel})
        if (CSkinStatic* label = m_page->Label(key))
            label->UpdateValueText("0");
    m_statusText.clear();
    SetState(ScanEvent::Prepare);
    auto* dialog = new CInitProgressDialog(
        m_page, m_skin, m_options.languageFile, [this] { return StartScan(); },
        [this] { return DatabasesReady(); });
    // The flag is captured by value because the dialog may finish after this page has ended.
    dialog->SetOnFinish([this, alive = m_alive](InitProgress::Outcome outcome) {
        if (!alive->load())
            return;
        LoadingEnded(outcome);
    });
    // A dialog shown by the callback is not modal here and destroys itself in Finish. A modal one
    // only ends its loop there, so it is destroyed after ShowModal returns.
    if (m_options.showProgress) {
        m_options.showProgress(*dialog);
        return;
    }
    dialog->ShowModal();
    dialog->Destroy();
}

void CScanPage::LoadingEnded(InitProgress::Outcome outcome) {
    if (m_state != ScanState::Loading)
        return; // the run ended before the dialog saw it
    switch (outcome) {
    case InitProgress::Outcome::Ready:
        // Ready says that loading has ended, and loaded holds the result the run reported, so a
        // failed load is told apart here.
        SetState(m_observer->loaded ? ScanEvent::DatabasesLoaded : ScanEvent::LoadFailed);
        break;
    case InitProgress::Outcome::WorkerFailed:
    case InitProgress::Outcome::TimedOut:
        // The dialog gives up instead of waiting for ever; a run that is still loading is stopped.
        StopScan();
        InformOnUi(Text("ID_QVMON_DB_ERROR", "The scan databases could not be loaded."));
        break;
    case InitProgress::Outcome::Running:
        break;
    }
}

// Returns false only if the worker's thread could not be started; the loading dialog takes the
// value as the result of its start step. Errors inside the run arrive later through RunEnded.
bool CScanPage::StartScan() {
    if (m_worker.IsHeld() || m_repair.IsHeld()) {
        // An earlier run or repair: it ends first (its engine call returns before this run enters).
        if (m_run)
            m_run->Stop();
        // The repair is joined before the worker because its thread waits for the worker too.
        // After both joins no thread uses m_run, and it can be replaced below.
        m_repair.JoinAndClose();
        m_worker.JoinAndClose();
    }
    if (m_list != nullptr)
        m_list->DeleteAllRows();
    m_summary.reset();
    m_repairOutcome.reset();
    scan_run::ScanRunOptions options;
    options.programFolder = m_options.programFolder;
    options.languageFile = m_options.languageFile;
    options.targetFolder = m_options.targetFolder;
    options.databases = m_options.databases;
    options.folderScan = m_signature;
    options.folders = m_folders;
    options.endSteps = m_options.endSteps;
    options.notifyMonitor = m_options.notifyMonitor;
    // Cleared before the worker starts, so that the result of an earlier run cannot be taken for
    // this one's.
    m_observer->loaded = false;
    m_run = std::make_unique<scan_run::CScanRun>(m_engines.scan, m_engines.exceptions, *m_observer, options);
    m_observer->run = m_run.get();
    if (m_progress != nullptr) {
        m_progress->SetRange(100);
        m_progress->SetValue(0);
    }
    try {
        // The run is passed as a raw pointer; m_run keeps it alive until the thread has been
        // joined.
        m_worker.Start([this, run = m_run.get()] {
            scan_run::RunSummary summary = run->Run();
            const bool autoRepair = summary.end == scan_run::RunEnd::Complete && summary.autoRepair;
            // Posted calls run in the order they were queued: the end of the run, then the start
            // of the repair, then its end from RepairOnThisThread. The state machine gets its
            // events in that order.
            Post([this, summary] { RunEnded(summary); });
            // The automatic repair runs at once on this thread, with no question.
            if (autoRepair) {
                Post([this] { SetState(ScanEvent::RepairStart); });
                RepairOnThisThread();
            }
            return 0;
        });
    } catch (const std::system_error& e) {
        Report(std::string("the scan could not start: ") + e.what());
        return false;
    }
    return true;
}

void CScanPage::RunEnded(scan_run::RunSummary summary) {
    ApplyLive(); // what the run showed last
    if (m_list != nullptr)
        m_list->FlushQueued();
    // A short run can end between two polls of the loading dialog. Leaving Loading here makes the
    // dialog's later outcome a no-op in LoadingEnded.
    if (m_state == ScanState::Loading)
        SetState(m_observer->loaded ? ScanEvent::DatabasesLoaded : ScanEvent::LoadFailed);
    switch (summary.end) {
    case scan_run::RunEnd::Complete:
        SetState(ScanEvent::RunEnded);
        break;
    case scan_run::RunEnd::Stopped:
        SetState(ScanEvent::Stop);
        break;
    case scan_run::RunEnd::DatabaseError:
        SetState(ScanEvent::LoadFailed);
        break;
    case scan_run::RunEnd::TargetError:
    case scan_run::RunEnd::Busy:
        SetState(ScanEvent::LoadFailed);
        SetState(ScanEvent::Stop);
        Report(summary.error);
        InformOnUi(summary.error);
        break;
    }
    m_summary = std::move(summary);
    ApplyButtons();
}

// Asks the run to stop and resets the page without waiting for the thread. RunEnded still arrives
// later with the summary; code that needs the thread to be finished calls WaitIdle or joins it.
void CScanPage::StopScan() {
    if (!IsScanRunning(m_state))
        return;
    // Nothing listed: the monitor hears the scan is over (203), as at a clean end.
    if (m_options.notifyMonitor && (m_list == nullptr || m_list->GetItemCount() == 0)) {
        const std::string title = qvmon::MonitorTitle(m_options.languageFile);
        if (!title.empty() && ipc::window_exists(title))
            (void)ipc::send_message(title, ipc::COPYDATA_START, {}, std::chrono::seconds(2));
    }
    if (m_run)
        m_run->Stop();
    for (SkinLabelKey key : {kItemLabel, kFolderLabel, kStatusLabel})
        if (CSkinStatic* label = m_page->Label(key))
            label->UpdateValueText("");
    if (m_progress != nullptr)
        m_progress->SetValue(0);
    SetState(ScanEvent::Stop);
}

// Pauses the run but leaves m_state as it is, so the buttons do not change while a question is
// open. GoOnAfterQuestion is the counterpart.
void CScanPage::HoldForQuestion() {
    if (m_run && IsScanRunning(m_state))
        m_run->Pause();
}

// Also sets a run going that the user had paused before the question. In that case the state moves
// on and the status label gets its text back.
void CScanPage::GoOnAfterQuestion() {
    if (!m_run || !IsScanRunning(m_state))
        return;
    m_run->Resume();
    if (m_state == ScanState::Paused) {
        SetState(ScanEvent::Resume);
        if (CSkinStatic* label = m_page->Label(kStatusLabel))
            label->UpdateValueText(m_statusText);
    }
}

void CScanPage::StopByUser() {
    // Tested before StopScan changes the state, so that a call with no scan running writes no log
    // line. StopScan by itself, as used after a loading timeout, writes none either.
    if (!IsScanRunning(m_state))
        return;
    StopScan();
    if (auto logged =
            scan_run::AppendScanLogLine(m_options.programFolder, m_options.languageFile,
                                        Text("ID_REPORT_SCAN_USER_END", "The user stopped the scan."));
        !logged)
        Report("the scan log was not written: " + logged.error().message());
}

// Blocks until both threads have ended. The run is asked to stop first, or the wait would last for
// the rest of the scan.
void CScanPage::WaitIdle() {
    if (m_run)
        m_run->Stop();
    m_repair.JoinAndClose();
    m_worker.JoinAndClose();
}

// False if there is no run or it has not parked within the timeout.
bool CScanPage::WaitRunParked(std::chrono::milliseconds timeout) {
    return m_run && m_run->Control().WaitParked(timeout);
}

void CScanPage::OnPauseResume() {
    if (!m_run || (m_state != ScanState::Running && m_state != ScanState::Paused))
        return;
    // Answering No leaves things as they were: a paused run stays paused, and a run held for the
    // question is resumed with the state still Running.
    if (m_state == ScanState::Paused) {
        if (!AskOnUi(Text("ID_ERROR_SCANING_START", "Go on with the paused scan?")))
            return;
        m_run->Resume();
        SetState(ScanEvent::Resume);
    } else {
        // Paused first: the question does not let the run go on meanwhile.
        m_run->Pause();
        if (!AskOnUi(Text("ID_ERROR_SCANING_PAUSE", "Pause the scan?"))) {
            m_run->Resume();
            return;
        }
        SetState(ScanEvent::Pause);
    }
    if (CSkinStatic* label = m_page->Label(kStatusLabel))
        label->UpdateValueText(m_statusText);
}

void CScanPage::OnBack() {
    // A paused run is resumed before the page is left, so it does not stay parked behind another
    // page.
    if (m_state == ScanState::Paused && m_run) {
        m_run->Resume();
        SetState(ScanEvent::Back);
    }
    if (m_options.back)
        m_options.back();
}

void CScanPage::SetCheckAll(bool checked) {
    if (m_list != nullptr)
        m_list->SetCheckAll(checked);
}

// Carries the user's check marks into the run's table, which is what the repair reads. It works on
// the list's tree and so belongs on the window's thread, before the repair's thread starts.
void CScanPage::CopyChecksToRows() {
    if (m_list == nullptr || !m_run)
        return;
    m_list->FlushQueued();
    // The list shows the run's top-level rows in the run's order: the k-th root is the k-th detection.
    ResultTree& tree = m_list->Tree();
    const std::vector<scan_run::ResultRow> rows = m_run->Rows().Snapshot();
    std::size_t root = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].parent)
            continue;
        // The table can hold detections the list does not show yet; those keep the mark they have.
        // With rows parent, trace, parent, table rows 0 and 2 belong to roots 0 and 1. A root
        // without a list index counts as unchecked.
        if (root < tree.Roots().size()) {
            const int32_t item = tree.NodeToIndex(*tree.Roots()[root]);
            m_run->Rows().SetChecked(i, item >= 0 && tree.ItemChecked(static_cast<std::size_t>(item)));
        }
        ++root;
    }
}

// Runs on the worker after a scan with automatic repair, or on the repair's thread after OnRepair.
// It needs m_run to be set. If the registry cannot be opened, the default settings are used.
void CScanPage::RepairOnThisThread() {
    repair::RepairSettings settings;
    if (auto opened = TargetRegistry())
        settings = repair::ReadRepairSettings(**opened, m_options.languageFile);
    Ports ports(*this);
    repair::RepairOutcome outcome =
        repair::RepairDetections(m_engines.repair, m_run->Rows(), settings, ports);
    Post([this, outcome = std::move(outcome)] { RepairEnded(outcome); });
}

void CScanPage::OnRepair() {
    if (!m_run || !m_buttons.repair || m_state == ScanState::Repairing)
        return;
    // The marks are copied here, on the window's thread, because the new thread must find them in
    // the table when it starts to repair.
    CopyChecksToRows();
    // A run under way (paused) is stopped; the repair's thread waits for its engine call to return before
    // it enters the engine.
    m_run->Stop();
    SetState(ScanEvent::RepairStart);
    // An earlier repair has ended (the state says so); this one waits on its own thread for the run's.
    m_repair.JoinAndClose();
    // Waiting for the worker on this thread and not in the handler keeps the window responding
    // while the scan's engine call finishes.
    m_repair.Start([this] {
        m_worker.Join();
        RepairOnThisThread();
        return 0;
    });
}

void CScanPage::RepairEnded(repair::RepairOutcome outcome) {
    // Takes over the last status and progress before the state changes, so they are not left to a
    // later timer tick.
    ApplyLive();
    if (m_list != nullptr)
        m_list->FlushQueued();
    m_repairOutcome = std::move(outcome);
    SetState(ScanEvent::RepairEnded);
}

void CScanPage::OnAddException() {
    if (m_list == nullptr)
        return;
    // Whether something can be added is only collected here; PlanAddException judges it. The name
    // is read from top-level rows alone, since a trace's first column does not hold the
    // detection's name.
    ExceptionRequest request;
    request.library_bound = m_engines.exceptions != nullptr && m_engines.exceptions->CanAdd();
    const int selected = m_list->GetSelectedIndex();
    request.row_selected = selected >= 0 && selected < m_list->GetItemCount();
    request.top_level = request.row_selected && m_list->IsParentRow(selected);
    if (request.top_level)
        request.name = m_list->Tree().ShownNode(static_cast<std::size_t>(selected)).row.text;
    AddException(request);
}

// For a name that does not come from this page's list, so the request is filled in as if a
// top-level row were selected.
void CScanPage::AddException(const std::string& name) {
    ExceptionRequest request;
    request.library_bound = m_engines.exceptions != nullptr && m_engines.exceptions->CanAdd();
    request.row_selected = true;
    request.top_level = true;
    request.name = name;
    AddException(request);
}

void CScanPage::AddException(const ExceptionRequest& request) {
    // The plan must not ask when library_bound is false, because the Add below goes through
    // m_engines.exceptions without testing it.
    const ExceptionPlan plan = PlanAddException(request, Text("ID_SCAN_EXCEPT_ADD_CHECK", " : add it?"));
    if (!plan.ask || !AskOnUi(plan.question))
        return;
    const ExceptionOutcome outcome = OutcomeOfAddException(m_engines.exceptions->Add(request.name));
    if (outcome.write_scan_except) {
        // A failed write is reported but does not undo the added exception; the message and the
        // monitor's notice still follow.
        auto opened = TargetRegistry();
        auto written = opened
                           ? common::WriteRegistryDword(**opened, registry::Root::CurrentUser,
                                                        common::kSettingsKey, common::setting::kScanExcept, 1)
                           : qv::Result<void>(opened.error());
        if (!written)
            Report("SCAN_EXCEPT was not written: " + written.error().message());
    }
    // The key itself is the fallback, so the user sees something even when the language file has
    // no such text.
    if (!outcome.message_key.empty())
        InformOnUi(Text(outcome.message_key, std::string(outcome.message_key)));
    // The monitor reads the list again (208).
    if (m_options.notifyMonitor && outcome.tell_monitor) {
        const std::string title = qvmon::MonitorTitle(m_options.languageFile);
        if (!title.empty() && ipc::window_exists(title))
            (void)ipc::send_message(title, ipc::COPYDATA_RELOAD_EXCEPT, {}, std::chrono::seconds(2));
    }
}

void CScanPage::OnMalwareInfo() {
    if (m_list == nullptr)
        return;
    const int selected = m_list->GetSelectedIndex();
    // Only a top-level row has a detection name to append to the address.
    if (selected < 0 || selected >= m_list->GetItemCount() || !m_list->IsParentRow(selected))
        return;
    const std::string page =
        common::GetLangText("URL", "UPDATE", common::GetConfigPath(m_options.programFolder)) +
        m_list->Tree().ShownNode(static_cast<std::size_t>(selected)).row.text;
    // One address to the browser, never a command line.
    if (auto opened = common::OpenInBrowser(page); !opened)
        Report("cannot open " + page + ": " + opened.error().message());
}

void CScanPage::OnContextMenu(wxPoint point) {
    if (m_list == nullptr || m_list->GetSelectedIndex() < 0)
        return;
    const wxSize size = m_list->GetClientSize();
    const int header = m_list->Header() != nullptr ? m_list->Header()->GetSize().y : 0;
    // Clicks on the header or at the edges open no menu. With a header 20 pixels high, y = 20 is
    // refused and y = 21 is accepted.
    if (point.x <= 0 || point.x >= size.x || point.y <= header || point.y >= size.y)
        return;
    wxMenu menu;
    menu.Append(uikit::WxMenuId(kCommandAddException),
                SkinText(Text("ID_POPUP_SCAN_EXCEPT_ADD", "Add to the exceptions")));
    menu.AppendSeparator();
    menu.Append(uikit::WxMenuId(kCommandMalwareInfo),
                SkinText(Text("ID_POPUP_MALWARE_INFO", "Detection information")));
    // Waits for the user's choice. Closing the menu without one matches neither command.
    const int chosen = uikit::MenuCommand(m_list->GetPopupMenuSelectionFromUser(menu, point));
    if (chosen == kCommandAddException)
        OnAddException();
    else if (chosen == kCommandMalwareInfo)
        OnMalwareInfo();
}

// ---- The loading dialog

CInitProgressDialog::CInitProgressDialog(wxWindow* parent, const CSkinManager& skin,
                                         const std::string& languageFile, std::function<bool()> start,
                                         std::function<bool()> ready)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxSize(360, 110)), m_start(std::move(start)),
      m_ready(std::move(ready)) {
    m_page = new CSkinnedPage(this, skin, SkinDialog::Process);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        m_page->SetSize(GetClientSize());
        e.Skip();
    });
    m_page->SetSize(GetClientSize());
    std::string text = common::LangText(languageFile, "ID_VACCINE_INIT");
    // The label's own text (the skin's words would stand beside it).
    if (CSkinStatic* label = m_page->Label(SkinLabelKey::IDC_ST_PROCESS_TITLE))
        label->SetText(text.empty() ? "Loading the scan databases..." : text);
    SetTitle(SkinText(common::LangText(languageFile, "ID_APP_TITLE")));
    if (wxGauge* bar = m_page->Progress(SkinControlKey::IDC_PROGRESS_PROCESS)) {
        bar->SetRange(100);
        bar->SetValue(0);
    }
    // The first tick starts the scan; then the bar cycles until the databases are ready.
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // A tick that was already queued when the dialog finished must not finish it twice.
        if (m_outcome != InitProgress::Outcome::Running)
            return;
        if (!m_started) {
            m_started = true;
            m_began = std::chrono::steady_clock::now();
            // An empty start callback counts as a failed start.
            const InitProgress::Outcome o = m_clock.Start(m_start && m_start());
            if (o != InitProgress::Outcome::Running) {
                Finish(o);
                return;
            }
            // The same timer, which fired once to start the scan, now repeats for the polling.
            m_timer.Start(static_cast<int>(InitProgress::kTickPeriod.count()));
            return;
        }
        // Measured with the steady clock, so a change of the system time neither shortens nor
        // stretches the wait.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_began);
        const InitProgress::Outcome o = m_clock.Tick(m_ready && m_ready(), elapsed);
        if (wxGauge* bar = m_page->Progress(SkinControlKey::IDC_PROGRESS_PROCESS))
            bar->SetValue(m_clock.Position());
        if (o != InitProgress::Outcome::Running)
            Finish(o);
    });
    // Starting from a timer and not from the constructor lets the caller set the finish callback
    // and show the dialog before the scan begins.
    m_timer.StartOnce(5);
}

int CInitProgressDialog::Position() const {
    return m_clock.Position();
}

// The timer is stopped and the outcome stored before the callback, which may open a message box
// and so process further events. Afterwards a modal dialog just ends its loop and leaves
// destruction to its caller, while a modeless one destroys itself.
void CInitProgressDialog::Finish(InitProgress::Outcome outcome) {
    m_timer.Stop();
    m_outcome = outcome;
    if (m_onFinish)
        m_onFinish(outcome);
    if (IsModal())
        EndModal(wxID_OK);
    else
        Destroy();
}

} // namespace qvmain
