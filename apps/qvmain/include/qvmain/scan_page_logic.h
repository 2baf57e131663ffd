#pragma once

// The scan page and the scan-options page without a window: the scan's states with the buttons each
// enables, the folders a checked tree stands for, adding an exception, and the real-time switch.
//
//     ScanState s = ScanState::Idle;
//     s = qvmain::NextScanState(s, ScanEvent::Prepare);           // Loading
//     ScanButtons b = qvmain::ButtonsOf(s, rows_listed);           // what is enabled, the pause button's
//     text

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvmain {

enum class ScanState {
    Idle,    // nothing ran since the page was shown
    Loading, // the databases load behind the progress dialog
    Running,
    Paused,
    Finished, // a complete run ended
    Stopped,  // the user stopped it (or loading failed)
    Repairing,
    Repaired,
};

enum class ScanEvent {
    Prepare,         // PrepareScan
    DatabasesLoaded, // the databases-ready flag with the run going on
    LoadFailed,
    Pause,    // the pause question answered Yes
    Resume,   // the resume question answered Yes
    Stop,     // StopScan (leave-scan Yes)
    RunEnded, // the end of a complete run
    RepairStart,
    RepairEnded,
    Back, // the back button: a paused run goes on, the scan-options page is shown
};

// The state after an event; an event that does not apply leaves the state as it is.
ScanState NextScanState(ScanState state, ScanEvent event);

struct ScanButtons {
    bool repair = false;      // 1023
    bool check_all = false;   // 1024
    bool uncheck_all = false; // 1025
    bool pause = false;       // 1028
    bool back = false;        // 1029
    bool navigation = true;   // the main window's four navigation buttons
    std::string_view pause_text_key = "ID_SCANING_BTN_PAUSE";
    bool operator==(const ScanButtons&) const = default;
};
// rows_listed: the result list has at least one row.
ScanButtons ButtonsOf(ScanState state, bool rows_listed);
bool IsScanRunning(ScanState state); // Loading, Running, Paused: leaving asks first

// A folder of the tree as the page sees it: its path (code page 949; empty when the shell gives none),
// its check box, and the children it was expanded to.
struct FolderNode {
    std::string path;
    bool checked = false;
    std::vector<FolderNode> children;
};
// The folders a tree stands for: a checked item without children gives its path; an item with children
// gives what its children give (a checked but never-expanded folder stands for its whole tree, an expanded
// one for its checked children). Items without a path are left out.
void CollectCheckedFolders(const std::vector<FolderNode>& siblings, std::vector<std::string>& folders);

// Adding a detection to the exceptions from the result list.
struct ExceptionRequest {
    bool library_bound = true;
    bool row_selected = false;
    bool top_level = false;
    std::string name; // column 0 of the row
};
struct ExceptionPlan {
    bool ask = false;     // the name followed by ID_SCAN_EXCEPT_ADD_CHECK, Yes/No
    std::string question; // when ask
};
ExceptionPlan PlanAddException(const ExceptionRequest& request, const std::string& check_text);
// After Yes and the library's answer: the message key ("" for none), whether SCAN_EXCEPT becomes 1; the
// monitor is told (code 208) in every case.
struct ExceptionOutcome {
    std::string_view message_key;
    bool write_scan_except = false;
    bool tell_monitor = true;
};
ExceptionOutcome OutcomeOfAddException(int library_result);

// The real-time switch of the scan-options page.
struct RealtimeToggle {
    bool refuse = false;               // not NT 5 or later: ID_QVMON_NOT_SUPPORT, nothing else
    std::optional<std::uint32_t> code; // 200 (protection runs) or 203 (paused) to the monitor
    bool start_monitor = false;        // no monitor window: start qvmon "/s"
    int shown = 0;                     // the switch and [BASE] REALTIME afterwards
};
// monitor_state: the monitor's answer to 206, nothing when it has no window.
RealtimeToggle ToggleRealtime(bool nt5_or_later, std::optional<std::int64_t> monitor_state);

} // namespace qvmain
