/*
 * Turns inputs of the main window, such as a command-line text, a page, a frame button or a
 * numeric code, into plain values that say what should happen, without touching a window. SwitchTo
 * relies on GroupOf to learn which navigation button stands for a page. ConfirmLeaveScan and
 * MayStartTool decide what may happen while a scan runs and receive the question to the user as a
 * callback. No call changes what a later call returns.
 */
#include "qvmain/main_logic.h"

#include <cctype>

namespace qvmain {

namespace {

// The cast to unsigned char is needed because std::toupper is undefined for negative values, and
// bytes above 0x7F are negative where char is signed.
std::string Upper(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// The whole text must equal one switch, ignoring case. "/scan" sets scan_at_start, while "/scan "
// with a trailing blank, or two switches together, leaves the defaults.
MainCommandLine ParseCommandLine(std::string_view text) {
    MainCommandLine cl;
    if (text.empty())
        return cl;
    const std::string upper = Upper(text);
    if (upper == "/SCAN")
        cl.scan_at_start = true;
    else if (upper == "/LOG REALTIME")
        cl.realtime_log = true;
    return cl;
}

NavButton GroupOf(Page page) {
    switch (page) {
    case Page::Home:
        return NavButton::Home;
    case Page::Utility:
        return NavButton::Utility;
    case Page::Privacy:
        return NavButton::Privacy;
    case Page::ScanOptions:
    case Page::Scan:
    case Page::Report:
    case Page::Quarantine:
        return NavButton::Scan;
    }
    // Reached only by a value outside the cases above, so a page added to the enum without a case
    // lands on Home.
    return NavButton::Home;
}

// SwitchTo(Page::Scan, true, true) activates the Scan button and disables it, and enables the
// others. With change_enabled false the enabled flags stay as PageSwitch sets them up, except for
// the way back from Report and Quarantine.
PageSwitch SwitchTo(Page page, bool change_enabled, bool group_activation) {
    PageSwitch sw;
    sw.page = page;
    sw.visible[static_cast<int>(page)] = true;
    const NavButton group = GroupOf(page);
    // The quarantine and report pages are reached from the scan-options page, whose button then stays live
    // (not greyed): it is the way back.
    const bool group_leads_back = page == Page::Quarantine || page == Page::Report;
    for (std::size_t i = 0; i < kNavButtons.size(); ++i) {
        const bool mine = kNavButtons[i] == group;
        sw.buttons[i].activated = mine && group_activation;
        if (mine && group_leads_back)
            sw.buttons[i].enabled = true;
        else if (change_enabled)
            sw.buttons[i].enabled = !mine;
    }
    return sw;
}

ButtonAction ActionOfButton(FrameButton button) {
    ButtonAction a;
    switch (button) {
    case FrameButton::Home:
        a = {ButtonActionKind::ShowPage, true, false, Page::Home, {}, {}, true};
        break;
    case FrameButton::Scan:
        a = {ButtonActionKind::ShowPage, true, false, Page::ScanOptions, {}, {}, true};
        break;
    case FrameButton::Utility:
        a = {ButtonActionKind::ShowPage, true, false, Page::Utility, {}, {}};
        break;
    case FrameButton::FileSecret:
        a = {ButtonActionKind::RunProgram, true, false, Page::Home, "ID_QVFILE_SECRET", ""};
        break;
    case FrameButton::Config:
        a = {ButtonActionKind::RunProgram, false, true, Page::Home, "ID_CFG_EXE", ""};
        break;
    case FrameButton::Update:
        a = {ButtonActionKind::RunProgram, false, true, Page::Home, "ID_RENOVO_EXE", "/s"};
        break;
    case FrameButton::Report:
        a = {ButtonActionKind::RunProgram, false, true, Page::Home, "ID_REPORT_EXE", ""};
        break;
    case FrameButton::Help:
        a.kind = ButtonActionKind::HelpMenu;
        break;
    case FrameButton::Logo:
    case FrameButton::HomeFrame:
        break;
    }
    // Logo and HomeFrame arrive here with a default ButtonAction.
    return a;
}

// An empty ask counts as No, so the scan goes on and the page stays. Without a running scan the
// defaults come back and nothing is asked.
LeaveScan ConfirmLeaveScan(bool scan_running, const std::function<bool()>& ask) {
    LeaveScan r;
    if (!scan_running)
        return r;
    r.paused_for_question = true;
    if (ask && ask()) {
        r.stop_scan = true;
    } else {
        r.resume_scan = true;
        r.stay = true;
    }
    return r;
}

// The question is put only when the action wants it and a scan runs. An empty ask then refuses the
// start.
bool MayStartTool(const ButtonAction& action, bool scan_running, const std::function<bool()>& ask) {
    if (!action.ask_during_scan || !scan_running)
        return true;
    return ask && ask();
}

std::vector<MainAction> ClosingActions() {
    return {MainAction::ReleaseResults, MainAction::FreeMainImages, MainAction::SaveOptimizeOptions,
            MainAction::TellMonitorStart, MainAction::CloseWindow};
}

// A code without a case gives an empty list, so it asks for no action.
std::vector<MainAction> ActionsForCode(std::uint32_t code) {
    switch (code) {
    case 200:
        return ClosingActions();
    case 203:
        return {MainAction::RefreshMonitorState};
    case 204:
    case 205:
        return {MainAction::ShowProtectionOff};
    default:
        return {};
    }
}

const std::vector<HelpMenuItem>& HelpMenu() {
    static const std::vector<HelpMenuItem> menu = {
        {0, 32780, "ID_POPUP_HELP"},     {1, 32781, "ID_POPUP_README"},   {2, 0, ""},
        {3, 32782, "ID_POPUP_FAQ"},      {4, 32778, "ID_POPUP_HOMEPAGE"}, {5, 0, ""},
        {6, 32779, "ID_POPUP_APP_INFO"},
    };
    return menu;
}

} // namespace qvmain
