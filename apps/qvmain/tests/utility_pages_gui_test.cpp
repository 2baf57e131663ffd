// The report page, the optimisation page and the start-up programs page of QvMain's window under Xvfb,
// driven by real clicks on their buttons: logs shown, a large one kept, a deletion that fails; Opt.ini's
// ticks dropped by navigation and saved by the start button (a stand-in cleaner records its switch;
// configparser reads the file); the start-up list of a target made by targetgen, one entry removed.

#include "common/settings.h"
#include "config_parser.h"
#include "gui_support.h"
#include "main_frame_fixture.h"
#include "platform/registry.h"
#include "platform/windows_keys.h"
#include "qvmain/main_frame.h"
#include "qvmain/optimize_page.h"
#include "qvmain/report_log.h"
#include "qvmain/report_page.h"
#include "qvmain/startup_page.h"
#include "qvmain/texts.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "uikit/job_dialog.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/skinned_page.h"
#include "uikit/tree_controls.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

namespace {

namespace stdfs = std::filesystem;
using qvmain::Page;

// A program of Wine's with icons and version information, planted as a start-up program.
constexpr const char* kWineMsiexec = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msiexec.exe";

using qvmain_test::ReadAll;

class UtilityPages : public qvmain_test::MainFrameTest {
protected:
    UtilityPages() : MainFrameTest("qv-main-pages") {}

    void SetUp() override {
        PrepareFolder();
        // The target: Run values of the machine and the user, programs for two of them.
        auto parsed =
            targetgen::parse_description(std::string("copy C:\\Tools\\glim.exe = ") + kWineMsiexec + "\n" +
                                         "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                                         "Glim = sz:\"C:\\Tools\\glim.exe\" /tray\n"
                                         "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                                         "Helper = sz:rundll32.exe C:\\Tools\\helper.dll,Entry\n"
                                         "Gone = sz:C:\\nothere\\gone.exe\n");
        ASSERT_TRUE(parsed);
        ASSERT_TRUE(targetgen::build_target(*parsed, (dir.path() / "prefix").string(), {}));
        setenv("WINEPREFIX", (dir.path() / "prefix").c_str(), 1);
        WriteStandIn("QvCleaner");
        for (const char* program : {"QvCfg", "Renovo"})
            WriteStandIn(program, false);
        dir.Write("Opt.ini", "[REG]\r\nFONT=1\r\nHELP=0\r\n[OPENED]\r\nPAINT=1\r\n");
        dir.Write("QvCfg.ini", "[URL]\r\nUPDATE=http://example.com/info?name=\r\n");
        dir.Write("Log/scan.log", "2007-04-12\tscan\tstarted\r\n2007-04-12\tscan\tAdware.X(C:\\a.exe)\r\n");
        dir.Write("Log/realtime.log", "2007-04-13\trealtime\tone\n");
        ShowFrame();
    }
    void TearDown() override {
        MainFrameTest::TearDown();
        unsetenv("WINEPREFIX");
    }

    std::vector<std::string> Column(wxListCtrl* list, int column) {
        std::vector<std::string> texts;
        for (long i = 0; i < list->GetItemCount(); ++i)
            texts.push_back(SkinTextCp949(list->GetItemText(i, column)));
        return texts;
    }

