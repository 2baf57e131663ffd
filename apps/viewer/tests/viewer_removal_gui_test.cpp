// The delete button of the viewer's pages in the frame, under Xvfb, on a target made by targetgen: the
// removal runs on the worker behind the progress dialog, its questions are answered from a script (no box
// opens), and the page shows what is left; the registry and the files are read back afterwards.
#include "command_output.h"
#include "gui_support.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "qv_paths.h"
#include "scripted_asker.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "temp_target.h"
#include "viewer/module_processes.h"
#include "viewer/navigation.h"
#include "viewer_frame.h"
#include "viewer_list.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <wx/image.h>

namespace {

using viewer::cp949;
namespace registry = qv::platform::registry;
namespace stdfs = std::filesystem;

constexpr char kControl[] = "{5A1D6E0C-4B47-4E2B-9E1A-3C0F2A9B7D11}";
constexpr char kToolbar[] = "{7C2E9F14-0D3A-4A65-8B2C-6E1F4D8A9B22}";

std::string Description() {
    const std::string unit =
        std::string("HKLM\\Software\\Microsoft\\Code Store Database\\Distribution Units\\") + kControl;
    return std::string("file C:\\QvGui\\ax.ocx = MZ\n"
                       "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                       "QvGuiRun = sz:C:\\QvGui\\run.exe\n"
                       "QvGuiKeep = sz:C:\\QvGui\\keep.exe\n"
                       "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QvGuiHost]\n"
                       "DisplayName = sz:QvGui Host\n"
                       "UninstallString = sz:Z:\\bin\\qvgui-uninstall.exe /x\n"
                       "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QvGuiGone]\n"
                       "DisplayName = sz:QvGui Gone\n"
                       "UninstallString = sz:C:\\QvGui\\uninst.exe /S\n") +
           "[" + unit + "\\Contains\\Files]\n" + "\"C:\\QvGui\\ax.ocx\" = sz:\n" + "[" + unit +
           "\\DownloadInformation]\n" + "CODEBASE = sz:http://www.morva.example/ax.cab\n" + "[HKCR\\CLSID\\" +
           kControl + "]\n" + "@ = sz:QvGui Control\n" + "[HKCR\\CLSID\\" + kControl + "\\ProgID]\n" +
           "@ = sz:QvGui.Control\n" + "[HKCR\\QvGui.Control\\CLSID]\n" + "@ = sz:" + kControl + "\n" +
           "[HKLM\\Software\\Microsoft\\Internet Explorer\\Toolbar]\n" + "\"" + kToolbar + "\" = sz:\n" +
           "[HKCR\\CLSID\\" + kToolbar + "]\n" + "@ = sz:QvGui Bar\n";
}

class ViewerRemovals : public ::testing::Test {
protected:
    void SetUp() override {
        auto description = targetgen::parse_description(Description());
        ASSERT_TRUE(description) << description.error().message();
        auto built = targetgen::build_target(*description, m_target.string(), {});
        ASSERT_TRUE(built) << built.error().message();
        setenv("WINEPREFIX", m_target.c_str(), 1);
    }
    void TearDown() override {
        if (m_frame) {
            m_frame->Shutdown();
            m_frame->Destroy();
            Pump(50);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
        }
    }

    bool Idle() const { return !m_frame->Busy() && m_frame->Progress() == nullptr; }

