// The repair over a scan's checked rows on a scripted engine: engine outcomes × AUTO_REPAIR × QUARANTINE
// (0, 1, missing) → the engine's calls, the rows' states, what is told and asked, the restart, the start
// page and the monitor.

#include "repair/repair_run.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using repair::RepairSettings;

// Stands in for the repair engine: results are scripted per detection name or path before the run,
// and the calls that matter are appended to one list as short strings. Since saving, alert
// switching and repairing share that list, one comparison checks both which calls were made and
// their order. A name or path that is not scripted gives 0, which the tests treat as success, so a
// case lists only its failures.
class ScriptedRepairEngine : public repair::IRepairEngine {
public:
    // Each call takes the front result. {1, 0} for Adware.A therefore means the first attempt
    // fails and the one after AdFailedRepair succeeds, while {1, 1} leaves the item in place.
    std::map<std::string, std::vector<int>> adRepair; // results of each call for a name, in turn; 0 after
    std::map<std::string, int> quarantine;            // QvQuarantine results; 0 when not listed
    // Nonzero means the archive could not be finished, so items whose own quarantine call returned
    // 0 still count as having no copy.
    int closeResult = 0;                              // QvQuarantine_Close's
    std::map<std::string, int> repairFile;
    std::vector<std::string> calls;
    std::string killNotice; // the first repair of the run ends processes and says so, as the engine does
    repair::RepairNotifier notifier;
    int alertsOff = 0;

    // The notifier is kept so that AdRepair can call back in the middle of a repair, and so that a
    // test can check it was emptied afterwards.
    void SetNotifier(repair::RepairNotifier notify) override { notifier = std::move(notify); }
    void QuarantineCreate() override { calls.push_back("create"); }
    int Quarantine(const std::string& name) override {
        calls.push_back("quarantine " + name);
        // Looked up with contains first, so asking about an unlisted name adds no entry to the
        // script.
        return quarantine.contains(name) ? quarantine[name] : 0;
    }
    int QuarantineClose() override {
        calls.push_back("close");
        return closeResult;
    }
    // The flag is stored as well as recorded, because AdRepair reads it. It must arrive before the
    // first repair to silence the kill notice.
    void SetDisableAlert(int flag) override {
        alertsOff = flag;
        calls.push_back("alert " + std::to_string(flag));
    }
    int AdRepair(const std::string& name) override {
        calls.push_back("repair " + name);
        // The notice needs three things: a scripted text, alerts left on and a notifier still set.
        if (!killNotice.empty() && alertsOff == 0 && notifier)
            notifier("Notice", killNotice);
        // Cleared even when the notice was suppressed, so only the first AdRepair call of a run
        // can give it.
        killNotice.clear();
        // Indexing creates an empty list for an unscripted name, which then falls into the success
        // return below.
        auto& results = adRepair[name];
        if (results.empty())
            return 0;
        const int result = results.front();
        results.erase(results.begin());
        return result;
    }
    // Used for folder-scan rows, which are repaired by the path in their trace row and not by
    // detection name.
    int Repair(const std::string& path) override {
        calls.push_back("file " + path);
        return repairFile.contains(path) ? repairFile[path] : 0;
    }
    // Marks the hand-over between the first pass and the second attempt; the expected calls hold
    // "failed" only where an AdRepair result was nonzero.
    int AdFailedRepair() override {
        calls.push_back("failed");
        return 0;
    }
    // The restore and view calls only satisfy the interface: they record nothing, so a repair run
    // that used them would not show in the call list.
    int RestoreInit(const std::string&) override { return 0; }
    int RestoreCount() override { return 0; }
    int RestoreNext() override { return -1; }
    std::optional<std::string> View(const std::string&) override { return std::nullopt; }
};

// Plays the user, the monitor and the target. Questions, messages and actions go into one ordered
// list, so a test can tell, for example, that the start page is written before the restart. Log
// lines are kept apart from it.
class RecordingPorts : public repair::IRepairPorts {
public:
    // The same answer goes to every question of a run, whether about a missing copy or about the
    // restart.
    bool answer = true;
    // Decides what MonitorRunning says from its second call on. When false, the monitor was up
    // before the repair and is down after it, so "start monitor" is expected; when true, no start
    // is expected.
    bool monitorAfter = false; // the engine closed the monitor for the repair
    std::vector<std::string> events;

