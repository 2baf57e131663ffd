// QvMain's window under Xvfb: its title and receiver, the page switch driven by real clicks, the tool
// buttons starting stand-in programs that record their switches, code 200 sent by QvKillProc from another
// process, and the screen compared with the skin's own colours by ImageMagick.
#include "gui_support.h"
#include "main_frame_fixture.h"
#include "platform/ipc.h"
#include "platform/text.h"
#include "qv_paths.h"
#include "qvmain/main_frame.h"
#include "qvmain/report_page.h"
#include "qvmain/scan_page.h"
#include "qvmain/texts.h"
#include "scripted_engine.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "uikit/info_list.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/skinned_page.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

namespace {

namespace stdfs = std::filesystem;
using qvmain::Page;

using qvmain_test::ReadAll;

// A program folder with the skin, the language files and stand-ins of the programs the buttons start; each
// stand-in appends its name and arguments to started.txt.
class MainWindow : public qvmain_test::MainFrameTest {
protected:
    MainWindow() : MainFrameTest("qv-main-gui") {}

    void SetUp() override {
        PrepareFolder();
        for (const char* program : {"QvCfg", "Renovo", "QvReport", "QvFileSecret", "QvSysInfo"})
            WriteStandIn(program);
        dir.Write("UpInf.html", "one\r\ntwo\r\nthree\r\n");
        dir.Write("AddInf.html", "a\r\nb\r\nc\r\n");
        dir.Write("alim.html", "http://www.example.com/notice\r\n<b>notice</b>\r\n");
        ShowFrame();
    }

    std::string Title() const {
        return qvmain::LangText(std::string(QV_BIN_DIR) + "/Lang/KR.INI", "ID_APP_TITLE");
    }
};

TEST_F(MainWindow, TitleReceiverAndOnlyTheHomePageAtStart) {
    EXPECT_EQ(SkinTextCp949(frame->GetTitle()), Title());
    EXPECT_FALSE(Title().empty());
    EXPECT_TRUE(qv::platform::ipc::window_exists(Title()));
    EXPECT_EQ(VisiblePages(), std::vector<Page>{Page::Home});
    // The start without a switch runs the updater's silent check.
    EXPECT_TRUE(WaitUntil(
        [&] { return ReadAll(dir.path() / "started.txt").find("Renovo /b") != std::string::npos; }));
}

TEST_F(MainWindow, EachNavigationButtonShowsItsScreen) {
    const struct {
        SkinButtonKey button;
        Page page;
    } cases[] = {{SkinButtonKey::IDC_BTN_UTILITY, Page::Utility},
                 {SkinButtonKey::IDC_BTN_VACCINE, Page::ScanOptions},
                 {SkinButtonKey::IDC_BTN_MAIN, Page::Home}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.page));
        Click(frame->Button(c.button));
        EXPECT_EQ(VisiblePages(), std::vector<Page>{c.page});
        // The group's button is shown pressed and disabled; the others are enabled.
        EXPECT_TRUE(frame->Button(c.button)->IsDisabledLook());
    }
    // The utility page's tabs switch its two sub-pages.
    Click(frame->Button(SkinButtonKey::IDC_BTN_UTILITY));
    Click(frame->PageWindow(Page::Utility)->Button(SkinButtonKey::IDC_BTN_UTILILTY_STARTUP));
    EXPECT_TRUE(frame->UtilitySubPage(true)->IsShown());
    EXPECT_FALSE(frame->UtilitySubPage(false)->IsShown());
}

