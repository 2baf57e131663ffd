// QvSysInfo's frame under Xvfb with the real library: every leaf chosen by mouse and by keyboard, groups,
// fill once and refresh, live rows, links, the progress dialog's cancel and time limit, the worker waited for
// at shutdown, and a screenshot of each hardware page kept beside the test. Lists are read through their
// tables (what the list draws from), not from pixels.
#include "category_images.h"
#include "command_output.h"
#include "device_scan_dialog.h"
#include "file_properties_dialog.h"
#include "gui_support.h"
#include "progress_wait.h"
#include "qv_paths.h"
#include "scripted_asker.h"
#include "temp_folder.h"
#include "test_prefix.h"
#include "text_toolbar.h"
#include "uikit/link_static.h"
#include "uikit/skin_draw.h"
#include "url_cache_fixture.h"
#include "viewer/internet_pages.h"
#include "viewer/navigation.h"
#include "viewer/network_page.h"
#include "viewer/service_pages.h"
#include "viewer_frame.h"
#include "viewer_list.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

namespace {

using viewer::cp949;
namespace stdfs = std::filesystem;

// The library's exports, with what they answered last kept for the live rows' check.
struct Recorded {
    std::atomic<int> usage_calls{0};
    std::atomic<int> last_usage{-1};
    std::atomic<int> memory_calls{0};
    std::mutex mutex;
    MemoryInfoRecord last_memory{};
};

ViewerOptions RecordingOptions(Recorded& recorded) {
    ViewerOptions options;
    options.sources.reverse_lookup = nullptr; // the network page asks no name server
    options.sources.cpu_usage = [&recorded] {
        const int usage = GetCpuUsage();
        recorded.last_usage = usage;
        ++recorded.usage_calls;
        return usage;
    };
    options.sources.memory = [&recorded](MemoryInfoRecord* record) {
        const int result = GetMemory(record);
        std::lock_guard lock(recorded.mutex);
        recorded.last_memory = *record;
        ++recorded.memory_calls;
        return result;
    };
    return options;
}

class ViewerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // No target: the operating-system page says why it is empty.
        setenv("WINEPREFIX", m_no_target.path().c_str(), 1);
        CLinkStatic::SetStarter([this](const std::string& target) {
            m_opened.push_back(target);
            return true;
        });
    }
    void TearDown() override {
        if (m_frame) {
            m_frame->Shutdown(); // no live tick may reach the test's recorders once the test ends
            m_frame->Destroy();
            Pump(50);
        }
        CLinkStatic::SetStarter(nullptr);
    }

    CViewerFrame* Open(ViewerOptions options) {
        m_frame = new CViewerFrame(std::move(options));
        m_frame->SetPosition(wxPoint(0, 0));
        m_frame->Show();
        EXPECT_TRUE(WaitUntil([&] { return Idle(); }, 10000)) << "the first page's fill did not end";
        return m_frame;
    }
    bool Idle() const { return !m_frame->Busy() && m_frame->Progress() == nullptr; }

    // The tree entry index of a page's leaf.
    static size_t LeafOf(int page) {
        const auto& tree = viewer::CategoryTree();
        for (size_t i = 0; i < tree.size(); ++i)
            if (!tree[i].group && viewer::PageOfText(tree[i].text) == page)
                return i;
        return 0;
    }

    void ClickItem(size_t entry) {
        CTreeOptionsCtrl* tree = m_frame->Tree();
        const wxTreeItemId item = m_frame->TreeItem(entry);
        tree->EnsureVisible(item);
        Pump(30);
        wxRect rect;
        ASSERT_TRUE(tree->GetBoundingRect(item, rect, true));
        wxUIActionSimulator sim;
        sim.MouseMove(tree->ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2)));
        Pump(30);
        sim.MouseClick();
    }

    void ExpectPageState(int page) {
        const std::string expected = viewer::Pages()[static_cast<size_t>(page)].delete_text;
        EXPECT_EQ(m_frame->ShownPage(), page);
        EXPECT_EQ(m_frame->Navigation().Current(), page);
        EXPECT_EQ(m_frame->ToolBar()->IsButtonShown(CViewerFrame::kDelete), !expected.empty());
        if (!expected.empty()) {
            EXPECT_EQ(m_frame->ToolBar()->ButtonText(CViewerFrame::kDelete), expected);
        }
        EXPECT_TRUE(m_frame->PagePanel(page)->IsShown());
    }

    qv_test::TempFolder m_no_target{"qv-viewer-gui"};
    Recorded recorded;
    CViewerFrame* m_frame = nullptr;
    std::vector<std::string> m_opened;
};

