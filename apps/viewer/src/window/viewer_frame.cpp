/*
 * Ties the category tree, the pages' lists and one collecting worker together. A tree choice or a
 * refresh becomes a viewer::Step from m_nav, and Apply carries it out: the delete button, the
 * shown page and, if asked for, a fill. StartFill runs FillPage on the worker behind a progress
 * window, and the result returns through CallAfter to OnFilled, which drops it after a shutdown or
 * when its wait was cut short. Shutdown stops the timers, answers waiting questions and joins the
 * worker before the widgets go.
 */
#include "viewer_frame.h"

#include "category_images.h"
#include "device_scan_dialog.h"
#include "file_properties_dialog.h"
#include "platform/path.h"
#include "platform/target.h"
#include "progress_wait.h"
#include "report_wizard.h"
#include "text_toolbar.h"
#include "ui_asker.h"
#include "uikit/link_static.h"
#include "uikit/skin_draw.h"
#include "viewer/file_properties.h"
#include "viewer/network_page.h"
#include "viewer/page_fill.h"
#include "viewer/process_page.h"
#include "viewer/service_pages.h"
#include "viewer_list.h"

#include <utility>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

namespace {

using viewer::cp949;

const char kTitle[] = "Morva System Information - 2007";
constexpr int kReportMenu = 1002;

std::string WaitText() {
    return cp949("정보를 수집하고 있습니다.잠시만 기다려 주십시요.");
}
std::string NotBuiltText(const std::string& what) {
    return what + cp949(" 기능은 아직 만들어지지 않았습니다 (not built).");
}

// The pages of later steps: an empty list and a status that says so.
viewer::PageContent NotBuiltPage(int page) {
    // The list still gets its headings but no rows. StartFill also uses this page after an
    // exception and then replaces the status.
    viewer::PageTable table;
    table.columns = {{cp949("이름"), 150}, {cp949("값"), 350}};
    return {{std::move(table)},
            NotBuiltText("\"" + viewer::Pages()[static_cast<size_t>(page)].tree_text + "\"")};
}

// The about box: the program's title, its version line, a notice and the maker's two links.
class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent)
        : wxDialog(parent, wxID_ANY, SkinText(cp949("Morva System Information 정보"))) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(this, wxID_ANY, kTitle), 0, wxALL, 10);
        sizer->Add(new wxStaticText(this, wxID_ANY, ""), 0, wxLEFT | wxRIGHT, 10);
        sizer->Add(
            new wxStaticText(
                this, wxID_ANY,
                SkinText(cp949("이 프로그램은 대상 Windows 시스템과 이 컴퓨터의 정보를 보여 줍니다."))),
            0, wxALL, 10);
        auto* web = new CLinkStatic(this, 1035, "www.morva.example", wxDefaultPosition, wxSize(220, 16));
        web->SetTarget("http://www.morva.example/");
        auto* mail = new CLinkStatic(this, 1036, "support@morva.example", wxDefaultPosition, wxSize(220, 16));
        mail->SetTarget("mailto:support@morva.example");
        sizer->Add(web, 0, wxLEFT | wxRIGHT, 10);
        sizer->Add(mail, 0, wxALL, 10);
        sizer->Add(new wxButton(this, wxID_OK, SkinText(cp949("확인"))), 0, wxALL | wxALIGN_RIGHT, 10);
        SetSizerAndFit(sizer);
    }
};

} // namespace