    void Open() {
        ViewerOptions options;
        options.asker = m_asker;
        m_frame = new CViewerFrame(std::move(options));
        m_frame->SetPosition(wxPoint(0, 0));
        m_frame->Show();
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }, 20000));
    }

    // Shows a page and waits for its fill.
    CViewerListCtrl* Show(int page) {
        const auto& tree = viewer::CategoryTree();
        for (size_t i = 0; i < tree.size(); ++i)
            if (!tree[i].group && viewer::PageOfText(tree[i].text) == page)
                m_frame->Tree()->SelectItem(m_frame->TreeItem(i));
        EXPECT_TRUE(WaitUntil([&] { return m_frame->FillCount(page) >= 1 && Idle(); }, 20000));
        return m_frame->List(page);
    }

    static int RowOf(CViewerListCtrl* list, const std::string& text, int column = 0) {
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (list->Table().Text(i, column) == text)
                return i;
        return -1;
    }

    // Selects the row (none when -1), presses delete with these answers and waits for the page to show the
    // outcome.
    void Delete(CViewerListCtrl* list, int row, std::deque<bool> answers) {
        for (long i = -1; (i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) >= 0;)
            list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
        if (row >= 0)
            list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        *m_asker = qv_viewer_test::ScriptedAsker(std::move(answers));
        const int removals = m_frame->RemovalCount();
        m_frame->RunCommand(CViewerFrame::kDelete);
        ASSERT_TRUE(WaitUntil([&] { return m_frame->RemovalCount() > removals && Idle(); }, 30000));
    }

    registry::Registry Registry() const {
        auto target = qv::platform::target::Target::open(m_target.string());
        EXPECT_TRUE(target);
        auto reg = registry::Registry::open(*target);
        EXPECT_TRUE(reg) << reg.error().message();
        return std::move(*reg);
    }

    qv_test::TempFolder m_folder{"qv-viewer-removal"};
    stdfs::path m_target = m_folder.path() / "target";
    std::shared_ptr<qv_viewer_test::ScriptedAsker> m_asker =
        std::make_shared<qv_viewer_test::ScriptedAsker>();
    CViewerFrame* m_frame = nullptr;
    int m_pid = 0;
};

TEST_F(ViewerRemovals, StartupEntriesGoAfterYesAndStayAfterNo) {
    Open();
    CViewerListCtrl* list = Show(viewer::kStartupPage);
    ASSERT_GE(RowOf(list, "QvGuiRun"), 0);
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    Delete(list, -1, {});
    EXPECT_EQ(m_asker->told,
              std::vector<std::string>{cp949("시작프로그램 제거|제거 할 대상을 선택하십시요.")});

    Delete(list, RowOf(list, "QvGuiRun"), {false});
    ASSERT_EQ(m_asker->asked.size(), 1u);
    EXPECT_TRUE(m_asker->asked[0].starts_with(
        cp949("시작프로그램 제거|QvGuiRun을(를) 시작프로그램에서 제거하시겠습니까?")))
        << m_asker->asked[0];
    EXPECT_NE(m_asker->asked[0].find("HKCU\\" + std::string(qv::platform::windows_keys::kRun) + ": QvGuiRun"),
              std::string::npos)
        << m_asker->asked[0];
    EXPECT_GE(RowOf(list, "QvGuiRun"), 0);
    EXPECT_TRUE(Registry().open_key(registry::Root::CurrentUser, run)->has_value("QvGuiRun"));

    const int rows = list->GetItemCount();
    Delete(list, RowOf(list, "QvGuiRun"), {true});
    EXPECT_EQ(list->GetItemCount(), rows - 1);
    EXPECT_EQ(RowOf(list, "QvGuiRun"), -1);
    EXPECT_GE(RowOf(list, "QvGuiKeep"), 0);
    const auto key = Registry().open_key(registry::Root::CurrentUser, run);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->has_value("QvGuiRun"));
    EXPECT_TRUE(key->has_value("QvGuiKeep"));

    // A screenshot of the page after the removal, for a person to look at.
    stdfs::create_directories(QV_VIEWER_ARTEFACTS);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    Pump(300);
    EXPECT_TRUE(ScreenRegion(m_frame->GetScreenRect())
                    .SaveFile(std::string(QV_VIEWER_ARTEFACTS) + "/startup_removed.png", wxBITMAP_TYPE_PNG));
}