TEST_F(ViewerWindow, EveryLeafByMouseAndByKeyboardShowsItsPage) {
    Open(RecordingOptions(recorded));
    // At start: the operating-system page, filled, no current page, no delete button.
    EXPECT_EQ(m_frame->ShownPage(), viewer::kOperatingSystemPage);
    EXPECT_EQ(m_frame->FillCount(viewer::kOperatingSystemPage), 1);
    EXPECT_EQ(m_frame->Navigation().Current(), -1);
    EXPECT_FALSE(m_frame->ToolBar()->IsButtonShown(CViewerFrame::kDelete));
    EXPECT_EQ(m_frame->ToolBar()->ShownLayout(), (std::vector<int>{100, 101, 0, 102, 103, 0, 105}));
    EXPECT_NE(m_frame->StatusText().find(cp949("레지스트리")), std::string::npos);

    for (int page = 0; page < viewer::kPageCount; ++page) {
        SCOPED_TRACE("mouse, page " + std::to_string(page));
        ClickItem(LeafOf(page));
        ASSERT_TRUE(WaitUntil([&] { return m_frame->Navigation().Current() == page && Idle(); }, 10000));
        ExpectPageState(page);
        EXPECT_EQ(m_frame->FillCount(page), 1);
    }

    // The keyboard from the top of the tree, with the mouse pointer away from it: each step acts.
    wxUIActionSimulator sim;
    sim.MouseMove(m_frame->GetScreenPosition() + wxPoint(600, 300));
    m_frame->Tree()->SetFocus();
    m_frame->Tree()->SelectItem(m_frame->TreeItem(0));
    Pump(50);
    const auto& tree = viewer::CategoryTree();
    for (size_t entry = 1; entry < tree.size(); ++entry) {
        SCOPED_TRACE("keyboard, entry " + std::to_string(entry));
        sim.Char(WXK_DOWN);
        ASSERT_TRUE(
            WaitUntil([&] { return m_frame->Tree()->GetSelection() == m_frame->TreeItem(entry) && Idle(); }));
        if (tree[entry].group) {
            // A group below the root: no page, no delete button.
            EXPECT_EQ(m_frame->Navigation().Current(), -1);
            EXPECT_FALSE(m_frame->ToolBar()->IsButtonShown(CViewerFrame::kDelete));
        } else {
            ExpectPageState(viewer::PageOfText(tree[entry].text));
        }
    }
    // Every page was filled once, however often it was chosen.
    for (int page = 0; page < viewer::kPageCount; ++page)
        EXPECT_EQ(m_frame->FillCount(page), 1) << page;

    // The root keeps the page shown; home goes to the operating-system page.
    m_frame->Tree()->SelectItem(m_frame->TreeItem(0));
    Pump(50);
    EXPECT_EQ(m_frame->Navigation().Current(), -1);
    EXPECT_EQ(m_frame->ShownPage(), viewer::PageOfText(tree.back().text));
    m_frame->RunCommand(CViewerFrame::kHome);
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    ExpectPageState(viewer::kOperatingSystemPage);
}