    void SaveScreenshot(const std::string& name) {
        frame->Refresh();
        Pump(200);
        const wxRect r = frame->GetScreenRect();
        const std::string path = WriteImage(name, ScreenRegion(r));
        std::printf("screenshot: %s\n", path.c_str());
    }
};

TEST_F(UtilityPages, ReportPageShowsKeepsAndDeletesLogs) {
    Click(frame->Button(SkinButtonKey::IDC_BTN_VACCINE));
    Click(frame->PageWindow(Page::ScanOptions)->Button(SkinButtonKey::IDC_BTN_VACCINE_LOGO));
    qvmain::CReportPage* report = frame->ReportPage();
    ASSERT_TRUE(frame->PageWindow(Page::Report)->IsShown());
    ASSERT_TRUE(WaitUntil([&] { return !report->Busy() && report->List()->GetItemCount() == 2; }));
    EXPECT_EQ(Column(report->List(), 2), (std::vector<std::string>{"started", "Adware.X(C:\\a.exe)"}));
    SaveScreenshot("qvmain-report.png");

    Click(frame->PageWindow(Page::Report)->Button(SkinButtonKey::IDC_BTN_REPORT_REALTIME));
    ASSERT_TRUE(WaitUntil([&] { return !report->Busy() && report->Kind() == qvmain::LogKind::Realtime; }));
    EXPECT_EQ(Column(report->List(), 1), std::vector<std::string>{"realtime"});

    // The delete button removes the log shown, and only that one.
    Click(frame->PageWindow(Page::Report)->PushButton(SkinControlKey::IDC_BTN_REPORT_CLEAN));
    ASSERT_TRUE(WaitUntil([&] { return !report->Busy() && report->List()->GetItemCount() == 0; }));
    EXPECT_FALSE(stdfs::exists(dir.path() / "Log/realtime.log"));
    EXPECT_TRUE(stdfs::exists(dir.path() / "Log/scan.log"));

    // A log larger than the page shows is kept and its tail shown, with a note.
    std::string large;
    for (int i = 0; large.size() <= qvmain::kMaxShownLogBytes; ++i)
        large += "2007\tevent\tline " + std::to_string(i) + "\r\n";
    dir.Write("Log/event.log", large);
    Click(frame->PageWindow(Page::Report)->Button(SkinButtonKey::IDC_BTN_REPORT_EVENT));
    ASSERT_TRUE(WaitUntil([&] { return !report->Busy() && report->List()->GetItemCount() > 0; }, 20000));
    EXPECT_EQ(stdfs::file_size(dir.path() / "Log/event.log"), large.size());
    EXPECT_FALSE(report->Note().empty());

    // A deletion that fails keeps the rows and says so.
    const int shown = report->List()->GetItemCount();
    stdfs::rename(dir.path() / "Log/event.log", dir.path() / "Log/event.old");
    stdfs::create_directories(dir.path() / "Log/event.log/held");
    Click(frame->PageWindow(Page::Report)->PushButton(SkinControlKey::IDC_BTN_REPORT_CLEAN));
    ASSERT_TRUE(WaitUntil([&] { return !report->Busy(); }));
    Pump(50);
    EXPECT_EQ(report->List()->GetItemCount(), shown);
    EXPECT_NE(frame->LastNotice().find("event.log"), std::string::npos) << frame->LastNotice();
}

// What a progress dialog showed when it opened, and whether it then ran modally.
struct SeenDialog {
    std::string title, status;
    bool stopEnabled = false;
    bool modal = false; // it went through ShowModal
    const wxDialog* dialog = nullptr;
};

TEST_F(UtilityPages, ReportPageReadsAndDeletesBehindItsProgressDialog) {
    const std::string lang = std::string(QV_BIN_DIR) + "/Lang/KR.INI";
    auto text = [&](const char* key) { return qvmain::LangText(lang, key); };
    std::vector<std::shared_ptr<SeenDialog>> seen;
    bool pressStop = false;
    // The page shows each dialog modally right after it was seen, or not at all.
    OnShowModal modal([&](wxDialog* dialog) {
        if (!seen.empty() && seen.back()->dialog == dialog)
            seen.back()->modal = true;
    });
    seeDialog = [&](CJobProgressDialog& dialog) {
        auto look = std::make_shared<SeenDialog>();
        look->title = SkinTextCp949(dialog.GetTitle());
        look->status = dialog.StatusText();
        CSkinButton* stop = dialog.StopButton();
        look->stopEnabled = stop != nullptr && !stop->IsDisabledLook();
        look->dialog = &dialog;
        seen.push_back(look);
        // The user's stop, pressed before the reader reached its first line.
        if (pressStop && stop != nullptr) {
            wxCommandEvent click(wxEVT_BUTTON, stop->GetId());
            click.SetEventObject(stop);
            stop->ProcessWindowEvent(click);
        }
    };
    Click(frame->Button(SkinButtonKey::IDC_BTN_VACCINE));
    Click(frame->PageWindow(Page::ScanOptions)->Button(SkinButtonKey::IDC_BTN_VACCINE_LOGO));
    qvmain::CReportPage* report = frame->ReportPage();
    ASSERT_TRUE(WaitUntil([&] { return !report->Busy() && report->List()->GetItemCount() == 2; }));
    // The log was read behind the modal dialog: the title, "please wait", and a stop that can be pressed.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->title, text("ID_APP_TITLE"));
    EXPECT_EQ(seen[0]->status, text("ID_WAIT"));
    EXPECT_TRUE(seen[0]->stopEnabled);
    EXPECT_TRUE(seen[0]->modal);

    // The deletion says what it does; being one call, it offers no stop.
    Click(frame->PageWindow(Page::Report)->PushButton(SkinControlKey::IDC_BTN_REPORT_CLEAN));
    ASSERT_TRUE(WaitUntil([&] { return !report->Busy() && report->List()->GetItemCount() == 0; }));
    EXPECT_FALSE(stdfs::exists(dir.path() / "Log/scan.log"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1]->status, text("ID_REPORT_DELETE_ING"));
    EXPECT_FALSE(seen[1]->stopEnabled);
    EXPECT_TRUE(seen[1]->modal);

    // A stop ends the reading after the line under way: pressed before the first, no line is listed,
    // and the dialog still closes by itself.
    pressStop = true;
    Click(frame->PageWindow(Page::Report)->Button(SkinButtonKey::IDC_BTN_REPORT_REALTIME));
    ASSERT_TRUE(WaitUntil([&] { return !report->Busy() && seen.size() == 3; }));
    EXPECT_EQ(report->Kind(), qvmain::LogKind::Realtime);
    EXPECT_EQ(report->List()->GetItemCount(), 0);
    EXPECT_TRUE(stdfs::exists(dir.path() / "Log/realtime.log")) << "stopping a load deletes nothing";
    EXPECT_EQ(qvmain::ReadLogRows((dir.path() / "Log/realtime.log").string(), nullptr, nullptr).rows.size(),
              1u);
}

TEST_F(UtilityPages, OptimisationTicksGoWithNavigationUnlessTheStartButtonSavedThem) {
    Click(frame->Button(SkinButtonKey::IDC_BTN_UTILITY));
    qvmain::COptimizePage* optimize = frame->OptimizePage();
    CTreeOptionsCtrl* tree = optimize->Tree();
    ASSERT_NE(tree, nullptr);
    const auto ticks = [&] {
        std::vector<bool> shown;
        for (std::size_t i = 0; i < common::kOptItemCount; ++i)
            shown.push_back(tree->GetCheckState(optimize->Item(i)));
        return shown;
    };
    std::vector<bool> onlyPaint(common::kOptItemCount, false);
    onlyPaint[15] = true;
    EXPECT_EQ(ticks(), onlyPaint);
    SaveScreenshot("qvmain-optimize.png");

    // The default button ticks every item; away through home and back, the tree shows the file again.
    Click(frame->UtilitySubPage(false)->PushButton(SkinControlKey::IDC_BTN_OPTIMIZE_DEFAULT_SETUP));
    EXPECT_EQ(ticks(), std::vector<bool>(common::kOptItemCount, true));
    Click(frame->Button(SkinButtonKey::IDC_BTN_MAIN));
    Click(frame->Button(SkinButtonKey::IDC_BTN_UTILITY));
    EXPECT_EQ(ticks(), onlyPaint);
    // The same through the scan navigation, and through the start-up tab and the optimisation tab.
    Click(frame->UtilitySubPage(false)->PushButton(SkinControlKey::IDC_BTN_OPTIMIZE_DEFAULT_SETUP));
    Click(frame->Button(SkinButtonKey::IDC_BTN_VACCINE));
    Click(frame->Button(SkinButtonKey::IDC_BTN_UTILITY));
    EXPECT_EQ(ticks(), onlyPaint);
    Click(frame->UtilitySubPage(false)->PushButton(SkinControlKey::IDC_BTN_OPTIMIZE_DEFAULT_SETUP));
    Click(frame->PageWindow(Page::Utility)->Button(SkinButtonKey::IDC_BTN_UTILILTY_STARTUP));
    Click(frame->PageWindow(Page::Utility)->Button(SkinButtonKey::IDC_BTN_UTILILTY_OPTIMIZE));
    EXPECT_EQ(ticks(), onlyPaint);
    EXPECT_EQ(common::ReadOptFlags(folder + "Opt.ini")[0], false);

    // Defaults, one item cleared by hand, then the start button: saved, and the cleaner started with "/s".
    Click(frame->UtilitySubPage(false)->PushButton(SkinControlKey::IDC_BTN_OPTIMIZE_DEFAULT_SETUP));
    tree->SetCheckState(optimize->Item(0), false);
    Click(frame->UtilitySubPage(false)->PushButton(SkinControlKey::IDC_BTN_OPTIMIZE_START));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(dir.path() / "started.txt") == "QvCleaner /s\n"; }));
    const auto items = qv_test::ConfigParserItems(folder + "Opt.ini");
    for (std::size_t i = 0; i < common::kOptItemCount; ++i)
        EXPECT_EQ(
            items.at(std::string(common::kOptItems[i].section) + " " + std::string(common::kOptItems[i].key)),
            i == 0 ? "0" : "1")
            << i;
    EXPECT_EQ(items.at("REG FONT"), "1");
    EXPECT_EQ(items.at("REG HELP"), "0");

    // Saved ticks are what navigation shows.
    Click(frame->Button(SkinButtonKey::IDC_BTN_MAIN));
    Click(frame->Button(SkinButtonKey::IDC_BTN_UTILITY));
    std::vector<bool> saved(common::kOptItemCount, true);
    saved[0] = false;
    EXPECT_EQ(ticks(), saved);
}

