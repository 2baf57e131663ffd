// The scan page's states and buttons, the checked tree's folders, adding an exception, the real-time switch.
#include "qvmain/scan_page_logic.h"

#include <gtest/gtest.h>

namespace {

using namespace qvmain;
using S = ScanState;
using E = ScanEvent;

// Rows whose two states are equal pin events that must change nothing: Prepare during Running does
// not restart the scan, and a DatabasesLoaded arriving in Idle does not start one. Back resumes a
// Paused scan but leaves Finished and Idle alone. Not every pair of state and event is listed, so
// a new transition needs its own row.
TEST(ScanStates, StateTimesEvent) {
    const struct {
        S from;
        E event;
        S to;
    } cases[] = {
        {S::Idle, E::Prepare, S::Loading},
        {S::Finished, E::Prepare, S::Loading},
        {S::Stopped, E::Prepare, S::Loading},
        {S::Repaired, E::Prepare, S::Loading},
        {S::Running, E::Prepare, S::Running},
        {S::Loading, E::DatabasesLoaded, S::Running},
        {S::Loading, E::LoadFailed, S::Stopped},
        {S::Idle, E::DatabasesLoaded, S::Idle},
        {S::Running, E::Pause, S::Paused},
        {S::Paused, E::Pause, S::Paused},
        {S::Paused, E::Resume, S::Running},
        {S::Running, E::Resume, S::Running},
        {S::Running, E::Stop, S::Stopped},
        {S::Paused, E::Stop, S::Stopped},
        {S::Loading, E::Stop, S::Stopped},
        {S::Finished, E::Stop, S::Finished},
        {S::Running, E::RunEnded, S::Finished},
        {S::Paused, E::RunEnded, S::Paused},
        {S::Paused, E::RepairStart, S::Repairing},
        {S::Finished, E::RepairStart, S::Repairing},
        {S::Running, E::RepairStart, S::Running},
        {S::Repairing, E::RepairEnded, S::Repaired},
        {S::Paused, E::Back, S::Running},
        {S::Finished, E::Back, S::Finished},
        {S::Idle, E::Back, S::Idle},
    };
    for (const auto& c : cases) {
        // Packs both enum values into one number to identify the failing row: a state of value 2
        // with an event of value 3 prints 203.
        SCOPED_TRACE(static_cast<int>(c.from) * 100 + static_cast<int>(c.event));
        EXPECT_EQ(NextScanState(c.from, c.event), c.to);
    }
    // Loading and Paused count as running too, so a true result does not mean that files are being
    // scanned at this moment.
    EXPECT_TRUE(IsScanRunning(S::Loading) && IsScanRunning(S::Running) && IsScanRunning(S::Paused));
    EXPECT_FALSE(IsScanRunning(S::Finished) || IsScanRunning(S::Stopped) || IsScanRunning(S::Repairing));
}

// The expected buttons depend on the state and on whether the list has rows. Rows matter in Paused
// and Finished, where they switch the first three buttons, while Repaired enables those three even
// without rows. Only Paused shows the start text.
TEST(ScanStates, ButtonsOfEachState) {
    const char* pause = "ID_SCANING_BTN_PAUSE";
    const char* start = "ID_SCANING_BTN_START";
    const struct {
        S state;
        bool rows;
        // The cases fill this by position, so swapping two bool members of ScanButtons would still
        // compile and silently change what each case expects.
        ScanButtons buttons; // repair, check, uncheck, pause, back, navigation, pause text
    } cases[] = {
        {S::Idle, false, {false, false, false, true, true, true, pause}},
        {S::Loading, false, {false, false, false, false, false, true, pause}},
        {S::Running, true, {false, false, false, true, true, true, pause}},
        // A paused run with detections can be repaired; without rows it cannot.
        {S::Paused, true, {true, true, true, true, true, true, start}},
        {S::Paused, false, {false, false, false, true, true, true, start}},
        {S::Finished, true, {true, true, true, false, true, true, pause}},
        {S::Finished, false, {false, false, false, false, true, true, pause}},
        // Leaving a scan: pause enabled with its pause text, the three row buttons disabled.
        {S::Stopped, true, {false, false, false, true, true, true, pause}},
        {S::Repairing, true, {false, false, false, false, false, false, pause}},
        {S::Repaired, false, {true, true, true, false, true, true, pause}},
    };
    for (const auto& c : cases) {
        // The bool adds 0 or 1, so a state of value 3 with rows prints 31.
        SCOPED_TRACE(static_cast<int>(c.state) * 10 + c.rows);
        EXPECT_EQ(ButtonsOf(c.state, c.rows), c.buttons);
    }
}

// A node with children is never listed itself; its children are visited whatever its own check
// says, which is how C:\Users\me is found below the unchecked C:\Users. A node without children is
// listed if it is checked and has a path, so the last, pathless one gives nothing.
TEST(CheckedFolders, WhatATreeStandsFor) {
    // The computer (no path) > C: (expanded: Windows checked, Users unchecked with a checked child),
    // D: checked never expanded, E: unchecked; a checked parent whose children were all unchecked gives none.
    std::vector<FolderNode> tree = {
        {"",
         true,
         {{"C:\\",
           true,
           {{"C:\\Windows", true, {}},
            {"C:\\Users", false, {{"C:\\Users\\me", true, {}}, {"C:\\Users\\you", false, {}}}},
            {"C:\\Temp", true, {{"C:\\Temp\\a", false, {}}}}}},
          {"D:\\", true, {}},
          {"E:\\", false, {}},
          {"", true, {}}}},
    };
    // The existing entry proves that results are appended in tree order and the vector is not
    // cleared, so a caller reusing one must empty it first.
    std::vector<std::string> folders{"left from before"};
    CollectCheckedFolders(tree, folders);
    EXPECT_EQ(folders,
              (std::vector<std::string>{"left from before", "C:\\Windows", "C:\\Users\\me", "D:\\"}));
    std::vector<std::string> none;
    CollectCheckedFolders({}, none);
    EXPECT_TRUE(none.empty());
}

// The first case meets all the conditions and each later one breaks a single condition, so every
// condition is shown to be necessary by itself.
TEST(Exceptions, OnlyATopLevelRowWithANameAsks) {
    const struct {
        ExceptionRequest request;
        bool ask;
    } cases[] = {
        {{true, true, true, "Adware.Foo"}, true},
        {{false, true, true, "Adware.Foo"}, false}, // no exception library
        {{true, false, true, "Adware.Foo"}, false}, // nothing selected
        {{true, true, false, "C:\\a.exe"}, false},  // a child row
        {{true, true, true, ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.name);
        // The second argument is the text put after the name, giving "Adware.Foo?" for the first
        // case.
        const ExceptionPlan plan = PlanAddException(c.request, "?");
        EXPECT_EQ(plan.ask, c.ask);
        if (c.ask) {
            EXPECT_EQ(plan.question, c.request.name + "?");
        }
    }
    // Result -1 (already added) still writes, just as 0 does, while 1 does not. 7 covers a code
    // without a message: the key is empty and nothing is written.
    const struct {
        int result;
        std::string_view message;
        bool write;
    } outcomes[] = {{0, "ID_SCAN_EXCEPT_ADD_OK", true},
                    {-1, "ID_SCAN_EXCEPT_ALREADY_ADD", true},
                    {1, "ID_SCAN_EXCEPT_ADD_FAIL", false},
                    {7, "", false}};
    for (const auto& o : outcomes) {
        SCOPED_TRACE(o.result);
        const ExceptionOutcome out = OutcomeOfAddException(o.result);
        EXPECT_EQ(out.message_key, o.message);
        EXPECT_EQ(out.write_scan_except, o.write);
        // The monitor is told whatever the result, even when adding failed.
        EXPECT_TRUE(out.tell_monitor);
    }
}

// The second argument is the current state, empty when there is no monitor. The value shown is the
// opposite of a known state: 1 sends 200 and shows 0, 0 sends 203 and shows 1.
TEST(RealtimeSwitch, WhatItSendsAndShows) {
    RealtimeToggle t = ToggleRealtime(false, 1);
    EXPECT_TRUE(t.refuse);
    // A refusal must have no side effect: no code to send and no monitor to start.
    EXPECT_FALSE(t.code || t.start_monitor);
    t = ToggleRealtime(true, std::nullopt); // no monitor: start it, show 1 at once
    EXPECT_TRUE(t.start_monitor);
    EXPECT_EQ(t.shown, 1);
    t = ToggleRealtime(true, 1); // protecting: close it
    EXPECT_EQ(t.code, 200u);
    EXPECT_EQ(t.shown, 0);
    t = ToggleRealtime(true, 0); // paused: resume
    EXPECT_EQ(t.code, 203u);
    EXPECT_EQ(t.shown, 1);
}

} // namespace