TEST_F(ViewerWindow, RefreshFillsAgainAndLiveRowsFollowTheLibrary) {
    Open(RecordingOptions(recorded));
    ClickItem(LeafOf(viewer::kProcessorPage));
    ASSERT_TRUE(WaitUntil([&] { return m_frame->FillCount(viewer::kProcessorPage) == 1 && Idle(); }, 10000));
    ClickItem(LeafOf(viewer::kProcessorPage));
    Pump(100);
    EXPECT_EQ(m_frame->FillCount(viewer::kProcessorPage), 1);
    m_frame->RunCommand(CViewerFrame::kRefresh);
    ASSERT_TRUE(WaitUntil([&] { return m_frame->FillCount(viewer::kProcessorPage) == 2 && Idle(); }, 10000));

    // The usage row shows what the library answered last, twice over.
    CViewerListCtrl* cpu = m_frame->List(viewer::kProcessorPage);
    const int usage_row = cpu->Table().Find(viewer::kCpuUsageRow);
    ASSERT_EQ(usage_row, cpu->GetItemCount() - 4);
    for (int round = 0; round < 2; ++round) {
        const int calls = recorded.usage_calls;
        ASSERT_TRUE(WaitUntil([&] { return recorded.usage_calls > calls; }, 30000));
        EXPECT_EQ(cpu->GetItemText(usage_row, 1).utf8_string(),
                  std::to_string(recorded.last_usage.load()) + " %");
    }

    ClickItem(LeafOf(viewer::kMemoryPage));
    ASSERT_TRUE(WaitUntil([&] { return m_frame->FillCount(viewer::kMemoryPage) == 1 && Idle(); }, 10000));
    CViewerListCtrl* memory = m_frame->List(viewer::kMemoryPage);
    for (int round = 0; round < 2; ++round) {
        const int calls = recorded.memory_calls;
        ASSERT_TRUE(WaitUntil([&] { return recorded.memory_calls > calls; }, 30000));
        std::lock_guard lock(recorded.mutex);
        const MemoryInfoRecord& m = recorded.last_memory;
        EXPECT_EQ(memory->GetItemText(2, 1).utf8_string(), std::to_string(m.physical_used) + " MB");
        EXPECT_EQ(memory->GetItemText(3, 1).utf8_string(), std::to_string(m.physical_available) + " MB");
        EXPECT_EQ(memory->GetItemText(15, 1).utf8_string(), std::to_string(m.virtual_available) + " MB");
    }
    EXPECT_EQ(memory->GetItemCount(), 17);

    // The product row is a link: a click hands its address to the opener once, and marks it visited.
    const int product = cpu->GetItemCount() - 1;
    ASSERT_NE(cpu->GetCell(product, 1), nullptr);
    EXPECT_EQ(cpu->GetCell(product, 0), nullptr);
    EXPECT_FALSE(cpu->ClickCell(product, 0));
    EXPECT_TRUE(cpu->ClickCell(product, 1));
    EXPECT_EQ(m_opened, std::vector<std::string>{cpu->GetCell(product, 1)->link});
    EXPECT_TRUE(cpu->IsVisited(product, 1));

    // Shutdown stops the live rows.
    m_frame->Shutdown();
    EXPECT_FALSE(m_frame->LiveTimersRunning());
}

// A worker's source held until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    void Wait() {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
    }
    void Open() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    }
};

// Opens the gate when the test's scope ends, however it ends.
std::shared_ptr<void> OpenAtEnd(const std::shared_ptr<Gate>& gate) {
    return std::shared_ptr<void>(nullptr, [gate](void*) { gate->Open(); });
}