CViewerFrame::CViewerFrame(ViewerOptions options)
    : wxFrame(nullptr, wxID_ANY, kTitle, wxDefaultPosition, wxSize(880, 550)), m_options(std::move(options)),
      m_cpu_timer(this), m_memory_timer(this) {
    SetMinSize(wxSize(350, 250));

    auto* file = new wxMenu;
    file->Append(wxID_EXIT, SkinText(cp949("종료(&X)")));
    auto* report = new wxMenu;
    report->Append(kReportMenu, SkinText(cp949("보고서 내보내기(&R)")),
                   SkinText(cp949("내컴퓨터 정보를 내보냅니다")));
    auto* help = new wxMenu;
    help->Append(wxID_ABOUT, SkinText(cp949("TqpcReport 정보(&A)...")));
    auto* menus = new wxMenuBar;
    menus->Append(file, SkinText(cp949("파일(&F)")));
    menus->Append(report, SkinText(cp949("보고서(&R)")));
    menus->Append(help, SkinText(cp949("도움말(&H)")));
    SetMenuBar(menus);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
    // The menu goes through RunCommand like the toolbar, so both take the same path.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { RunCommand(kReport); }, kReportMenu);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { RunCommand(kAbout); }, wxID_ABOUT);

    m_toolbar = new CTextToolBarCtrl(this, 140);
    m_toolbar->SetButtonTexts({cp949("처음"), cp949("새로고침"), cp949("보고서"), cp949("장치검색"),
                               cp949("삭제"), cp949("프로그램 정보")});
    // The strip holds six equal parts, one for each text above. If it cannot be loaded, Rebuild
    // gives the buttons blank images.
    m_toolbar->LoadImages(MakeToolbarStrip(), 6);
    m_toolbar->BuildButtons();
    // Has to follow BuildButtons, which sizes the flags that HideButton changes.
    m_toolbar->HideButton(kDelete, true);
    SetToolBar(m_toolbar);
    // The tool ids are the commands themselves, so kHome to kAbout must be consecutive and in the
    // order of the texts.
    for (int command = kHome; command <= kAbout; ++command)
        Bind(
            wxEVT_TOOL, [this, command](wxCommandEvent&) { RunCommand(command); }, command);

    CreateStatusBar(2);
    const wxString sources = SkinText(cp949("운영체제는 대상 시스템, 장치는 이 컴퓨터의 정보입니다"));
    // The right field is as wide as its words in the bar's own font (a fixed 260 pixels cut them short):
    // the text, a border on either side, and the size grip GTK draws inside the last field.
    wxStatusBar* bar = GetStatusBar();
    const int sources_width =
        bar->GetTextExtent(sources).x + 4 * bar->GetBorderX() + bar->GetSize().y + FromDIP(8);
    // The -1 gives the first field all the width that the second leaves.
    bar->SetStatusWidths(2, std::array<int, 2>{-1, sources_width}.data());
    SetStatusText(kTitle, 0);
    SetStatusText(sources, 1);

    // The tree and the lists only borrow these images; m_images keeps them.
    m_images.reset(MakeCategoryImages());
    m_splitter =
        new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D | wxSP_LIVE_UPDATE);
    m_splitter->SetMinimumPaneSize(50);
    m_tree = new CTreeOptionsCtrl(m_splitter, 1000);
    m_tree->SetImageList(m_images.get());
    m_host = new wxPanel(m_splitter, wxID_ANY);
    m_splitter->SplitVertically(m_tree, m_host, 230);
    BuildTree();
    // Creates the lists that the bindings below look up through List.
    BuildPages(m_host);
    m_host->Bind(wxEVT_SIZE, &CViewerFrame::OnSize, this);
    List(viewer::kStoragePage, 0)->Bind(wxEVT_LIST_ITEM_SELECTED, &CViewerFrame::OnStorageSelected, this);
    List(viewer::kProcessPage, 0)->Bind(wxEVT_LIST_ITEM_SELECTED, &CViewerFrame::OnProcessSelected, this);
    List(viewer::kNetworkPage, 0)->Bind(wxEVT_LIST_ITEM_SELECTED, &CViewerFrame::OnAdapterSelected, this);
    // A double click (or Enter) on a row that names a file opens its property sheet.
    for (int page : {viewer::kDriversPage, viewer::kServicesPage, viewer::kProcessPage, viewer::kActiveXPage})
        for (size_t l = 0; l < m_pages[static_cast<size_t>(page)].lists.size(); ++l)
            List(page, static_cast<int>(l))
                ->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this, page, l](wxListEvent& event) {
                    // The table is looked up when the row is activated, not when the handler is
                    // bound, because each fill replaces it.
                    const int list = static_cast<int>(l);
                    ShowFileProperties(viewer::PropertiesFileOf(page, list, List(page, list)->Table(),
                                                                static_cast<int>(event.GetIndex())));
                });
    m_tree->Bind(wxEVT_TREE_SEL_CHANGED, &CViewerFrame::OnTreeSelChanged, this);
    // The ids 1 and 2 tell the two timers apart in the bindings below.
    m_cpu_timer.SetOwner(this, 1);
    m_memory_timer.SetOwner(this, 2);
    Bind(wxEVT_TIMER, &CViewerFrame::OnCpuTick, this, 1);
    Bind(wxEVT_TIMER, &CViewerFrame::OnMemoryTick, this, 2);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        // The worker is joined while the frame is still whole; Skip then lets the default handling
        // destroy the frame.
        Shutdown();
        event.Skip();
    });
    // Shutdown calls the asker without a null test, so it has to exist before the frame can be
    // closed.
    m_ui_asker = std::make_shared<CUiAsker>(*this);
    Centre();
    LayoutHost();
    // Comes last, because the first step may show a page and start a fill, which need the pages,
    // timers and bindings above.
    Apply(m_nav.Start());
}