TEST_F(MainWindow, ToolButtonsStartTheirPrograms) {
    const stdfs::path started = dir.path() / "started.txt";
    WaitUntil([&] { return stdfs::exists(started); }); // the updater's start check
    stdfs::remove(started);
    for (SkinButtonKey key : {SkinButtonKey::IDC_BTN_CFG, SkinButtonKey::IDC_BTN_UPDATE,
                              SkinButtonKey::IDC_BTN_REPORT, SkinButtonKey::IDC_BTN_PRIVARCY})
        Click(frame->Button(key));
    const std::string want = "QvCfg \nRenovo /s\nQvReport \nQvFileSecret \n";
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(started).size() >= want.size(); }));
    EXPECT_EQ(ReadAll(started), want);
    EXPECT_EQ(VisiblePages(), std::vector<Page>{Page::Home});

    // A program that is not there is said so.
    stdfs::remove(dir.path() / "QvReport");
    Click(frame->Button(SkinButtonKey::IDC_BTN_REPORT));
    EXPECT_NE(frame->LastNotice().find("QvReport"), std::string::npos);
}

TEST_F(MainWindow, CodesFromAnotherProgram) {
    // 204 shows protection off; 207 and 999 change nothing.
    CSkinButton* realtime =
        frame->PageWindow(Page::Home)->Button(SkinButtonKey::IDC_CHK_REALTIME_SETUP_STATE);
    realtime->SetCheck(true);
    for (const char* code : {"207", "999"}) {
        const std::string command = std::string(QV_BIN_DIR) + "/QvKillProc '" +
                                    qv::platform::text::cp949_to_utf8(Title()).value() + "|" + code + "'";
        std::thread sender([command] { (void)std::system(command.c_str()); });
        Pump(400);
        sender.join();
        EXPECT_TRUE(frame);
    }
    EXPECT_TRUE(realtime->GetCheck());

    // QvKillProc "<title>|200", from another process: the window closes.
    const std::string command = std::string(QV_BIN_DIR) + "/QvKillProc '" +
                                qv::platform::text::cp949_to_utf8(Title()).value() + "|200'";
    int status = -1;
    std::thread sender([&] { status = std::system(command.c_str()); });
    const bool closed = WaitUntil([&] { return !frame; }, 30000);
    sender.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(status, 0);
    // The closing procedure freed the main window's images, and only those.
    EXPECT_EQ(skin.MainWindow().frame.bitmap, nullptr);
    EXPECT_EQ(skin.MainWindow().band.bitmap, nullptr);
    EXPECT_EQ(skin.Page(SkinPageKey::IDD_TQ_OPTIMIZE_DIALOG).image.bitmap, nullptr);
    EXPECT_NE(skin.AboutBox().frame.bitmap, nullptr);
}

TEST_F(MainWindow, TheScreenShowsTheSkinsColours) {
    // The band above the buttons, right of the logo and left of the frame buttons: no text there. The screen
    // against the band image nine-sliced as the skin says, by ImageMagick.
    Pump(300);
    const wxSize client = frame->GetClientSize();
    const SkinImageRecord& band = skin.MainWindow().band;
    ASSERT_NE(band.bitmap, nullptr);
    const wxImage expected = SkinToImage(NineSliceCompose(
        *band.bitmap, {band.imageGaps[0], band.imageGaps[1], band.imageGaps[2], band.imageGaps[3]},
        wxSize(client.x, band.height), SkinRgb(255, 255, 255)));
    const wxRect area(180, 4, 200, 40);
    const wxPoint origin = frame->ClientToScreen(wxPoint(0, 0));
    const wxImage shown = ScreenRegion(wxRect(origin + area.GetTopLeft(), area.GetSize()));
    const std::string a = WriteImage("band-expected.png", expected.GetSubImage(area));
    const std::string b = WriteImage("band-shown.png", shown);
    EXPECT_EQ(CompareImages(a, b), 0);
    // For a look by a person: the whole window.
    WriteImage("qvmain-window.png", ScreenRegion(wxRect(origin, client)));
}

