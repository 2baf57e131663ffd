/*
 * Decision rules for the scan page, kept as plain functions: each result depends only on the
 * arguments, and no state is held between calls. A caller feeds the current state and an event to
 * NextScanState, keeps the returned state, and passes it to ButtonsOf to learn which controls to
 * enable. The remaining functions gather checked folders, decide whether to ask about an exception
 * and what follows from its result code, and work out a realtime monitor switch.
 */
#include "qvmain/scan_page_logic.h"

namespace qvmain {

ScanState NextScanState(ScanState s, ScanEvent e) {
    using S = ScanState;
    using E = ScanEvent;
    // An event that does not fit the current state returns that state unchanged. For example,
    // DatabasesLoaded arriving after Stop leaves Stopped in place instead of starting a run.
    switch (e) {
    case E::Prepare:
        return s == S::Idle || s == S::Finished || s == S::Stopped || s == S::Repaired ? S::Loading : s;
    case E::DatabasesLoaded:
        return s == S::Loading ? S::Running : s;
    case E::LoadFailed:
        return s == S::Loading ? S::Stopped : s;
    case E::Pause:
        return s == S::Running ? S::Paused : s;
    case E::Resume:
        return s == S::Paused ? S::Running : s;
    case E::Stop:
        return s == S::Loading || s == S::Running || s == S::Paused ? S::Stopped : s;
    case E::RunEnded:
        return s == S::Running ? S::Finished : s;
    case E::RepairStart:
        // The repair stops a paused run first.
        return s == S::Paused || s == S::Finished || s == S::Stopped || s == S::Repaired ? S::Repairing : s;
    case E::RepairEnded:
        return s == S::Repairing ? S::Repaired : s;
    case E::Back:
        return s == S::Paused ? S::Running : s;
    }
    return s;
}

bool IsScanRunning(ScanState s) {
    return s == ScanState::Loading || s == ScanState::Running || s == ScanState::Paused;
}

ScanButtons ButtonsOf(ScanState s, bool rows) {
    ScanButtons b;
    // Fields that a case does not set keep the defaults declared in ScanButtons.
    switch (s) {
    case ScanState::Idle:
    case ScanState::Stopped:
        b.pause = true;
        b.back = true;
        break;
    case ScanState::Loading:
        break;
    case ScanState::Running:
        b.pause = true;
        b.back = true;
        break;
    case ScanState::Paused:
        b.repair = b.check_all = b.uncheck_all = rows; // a paused run can be repaired
        b.pause = true;
        b.back = true;
        b.pause_text_key = "ID_SCANING_BTN_START";
        break;
    case ScanState::Finished:
        b.repair = b.check_all = b.uncheck_all = rows;
        b.back = true;
        break;
    case ScanState::Repairing:
        b.navigation = false;
        break;
    case ScanState::Repaired:
        // Unlike Paused and Finished, this state ignores rows.
        b.repair = b.check_all = b.uncheck_all = true;
        b.back = true;
        break;
    }
    return b;
}

void CollectCheckedFolders(const std::vector<FolderNode>& siblings, std::vector<std::string>& folders) {
    for (const FolderNode& node : siblings) {
        // Only leaves are collected: a parent's own check mark is not consulted, and its children
        // decide. Paths are appended depth first, so earlier entries in folders survive.
        if (!node.children.empty())
            CollectCheckedFolders(node.children, folders);
        else if (node.checked && !node.path.empty())
            folders.push_back(node.path);
    }
}

ExceptionPlan PlanAddException(const ExceptionRequest& r, const std::string& check_text) {
    ExceptionPlan plan;
    if (!r.library_bound || !r.row_selected || !r.top_level || r.name.empty())
        return plan;
    plan.ask = true;
    plan.question = r.name + check_text;
    return plan;
}

ExceptionOutcome OutcomeOfAddException(int result) {
    ExceptionOutcome o;
    // An entry that already exists (-1) sets write_scan_except just as a new one (0) does; only
    // the message differs.
    switch (result) {
    case 0:
        o.message_key = "ID_SCAN_EXCEPT_ADD_OK";
        o.write_scan_except = true;
        break;
    case -1:
        o.message_key = "ID_SCAN_EXCEPT_ALREADY_ADD";
        o.write_scan_except = true;
        break;
    case 1:
        o.message_key = "ID_SCAN_EXCEPT_ADD_FAIL";
        break;
    default:
        break; // no message; the monitor is still told
    }
    return o;
}

RealtimeToggle ToggleRealtime(bool nt5_or_later, std::optional<std::int64_t> state) {
    RealtimeToggle t;
    if (!nt5_or_later) {
        t.refuse = true;
        return t;
    }
    if (!state) {
        t.start_monitor = true;
        t.shown = 1;
        return t;
    }
    // State 1 gives code 200 and shows 0. Any other value, such as 0, gives 203 and shows 1.
    t.code = *state == 1 ? 200u : 203u;
    t.shown = *state == 1 ? 0 : 1;
    return t;
}

} // namespace qvmain
