// QvMain's window with "/SCAN" on a copy of the demo target, with the real engine (libqvCore.so) and the
// exception library (libViZiv.so): the scan page shows itself, the loading dialog closes, the family's
// rows appear with their traces, the first is added to the exceptions from its row, and the next scan
// skips it. The engine takes its target from $WINEPREFIX when it is loaded, so the window runs in a child
// process of this program (the same binary, QV_SCAN_DEMO naming the program folder) and prints what it saw.
#include "gui_support.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "qv_paths.h"
#include "qvmain/main_frame.h"
#include "qvmain/scan_page.h"
#include "qvmain/texts.h"
#include "temp_folder.h"
#include "uikit/result_list.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <sstream>
#include <wx/weakref.h>

namespace {

namespace stdfs = std::filesystem;
using qvmain::ScanState;

void PrintRoots(const char* head, CResultListCtrl* list) {
    list->FlushQueued();
    for (const auto& root : list->Tree().Roots())
        std::cout << head << '\t' << root->row.text << '\t' << root->children.size() << '\n';
}

bool WaitEnded(CQvMainFrame* frame) {
    // The real engine on a loaded machine: generous.
    return WaitUntil(
        [&] {
            const ScanState s = frame->Scan()->State();
            return s == ScanState::Finished || s == ScanState::Stopped;
        },
        180000);
}

TEST(QvMainScanDemo, Child) {
    const char* program = std::getenv("QV_SCAN_DEMO");
    if (program == nullptr)
        GTEST_SKIP() << "run by ScanAtStartOnTheDemoTarget";
    CSkinManager skin(LoadSkinBitmap);
    ASSERT_EQ(skin.LoadSkin(std::string(QV_BIN_DIR) + "/SKIN/default"), 0);
    MainFrameOptions options;
    options.program_folder = std::string(program) + "/";
    options.lang_file = std::string(QV_BIN_DIR) + "/Lang/KR.INI";
    options.command_line = qvmain::ParseCommandLine("/SCAN");
    // Yes to adding the exception only: no copy-less removal, no restart of the target.
    const std::string addCheck = qvmain::LangText(options.lang_file, "ID_SCAN_EXCEPT_ADD_CHECK");
    options.ask = [addCheck](const std::string& text) {
        std::cout << "asked\t" << text << '\n';
        return text.ends_with(addCheck);
    };
    options.inform = [](const std::string& text) { std::cout << "told\t" << text << '\n'; };
    options.show_progress = [](wxDialog& dialog) { dialog.Show(); };
    options.run_program = [](const std::string& file, std::string_view) -> qv::Result<void> {
        std::cout << "started\t" << file << '\n';
        return {};
    };
    wxWeakRef<CQvMainFrame> frame = new CQvMainFrame(skin, options);
    frame->SetPosition(wxPoint(0, 0));
    frame->Show();
    ASSERT_TRUE(WaitEnded(frame));
    std::cout << "page\t" << (frame->CurrentPage() == qvmain::Page::Scan ? "scan" : "other") << '\n';
    std::cout << "state\t" << (frame->Scan()->State() == ScanState::Finished ? "finished" : "stopped")
              << '\n';
    CResultListCtrl* list = frame->Scan()->List();
    PrintRoots("row", list);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    stdfs::create_directories(QV_QVMAIN_ARTEFACTS);
    Pump(300);
    ScreenRegion(frame->GetScreenRect())
        .SaveFile(std::string(QV_QVMAIN_ARTEFACTS) + "/scan_demo.png", wxBITMAP_TYPE_PNG);

    // The first row goes to the exceptions, chosen with the mouse.
    const wxRect row = list->ItemRect(0);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(row.x + 200, row.y + row.height / 2));
    list->Body()->ProcessWindowEvent(down);
    std::cout << "selected\t" << list->Tree().ShownNode(0).row.text << '\t' << list->GetSelectedIndex()
              << '\n';
    frame->Scan()->OnAddException();

    // The scan again, from the scan-options page's start button.
    frame->OnStartScan();
    ASSERT_TRUE(WaitEnded(frame));
    PrintRoots("again", list);

    // The repair button: every row is checked; the rows are marked and a quarantine archive is written.
    frame->Scan()->OnRepair();
    ASSERT_TRUE(WaitUntil([&] { return frame->Scan()->State() == ScanState::Repaired; }, 180000));
    list->FlushQueued();
    for (const auto& root : list->Tree().Roots())
        std::cout << "repaired\t" << root->row.text << '\t'
                  << (root->row.subItems.size() > 3 ? root->row.subItems[3] : std::string()) << '\n';
    std::cout << "success\t" << qvmain::LangText(options.lang_file, "ID_REPAIR_SUCCESS") << '\n';
    Pump(300);
    ScreenRegion(frame->GetScreenRect())
        .SaveFile(std::string(QV_QVMAIN_ARTEFACTS) + "/scan_demo_repaired.png", wxBITMAP_TYPE_PNG);
    frame->Destroy();
    Pump(100);
}

std::string RunChild(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char line[4096];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr)
        out += line;
    if (pipe != nullptr)
        pclose(pipe);
    return out;
}