TEST_F(MainWindow, ScanOptionsSwitchAndButtons) {
    Click(frame->Button(SkinButtonKey::IDC_BTN_VACCINE));
    CSkinnedPage* options = frame->PageWindow(Page::ScanOptions);
    CSkinButton* signature = options->Button(SkinButtonKey::IDC_CHK_VACCINE_SIGNATURE_SCAN);
    ASSERT_FALSE(signature->GetCheck());
    Click(signature);
    EXPECT_TRUE(signature->GetCheck());
    EXPECT_NE(ReadAll(dir.path() / "QvCfg.ini").find("SIGNATURE=1"), std::string::npos);
    Click(signature);
    EXPECT_FALSE(signature->GetCheck());
    EXPECT_NE(ReadAll(dir.path() / "QvCfg.ini").find("SIGNATURE=0"), std::string::npos);

    const stdfs::path started = dir.path() / "started.txt";
    WaitUntil([&] { return stdfs::exists(started); });
    stdfs::remove(started);
    Click(options->Button(SkinButtonKey::IDC_BTN_VACCINE_SCHEDULE));
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(started) == "QvCfg /RESERVATION\n"; })) << ReadAll(started);
    // The quarantine and report buttons switch pages within the scan group.
    // The scan tab reads there as the tab row's current one: live (not greyed, it leads back to the
    // options) and in its activated face, the other tabs plain.
    const auto scanTabIsCurrent = [&] {
        CSkinButton* scan = frame->Button(SkinButtonKey::IDC_BTN_VACCINE);
        EXPECT_FALSE(scan->IsDisabledLook());
        EXPECT_TRUE(scan->GetActivation());
        EXPECT_EQ(scan->CurrentFrame(), scan->StateFrames().pressed);
        EXPECT_NE(scan->CurrentFrame(), scan->StateFrames().disabled);
        for (SkinButtonKey other :
             {SkinButtonKey::IDC_BTN_MAIN, SkinButtonKey::IDC_BTN_PRIVARCY, SkinButtonKey::IDC_BTN_UTILITY})
            EXPECT_FALSE(frame->Button(other)->GetActivation());
    };
    Click(options->Button(SkinButtonKey::IDC_BTN_VACCINE_QUARANTINE));
    EXPECT_EQ(VisiblePages(), std::vector<Page>{Page::Quarantine});
    scanTabIsCurrent();
    Pump(200);
    WriteImage("qvmain-quarantine-tabs.png",
               ScreenRegion(wxRect(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize())));
    Click(frame->Button(SkinButtonKey::IDC_BTN_VACCINE));
    EXPECT_EQ(VisiblePages(), std::vector<Page>{Page::ScanOptions});
    Click(options->Button(SkinButtonKey::IDC_BTN_VACCINE_LOGO));
    EXPECT_EQ(VisiblePages(), std::vector<Page>{Page::Report});
    scanTabIsCurrent();
}

TEST_F(MainWindow, HomePageNewsAndProtectionFollowTheMonitor) {
    CSkinnedPage* home = frame->PageWindow(Page::Home);
    EXPECT_EQ(home->InfoList(SkinInfoListKey::IDC_LT_UPDATE_INFO)->ItemCount(), 3);
    EXPECT_EQ(home->InfoList(SkinInfoListKey::IDC_LT_ADDITION_INFO)->ItemCount(), 1);
    CSkinButton* realtime = home->Button(SkinButtonKey::IDC_CHK_REALTIME_SETUP_STATE);
    const std::string config = folder + "QvCfg.ini";
    // A stand-in monitor window answering 206 with 1, then 0, then 2 (starting); then none at all. The
    // check says the state in words too: a starting, paused or absent monitor each has its own.
    const std::string lang = std::string(QV_BIN_DIR) + "/Lang/KR.INI";
    const std::string monitor = qvmain::LangText(lang, "ID_QVMON_TITLE");
    const struct {
        std::int64_t reply;
        const char* words;
    } replies[] = {
        {1, "ID_QVMON_STATE_RUNNING"}, {0, "ID_QVMON_STATE_PAUSED"}, {2, "ID_QVMON_STATE_STARTING"}};
    for (const auto& [reply, words] : replies) {
        SCOPED_TRACE(reply);
        auto stand_in =
            qv::platform::ipc::Window::open(monitor, [reply](const qv::platform::ipc::Message& m) {
                return m.code == qv::platform::ipc::COPYDATA_QUERY_STATE ? reply : std::int64_t{0};
            });
        ASSERT_TRUE(stand_in);
        frame->RefreshStatus();
        EXPECT_EQ(realtime->GetCheck(), reply == 1);
        if (reply != 2) {
            EXPECT_NE(ReadAll(config).find("REALTIME=" + std::to_string(reply)), std::string::npos)
                << ReadAll(config);
        }
        EXPECT_EQ(SkinTextCp949(frame->ProtectionWords()->GetLabel()), qvmain::LangText(lang, words));
        if (reply == 2) { // for a look by a person
            Pump(100);
            WriteImage("qvmain-home-starting.png", ScreenRegion(home->GetScreenRect()));
        }
    }
    EXPECT_NE(ReadAll(config).find("REALTIME=0"), std::string::npos) << "a starting monitor changes nothing";
    frame->RefreshStatus();
    EXPECT_FALSE(realtime->GetCheck());
    EXPECT_NE(ReadAll(config).find("REALTIME=0"), std::string::npos);
    EXPECT_EQ(SkinTextCp949(frame->ProtectionWords()->GetLabel()),
              qvmain::LangText(lang, "ID_QVMON_STATE_OFF"));
}

} // namespace

