// The main window's decisions: command line, page switch, frame buttons, leaving a scan, command codes.
#include "qvmain/main_logic.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace qvmain;

// The text must equal one of the two switches apart from letter case. A trailing space, an extra
// argument, a doubled inner space or a missing slash all make it no switch, and such a text counts
// as a plain start, which still runs the updater.
TEST(CommandLine, OnlyTheWholeSwitchInAnyCase) {
    const struct {
        const char* text;
        // In each row updater is true exactly when scan and log are both false, so a new switch
        // needs its own column here as well as a decision about the updater.
        bool scan, log, updater;
    } cases[] = {
        {"", false, false, true},
        {"/SCAN", true, false, false},
        {"/scan", true, false, false},
        {"/sCaN", true, false, false},
        {"/SCAN ", false, false, true},
        {"/SCAN /X", false, false, true},
        {"/LOG REALTIME", false, true, false},
        {"/log realtime", false, true, false},
        {"/LOG  REALTIME", false, false, true},
        {"/LOG", false, false, true},
        {"SCAN", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MainCommandLine cl = ParseCommandLine(c.text);
        EXPECT_EQ(cl.scan_at_start, c.scan);
        EXPECT_EQ(cl.realtime_log, c.log);
        EXPECT_EQ(cl.StartsUpdater(), c.updater);
    }
}

TEST(Navigation, ExactlyOnePageAndItsGroupButton) {
    // leads_back: the page is reached from its group's first page, whose button stays live to go back.
    const struct {
        Page page;
        NavButton group;
        bool leads_back;
    } cases[] = {{Page::Home, NavButton::Home, false},      {Page::ScanOptions, NavButton::Scan, false},
                 {Page::Scan, NavButton::Scan, false},      {Page::Report, NavButton::Scan, true},
                 {Page::Quarantine, NavButton::Scan, true}, {Page::Utility, NavButton::Utility, false},
                 {Page::Privacy, NavButton::Privacy, false}};
    for (const auto& c : cases) {
        for (bool change_enabled : {true, false}) {
            // Packs both loop variables into one number: page value times ten, plus 1 when
            // change_enabled is true. A failure traced as 31 is page value 3 with change_enabled
            // true.
            SCOPED_TRACE(static_cast<int>(c.page) * 10 + change_enabled);
            const PageSwitch sw = SwitchTo(c.page, change_enabled);
            // The count and the index check need each other: a count of one would pass with the
            // wrong page shown, and the index check alone would pass with two pages shown.
            EXPECT_EQ(std::count(sw.visible.begin(), sw.visible.end(), true), 1);
            EXPECT_TRUE(sw.visible[static_cast<int>(c.page)]);
            // Entry i of sw.buttons belongs to kNavButtons[i], so the two must keep the same
            // order.
            for (std::size_t i = 0; i < kNavButtons.size(); ++i) {
                const bool mine = kNavButtons[i] == c.group;
                EXPECT_EQ(sw.buttons[i].activated, mine);
                // This case comes first because it holds whatever change_enabled is: Report and
                // Quarantine enable the Scan button even with change_enabled false, while the
                // other buttons then carry no enabled value at all.
                if (mine && c.leads_back)
                    EXPECT_EQ(sw.buttons[i].enabled, true);
                else if (change_enabled)
                    EXPECT_EQ(sw.buttons[i].enabled, !mine);
                else
                    EXPECT_FALSE(sw.buttons[i].enabled.has_value());
            }
        }
    }
    // A skin without the activation flag shows no mark.
    const PageSwitch plain = SwitchTo(Page::Home, true, false);
    // Even Home's own button is unmarked here, though the same switch with the default third
    // argument marks it in the loop above.
    EXPECT_TRUE(
        std::none_of(plain.buttons.begin(), plain.buttons.end(), [](auto& b) { return b.activated; }));
}

TEST(FrameButtons, WhatEachDoes) {
    const struct {
        FrameButton button;
        ButtonActionKind kind;
        // No row sets both: a button either goes through the leave-scan question or asks before
        // its tool starts, so the user never gets two questions for one click.
        bool leave_check, ask;
        std::string_view program, parameters;
        bool reload_optimize;
    } cases[] = {
        // Home and scan navigation read Opt.ini again (unsaved optimisation ticks go); utility keeps them.
        {FrameButton::Home, ButtonActionKind::ShowPage, true, false, "", "", true},
        {FrameButton::Scan, ButtonActionKind::ShowPage, true, false, "", "", true},
        {FrameButton::Utility, ButtonActionKind::ShowPage, true, false, "", "", false},
        {FrameButton::FileSecret, ButtonActionKind::RunProgram, true, false, "ID_QVFILE_SECRET", "", false},
        {FrameButton::Config, ButtonActionKind::RunProgram, false, true, "ID_CFG_EXE", "", false},
        {FrameButton::Update, ButtonActionKind::RunProgram, false, true, "ID_RENOVO_EXE", "/s", false},
        {FrameButton::Report, ButtonActionKind::RunProgram, false, true, "ID_REPORT_EXE", "", false},
        {FrameButton::Help, ButtonActionKind::HelpMenu, false, false, "", "", false},
        {FrameButton::Logo, ButtonActionKind::None, false, false, "", "", false},
        {FrameButton::HomeFrame, ButtonActionKind::None, false, false, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button));
        const ButtonAction a = ActionOfButton(c.button);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.leave_scan_check, c.leave_check);
        EXPECT_EQ(a.ask_during_scan, c.ask);
        EXPECT_EQ(a.program_key, c.program);
        EXPECT_EQ(a.parameters, c.parameters);
        EXPECT_EQ(a.reload_optimize, c.reload_optimize);
    }
    // The page is checked apart from the table because it matters only to ShowPage. The Scan
    // button leads to the options page, not to the page of a running scan.
    EXPECT_EQ(ActionOfButton(FrameButton::Scan).page, Page::ScanOptions);
    EXPECT_EQ(ActionOfButton(FrameButton::Utility).page, Page::Utility);
}