// A fill that does not end: cancel and the time limit both give the window back; the late tables are
// dropped and the page fills when chosen again. Shutdown waits for the worker.
TEST_F(ViewerWindow, TheProgressDialogEndsByCancelOrTimeLimitAndShutdownWaitsForTheWorker) {
    for (const bool by_cancel : {true, false}) {
        SCOPED_TRACE(by_cancel ? "cancel" : "time limit");
        auto gate = std::make_shared<Gate>();
        const auto opener = OpenAtEnd(gate); // a failed check never leaves a worker that shutdown waits for
        auto blocked_calls = std::make_shared<std::atomic<int>>(0);
        ViewerOptions options;
        // Long enough for the unblocked fill that follows on a loaded machine, short beside the blocked one.
        options.progress_limit_ms = by_cancel ? 60000 : 1500;
        options.sources.processor = [gate, blocked_calls](ProcessorInfoRecord* record) {
            if ((*blocked_calls)++ == 0)
                gate->Wait();
            return GetProcessor(record);
        };
        Open(options);
        m_frame->Tree()->SelectItem(m_frame->TreeItem(LeafOf(viewer::kProcessorPage)));
        ASSERT_TRUE(WaitUntil([&] { return m_frame->Progress() != nullptr; }));
        EXPECT_FALSE(m_frame->Tree()->GetParent()->IsEnabled());
        if (by_cancel)
            m_frame->Progress()->Cancel();
        ASSERT_TRUE(WaitUntil([&] { return m_frame->Progress() == nullptr; }, 30000));
        EXPECT_TRUE(m_frame->Tree()->GetParent()->IsEnabled());
        EXPECT_TRUE(m_frame->Busy());
        gate->Open();
        ASSERT_TRUE(WaitUntil([&] { return !m_frame->Busy(); }, 30000));
        Pump(50);
        EXPECT_EQ(m_frame->FillCount(viewer::kProcessorPage), 0) << "late tables shown";
        m_frame->Tree()->SelectItem(m_frame->TreeItem(LeafOf(viewer::kMemoryPage)));
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }, 10000));
        m_frame->Tree()->SelectItem(m_frame->TreeItem(LeafOf(viewer::kProcessorPage)));
        ASSERT_TRUE(
            WaitUntil([&] { return m_frame->FillCount(viewer::kProcessorPage) == 1 && Idle(); }, 10000));
        m_frame->Destroy();
        m_frame = nullptr;
        Pump(50);
    }

    // Shutdown while a worker runs: it returns only after the worker ended.
    auto gate = std::make_shared<Gate>();
    const auto opener = OpenAtEnd(gate);
    auto worker_ended = std::make_shared<std::atomic<bool>>(false);
    ViewerOptions options;
    options.sources.processor = [gate, worker_ended](ProcessorInfoRecord* record) {
        gate->Wait();
        *worker_ended = true;
        return GetProcessor(record);
    };
    Open(options);
    m_frame->Tree()->SelectItem(m_frame->TreeItem(LeafOf(viewer::kProcessorPage)));
    ASSERT_TRUE(WaitUntil([&] { return m_frame->Busy(); }));
    std::thread releaser([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->Open();
    });
    m_frame->Shutdown();
    EXPECT_TRUE(*worker_ended);
    releaser.join();
}

// Each hardware page (and the storage page) as the screen shows it, kept for a person to look at; the display
// page's status names what the host lacks.
TEST_F(ViewerWindow, ScreenshotsOfTheHardwarePages) {
    Open(RecordingOptions(recorded));
    stdfs::create_directories(QV_VIEWER_ARTEFACTS);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    const struct {
        int page;
        const char* name;
    } pages[] = {{viewer::kOperatingSystemPage, "os"},
                 {viewer::kProcessorPage, "cpu"},
                 {viewer::kDisplayPage, "display"},
                 {viewer::kMemoryPage, "memory"},
                 {viewer::kStoragePage, "storage"}};
    for (const auto& p : pages) {
        m_frame->Tree()->SelectItem(m_frame->TreeItem(LeafOf(p.page)));
        ASSERT_TRUE(WaitUntil([&] { return m_frame->ShownPage() == p.page && Idle(); }, 10000));
        Pump(700); // a live tick or two, and the paint
        const std::string file = std::string(QV_VIEWER_ARTEFACTS) + "/" + p.name + ".png";
        ASSERT_TRUE(ScreenRegion(m_frame->GetScreenRect()).SaveFile(file, wxBITMAP_TYPE_PNG)) << file;
        EXPECT_GT(m_frame->List(p.page, m_frame->List(p.page, 1) ? 1 : 0)->GetItemCount(), 0);
    }
    if (!stdfs::exists("/sys/class/drm") || stdfs::is_empty("/sys/class/drm")) {
        m_frame->Tree()->SelectItem(m_frame->TreeItem(LeafOf(viewer::kDisplayPage)));
        EXPECT_NE(m_frame->StatusText().find("DRM"), std::string::npos) << m_frame->StatusText();
    }
}