CViewerFrame::~CViewerFrame() {
    // After a normal close this returns at once; it covers a frame that is destroyed without a
    // close event.
    Shutdown();
}

void CViewerFrame::BuildTree() {
    for (const auto& entry : viewer::CategoryTree()) {
        // m_items keeps the order of CategoryTree, so one index fits both. A parent must stand
        // before its children there, or its item would not exist yet.
        const wxTreeItemId parent =
            entry.parent < 0 ? wxTreeItemId() : m_items[static_cast<size_t>(entry.parent)];
        // Leaves are added as items without a check box too: a click must not turn a category icon into a
        // check mark.
        m_items.push_back(m_tree->AddGroupItem(entry.text, entry.image, parent));
    }
    // A second pass, because the groups have their children only after all items are in.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (viewer::CategoryTree()[i].group)
            m_tree->Expand(m_items[i]);
    // Once laid out, the tree shows its top.
    CallAfter([this] { m_tree->ScrollTo(m_items.front()); });
}

void CViewerFrame::BuildPages(wxWindow* host) {
    for (int i = 0; i < viewer::kPageCount; ++i) {
        Page& page = m_pages[static_cast<size_t>(i)];
        page.panel = new wxPanel(host, wxID_ANY);
        page.panel->Hide();
        // These four pages show a row's details in a second list. LayoutHost and OnFilled go by
        // the number of lists made here, so a page added to this choice also needs its upper
        // height in LayoutHost.
        const int lists = i == viewer::kDisplayPage || i == viewer::kStoragePage ||
                                  i == viewer::kProcessPage || i == viewer::kNetworkPage
                              ? 2
                              : 1;
        for (int l = 0; l < lists; ++l) {
            auto* list = new CViewerListCtrl(page.panel, wxID_ANY);
            list->SetImageList(m_images.get(), wxIMAGE_LIST_SMALL);
            page.lists.push_back(list);
        }
    }
}

void CViewerFrame::OnSize(wxSizeEvent& event) {
    LayoutHost();
    event.Skip();
}

void CViewerFrame::LayoutHost() {
    const wxSize size = m_host->GetClientSize();
    for (int i = 0; i < viewer::kPageCount; ++i) {
        Page& page = m_pages[static_cast<size_t>(i)];
        // Hidden pages are sized too, so ShowPage needs no layout of its own.
        page.panel->SetSize(size);
        if (page.lists.size() == 2) {
            // The devices above, the chosen one's values below (the lists overlap by two pixels).
            const int upper = i == viewer::kDisplayPage || i == viewer::kNetworkPage ? 80
                              : i == viewer::kProcessPage                            ? size.y * 3 / 5
                                                                                     : 120;
            page.lists[0]->SetSize(0, 0, size.x, upper);
            // On the process page a height of 400 gives the upper list 240 pixels; the lower one
            // starts at 238 and is 162 high, so it ends at 400. The max keeps the height from
            // going negative in a very low window.
            page.lists[1]->SetSize(0, upper - 2, size.x, std::max(0, size.y - upper + 2));
        } else {
            page.lists[0]->SetSize(0, 0, size.x, size.y);
        }
    }
}