std::vector<std::string> Field(const std::string& out, const std::string& head, int column = 1) {
    std::vector<std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(head + "\t"))
            continue;
        std::istringstream cells(line);
        std::string cell;
        for (int i = 0; i <= column && std::getline(cells, cell, '\t'); ++i) {
        }
        values.push_back(cell);
    }
    return values;
}

TEST(QvMainScanDemo, ScanAtStartOnTheDemoTarget) {
    qv_test::TempFolder dir("qv-scan-demo");
    const stdfs::path prefix = dir.path() / "target";
    const stdfs::path program = dir.path() / "program";
    ASSERT_EQ(
        std::system(("cp -a '" + std::string(QV_DEMO_DIR) + "/target' '" + prefix.string() + "'").c_str()),
        0);
    stdfs::create_directories(program);
    stdfs::create_directories(dir.path() / "run");
    stdfs::create_directory_symlink(std::string(QV_DEMO_DIR) + "/data", program / "data");
    stdfs::create_directory_symlink(std::string(QV_BIN_DIR) + "/Lang", program / "Lang");
    stdfs::create_symlink(std::string(QV_BIN_DIR) + "/libViZiv.so", program / "libViZiv.so");
    stdfs::copy_file(std::string(QV_BIN_DIR) + "/QvCfg.ini", program / "QvCfg.ini");

    // The engine writes its archives into its own program folder's Backup: the child runs as a link of this
    // program in a folder of the test's own, since the build's bin folder is shared by the tests running
    // beside this one, whose archives would mix with this test's.
    const stdfs::path engineFolder = dir.path() / "engine";
    const stdfs::path backup = engineFolder / "Backup";
    stdfs::create_directories(backup);
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
    const stdfs::path child = engineFolder / self.filename();
    std::error_code ec;
    stdfs::create_hard_link(self, child, ec);
    if (ec)
        stdfs::copy_file(self, child);
    std::set<std::string> before;
    for (const auto& entry : stdfs::directory_iterator(backup, ec))
        before.insert(entry.path().string());
    const std::string out = RunChild("QV_SCAN_DEMO='" + program.string() + "' WINEPREFIX='" +
                                     prefix.string() + "' XDG_RUNTIME_DIR='" + (dir.path() / "run").string() +
                                     "' '" + child.string() + "' --gtest_filter=QvMainScanDemo.Child 2>&1");
    EXPECT_EQ(Field(out, "page"), std::vector<std::string>{"scan"}) << out;
    EXPECT_EQ(Field(out, "state"), std::vector<std::string>{"finished"}) << out;
    const std::vector<std::string> rows = Field(out, "row");
    for (const char* name : {"Adware.Glimmerbar", "Adware.Glimmerbar.Updater", "Adware.Glimmerbar.Search"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << name << "\n" << out;
    for (const std::string& traces : Field(out, "row", 2))
        EXPECT_NE(traces, "0") << "every detection shows its traces\n" << out;
    ASSERT_FALSE(rows.empty()) << out;

    // The excepted name is on the target's list, SCAN_EXCEPT is 1, and the next scan skips it alone.
    const std::vector<std::string> selected = Field(out, "selected");
    ASSERT_EQ(selected.size(), 1u) << out;
    auto target = qv::platform::target::Target::open(prefix.string());
    ASSERT_TRUE(target);
    auto registry = qv::platform::registry::Registry::open(*target);
    ASSERT_TRUE(registry);
    namespace reg = qv::platform::registry;
    auto settings = registry->open_key(reg::Root::CurrentUser, "Software\\MORVA");
    ASSERT_TRUE(settings) << out;
    EXPECT_EQ(settings->query_dword("SCAN_EXCEPT").value_or(0), 1u) << out;
    auto excepted = registry->open_key(reg::Root::CurrentUser, "Software\\MORVA\\EXCEPT");
    ASSERT_TRUE(excepted) << out;
    EXPECT_TRUE(excepted->query_dword(selected[0])) << selected[0];
    std::vector<std::string> again = Field(out, "again");
    std::vector<std::string> expected = rows;
    expected.erase(std::find(expected.begin(), expected.end(), selected[0]));
    EXPECT_EQ(again, expected) << out;

    // The repair from the page: every row marked repaired, one new archive whose members 7z lists, and
    // the family's folder gone from the target.
    const std::vector<std::string> success = Field(out, "success");
    ASSERT_EQ(success.size(), 1u) << out;
    const std::vector<std::string> marks = Field(out, "repaired", 2);
    EXPECT_EQ(marks.size(), again.size()) << out;
    for (const std::string& mark : marks)
        EXPECT_EQ(mark, success[0]) << out;
    std::vector<std::string> archives;
    for (const auto& entry : stdfs::directory_iterator(backup, ec))
        if (!before.contains(entry.path().string()))
            archives.push_back(entry.path().string());
    ASSERT_EQ(archives.size(), 1u) << out;
    const std::string listing = RunChild("7z l -ba '" + archives[0] + "' 2>/dev/null");
    stdfs::remove(archives[0]);
    for (const char* member : {"File.jml", "Reg.jml", "Log.txt"})
        EXPECT_NE(listing.find(member), std::string::npos) << member << "\n" << listing;
    EXPECT_FALSE(stdfs::exists(prefix / "drive_c/Program Files/Glimmerbar/glimupd.exe"));
}

} // namespace