// The status bar's right field shows its whole sentence: read back from the screen by Korean OCR (Debian's
// tesseract-ocr-kor), the field's picture enlarged three times in grey as OCR reads small text best
// (on one thread: its thread pool crawls on a loaded machine).
TEST_F(ViewerWindow, TheRightStatusFieldShowsItsWholeSentence) {
    if (std::system("tesseract --list-langs 2>/dev/null | grep -qx kor") != 0)
        GTEST_SKIP() << "tesseract with its Korean data (tesseract-ocr-kor) is not installed";
    Open(RecordingOptions(recorded));
    Pump(300); // the paint
    wxStatusBar* bar = m_frame->GetStatusBar();
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(1, field));
    field.SetPosition(bar->ClientToScreen(field.GetPosition()));
    wxImage picture = ScreenRegion(field).ConvertToGreyscale();
    picture.Rescale(picture.GetWidth() * 3, picture.GetHeight() * 3, wxIMAGE_QUALITY_HIGH);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    stdfs::create_directories(QV_VIEWER_ARTEFACTS);
    const std::string file = std::string(QV_VIEWER_ARTEFACTS) + "/status_field.png";
    ASSERT_TRUE(picture.SaveFile(file, wxBITMAP_TYPE_PNG));
    std::string read = qv_viewer_test::CommandOutput("OMP_THREAD_LIMIT=1 tesseract '" + file +
                                                     "' - -l kor --psm 7 2>/dev/null");
    std::erase(read, ' ');
    // The cut field read "...장치는 이 컴..." and never its last words.
    EXPECT_NE(read.find("운영체제"), std::string::npos) << read;
    EXPECT_NE(read.find("컴퓨터의정보입니다"), std::string::npos) << read;
}

// The device scan dialog, shown without a modal loop: the scan runs on its worker, the rows arrive, a chosen
// row fills the eleven fields, and the list is saved as a page.
TEST_F(ViewerWindow, TheDeviceScanDialogListsChoosesAndSaves) {
    auto scan = [] {
        viewer::DeviceScan result;
        result.scanned = true;
        for (const char* name : {"GeForce 6600", "RTL8139"}) {
            DeviceInfoRecord r{};
            std::snprintf(r.name, sizeof r.name, "%s", name);
            std::snprintf(r.device_type, sizeof r.device_type, "%s",
                          name[0] == 'G' ? "VGA compatible controller" : "Ethernet controller");
            std::snprintf(r.vendor_id, sizeof r.vendor_id, "%s", name[0] == 'G' ? "10DE" : "10EC");
            result.records.push_back(r);
        }
        return result;
    };
    auto* dialog = new CDeviceScanDlg(nullptr, nullptr, viewer::PageTable{}, scan, 60000);
    dialog->Show();
    ASSERT_TRUE(WaitUntil([&] { return dialog->Scanned() && !dialog->Busy(); }, 10000));
    ASSERT_EQ(dialog->List()->GetItemCount(), 2);
    EXPECT_EQ(dialog->Field(7), "GeForce 6600"); // row 0 shown at once
    dialog->List()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(WaitUntil([&] { return dialog->Field(7) == "RTL8139"; }));
    EXPECT_EQ(dialog->Field(3), "10EC");
    Pump(300);
    stdfs::create_directories(QV_VIEWER_ARTEFACTS);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(ScreenRegion(dialog->GetScreenRect())
                    .SaveFile(std::string(QV_VIEWER_ARTEFACTS) + "/device_scan.png", wxBITMAP_TYPE_PNG));
    const std::string file = (m_no_target.path() / "Report.html").string();
    EXPECT_TRUE(dialog->SaveTo(file));
    EXPECT_TRUE(stdfs::exists(file));
    dialog->Destroy();
    Pump(50);
}

} // namespace

