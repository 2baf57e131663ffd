#pragma once

// The main window's decisions, without a window: the command line, the page switch with the rule for
// leaving a running scan, what each frame button does, and what each command code sent by another program
// does. The window (QvMain) carries the actions out.
//
//     MainCommandLine cl = qvmain::ParseCommandLine("/scan");        // cl.scan_at_start
//     PageSwitch sw = qvmain::SwitchTo(Page::Utility, true);          // activation and enabling of
//     1001..1004 std::vector<MainAction> todo = qvmain::ActionsForCode(200);     // the closing procedure

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvmain {

struct MainCommandLine {
    bool scan_at_start = false; // "/SCAN"
    bool realtime_log = false;  // "/LOG REALTIME"
    // The updater's silent check ("/b") runs only at a start without a switch.
    bool StartsUpdater() const { return !scan_at_start && !realtime_log; }
};

// The command line as one text: compared whole without regard to case; anything else changes nothing.
MainCommandLine ParseCommandLine(std::string_view text);

// The pages of the screen container, in the order they are made.
enum class Page { Home, ScanOptions, Privacy, Utility, Scan, Report, Quarantine };
inline constexpr int kPageCount = 7;

// The four navigation buttons of the frame, by control id.
enum class NavButton { Home = 1001, Scan = 1002, Privacy = 1003, Utility = 1004 };
inline constexpr std::array<NavButton, 4> kNavButtons = {NavButton::Home, NavButton::Scan, NavButton::Privacy,
                                                         NavButton::Utility};

// The navigation button whose group a page belongs to.
NavButton GroupOf(Page page);

struct NavButtonState {
    bool activated = false;
    std::optional<bool> enabled; // nothing: left as it was
};

struct PageSwitch {
    Page page = Page::Home;
    std::array<bool, kPageCount> visible{}; // exactly one true
    std::array<NavButtonState, 4> buttons;  // in kNavButtons order
};

// ShowPage: the group's button activated (when its skin record asks for activation) and the others not;
// with change_enabled (the navigation buttons and the real-time-log start) the group's button is disabled
// and the other three enabled.
PageSwitch SwitchTo(Page page, bool change_enabled, bool group_activation = true);

// The frame's buttons and what they do.
enum class FrameButton {
    Logo = 1000,
    Home = 1001,
    Scan = 1002,
    FileSecret = 1003,
    Utility = 1004,
    Config = 1005,
    Update = 1006,
    Report = 1007,
    Help = 1008,
    HomeFrame = 1009,
};

enum class ButtonActionKind { None, ShowPage, RunProgram, HelpMenu };
struct ButtonAction {
    ButtonActionKind kind = ButtonActionKind::None;
    bool leave_scan_check = false; // ask before leaving a running scan
    bool ask_during_scan = false;  // a tool that may close the main program: ask while a scan runs
    Page page = Page::Home;
    std::string_view program_key; // language key of the program's file name
    std::string_view parameters;
    // The optimisation page reads Opt.ini again: ticks not saved by its start button are dropped.
    bool reload_optimize = false;
};
ButtonAction ActionOfButton(FrameButton button);

// The leave-scan rule. `ask` shows the question (ID_ERROR_SCANING_STOP) and returns true for Yes.
struct LeaveScan {
    bool stay = false; // the caller does nothing further
    bool paused_for_question = false;
    bool stop_scan = false; // clear the running flag, stop the scan, log ID_REPORT_SCAN_USER_END
    bool resume_scan = false;
};
LeaveScan ConfirmLeaveScan(bool scan_running, const std::function<bool()>& ask);

// A tool button during a scan: the updater among them would close this window with code 200 and lose the
// results, so the user is asked first. Without a scan, or on Yes, the program starts.
bool MayStartTool(const ButtonAction& action, bool scan_running, const std::function<bool()>& ask);

// What a command code sent by another program does.
enum class MainAction {
    ReleaseResults,      // the scan page's result list lets go of its rows
    FreeMainImages,      // the skin frees the main window's images
    SaveOptimizeOptions, // the optimisation page writes Opt.ini
    TellMonitorStart,    // code 203 to the monitor's window, when it exists
    CloseWindow,
    RefreshMonitorState, // the scan-options page asks the monitor (206), stores [BASE] REALTIME, redraws
    ShowProtectionOff,   // the home page's 1011 and the scan-options page's toggle unchecked
};
// 200: the closing procedure; 203: refresh; 204 and 205: protection shown off; anything else: nothing.
std::vector<MainAction> ActionsForCode(std::uint32_t code);
// The closing procedure (code 200 and the window's close box).
std::vector<MainAction> ClosingActions();

// The help menu, by position: separators at 2 and 5.
struct HelpMenuItem {
    int position;
    int command;
    std::string_view text_key; // "" for a separator
};
const std::vector<HelpMenuItem>& HelpMenu();

} // namespace qvmain