int CViewerFrame::ShownPage() const {
    return m_shown;
}

CViewerListCtrl* CViewerFrame::List(int page, int list) const {
    // A page out of range throws, while a list out of range gives nullptr.
    const auto& lists = m_pages.at(static_cast<size_t>(page)).lists;
    return list >= 0 && static_cast<size_t>(list) < lists.size() ? lists[static_cast<size_t>(list)] : nullptr;
}

std::string CViewerFrame::StatusText(int field) const {
    return SkinTextCp949(GetStatusBar()->GetStatusText(field));
}

bool CViewerFrame::LiveTimersRunning() const {
    return m_cpu_timer.IsRunning() || m_memory_timer.IsRunning();
}

void CViewerFrame::ShowStatus(const std::string& text) {
    SetStatusText(text.empty() ? wxString(kTitle) : SkinText(text), 0);
}

void CViewerFrame::OnTreeSelChanged(wxTreeEvent& event) {
    // The chosen item is the tree's own selection, whether the mouse or the keyboard chose it.
    const wxTreeItemId item = event.GetItem();
    if (!item.IsOk())
        return;
    viewer::Selected selected;
    selected.text = SkinTextCp949(m_tree->GetItemText(item));
    selected.has_children = m_tree->ItemHasChildren(item);
    // The parent of a top item is the tree's root, so lying directly under the root counts as
    // having no parent.
    selected.has_parent = m_tree->GetItemParent(item) != m_tree->GetRootItem();
    Apply(m_nav.Select(selected));
}

void CViewerFrame::Apply(const viewer::Step& step) {
    // Set before the button is shown: a hidden button only stores its text, so the bar is laid out
    // once, by HideButton.
    if (step.delete_shown)
        m_toolbar->SetButtonText(kDelete, step.delete_text);
    m_toolbar->HideButton(kDelete, !step.delete_shown);
    if (step.show_page >= 0)
        ShowPage(step.show_page);
    // Follows ShowPage, which writes the page's stored status and would otherwise cover the
    // message of a fill that could not start.
    if (step.fill)
        StartFill(step.show_page);
}

void CViewerFrame::ShowPage(int page) {
    for (int i = 0; i < viewer::kPageCount; ++i)
        m_pages[static_cast<size_t>(i)].panel->Show(i == page);
    m_shown = page;
    // The status is kept with the page, so coming back to a page shows its last outcome again.
    ShowStatus(m_pages[static_cast<size_t>(page)].status);
}

void CViewerFrame::StartFill(int page) {
    if (m_shut_down)
        return;
    if (m_worker.Busy()) {
        // A fill whose wait was cut short still runs; this page is filled when chosen again.
        m_nav.Filled(page, false);
        ShowStatus(cp949("앞서 시작한 정보 수집이 아직 끝나지 않았습니다. 잠시 후 다시 선택해 주십시오."));
        return;
    }
    // The worker is not busy here, so this only clears away the ended thread before the next one
    // starts.
    JoinWorker();
    // Numbers the fill, so that OnProgressDone can mark exactly this one as abandoned.
    const unsigned generation = ++m_generation;
    // The thread works on its own copy of the sources and uses `this` only to post the result.
    m_worker.Start([this, page, generation, sources = m_options.sources] {
        viewer::PageContent content;
        bool ok = false;
        try {
            ok = viewer::FillPage(page, sources, content);
            // With ok false the page is shown all the same, but OnFilled starts no live timer for
            // it.
            if (!ok)
                content = NotBuiltPage(page);
        } catch (...) {
            // Even an exception ends in a result, so OnFilled still runs and m_nav hears of the
            // page.
            content = NotBuiltPage(page);
            content.status = cp949("정보를 읽는 중에 오류가 났습니다.");
        }
        // mutable lets the content be moved on to OnFilled instead of copied.
        CallAfter([this, page, generation, content = std::move(content), ok]() mutable {
            OnFilled(page, generation, std::move(content), ok);
        });
        return 0;
    });
    // Comes after the worker's start, because the window closes itself as soon as a tick finds the
    // worker idle.
    ShowProgress(WaitText());
}