TEST(LeavingAScan, AsksOnlyWhileOneRuns) {
    int asked = 0;
    // The comma operator counts the call and then gives the answer, so asked grows by one per
    // question whichever answer is given.
    auto yes = [&] { return ++asked, true; };
    auto no = [&] { return ++asked, false; };
    LeaveScan r = ConfirmLeaveScan(false, yes);
    EXPECT_FALSE(r.stay);
    EXPECT_FALSE(r.stop_scan);
    EXPECT_EQ(asked, 0);
    r = ConfirmLeaveScan(true, yes);
    // Both answers hold the scan during the question; they differ in what follows. Yes stops it
    // without resuming, No stays on the page and resumes it.
    EXPECT_TRUE(r.paused_for_question && r.stop_scan && !r.stay && !r.resume_scan);
    r = ConfirmLeaveScan(true, no);
    EXPECT_TRUE(r.paused_for_question && r.stay && r.resume_scan && !r.stop_scan);
    EXPECT_EQ(asked, 2);
}

TEST(LeavingAScan, ToolsThatMayCloseTheWindowAskFirst) {
    int asked = 0;
    auto no = [&] { return ++asked, false; };
    auto yes = [&] { return ++asked, true; };
    for (FrameButton b : {FrameButton::Config, FrameButton::Update, FrameButton::Report}) {
        // Allowed although the callback would answer No, because without a running scan it is not
        // called.
        EXPECT_TRUE(MayStartTool(ActionOfButton(b), false, no));
        EXPECT_FALSE(MayStartTool(ActionOfButton(b), true, no));
        EXPECT_TRUE(MayStartTool(ActionOfButton(b), true, yes));
    }
    // Three tools, each asked twice during a scan, give six; the calls without a scan add nothing.
    EXPECT_EQ(asked, 6);
    // The file encryption button leaves the page's scan by the leave-scan question instead.
    EXPECT_TRUE(MayStartTool(ActionOfButton(FrameButton::FileSecret), true, no));
}

TEST(CommandCodes, TheTable) {
    // Vectors compare element by element, so the order of these steps is tested too, with
    // CloseWindow last.
    const std::vector<MainAction> closing = {MainAction::ReleaseResults, MainAction::FreeMainImages,
                                             MainAction::SaveOptimizeOptions, MainAction::TellMonitorStart,
                                             MainAction::CloseWindow};
    const struct {
        uint32_t code;
        std::vector<MainAction> actions;
    } cases[] = {
        {200, closing},
        {203, {MainAction::RefreshMonitorState}},
        {204, {MainAction::ShowProtectionOff}},
        {205, {MainAction::ShowProtectionOff}},
        {206, {}},
        {207, {}},
        {209, {}},
        {999, {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ActionsForCode(c.code), c.actions);
    }
    // Code 200 and the window's own closing list must stay identical, so a close requested by
    // another program takes the same steps.
    EXPECT_EQ(ClosingActions(), closing);
}

TEST(HelpMenu, SevenPositionsWithTwoSeparators) {
    const auto& menu = HelpMenu();
    // An assertion that ends the test, since the fixed indexes below would read past the end of a
    // shorter menu.
    ASSERT_EQ(menu.size(), 7u);
    for (std::size_t i = 0; i < menu.size(); ++i)
        EXPECT_EQ(menu[i].position, static_cast<int>(i));
    EXPECT_EQ(menu[2].text_key, "");
    EXPECT_EQ(menu[5].text_key, "");
    EXPECT_EQ(menu[6].command, 32779);
    EXPECT_EQ(menu[6].text_key, "ID_POPUP_APP_INFO");
}

} // namespace