// The cookie, history, network and services pages of a planted target show its rows; a double click on a
// service opens its file's property sheet beside the window.
TEST_F(ViewerWindow, TargetPagesShowTheirRowsAndAServiceOpensItsPropertySheet) {
    CTestPrefix prefix;
    const std::string cookies = "users/tester/AppData/Local/Microsoft/Windows/INetCookies";
    qv_test::UrlCacheIndex index;
    index.records = {{"Cookie:tester@example.com/", "tester@example[1].txt", 0x00100001},
                     {"Cookie:tester@ad.example/", "tester@ad[1].txt", 0x00100001},
                     {"Cookie:tester@kept.example/", "tester@kept[1].txt", 0x00100001}};
    prefix.WriteFile(cookies + "/index.dat", index.Build());
    prefix.WriteFile(cookies + "/tester@example[1].txt", "a\n1\n");
    prefix.WriteFile(cookies + "/tester@ad[1].txt", "b\n2\n");
    // A read-only cookie with a second name elsewhere cannot go: its row must stay after the removal.
    prefix.WriteFile(cookies + "/tester@kept[1].txt", "k\n3\n");
    stdfs::create_hard_link(prefix.Host(cookies + "/tester@kept[1].txt"), prefix.Host("kept-twin.txt"));
    prefix.MakeReadOnly(cookies + "/tester@kept[1].txt");
    qv_test::UrlCacheIndex history;
    history.records = {qv_test::UrlCacheRecord("Visited: tester@http://example.com/", "", 0x00200001)
                           .Accessed(128166372000000000)
                           .Title(u"Example")};
    prefix.WriteFile("users/tester/AppData/Local/Microsoft/Windows/History/History.IE5/index.dat",
                     history.Build());
    prefix.WriteFile("windows/system32/drivers/qvtest.sys", std::string(4096, 'x'));
    prefix.AddMachineKey("System\\CurrentControlSet\\Services\\qvtest",
                         {"\"ImagePath\"=\"system32\\\\drivers\\\\qvtest.sys\"", "\"Start\"=dword:00000003",
                          "\"Type\"=dword:00000001"});
    prefix.AddUserKey("Software\\Microsoft\\Internet Explorer\\TypedURLs",
                      {"\"url1\"=\"http://example.com/\""});
    prefix.WriteRegistry();
    setenv("WINEPREFIX", prefix.Folder().c_str(), 1);
    auto asker = std::make_shared<qv_viewer_test::ScriptedAsker>(std::deque<bool>{false, true, true});
    ViewerOptions options = RecordingOptions(recorded);
    options.asker = asker;
    Open(std::move(options));
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    stdfs::create_directories(QV_VIEWER_ARTEFACTS);

    auto show = [&](int page, const char* shot) {
        m_frame->Tree()->SelectItem(m_frame->TreeItem(LeafOf(page)));
        EXPECT_TRUE(WaitUntil([&] { return m_frame->ShownPage() == page && Idle(); }, 15000));
        Pump(300);
        const std::string file = std::string(QV_VIEWER_ARTEFACTS) + "/" + shot + ".png";
        EXPECT_TRUE(ScreenRegion(m_frame->GetScreenRect()).SaveFile(file, wxBITMAP_TYPE_PNG)) << file;
    };
    show(viewer::kCookiePage, "cookies");
    CViewerListCtrl* list = m_frame->List(viewer::kCookiePage);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->Table().Text(0, 1), "tester@example.com");
    EXPECT_EQ(list->Table().Text(1, 1), "tester@ad.example");

    // The delete button asks; "no" changes nothing, "yes" removes the cookies and the page shows what
    // stayed: exactly the cookie whose file is still on the disk.
    // The progress dialog shows from the press of the button on and names what the page deletes.
    auto remove = [&](const char* progress) {
        const int removals = m_frame->RemovalCount();
        m_frame->RunCommand(CViewerFrame::kDelete);
        std::string shown;
        if (CProgressWaitDlg* dialog = m_frame->Progress())
            for (wxWindow* child : dialog->GetChildren())
                if (auto* label = dynamic_cast<wxStaticText*>(child))
                    shown = SkinTextCp949(label->GetLabel());
        EXPECT_EQ(shown, cp949(progress));
        EXPECT_TRUE(WaitUntil([&] { return m_frame->RemovalCount() > removals && Idle(); }, 30000));
        Pump(200);
        EXPECT_TRUE(WaitUntil([&] { return Idle(); }, 15000));
    };
    const char* cookie_progress = "인터넷 쿠기를 삭제중입니다.\r\n잠시만 기다려 주십시요.";
    remove(cookie_progress);
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_TRUE(prefix.Exists(cookies + "/tester@example[1].txt"));
    remove(cookie_progress);
    EXPECT_EQ(asker->asked.size(), 2u);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->Table().Text(0, 1), "tester@kept.example");
    EXPECT_FALSE(prefix.Exists(cookies + "/tester@example[1].txt"));
    EXPECT_FALSE(prefix.Exists(cookies + "/tester@ad[1].txt"));
    EXPECT_TRUE(prefix.Exists(cookies + "/tester@kept[1].txt"));
    EXPECT_NE(m_frame->StatusText().find(cp949("1개는 지우지 못했습니다")), std::string::npos);

    show(viewer::kHistoryPage, "history");
    list = m_frame->List(viewer::kHistoryPage);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->Table().Text(0, 1), "Example");
    EXPECT_EQ(list->Table().Text(0, 2), "http://example.com/");
    remove("인터넷 사이트 방문기록을 삭제중입니다.\r\n잠시만 기다려 주십시요.");
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(prefix.Exists("users/tester/AppData/Local/Microsoft/Windows/History/History.IE5"));
    EXPECT_EQ(prefix.Snapshot().user.count("software\\\\microsoft\\\\internet explorer\\\\typedurls"), 0u);

    show(viewer::kNetworkPage, "network");
    // The first adapter's detail below, as the sysfs of this host gives it.
    const auto adapters = viewer::ReadNetworkAdapters(viewer::HostNetworkSources());
    const auto pci = std::find_if(adapters.begin(), adapters.end(), [](const auto& a) { return a.pci; });
    if (pci != adapters.end()) {
        ASSERT_GT(m_frame->List(viewer::kNetworkPage, 0)->GetItemCount(), 0);
        EXPECT_EQ(m_frame->List(viewer::kNetworkPage, 0)->Table().rows[0].key, pci->name);
        EXPECT_EQ(m_frame->List(viewer::kNetworkPage, 1)->Table().Text(0, 1), pci->description);
    }

    show(viewer::kDriversPage, "drivers");
    list = m_frame->List(viewer::kDriversPage);
    int row = -1;
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (list->Table().Text(r, 0) == "qvtest")
            row = r;
    ASSERT_GE(row, 0);
    wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
    activate.SetEventObject(list);
    activate.SetIndex(row);
    list->GetEventHandler()->ProcessEvent(activate);
    CFilePropertiesDlg* sheet = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CFilePropertiesDlg*>(w); d && d->IsShown())
                sheet = d;
        return sheet != nullptr;
    }));
    Pump(300);
    EXPECT_TRUE(ScreenRegion(sheet->GetScreenRect())
                    .SaveFile(std::string(QV_VIEWER_ARTEFACTS) + "/properties.png", wxBITMAP_TYPE_PNG));
    const auto& rows = sheet->List()->Table();
    EXPECT_EQ(rows.Text(0, 1), "qvtest.sys");
    EXPECT_EQ(rows.Text(1, 1), "C:\\windows\\system32\\drivers");
    EXPECT_TRUE(m_frame->IsEnabled()); // the sheet holds nothing of the window
    sheet->Close();
    EXPECT_TRUE(WaitUntil([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (dynamic_cast<CFilePropertiesDlg*>(w))
                return false;
        return true;
    }));
}