void CViewerFrame::ShowProgress(const std::string& text) {
    m_splitter->Disable();
    m_toolbar->Disable();
    // The window destroys itself, so m_progress is only borrowed. OnProgressDone clears it before
    // that happens and enables the splitter and the toolbar again, however the wait ended.
    m_progress = new CProgressWaitDlg(
        this, text, [this] { return m_worker.Busy(); }, [this](bool cut_short) { OnProgressDone(cut_short); },
        m_options.progress_limit_ms);
    m_progress->Show();
}

void CViewerFrame::OnProgressDone(bool cut_short) {
    m_progress = nullptr;
    m_splitter->Enable();
    m_toolbar->Enable();
    // A cancel that comes after the worker has ended abandons nothing: the result is already
    // posted, and OnFilled takes it.
    if (cut_short && m_worker.Busy()) {
        m_abandoned = m_generation;
        ShowStatus(cp949("정보 수집을 기다리지 않고 멈췄습니다. 새로고침으로 다시 수집할 수 있습니다."));
    }
}

void CViewerFrame::OnFilled(int page, unsigned generation, viewer::PageContent content, bool ok) {
    if (m_shut_down)
        return;
    // A wait cut short does not stop the thread, so its result arrives late. If fill 3 was
    // abandoned, its content is dropped here, while a later refresh runs as fill 4 and is
    // accepted.
    if (generation == m_abandoned) {
        m_nav.Filled(page, false);
        return;
    }
    Page& target = m_pages[static_cast<size_t>(page)];
    // A list for which the content has no table is emptied, so details of an earlier fill do not
    // stay behind.
    for (size_t i = 0; i < target.lists.size(); ++i)
        target.lists[i]->SetTable(i < content.lists.size() ? std::move(content.lists[i])
                                                           : viewer::PageTable{});
    target.status = std::move(content.status);
    // The exchange empties removal_status, so the text is shown for this one fill.
    if (!target.removal_status.empty()) // what the removal that asked for this fill left
        target.status =
            std::exchange(target.removal_status, {}) + (target.status.empty() ? "" : " ") + target.status;
    ++target.fills;
    m_nav.Filled(page, true);
    // The ticks change cells of the table set above, so they start only after a good fill.
    if (ok && page == viewer::kProcessorPage)
        m_cpu_timer.Start(500);
    if (ok && page == viewer::kMemoryPage)
        m_memory_timer.Start(300);
    // If another page is shown by now, the status waits in the page until ShowPage shows it.
    if (m_shown == page)
        ShowStatus(target.status);
}

void CViewerFrame::OnStorageSelected(wxListEvent& event) {
    // The chosen disk or volume is read again on the interface thread: a few small sysfs files.
    const auto& rows = List(viewer::kStoragePage, 0)->Table().rows;
    const long row = event.GetIndex();
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return;
    // `rows` refers to the first list's table. Only the second list is replaced, so the reference
    // stays valid; without a detail the second list keeps what it shows.
    if (auto detail =
            viewer::PageDetail(viewer::kStoragePage, m_options.sources, rows[static_cast<size_t>(row)].key))
        List(viewer::kStoragePage, 1)->SetTable(std::move(*detail));
}

void CViewerFrame::OnProcessSelected(wxListEvent& event) {
    // The chosen process's modules: one maps file, read on the interface thread.
    const int pid = std::atoi(List(viewer::kProcessPage, 0)
                                  ->Table()
                                  .Text(static_cast<int>(event.GetIndex()), viewer::kPidColumn)
                                  .c_str());
    auto target = qv::platform::target::Target::open_default();
    if (pid <= 0 || !target)
        return;
    qv::platform::path::Resolver resolver(std::move(*target));
    viewer::PageContent modules = viewer::ModuleContent(resolver, pid);
    // Relies on ModuleContent returning at least one list.
    List(viewer::kProcessPage, 1)->SetTable(std::move(modules.lists[0]));
    ShowStatus(modules.status);
}

