// QvMain's pages read back from the screen by Korean OCR: every button with a text in the skin shows it, in a
// size OCR (and a person) reads. Screenshots of each page go to artefacts/qvmain/ for a person to look at.
#include "common/opt_ini.h"
#include "gui_support.h"
#include "main_frame_fixture.h"
#include "qv_paths.h"
#include "qvmain/about.h"
#include "qvmain/main_frame.h"
#include "qvmain/optimize_page.h"
#include "qvmain/texts.h"
#include "uikit/menu_ids.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_manager.h"
#include "uikit/skin_static.h"
#include "uikit/skinned_page.h"
#include "uikit/tree_controls.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

namespace {

using qvmain::Page;

// Fixture that shows the main frame for each test, with a program folder of its own. The tests
// compare what is on the screen with the captions the loaded skin holds, so a changed skin text
// needs no change here.
class Captions : public qvmain_test::MainFrameTest {
protected:
    Captions() : MainFrameTest("qv-main-captions") {}
    void SetUp() override {
        PrepareFolder();
        for (const char* program : {"QvCfg", "Renovo", "QvReport", "QvFileSecret", "QvSysInfo"})
            WriteStandIn(program);
        ShowFrame();
    }

    // The skin's text converted to UTF-8, the form in which the tests compare it with the text
    // read from the screen.
    std::string SkinCaption(SkinButtonKey key) const { return SkinText(skin.Button(key).text).utf8_string(); }
    // The frame's client area, saved under artefacts/qvmain/ for a person to look at.
    void SaveShot(const std::string& name) {
        std::filesystem::create_directories(QV_QVMAIN_ARTEFACTS);
        // Takes the pixels from the screen and not from the window, so anything lying over the
        // frame would be in the picture too.
        ScreenRegion(wxRect(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize()))
            .SaveFile(wxString::FromUTF8(std::string(QV_QVMAIN_ARTEFACTS) + "/" + name), wxBITMAP_TYPE_PNG);
    }
};

// Visits the four pages in turn and reads each listed button from the screen. A wrong caption is
// noted and the loop goes on, while a missing or hidden button ends the test, as there is nothing
// to read.
TEST_F(Captions, EveryPageShowsItsButtonsTexts) {
    using BK = SkinButtonKey;
    // The reader is told whether the text is darker or lighter than its ground; a new button needs
    // the value that fits its picture in the skin.
    constexpr TextInk dark = TextInk::DarkOnLight, light = TextInk::LightOnDark;
    struct Caption {
        SkinButtonKey key;
        TextInk ink;
    };
    const struct {
        Page page;
        const char* name;
        std::vector<Caption> buttons;
    } pages[] = {
        {Page::Home,
         "home",
         {{BK::IDC_BTN_LOGO, light},
          {BK::IDC_CHK_REALTIME_SETUP_STATE, dark},
          {BK::IDC_CHK_SIGNATURE_SETUP_STATE, dark},
          {BK::IDC_CHK_SCHEDULE_SETUP_STATE, dark},
          {BK::IDC_BTN_QUICK_SCAN, light}}},
        {Page::ScanOptions,
         "scan_options",
         {{BK::IDC_CHK_REALTIME, light},
          {BK::IDC_BTN_VACCINE_SCHEDULE, light},
          {BK::IDC_BTN_VACCINE_QUARANTINE, light},
          {BK::IDC_BTN_VACCINE_USER_PROTECT, light},
          {BK::IDC_BTN_VACCINE_SCAN, light},
          {BK::IDC_CHK_VACCINE_SIGNATURE_SCAN, dark},
          {BK::IDC_BTN_VACCINE_LOGO, light}}},
        {Page::Utility,
         "utility",
         {{BK::IDC_BTN_UTILILTY_OPTIMIZE, light},
          {BK::IDC_BTN_UTILILTY_STARTUP, light},
          {BK::IDC_BTN_UTILILTY_PC_INFO, light}}},
        {Page::Report,
         "report",
         {{BK::IDC_BTN_REPORT_SCAN, light},
          {BK::IDC_BTN_REPORT_EVENT, light},
          {BK::IDC_BTN_REPORT_REALTIME, light}}},
    };
    std::filesystem::create_directories(QV_QVMAIN_ARTEFACTS);
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        frame->ShowPage(p.page, true);
        // Gives the page time to paint; a shot taken at once could still show the page before.
        Pump(300);
        ScreenRegion(wxRect(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize()))
            .SaveFile(wxString::FromUTF8(std::string(QV_QVMAIN_ARTEFACTS) + "/page_" + p.name + ".png"),
                      wxBITMAP_TYPE_PNG);
        for (const Caption& c : p.buttons) {
            const std::string caption = SkinCaption(c.key);
            SCOPED_TRACE(caption);
            // An empty caption would leave nothing to look for in the text read.
            ASSERT_FALSE(caption.empty());
            // Some buttons may belong to the frame itself and others to the page's window, so the
            // frame is asked first and the page second.
            CSkinButton* button =
                frame->Button(c.key) ? frame->Button(c.key) : frame->PageWindow(p.page)->Button(c.key);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->IsShownOnScreen());
            // The last argument names the reading by page and key number, such as "home-" and the
            // number, which keeps the readings of one run apart.
            const std::string read =
                ReadScreenText(button->GetScreenRect(), c.ink,
                               std::string(p.name) + "-" + std::to_string(static_cast<int>(c.key)));
            EXPECT_TRUE(ReadTextHolds(read, caption)) << "read: " << read;
        }
    }
}