// An uninstaller outside the target or missing is never started and never asked about; the row stays and
// the status says why.
TEST_F(ViewerRemovals, AnUninstallerOutsideTheTargetOrMissingIsNotRun) {
    Open();
    CViewerListCtrl* list = Show(viewer::kInstalledPage);
    for (const char* name : {"QvGui Host", "QvGui Gone"}) {
        SCOPED_TRACE(name);
        const int rows = list->GetItemCount();
        Delete(list, RowOf(list, name), {true});
        EXPECT_TRUE(m_asker->asked.empty());
        EXPECT_EQ(list->GetItemCount(), rows);
        EXPECT_NE(m_frame->StatusText().find(cp949("실행하지 않았습니다")), std::string::npos)
            << m_frame->StatusText();
    }
    Delete(list, -1, {});
    EXPECT_EQ(m_asker->told, std::vector<std::string>{cp949("프로그램 제거|제거 할 대상을 선택하십시요.")});
}

// A file row names its control: the question names its file and keys; the control goes whole (class key,
// its ProgID pointing back, the store entry) and its rows with it, but its file stays while regsvr32
// could not unregister it; the toolbar goes and the list is read again.
TEST_F(ViewerRemovals, ActiveXControlAndToolbarAreRemovedWhole) {
    Open();
    CViewerListCtrl* activex = Show(viewer::kActiveXPage);
    const int file_row = RowOf(activex, "C:\\QvGui\\ax.ocx");
    ASSERT_GE(file_row, 1);
    ASSERT_EQ(activex->Table().Text(file_row - 1, 5), kControl);
    Delete(activex, file_row, {true});
    ASSERT_EQ(m_asker->asked.size(), 1u);
    EXPECT_TRUE(m_asker->asked[0].starts_with(cp949("ActiveX 삭제|QvGui Control을(를) 삭제하시겠습니까?")));
    for (const std::string& named :
         {std::string("C:\\QvGui\\ax.ocx"), std::string("HKCR\\CLSID\\") + kControl,
          std::string("HKCR\\QvGui.Control")})
        EXPECT_NE(m_asker->asked[0].find(named), std::string::npos) << named << "\n" << m_asker->asked[0];
    EXPECT_EQ(RowOf(activex, kControl, 5), -1);
    EXPECT_EQ(RowOf(activex, "C:\\QvGui\\ax.ocx"), -1);
    // The file goes only when regsvr32 unregistered it; otherwise it stays and the status says why.
    EXPECT_EQ(stdfs::exists(m_target / "drive_c" / "QvGui" / "ax.ocx"),
              m_frame->StatusText().find("regsvr32") != std::string::npos)
        << m_frame->StatusText();
    {
        const auto reg = Registry();
        EXPECT_FALSE(reg.key_exists(registry::Root::ClassesRoot, std::string("CLSID\\") + kControl));
        EXPECT_FALSE(reg.key_exists(registry::Root::ClassesRoot, "QvGui.Control"));
        EXPECT_FALSE(reg.key_exists(
            registry::Root::LocalMachine,
            std::string("Software\\Microsoft\\Code Store Database\\Distribution Units\\") + kControl));
    }

    CViewerListCtrl* plugins = Show(viewer::kPluginPage);
    ASSERT_GE(RowOf(plugins, "QvGui Bar"), 0);
    Delete(plugins, RowOf(plugins, "QvGui Bar"), {true});
    EXPECT_EQ(m_frame->FillCount(viewer::kPluginPage), 2);
    EXPECT_EQ(RowOf(plugins, "QvGui Bar"), -1);
    const auto reg = Registry();
    EXPECT_FALSE(reg.open_key(registry::Root::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar")
                     ->has_value(kToolbar));
    EXPECT_FALSE(reg.key_exists(registry::Root::ClassesRoot, std::string("CLSID\\") + kToolbar));
}

// A process of the target: after no it runs on, after yes it is gone with its row, and the module list is
// emptied.
TEST_F(ViewerRemovals, AProcessOfTheTargetEndsAfterYes) {
    const stdfs::path program = m_target / "drive_c" / "QvGui" / "qvsleep.exe";
    stdfs::copy_file("/bin/sleep", program);
    const std::string pid_file = (m_folder.path() / "pid").string();
    ASSERT_EQ(std::system(
                  ("'" + program.string() + "' 300 </dev/null >/dev/null 2>&1 & echo $! > '" + pid_file + "'")
                      .c_str()),
              0);
    std::ifstream(pid_file) >> m_pid;
    ASSERT_GT(m_pid, 0);
    const std::string key = "pid:" + std::to_string(m_pid);
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ec;
        return stdfs::read_symlink("/proc/" + std::to_string(m_pid) + "/exe", ec) == program;
    }));
    Open();
    CViewerListCtrl* list = Show(viewer::kProcessPage);
    const int row = list->Table().Find(key);
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->Table().Text(row, 1), "C:\\QvGui\\qvsleep.exe");

    Delete(list, row, {false});
    EXPECT_TRUE(stdfs::exists("/proc/" + std::to_string(m_pid)));
    EXPECT_EQ(list->Table().Find(key), row);

    Delete(list, row, {true});
    EXPECT_EQ(m_asker->asked, std::vector<std::string>{cp949(
                                  "프로세스 끝내기|qvsleep.exe을(를) 프로세스에서 강제종료 하시겠습니까?")});
    EXPECT_EQ(list->Table().Find(key), -1);
    EXPECT_EQ(m_frame->List(viewer::kProcessPage, 1)->GetItemCount(), 0);
    // Reaped by the shell that started it, or by init: gone either way.
    EXPECT_TRUE(WaitUntil([&] {
        std::string stat;
        std::getline(std::ifstream("/proc/" + std::to_string(m_pid) + "/stat"), stat);
        return stat.empty() || stat.find(") Z") != std::string::npos;
    }));
    m_pid = 0;
}