namespace {

// A one-image .ico of one opaque colour: a 32-bit DIB, colour rows then mask rows.
std::vector<uint8_t> OneColourIco(int size, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> ico(22 + 40);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            ico[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    ico[2] = 1;
    ico[4] = 1;
    ico[6] = static_cast<uint8_t>(size);
    ico[7] = static_cast<uint8_t>(size);
    ico[10] = 1;
    ico[12] = 32;
    put32(18, 22);
    put32(22, 40);
    put32(26, static_cast<uint32_t>(size));
    put32(30, static_cast<uint32_t>(size * 2));
    ico[34] = 1;
    ico[36] = 32;
    for (int i = 0; i < size * size; ++i)
        ico.insert(ico.end(), {b, g, r, 0xFF});
    ico.resize(ico.size() + static_cast<size_t>((size + 31) / 32 * 4 * size), 0);
    put32(14, static_cast<uint32_t>(ico.size() - 22));
    return ico;
}

// Each of the 37 category pictures has a shape of its own, not one shape in 37 colours: the outlines (the
// pixels not white) of every two differ in a good part of their pixels. All 37, four times enlarged, are
// kept in one strip for a person to look at.
TEST(CategoryImages, EveryCategoryHasAShapeOfItsOwn) {
    std::unique_ptr<wxImageList> categories(MakeCategoryImages());
    ASSERT_EQ(categories->GetImageCount(), kCategoryImageCount);
    std::vector<std::vector<bool>> outlines;
    wxImage strip(kCategoryImageCount * 16, 16);
    for (int i = 0; i < kCategoryImageCount; ++i) {
        const wxImage image = categories->GetBitmap(i).ConvertToImage();
        strip.Paste(image, i * 16, 0);
        std::vector<bool> outline(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                outline[static_cast<size_t>(y * 16 + x)] =
                    image.GetRed(x, y) < 240 || image.GetGreen(x, y) < 240 || image.GetBlue(x, y) < 240;
        outlines.push_back(std::move(outline));
    }
    for (int a = 0; a < kCategoryImageCount; ++a)
        for (int b = a + 1; b < kCategoryImageCount; ++b) {
            int differ = 0;
            for (size_t i = 0; i < 256; ++i)
                differ += outlines[static_cast<size_t>(a)][i] != outlines[static_cast<size_t>(b)][i];
            EXPECT_GE(differ, 16) << "pictures " << a << " and " << b << " have nearly one shape";
        }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    stdfs::create_directories(QV_VIEWER_ARTEFACTS);
    EXPECT_TRUE(strip.Scale(strip.GetWidth() * 4, 64, wxIMAGE_QUALITY_NEAREST)
                    .SaveFile(std::string(QV_VIEWER_ARTEFACTS) + "/category_images.png", wxBITMAP_TYPE_PNG));
}

TEST(ViewerListIcons, RowsShowTheirFilesIconElseTheCategoryImage) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "icons");
    std::unique_ptr<wxImageList> categories(MakeCategoryImages());
    auto* list = new CViewerListCtrl(frame);
    list->SetImageList(categories.get(), wxIMAGE_LIST_SMALL);
    viewer::PageTable table;
    table.columns = {{"file", 100}};
    struct Row {
        const char* name;
        std::vector<uint8_t> icon;
        std::optional<wxColour> seen; // nothing: the category image 3
    };
    std::vector<uint8_t> cut = OneColourIco(16, 0, 0, 0xFF);
    cut.resize(40);
    const Row rows[] = {
        {"16-pixel icon", OneColourIco(16, 0xFF, 0, 0), wxColour(0xFF, 0, 0)},
        {"no icon", {}, std::nullopt},
        {"32-pixel icon, made 16", OneColourIco(32, 0, 0, 0xFF), wxColour(0, 0, 0xFF)},
        {"icon cut short", cut, std::nullopt},
    };
    for (const auto& row : rows) {
        table.Add(row.name, 3, {viewer::Cell{row.name, {}}});
        table.rows.back().icon = row.icon;
    }
    list->SetTable(table);
    wxImageList* shown = list->GetImageList(wxIMAGE_LIST_SMALL);
    ASSERT_NE(shown, nullptr);
    for (size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(rows[r].name);
        const int image = list->RowImage(static_cast<int>(r));
        if (!rows[r].seen) {
            EXPECT_EQ(image, 3);
            continue;
        }
        ASSERT_GE(image, categories->GetImageCount());
        const wxImage pixels = shown->GetBitmap(image).ConvertToImage();
        ASSERT_EQ(pixels.GetWidth(), 16);
        EXPECT_EQ(wxColour(pixels.GetRed(8, 8), pixels.GetGreen(8, 8), pixels.GetBlue(8, 8)), *rows[r].seen);
    }
    // The category images keep their places in the list's own images.
    EXPECT_EQ(shown->GetImageCount(), categories->GetImageCount() + 2);
    // A table without file icons shows the category images again.
    viewer::PageTable plain;
    plain.columns = table.columns;
    plain.Add("plain", 5, {viewer::Cell{"plain", {}}});
    list->SetTable(plain);
    EXPECT_EQ(list->GetImageList(wxIMAGE_LIST_SMALL), categories.get());
    EXPECT_EQ(list->RowImage(0), 5);
    list->SetImageList(nullptr, wxIMAGE_LIST_SMALL); // the frame goes later than the category images
    frame->Destroy();
}

} // namespace