// The About box: the program's name, its version and the engine's (the stamps of our own files), the
// databases' version, the copyright and the links as words; white link words on blue, the rest dark on light.
TEST_F(Captions, AboutBoxShowsItsLines) {
    // The databases' version as the updater records it.
    dir.Write("QvCfg.ini", "[VER]\r\nDB=2007041203\r\n");
    // The database version must be in QvCfg.ini by now, since the expected lines below are read
    // from that same file. The pointer owns the dialog, which goes at the end of the test.
    const std::unique_ptr<wxDialog> about = frame->MakeAboutBox();
    about->SetPosition(wxPoint(0, 0));
    about->Show();
    Pump(300);
    ScreenRegion(wxRect(about->ClientToScreen(wxPoint(0, 0)), about->GetClientSize()))
        .SaveFile(wxString::FromUTF8(std::string(QV_QVMAIN_ARTEFACTS) + "/about.png"), wxBITMAP_TYPE_PNG);
    const std::string lang = std::string(QV_BIN_DIR) + "/Lang/KR.INI";
    // The expected lines come from the same reader that the About test checks with fixed values,
    // so this test is about the display. /proc/self/exe is the running test executable, whose own
    // stamp supplies the program's version.
    const qvmain::AboutTexts t =
        qvmain::ReadAboutTexts(lang, "/proc/self/exe", folder + qvmain::kEngineLibrary, folder + "QvCfg.ini");
    // The dialog's first child has to be the skinned page that holds the labels and buttons; a
    // child of another type gives null and stops the test.
    auto* page = dynamic_cast<CSkinnedPage*>(about->GetChildren().front());
    ASSERT_NE(page, nullptr);
    const auto utf8 = [](const std::string& cp949) { return SkinText(cp949).utf8_string(); };
    const struct {
        wxWindow* control;
        std::string text;
        TextInk ink;
    } lines[] = {
        {page->Label(SkinLabelKey::IDC_ST_ABOUT_TITLE), utf8(qvmain::LangText(lang, "ID_APP_TITLE")),
         TextInk::DarkOnLight},
        {page->Label(SkinLabelKey::IDC_ST_ABOUT_VERSION), utf8(t.program_line), TextInk::DarkOnLight},
        {page->Label(SkinLabelKey::IDC_ST_ABOUT_ENGINE_VERSION), utf8(t.engine_line), TextInk::DarkOnLight},
        {page->Label(SkinLabelKey::IDC_ST_ABOUT_DB_VERSION), utf8(t.database_line), TextInk::DarkOnLight},
        {page->Label(SkinLabelKey::IDC_ST_ABOUT_COPYRIGHT), "Copyright", TextInk::DarkOnLight},
        {page->Button(SkinButtonKey::IDC_BTN_ABOUT_HOME), SkinCaption(SkinButtonKey::IDC_BTN_ABOUT_HOME),
         TextInk::LightOnDark},
        {page->Button(SkinButtonKey::IDC_BTN_ABOUT_EMAIL), SkinCaption(SkinButtonKey::IDC_BTN_ABOUT_EMAIL),
         TextInk::LightOnDark},
    };
    int n = 0;
    for (const auto& line : lines) {
        SCOPED_TRACE(line.text);
        // The null check has to come before the use of the control. Both asserts end the test at
        // the first control that is absent or hidden.
        ASSERT_NE(line.control, nullptr);
        ASSERT_TRUE(line.control->IsShownOnScreen());
        const std::string read =
            ReadScreenText(line.control->GetScreenRect(), line.ink, "about-" + std::to_string(n++));
        EXPECT_TRUE(ReadTextHolds(read, line.text)) << "read: " << read;
    }
}