TEST_F(UtilityPages, StartupPageListsTheTargetAndRemovesOneEntry) {
    Click(frame->Button(SkinButtonKey::IDC_BTN_UTILITY));
    Click(frame->PageWindow(Page::Utility)->Button(SkinButtonKey::IDC_BTN_UTILILTY_STARTUP));
    qvmain::CStartupPage* startup = frame->StartupPage();
    wxListCtrl* list = startup->List();
    // The registry gives a key's values sorted by name.
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Glim", "Gone", "Helper"}));
    EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"HKLM_RUN", "HKCU_RUN", "HKCU_RUN"}));
    EXPECT_EQ(Column(list, 3)[0], "\"C:\\Tools\\glim.exe\" /tray");
    SaveScreenshot("qvmain-startup.png");

    // The program's icon is one of the 32-pixel icons 7-Zip extracts from it, as ImageMagick draws it; a
    // program that is not there has none.
    wxListItem glim;
    glim.SetId(0);
    glim.SetMask(wxLIST_MASK_IMAGE);
    ASSERT_TRUE(list->GetItem(glim));
    ASSERT_GE(glim.GetImage(), 0);
    wxListItem gone;
    gone.SetId(1);
    gone.SetMask(wxLIST_MASK_IMAGE);
    ASSERT_TRUE(list->GetItem(gone));
    EXPECT_EQ(gone.GetImage(), -1);
    const wxBitmap icon = startup->Icons()->GetBitmap(glim.GetImage());
    ASSERT_EQ(icon.GetWidth(), 32);
    wxImage ours = icon.ConvertToImage();
    if (ours.HasMask() && !ours.HasAlpha())
        ours.InitAlpha(); // the mask as transparency, flattened below as ImageMagick's are
    const std::string oursRaw = WriteImage("startup-icon.png", ours);
    const std::string oursPath = oursRaw + ".flat.png";
    ASSERT_EQ(
        std::system(("convert '" + oursRaw + "' -background white -flatten '" + oursPath + "'").c_str()), 0);
    const stdfs::path extracted = dir.path() / "icons";
    ASSERT_EQ(
        std::system(
            ("7z x -y -o'" + extracted.string() + "' '" + kWineMsiexec + "' -r '*.ico' >/dev/null").c_str()),
        0);
    long best = -1;
    for (const auto& entry : stdfs::recursive_directory_iterator(extracted)) {
        if (!entry.is_regular_file())
            continue;
        const std::string png = entry.path().string() + ".png";
        // Drawn over white, as the list's rows are.
        if (std::system(("convert '" + entry.path().string() +
                         "' -background white -flatten -resize 32x32! '" + png + "' 2>/dev/null")
                            .c_str()) != 0)
            continue;
        // Edges drawn half-transparent may blend a shade apart; the picture itself must be the same.
        const long differing = CompareImages(png, oursPath, 12);
        if (differing >= 0 && (best < 0 || differing < best))
            best = differing;
    }
    EXPECT_GE(best, 0);
    EXPECT_LE(best, 16);

    // The program's property sheet opens beside the window, without holding it, and lists the file's facts.
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    startup->ShowStartupFileProperties();
    wxDialog* sheet = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->GetTitle().Contains("glim.exe"))
            sheet = d;
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->IsModal());
    wxListCtrl* facts = nullptr;
    for (wxWindow* child : sheet->GetChildren())
        if (auto* l = dynamic_cast<wxListCtrl*>(child))
            facts = l;
    ASSERT_NE(facts, nullptr);
    EXPECT_GT(facts->GetItemCount(), 0);
    sheet->Destroy();
    list->SetItemState(0, 0, wxLIST_STATE_SELECTED);

    // Select "Helper" and press the remove button: gone from the user's Run key, the rest untouched.
    list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Click(frame->UtilitySubPage(true)->PushButton(SkinControlKey::IDC_BTN_STARTUP_DELETE));
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Glim", "Gone"}));
    const stdfs::path prefix = dir.path() / "prefix";
    auto reg = qv::platform::registry::Registry::open({(prefix / "system.reg").string(),
                                                       (prefix / "user.reg").string(),
                                                       (prefix / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    auto run = reg->open_key(qv::platform::registry::Root::CurrentUser, qv::platform::windows_keys::kRun);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->query_string("Helper"));
    EXPECT_TRUE(run->query_string("Gone"));

    // An entry removed behind the page's back: the removal fails, the row stays, marked, and the user is
    // told.
    ASSERT_TRUE(run->delete_value("Gone"));
    list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Click(frame->UtilitySubPage(true)->PushButton(SkinControlKey::IDC_BTN_STARTUP_DELETE));
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Glim", "Gone"}));
    EXPECT_TRUE(startup->Rows()[1].removalFailed);
    EXPECT_FALSE(frame->LastNotice().empty());
    // The refresh button lists afresh: the entry is gone for good.
    Click(frame->UtilitySubPage(true)->PushButton(SkinControlKey::IDC_BTN_STARTUP_REFRESH));
    EXPECT_EQ(Column(list, 0), std::vector<std::string>{"Glim"});
}

// The scan-options page's real-time switch on a target older than NT 5, and with no monitor program to
// start: each time the user is told why in words, the switch stays off and REALTIME says off.
TEST_F(UtilityPages, TheRealtimeSwitchSaysWhyProtectionDidNotStart) {
    const std::string lang = std::string(QV_BIN_DIR) + "/Lang/KR.INI";
    const stdfs::path prefix = dir.path() / "prefix";
    auto reg = qv::platform::registry::Registry::open({(prefix / "system.reg").string(),
                                                       (prefix / "user.reg").string(),
                                                       (prefix / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    const char* versionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    Click(frame->Button(SkinButtonKey::IDC_BTN_VACCINE));
    CSkinButton* realtime = frame->PageWindow(Page::ScanOptions)->Button(SkinButtonKey::IDC_CHK_REALTIME);
    ASSERT_NE(realtime, nullptr);

    ASSERT_TRUE(common::WriteRegistryString(*reg, qv::platform::registry::Root::LocalMachine, versionKey,
                                            "CurrentVersion", "4.0"));
    Click(realtime);
    EXPECT_EQ(frame->LastNotice(), qvmain::LangText(lang, "ID_QVMON_NOT_SUPPORT"));
    EXPECT_FALSE(realtime->GetCheck());
    EXPECT_FALSE(stdfs::exists(dir.path() / "started.txt"));

    ASSERT_TRUE(common::WriteRegistryString(*reg, qv::platform::registry::Root::LocalMachine, versionKey,
                                            "CurrentVersion", "5.1"));
    Click(realtime);
    EXPECT_TRUE(frame->LastNotice().starts_with(qvmain::LangText(lang, "ID_QVMON_START_FAIL") + " "))
        << frame->LastNotice();
    EXPECT_FALSE(realtime->GetCheck());
    EXPECT_EQ(qv_test::ConfigParserItems(folder + "QvCfg.ini").at("BASE REALTIME"), "0");

    // With the program there it starts with "/s" and the switch shows protection on.
    WriteStandIn("qvmon");
    Click(realtime);
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(dir.path() / "started.txt") == "qvmon /s\n"; }));
    EXPECT_TRUE(realtime->GetCheck());
    EXPECT_EQ(qv_test::ConfigParserItems(folder + "QvCfg.ini").at("BASE REALTIME"), "1");
}

} // namespace