void CViewerFrame::OnAdapterSelected(wxListEvent& event) {
    const auto& rows = List(viewer::kNetworkPage, 0)->Table().rows;
    const long row = event.GetIndex();
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return;
    // The key of the chosen row names the adapter to PageDetail, and the lower list changes only
    // when a detail comes back.
    if (auto detail =
            viewer::PageDetail(viewer::kNetworkPage, m_options.sources, rows[static_cast<size_t>(row)].key))
        List(viewer::kNetworkPage, 1)->SetTable(std::move(*detail));
}

// The :: is needed: inside the class the plain name means this member, not the free function that
// opens the dialog.
void CViewerFrame::ShowFileProperties(const std::string& windows_path) {
    ::ShowFileProperties(this, windows_path, [this](const std::string& why) {
        ShowStatus(cp949("대상 시스템을 열지 못했습니다.") + " (" + why + ")");
    });
}

void CViewerFrame::OnCpuTick(wxTimerEvent&) {
    if (!m_options.sources.cpu_usage)
        return;
    CViewerListCtrl* list = List(viewer::kProcessorPage);
    // Changes single cells instead of setting a new table, twice a second.
    for (const auto& change : viewer::CpuUsageChanges(list->Table(), m_options.sources.cpu_usage()))
        list->ChangeCell(change.row, change.column, change.text);
}

void CViewerFrame::OnMemoryTick(wxTimerEvent&) {
    if (!m_options.sources.memory)
        return;
    // Zeroed first, so a field that the source leaves alone reads as 0.
    MemoryInfoRecord record{};
    m_options.sources.memory(&record);
    CViewerListCtrl* list = List(viewer::kMemoryPage);
    for (const auto& change : viewer::MemoryChanges(record))
        list->ChangeCell(change.row, change.column, change.text);
}

void CViewerFrame::RunCommand(int command) {
    switch (command) {
    case kHome: {
        // Index 2 depends on the order of CategoryTree; at() throws if the tree is shorter.
        const wxTreeItemId os = m_items.at(2); // the operating-system leaf
        if (m_tree->GetSelection() == os) {
            // Selecting the item that is already selected need not send an event, so the handler
            // is called directly with one made here.
            wxTreeEvent event(wxEVT_TREE_SEL_CHANGED, m_tree, os);
            OnTreeSelChanged(event);
        } else {
            m_tree->SelectItem(os);
        }
        break;
    }
    case kRefresh:
        Apply(m_nav.Refresh());
        break;
    case kReport: {
        // Leaving this block runs the wizard's destructor, which waits for a writer still running.
        CReportWizardDlg wizard(this, m_options.sources);
        wizard.ShowModal();
        break;
    }
    case kDeviceScan: {
        CDeviceScanDlg scan(this, m_images.get(), List(viewer::kOperatingSystemPage)->Table(),
                            viewer::ScanDevices, m_options.progress_limit_ms);
        scan.ShowModal();
        break;
    }
    case kDelete:
        if (viewer::HasRemoval(m_nav.Current()))
            StartRemoval(m_nav.Current());
        else if (m_nav.Current() >= 0)
            ShowStatus(NotBuiltText(viewer::Pages()[static_cast<size_t>(m_nav.Current())].delete_text));
        break;
    case kAbout: {
        CAboutDlg about(this);
        about.ShowModal();
        break;
    }
    default:
        break;
    }
}

void CViewerFrame::JoinWorker() {
    m_worker.JoinAndClose();
}

void CViewerFrame::Shutdown() {
    if (m_shut_down)
        return;
    // Set before the rest, so that fill results still in the event queue are dropped by OnFilled
    // and the destructor's later call returns at once.
    m_shut_down = true;
    m_cpu_timer.Stop();
    m_memory_timer.Stop();
    // Cancel runs OnProgressDone, which still needs the splitter and the toolbar.
    if (m_progress)
        m_progress->Cancel();
    // Has to come before the join: a worker waiting for an answer would never end, and the join
    // would hang.
    m_ui_asker->Close(); // a removal waiting for an answer gets no
    // The worker hands its tables to the frame: it must end before the frame and its pages go.
    JoinWorker();
}