    bool AskYesNo(std::string_view text) override {
        events.push_back("ask " + std::string(text));
        return answer;
    }
    void Inform(std::string_view text) override { events.push_back("inform " + std::string(text)); }
    bool MonitorRunning() override {
        // The post-increment makes the first call answer true whatever monitorAfter holds. The
        // answer depends on the number of calls, so an extra query in the repair would shift it.
        const bool running = m_asked++ == 0 || monitorAfter;
        return running;
    }
    void StartMonitor() override { events.push_back("start monitor"); }
    void WriteStartPage(const std::string& url) override { events.push_back("start page " + url); }
    void RestartTarget() override {
        events.push_back("restart");
        // Captures how many log lines existed at the moment of the restart; lines logged later
        // would leave this number below the final size.
        loggedAtRestart = logged.size();
    }
    void OnLogLine(std::string_view message) override { logged.emplace_back(message); }
    std::vector<std::string> logged; // the scan log's lines
    std::size_t loggedAtRestart = 0;
    void Notice(std::string_view caption, std::string_view text) override {
        events.push_back("notice " + std::string(caption) + ": " + std::string(text));
    }

private:
    int m_asked = 0;
};

// Three detections: A and C of the engine (C unchecked by the user), F of the folder scan with its file.
void FillRows(scan_run::CResultRows& rows) {
    // Takes rows 0 to 2: the detection, then its two traces. The next detection starts at row 3
    // and the last at row 5, which are the indices the tests read.
    rows.AddDetection({"Adware.A", "T", "3", "2", "Before", "0"},
                      {{"HKLM\\software\\a", "Reg"}, {"C:\\a.exe", "File"}});
    const std::size_t c =
        rows.AddDetection({"Adware.C", "T", "3", "1", "Before", "0"}, {{"C:\\c.exe", "File"}});
    // Must go by the returned index, since added rows start checked. Adware.C should then appear
    // in no engine call and no log line.
    rows.SetChecked(c, false);
    // The last column "1" marks a folder-scan detection, so the repair goes through Repair with
    // C:\scan\f.exe, and no quarantine call is expected for it.
    rows.AddDetection({"Trojan.F", "T", "NoInfo", "1", "Before", "1"}, {{"C:\\scan\\f.exe", "File"}});
}

// Each text is short and distinct, so an event string shows which one was used. The marks in
// allRepaired and the %s in noCopy also check conversion: they come out as a line break and as the
// detection name.
RepairSettings Settings(std::optional<std::uint32_t> quarantine, bool autoRepair, bool windows2000 = true) {
    RepairSettings settings;
    settings.quarantine = quarantine;
    settings.autoRepair = autoRepair;
    settings.windows2000OrLater = windows2000;
    settings.startPageUse = true;
    settings.startPageUrl = "http://home.example/";
    settings.texts.success = "OK";
    settings.texts.fail = "FAIL";
    settings.texts.allRepaired = "all/r/nrepaired";
    settings.texts.rebootToRepair = "restart?";
    settings.texts.safeMode = "safe mode";
    settings.texts.noCopy = "no copy of %s";
    settings.texts.keptUncopied = "kept";
    return settings;
}