namespace {

// The window over a target made by targetgen, its scan and repair driven by a scripted engine whose rule
// scan waits inside the engine while the gate holds it.
class ScanInTheWindow : public qvmain_test::MainFrameTest {
protected:
    ScanInTheWindow() : MainFrameTest("qv-main-scan") {}

    void SetUp() override {
        PrepareFolder();
        WriteStandIn("Renovo");
        auto parsed = targetgen::parse_description("");
        ASSERT_TRUE(parsed);
        ASSERT_TRUE(targetgen::build_target(*parsed, (dir.path() / "prefix").string(), {}));
        setenv("WINEPREFIX", (dir.path() / "prefix").c_str(), 1);
        dir.Write("data/qvuser.qvd", "db");
        engine->steps = {
            {0, "Adware.Glimmerbar", "adware", 3, 1, "", "C:\\Program Files\\Glimmerbar\\glimupd.exe", "",
             40},
            {1, "", "", 0, 0, "", "", "", 60},
        };
        engine->inside = [this](const std::string& kind) {
            if (kind == "scan")
                gate.Pass();
        };
        scanEngine = engine;
        ShowFrame();
    }
    void TearDown() override {
        gate.Hold(false);
        MainFrameTest::TearDown();
        unsetenv("WINEPREFIX");
    }

    std::string Text(const char* key) const {
        return qvmain::LangText(std::string(QV_BIN_DIR) + "/Lang/KR.INI", key);
    }
    qvmain::CScanPage* Scan() const { return frame->Scan(); }
    bool WaitState(qvmain::ScanState state) {
        return WaitUntil([&] { return Scan()->State() == state; }, 20000);
    }
    std::string PauseLabel() const {
        return SkinTextCp949(Scan()->Page()->PushButton(SkinControlKey::IDC_BTN_VACCINE_PAUSE)->GetLabel());
    }