// The optimisation page shows the skin's two labels under its title: the count of ticked items, which
// follows a click on an item, and the sentence that says what to do.
TEST_F(Captions, OptimisationPageShowsTheTickedCountAndItsSentence) {
    // Goes to the page as a user would, by a click on the utility button; the pointers taken next
    // are valid only if that click opened the page.
    Click(frame->Button(SkinButtonKey::IDC_BTN_UTILITY));
    qvmain::COptimizePage* optimize = frame->OptimizePage();
    CSkinnedPage* page = frame->UtilitySubPage(false);
    ASSERT_NE(optimize, nullptr);
    ASSERT_NE(page, nullptr);
    CSkinStatic* count = page->Label(SkinLabelKey::IDC_ST_OPTIMIZE_DETECTED_OBJECT);
    CSkinStatic* info = page->Label(SkinLabelKey::IDC_ST_OPTIMIZE_INFO);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(count->IsShownOnScreen());
    ASSERT_TRUE(info->IsShownOnScreen());
    CTreeOptionsCtrl* tree = optimize->Tree();
    // Labels lying under the tree or over each other would still count as shown, so their
    // rectangles are compared before their text is read.
    ASSERT_FALSE(count->GetScreenRect().Intersects(tree->GetScreenRect()));
    ASSERT_FALSE(info->GetScreenRect().Intersects(count->GetScreenRect()));
    const auto utf8 = [](const std::string& cp949) { return SkinText(cp949).utf8_string(); };
    // The number of ticks at the start is taken from the page and not fixed here, so the test
    // holds for whichever items begin ticked.
    const int before = optimize->TickCount();
    EXPECT_EQ(count->GetValueText(), std::to_string(before));

    // A real click on an unticked item's text ticks it; the count follows.
    std::size_t unticked = 0;
    // Finds the first item without a tick. The bound is tested before the item is asked for, and
    // the assert below fails when all are ticked already.
    while (unticked < common::kOptItemCount && tree->GetCheckState(optimize->Item(unticked)))
        ++unticked;
    ASSERT_LT(unticked, common::kOptItemCount);
    wxRect label;
    // The last argument asks for the rectangle of the text alone, without the check box. The call
    // fails for an item that is not visible, which could not be clicked either.
    ASSERT_TRUE(tree->GetBoundingRect(optimize->Item(unticked), label, true));
    wxUIActionSimulator sim;
    // Aims just inside the text: a label at (40, 10) with a height of 16 is hit at (43, 18) in the
    // tree, which is then turned into screen coordinates.
    sim.MouseMove(tree->ClientToScreen(label.GetPosition() + wxPoint(3, label.height / 2)));
    sim.MouseClick();
    // The simulated click arrives through the event loop, so the new count is waited for. With 5
    // ticks before, the label's value has to become "6".
    ASSERT_TRUE(WaitUntil([&] { return count->GetValueText() == std::to_string(before + 1); }))
        << count->GetValueText();
    // The value can change before the label is painted again, and the picture and the reading
    // below need the new pixels.
    Pump(100);
    SaveShot("page_optimize.png");
    // GetValueText gave the number alone, but the screen shows the skin's caption, a space and the
    // number, so the expected text is put together in that way.
    const struct {
        CSkinStatic* control;
        std::string text;
    } lines[] = {
        {count, utf8(skin.Label(SkinLabelKey::IDC_ST_OPTIMIZE_DETECTED_OBJECT).text) + " " +
                    std::to_string(before + 1)},
        {info, utf8(skin.Label(SkinLabelKey::IDC_ST_OPTIMIZE_INFO).text)},
    };
    int n = 0;
    for (const auto& line : lines) {
        SCOPED_TRACE(line.text);
        const std::string read = ReadScreenText(line.control->GetScreenRect(), TextInk::DarkOnLight,
                                                "optimize-" + std::to_string(n++));
        EXPECT_TRUE(ReadTextHolds(read, line.text)) << "read: " << read;
    }
}

// The help menu's items carry ids wxWidgets accepts (the window tests fail on any "assertion failed") and
// hand the menu's own commands back.
TEST_F(Captions, HelpMenuItemsHaveIdsTheToolkitTakes) {
    // The menu is only built, never opened, so nothing here waits for a choice.
    const std::unique_ptr<wxMenu> menu = frame->MakeHelpMenu();
    std::vector<int> commands;
    for (const wxMenuItem* item : menu->GetMenuItems())
        if (!item->IsSeparator()) {
            // A menu command can lie above this bound, as 32771 does on the startup page. The item
            // therefore carries a mapped id, and MenuCommand has to turn it back into the command.
            EXPECT_LT(item->GetId(), 32767);
            commands.push_back(uikit::MenuCommand(item->GetId()));
            EXPECT_FALSE(item->GetItemLabelText().empty());
        }
    std::vector<int> wanted;
    // Entries without a text key are left out, as the separators were above. What remains must
    // agree in order as well as in content.
    for (const qvmain::HelpMenuItem& item : qvmain::HelpMenu())
        if (!item.text_key.empty())
            wanted.push_back(item.command);
    EXPECT_EQ(commands, wanted);
}

} // namespace