TEST(Repair, OutcomesSettingsAndQuarantineGiveCallsStatesAndQuestions) {
    // One row of the table: the inputs first, then the expected engine calls, states and events.
    // closeResult stands last with a default, so only the cases about an unfinished archive need
    // to give it.
    struct Case {
        const char* what;
        std::optional<std::uint32_t> quarantine;
        bool autoRepair;
        bool windows2000;
        std::map<std::string, std::vector<int>> adRepair;
        std::map<std::string, int> quarantineResults;
        bool answer;
        std::vector<std::string> calls;
        std::string stateA, stateF;
        std::vector<std::string> events;
        int closeResult = 0;
    };
    // The calls expected first whenever quarantine is 1 or missing. With 0 or 2 the expected calls
    // begin at the alert switch instead.
    const std::vector<std::string> saved = {"create", "quarantine Adware.A", "close"};
    // Takes head by value, so each case extends its own copy and saved stays the same for the next
    // one.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // An item kept for want of a copy ends as "FAIL" but is not a failed repair: those cases
    // expect neither "failed" nor the restart question, just the "kept" message. Under automatic
    // repair a missing copy has the same effect as the user answering no.
    const std::vector<Case> cases = {
        {"all repaired, quarantine missing counts as on",
         std::nullopt,
         false,
         true,
         {},
         {},
         true,
         with(saved, {"alert 0", "repair Adware.A", "file C:\\scan\\f.exe"}),
         "OK",
         "OK",
         {"inform all\r\nrepaired", "start page http://home.example/", "start monitor"}},
        {"all repaired, quarantine off, automatic",
         0u,
         true,
         true,
         {},
         {},
         true,
         {"alert 1", "repair Adware.A", "file C:\\scan\\f.exe"},
         "OK",
         "OK",
         {"inform all\r\nrepaired", "start page http://home.example/", "start monitor"}},
        {"a second attempt after the hand-over succeeds; the repaired file is not tried again",
         1u,
         false,
         true,
         {{"Adware.A", {1, 0}}},
         {},
         true,
         with(saved, {"alert 0", "repair Adware.A", "file C:\\scan\\f.exe", "failed", "repair Adware.A"}),
         "OK",
         "OK",
         {"inform all\r\nrepaired", "start page http://home.example/", "start monitor"}},
        {"something stays: the restart is asked, yes restarts after the start page",
         1u,
         false,
         true,
         {{"Adware.A", {1, 1}}},
         {},
         true,
         with(saved, {"alert 0", "repair Adware.A", "file C:\\scan\\f.exe", "failed", "repair Adware.A"}),
         "FAIL",
         "OK",
         {"ask restart?", "start page http://home.example/", "restart"}},
        {"something stays, no restart: the monitor comes back",
         1u,
         false,
         true,
         {{"Adware.A", {1, 1}}},
         {},
         false,
         with(saved, {"alert 0", "repair Adware.A", "file C:\\scan\\f.exe", "failed", "repair Adware.A"}),
         "FAIL",
         "OK",
         {"ask restart?", "start page http://home.example/", "start monitor"}},
        {"something stays, automatic: restart without a question",
         2u,
         true,
         true,
         {{"Adware.A", {1, 1}}},
         {},
         true,
         {"alert 1", "repair Adware.A", "file C:\\scan\\f.exe", "failed", "repair Adware.A"},
         "FAIL",
         "OK",
         {"start page http://home.example/", "restart"}},
        {"something stays on an older Windows: told, not asked",
         1u,
         false,
         false,
         {{"Adware.A", {1, 1}}},
         {},
         true,
         with(saved, {"alert 0", "repair Adware.A", "file C:\\scan\\f.exe", "failed", "repair Adware.A"}),
         "FAIL",
         "OK",
         {"inform safe mode", "start page http://home.example/", "start monitor"}},
        {"no quarantine copy, the user says no: nothing of it is removed",
         1u,
         false,
         true,
         {},
         {{"Adware.A", 1}},
         false,
         with(saved, {"alert 0", "file C:\\scan\\f.exe"}),
         "FAIL",
         "OK",
         {"ask no copy of Adware.A", "inform kept", "start page http://home.example/", "start monitor"}},
        {"no quarantine copy, the user says yes: removed all the same",
         1u,
         false,
         true,
         {},
         {{"Adware.A", 1}},
         true,
         with(saved, {"alert 0", "repair Adware.A", "file C:\\scan\\f.exe"}),
         "OK",
         "OK",
         {"ask no copy of Adware.A", "inform all\r\nrepaired", "start page http://home.example/",
          "start monitor"}},
        {"no quarantine copy, automatic: no question, nothing of it removed",
         std::nullopt,
         true,
         true,
         {},
         {{"Adware.A", 1}},
         true,
         with(saved, {"alert 1", "file C:\\scan\\f.exe"}),
         "FAIL",
         "OK",
         {"inform kept", "start page http://home.example/", "start monitor"}},
        {"the archive could not be finished, the user says no: nothing of a saved item is removed",
         1u,
         false,
         true,
         {},
         {},
         false,
         with(saved, {"alert 0", "file C:\\scan\\f.exe"}),
         "FAIL",
         "OK",
         {"ask no copy of Adware.A", "inform kept", "start page http://home.example/", "start monitor"},
         1},
        {"the archive could not be finished, automatic: no question, nothing of a saved item removed",
         std::nullopt,
         true,
         true,
         {},
         {},
         true,
         with(saved, {"alert 1", "file C:\\scan\\f.exe"}),
         "FAIL",
         "OK",
         {"inform kept", "start page http://home.example/", "start monitor"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Engine, ports and rows are built anew for each case, because scripted results are used
        // up and the recorded calls and the monitor counter build up.
        ScriptedRepairEngine engine;
        engine.adRepair = c.adRepair;
        engine.quarantine = c.quarantineResults;
        engine.closeResult = c.closeResult;
        RecordingPorts ports;
        ports.answer = c.answer;
        scan_run::CResultRows rows;
        FillRows(rows);
        const auto outcome = repair::RepairDetections(
            engine, rows, Settings(c.quarantine, c.autoRepair, c.windows2000), ports);
        EXPECT_EQ(engine.calls, c.calls);
        EXPECT_EQ(rows.Row(0).columns[4], c.stateA);
        EXPECT_EQ(rows.Row(3).columns[4], "Before") << "an unchecked row is left alone";
        EXPECT_EQ(rows.Row(5).columns[4], c.stateF);
        EXPECT_EQ(rows.Row(1).columns[4], "") << "trace rows carry no state";
        EXPECT_EQ(ports.events, c.events);
        // The returned flag must agree with what the ports saw, so the expectation is derived from
        // the events and needs no column of its own.
        EXPECT_EQ(outcome.restarted,
                  std::find(c.events.begin(), c.events.end(), "restart") != c.events.end());
        // One scan-log line a checked detection, with its end; written before a restart could cut it off.
        const std::vector<std::string> logged = {
            "Adware.A " + std::string(c.stateA == "OK" ? "repaired" : "FAIL"),
            "Trojan.F " + std::string(c.stateF == "OK" ? "repaired" : "FAIL")};
        // The log says "repaired" where the row shows the success text "OK", but uses the fail
        // text itself for a failure. Adware.C, being unchecked, must have no line.
        EXPECT_EQ(ports.logged, logged);
        // loggedAtRestart stays 0 without a restart, so it is compared only when one happened;
        // both lines must be there by then.
        if (outcome.restarted) {
            EXPECT_EQ(ports.loggedAtRestart, logged.size());
        }
    }
}

TEST(Repair, AnEmptyListRepairsNothingAndSaysAllIsRepaired) {
    ScriptedRepairEngine engine;
    RecordingPorts ports;
    ports.monitorAfter = true;
    scan_run::CResultRows rows;
    const auto outcome = repair::RepairDetections(engine, rows, Settings(std::nullopt, false), ports);
    // With quarantine missing, thus on, the archive is still opened and closed around no items,
    // and the alert switch is still set.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"create", "close", "alert 0"}));
    // No "start monitor" here, because monitorAfter keeps the monitor running.
    EXPECT_EQ(ports.events,
              (std::vector<std::string>{"inform all\r\nrepaired", "start page http://home.example/"}));
    EXPECT_TRUE(outcome.allRepaired);
}

// The engine's notice that it ends processes reaches the user while the repair runs, and only then.
TEST(Repair, TheEnginesKillNoticeIsShownDuringTheRepairOnly) {
    // Covers both values of the alert switch: without automatic repair the engine is told 0 and
    // may speak, with it the engine is told 1 and must stay silent.
    for (const bool autoRepair : {false, true}) {
        SCOPED_TRACE(autoRepair);
        ScriptedRepairEngine engine;
        engine.killNotice = "ending\r\n\r\nC:\\a.exe\r\n";
        RecordingPorts ports;
        ports.monitorAfter = true;
        scan_run::CResultRows rows;
        FillRows(rows);
        // Quarantine 0 leaves out the archive calls; Adware.A is then the first AdRepair call and
        // the one that would give the notice.
        repair::RepairDetections(engine, rows, Settings(0, autoRepair), ports);
        const bool noticed = std::find(ports.events.begin(), ports.events.end(),
                                       "notice Notice: ending\r\n\r\nC:\\a.exe\r\n") != ports.events.end();
        EXPECT_EQ(noticed, !autoRepair);
        // The notifier must be empty once the repair returns, in both modes, since the engine
        // outlives the run and could otherwise call into destroyed ports.
        EXPECT_FALSE(engine.notifier) << "no notice goes to ports that are gone";
    }
}

TEST(Repair, MessageTextsTurnMarksIntoLineBreaks) {
    EXPECT_EQ(repair::MessageText("a/r/nb/nc"), "a\r\nb\nc");
    // Each mark is converted on its own: /r/n gives a carriage return and line feed, while a lone
    // /n stays a bare line feed and gains no carriage return.
    EXPECT_EQ(repair::MessageText("/r/n/n"), "\r\n\n");
    EXPECT_EQ(repair::MessageText("plain"), "plain");
}

} // namespace