// The target's browser windows are asked to close as their close boxes do; a browser outside the target
// keeps its window. xmessage stands in for the browser: it ends on the close request, and the process id
// that Wine puts on its windows is set with xprop.
TEST(BrowserWindows, OnlyTheTargetsBrowserIsAskedToClose) {
    qv_test::TempTarget target;
    qv_test::TempFolder outside_folder{"qv-viewer-browser"};
    const stdfs::path inside =
        target.Copy("C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE", "/usr/bin/xmessage");
    const stdfs::path outside = outside_folder.path() / "IEXPLORE.EXE";
    stdfs::copy_file("/usr/bin/xmessage", outside);
    std::vector<int> pids;
    for (const auto& [program, title] : {std::pair{inside, "qv-inside"}, std::pair{outside, "qv-outside"}}) {
        const std::string pid = qv_viewer_test::CommandOutput(
            "'" + program.string() + "' -title " + title + " browser </dev/null >/dev/null 2>&1 & echo $!");
        pids.push_back(std::atoi(pid.c_str()));
        std::string window;
        ASSERT_TRUE(WaitUntil(
            [&] {
                window = qv_viewer_test::CommandOutput(std::string("xdotool search --name ") + title +
                                                       " 2>/dev/null || true");
                return !window.empty();
            },
            10000))
            << title;
        qv_viewer_test::CommandOutput("xprop -id " + window + " -f _NET_WM_PID 32c -set _NET_WM_PID " + pid);
    }
    const auto ended = [](int pid) { return !qv_test::TempTarget::Running(pid); };
    auto asked = viewer::CloseBrowserWindows(target.Resolver());
    ASSERT_TRUE(asked) << asked.error().message();
    EXPECT_EQ(*asked, 1);
    EXPECT_TRUE(WaitUntil([&] { return ended(pids[0]); }, 10000));
    Pump(300);
    EXPECT_FALSE(ended(pids[1]));
    for (int pid : pids)
        ::kill(pid, SIGKILL);
}

} // namespace