    std::shared_ptr<scan_run_test::ScriptedEngine> engine = std::make_shared<scan_run_test::ScriptedEngine>();
    scan_run_test::Gate gate;
};

TEST_F(ScanInTheWindow, LeavingARunningScanAsksHoldsItAndStopsItOnlyOnYes) {
    using qvmain::ScanState;
    const stdfs::path started = dir.path() / "started.txt";
    ASSERT_TRUE(WaitUntil([&] { return stdfs::exists(started); })); // the updater's start check
    stdfs::remove(started);

    // A real scan from the home page's quick scan; its rule scan waits in the engine.
    gate.Hold(true);
    Click(frame->PageWindow(Page::Home)->Button(SkinButtonKey::IDC_BTN_QUICK_SCAN));
    ASSERT_TRUE(WaitState(ScanState::Running));
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting(); }, 20000));
    EXPECT_TRUE(frame->PageWindow(Page::Scan)->IsShown());

    // Home asks; while the question is open the run is held (it parks once the engine call returns). No:
    // the run goes on and the scan page stays.
    answer = false;
    bool heldWhileAsked = false;
    onQuestion = [&] {
        gate.Hold(false);
        heldWhileAsked = Scan()->WaitRunParked(std::chrono::seconds(30));
        gate.Hold(true);
    };
    Click(frame->Button(SkinButtonKey::IDC_BTN_MAIN));
    onQuestion = nullptr;
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], Text("ID_ERROR_SCANING_STOP"));
    EXPECT_TRUE(heldWhileAsked);
    EXPECT_EQ(Scan()->State(), ScanState::Running);
    EXPECT_TRUE(frame->PageWindow(Page::Scan)->IsShown());
    EXPECT_FALSE(frame->PageWindow(Page::Home)->IsShown());

    // The updater's button during the scan asks too (its program would close this window); No starts
    // nothing.
    Click(frame->Button(SkinButtonKey::IDC_BTN_UPDATE));
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1], Text("ID_ASK_TOOL_DURING_SCAN"));
    EXPECT_FALSE(stdfs::exists(started));

    // A scan the user paused asks as well; No lets it go on, the pause button saying "pause" again.
    answer = true;
    Click(Scan()->Page()->PushButton(SkinControlKey::IDC_BTN_VACCINE_PAUSE));
    ASSERT_EQ(Scan()->State(), ScanState::Paused);
    answer = false;
    Click(frame->Button(SkinButtonKey::IDC_BTN_UTILITY));
    EXPECT_EQ(questions.back(), Text("ID_ERROR_SCANING_STOP"));
    EXPECT_EQ(Scan()->State(), ScanState::Running);
    EXPECT_EQ(PauseLabel(), Text("ID_SCANING_BTN_PAUSE"));
    EXPECT_TRUE(frame->PageWindow(Page::Scan)->IsShown());

    // Yes: the scan stops, the home page shows, and the scan log says the user stopped it.
    answer = true;
    Click(frame->Button(SkinButtonKey::IDC_BTN_MAIN));
    EXPECT_EQ(questions.back(), Text("ID_ERROR_SCANING_STOP"));
    EXPECT_EQ(Scan()->State(), ScanState::Stopped);
    EXPECT_EQ(VisiblePages(), std::vector<Page>{Page::Home});
    gate.Hold(false);
    ASSERT_TRUE(WaitUntil([&] { return Scan()->LastSummary().has_value(); }, 20000));
    EXPECT_EQ(Scan()->LastSummary()->end, scan_run::RunEnd::Stopped);

    // The report page shows that line last.
    Click(frame->Button(SkinButtonKey::IDC_BTN_VACCINE));
    Click(frame->PageWindow(Page::ScanOptions)->Button(SkinButtonKey::IDC_BTN_VACCINE_LOGO));
    ASSERT_TRUE(WaitUntil([&] { return !frame->ReportPage()->Rows().empty(); }));
    EXPECT_EQ(frame->ReportPage()->Rows().back().message, Text("ID_REPORT_SCAN_USER_END"));
    EXPECT_EQ(frame->ReportPage()->Rows().back().kind, Text("ID_REPORT_TYPE"));

    // The stopped scan leaves the way open: the quick scan starts a new one, which runs to its end.
    Click(frame->Button(SkinButtonKey::IDC_BTN_MAIN));
    Click(frame->PageWindow(Page::Home)->Button(SkinButtonKey::IDC_BTN_QUICK_SCAN));
    ASSERT_TRUE(WaitState(ScanState::Finished));
    EXPECT_EQ(Scan()->LastSummary()->end, scan_run::RunEnd::Complete);
}

} // namespace
