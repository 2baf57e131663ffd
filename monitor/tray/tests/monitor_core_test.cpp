// qvmon's core without a display: recorders behind every seam and a clock the test moves. QvCfg.ini is read
// back by Python's configparser, the Run value from the target's registry as a fresh reader sees it.

#include "common/settings.h"
#include "config_parser.h"
#include "platform/ipc.h"
#include "platform/registry.h"
#include "platform/windows_keys.h"
#include "qvmon/monitor_core.h"
#include "qvmonctrl/notice.h"
#include "recorders.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
namespace ipc = qv::platform::ipc;
using namespace std::chrono_literals;
using qvmon::CMonitorCore;
using qvmon::ProtectionState;
using qvmon::StartMode;
using qvmon_test::Journal;
using Lines = std::vector<std::string>;

// Each ID carries a short text of its own, so a journal line shows which ID the core looked up:
// "started" in a balloon can only come from ID_QVMON_START. The database paths use backslashes
// although the tests create the files as data/..., so the loader has to translate them.
// qvuser.qvd, qvuserp.qvd, the qvavuser files and the .usr files have no entry here, so their
// names do not come from this text.
constexpr const char* kLang = "[LANG]\r\n"
                              "ID_QVMON_TITLE=Monitor\r\n"
                              "ID_APP_TITLE=MainWindow\r\n"
                              "ID_QVMON_NORMAL_DB=data\\qvpattern.qvd\r\n"
                              "ID_SDB=data\\qvsize.qvd\r\n"
                              "ID_KIV_NDB=data\\ndb1.qvd\r\n"
                              "ID_KIV_NDB2=data\\ndb2.qvd\r\n"
                              "ID_KIV_NDB3=data\\ndb3.qvd\r\n"
                              "ID_KIV_CDB=data\\cdb.qvd\r\n"
                              "ID_QVMON_START=started\r\n"
                              "ID_QVMON_UPDATE=targets renewed\r\n"
                              "ID_QVMON_DB_ERROR=bad database\r\n"
                              "ID_QVMON_SYS_ERROR=no driver\r\n"
                              "ID_RENOVO_EXE=Renovo\r\n"
                              "ID_DB_DATE=DB\r\n"
                              "ID_ENGINE_DATE=Engine\r\n"
                              "ID_REPORT_REALTIME_FILE=realtime.log\r\n"
                              "ID_QVMON_TYPE_PROTECT=blocked\r\n"
                              "ID_QVMON_TYPE_FIND=found\r\n"
                              "ID_QVMON_PROTECT=-blocked\r\n"
                              "ID_QVMON_FIND=-found\r\n"
                              "ID_QVMON_POPUP_OPEN=Open\r\n"
                              "ID_QVMON_POPUP_PAUSE=Pause\r\n"
                              "ID_QVMON_POPUP_START=Start\r\n"
                              "ID_QVMON_POPUP_LOG=Log\r\n"
                              "ID_QVMON_POPUP_CFG=Settings\r\n"
                              "ID_QVMON_POPUP_UPDATE=Update\r\n"
                              "ID_QVMON_POPUP_HOME=Home\r\n"
                              "ID_QVMON_POPUP_EXIT=Exit\r\n"
                              "ID_URL_HOME=http://example.com/\r\n"
                              "ID_QVMON_PROTECT_FILE=blocked file\r\n"
                              "ID_QVMON_FIND_FILE=found file\r\n"
                              "ID_QVMON_REPAIR_SUCC=deleted\r\n"
                              "ID_QVMON_REPAIR_FAIL=at next start\r\n"
                              "ID_QVMON_WATCH_NO_INFO=-\r\n"
                              "ID_QVMON_WATCH_RUN_TITLE=run\r\n"
                              "ID_QVMON_WATCH_HOST_RUN_TITLE=host run\r\n"
                              "ID_QVMON_WATCH_RUN_COMMENTS=why run\r\n"
                              "ID_QVMON_WATCH_ADD_RUN_TITLE=data run\r\n"
                              "ID_QVMON_WATCH_BHO_TITLE=bho\r\n"
                              "ID_QVMON_WATCH_HOST_BHO_TITLE=host bho\r\n"
                              "ID_QVMON_WATCH_BHO_COMMENTS=why bho\r\n"
                              "ID_QVMON_WATCH_ADD_BHO_TITLE=data bho\r\n"
                              "ID_QVMON_WATCH_STARTPAGE_TITLE=page\r\n"
                              "ID_QVMON_WATCH_HOST_STARTPAGE_TITLE=host page\r\n"
                              "ID_QVMON_WATCH_STARTPAGE_COMMENTS=why page\r\n"
                              "ID_QVMON_WATCH_ADD_STARTPAGE=data page\r\n"
                              "ID_QVMON_STATE_STARTING=starting\r\n"
                              "ID_QVMON_STATE_RUNNING=on\r\n"
                              "ID_QVMON_STATE_PAUSED=paused\r\n"
                              "ID_QVMON_STATE_FAILED=off, not started\r\n"
                              "ID_QVMON_PAUSED=protection paused\r\n"
                              "ID_QVMON_RESUME_FAIL=protection did not start\r\n"
                              "ID_QVMON_EXCEPT_ASK=allow it?\r\n";

// Fixture around one CMonitorCore. The recorders belong to the fixture and not to the core, so
// settings such as startResult, loadResult or mainOpen, the clock, the folder and the registry
// files carry over when a test makes a second core. A test with several rows has to reset whatever
// a row changed.
class MonitorCore : public testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so a test never works on a
    // half-built target. PROTECT_BHO = 0 is the only value the description sets; it is what makes
    // the second watch switch 0, and it leaves REGMON and SCAN_EXCEPT missing until the core
    // writes them.
    void SetUp() override {
        m_folder.Write("bin/Lang/KR.INI", kLang);
        // These two numbers become the tip's date lines: 2007031502 is shown as 2007.03.15.02 and
        // 20070301 as 2007.03.01. with a closing dot. A test that replaces this file also loses
        // the dates.
        m_folder.Write("bin/QvCfg.ini", "[VER]\r\nDB=2007031502\r\nENGINE=20070301\r\n");
        auto description = targetgen::parse_description("[HKCU\\Software\\MORVA]\nPROTECT_BHO = dword:0\n");
        ASSERT_TRUE(description) << description.error().message();
        targetgen::Options options;
        options.bare = true;
        ASSERT_TRUE(targetgen::build_target(*description, Prefix(), options));
        m_peers.mainTitle = "MainWindow";
    }

    std::string Prefix() const { return (m_folder.path() / "prefix").string(); }
    std::string Folder() const { return (m_folder.path() / "bin").string() + "/"; }
    // Built from m_configName at each call. Changing that name sends the next Make and the next
    // Realtime to another file, while a core that already exists keeps the path it was given.
    std::string Config() const { return Folder() + m_configName; }
    void AddFile(const std::string& relative) { m_folder.Write("bin/" + relative, "x"); }

    // Opens the three registry files anew at each call. The core works on the instance handed over
    // in Make, so a value a test reads through here has really reached the files and is not just
    // held in the core's own copy.
    std::shared_ptr<registry::Registry> Registry() const {
        auto reg = registry::Registry::open(
            {Prefix() + "/system.reg", Prefix() + "/user.reg", Prefix() + "/userdef.reg"});
        EXPECT_TRUE(reg) << reg.error().message();
        return std::make_shared<registry::Registry>(std::move(*reg));
    }
    // Gives nullopt both when the Run key is missing and when only the value is. A test that
    // expects no Run value therefore does not tell the two apart.
    std::optional<std::string> RunValue() const {
        auto key = Registry()->open_key(registry::Root::CurrentUser, qv::platform::windows_keys::kRun);
        if (!key)
            return std::nullopt;
        auto value = key->query_string(qvmon::kRunValueName);
        return value ? std::optional(*value) : std::nullopt;
    }

    // The ports are bare pointers to the fixture's recorders, and the log port captures this, so a
    // core must not outlive the fixture. When a core already exists, the new one is constructed
    // before the assignment destroys the old one; Initialise runs only after that.
    void Make(StartMode mode) {
        qvmon::MonitorEnvironment env{Folder(), Folder() + "Lang/KR.INI", Config(), "Z:\\opt\\qv\\qvmon",
                                      Registry()};
        qvmon::MonitorPorts ports{
            &m_controller, &m_tray,
            &m_popups,     &m_peers,
            &m_host,       &m_tasks,
            &m_clock,      [this](std::string_view line) { m_j.Add("log " + std::string(line)); }};
        m_core = std::make_unique<CMonitorCore>(env, ports);
        m_core->Initialise(mode);
    }
    // Moves the clock in one jump and ticks once. Advance(10s) is a single Tick ten seconds later,
    // not a series of them, so a repeating timer has to be driven by one call for each period, as
    // the update check tests do with 500 ms steps.
    void Advance(std::chrono::milliseconds step) {
        m_clock.now += step;
        m_core->Tick();
    }
    // From the start to protection running: the loader, its posted end, the first start.
    void StartUp(StartMode mode = StartMode::Suite) {
        // The order matters: the loader becomes due after 10 ms in a suite start and after 2 s in
        // a Run value start, its end takes effect only when the posted task runs, and the first
        // start is due 3 s after that. The journal is cleared at the end so that a test sees only
        // its own steps. A failed ASSERT here leaves this helper only; the calling test goes on,
        // with the journal uncleared.
        Make(mode);
        Advance(mode == StartMode::Suite ? 10ms : 2000ms);
        m_tasks.RunPosted();
        Advance(3000ms);
        ASSERT_EQ(m_core->State(), ProtectionState::Running);
        m_j.lines.clear();
    }
    // REALTIME through the suite's own reader; the table of codes reads it with configparser.
    std::string Realtime() const {
        // An empty value and a missing one both become "<missing>", the same word the tables
        // expect from ConfigParserValues when nothing was written.
        const std::string value = common::GetLangText("BASE", "REALTIME", Config());
        return value.empty() ? "<missing>" : value;
    }

    qv_test::TempFolder m_folder{"qv-tray-core"};
    std::string m_configName = "QvCfg.ini";
    // Declared before the recorders because members are initialised in declaration order and each
    // recorder is given the journal. The shared journal is also what lets a test check the order
    // of calls across different ports.
    Journal m_j;
    qvmon_test::ControllerRecorder m_controller{m_j};
    qvmon_test::TrayRecorder m_tray{m_j};
    qvmon_test::PopupRecorder m_popups{m_j};
    qvmon_test::PeerRecorder m_peers{m_j};
    qvmon_test::HostRecorder m_host{m_j};
    qvmon_test::TaskRecorder m_tasks{m_j};
    qvmon_test::FakeClock m_clock;
    // Declared last so that it is destroyed first, while the recorders, the clock and the folder
    // its ports and paths refer to still exist.
    std::unique_ptr<CMonitorCore> m_core;
};

// The line is compared as a whole and without regard to case. Only "/R" or "/r" by itself chooses
// RunValue; one space in front or a word behind makes it a Suite start like other text. An empty
// line gives no mode at all, which callers have to handle apart from the two modes.
TEST(StartSwitch, TheWholeCommandLineChoosesTheMode) {
    struct Row {
        const char* line;
        std::optional<StartMode> mode;
    };
    const Row rows[] = {
        {"", std::nullopt},        {"/s", StartMode::Suite},    {"/S", StartMode::Suite},
        {"/h", StartMode::Suite},  {"/R", StartMode::RunValue}, {"/r", StartMode::RunValue},
        {" /R", StartMode::Suite}, {"/R x", StartMode::Suite},  {"anything", StartMode::Suite},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(qvmon::ParseStartSwitch(row.line), row.mode);
    }
}

// Calls LoadDatabases directly, without a core, so the journal holds controller calls only: no
// thread, no post and no timers. A file that is absent is skipped without an error; what differs
// between the files is whether a failed load counts.
TEST_F(MonitorCore, LoaderCallsFollowTheFilesPresentAndDbUse) {
    struct Row {
        const char* name;
        std::vector<std::string> files; // present in the program folder
        // nullptr leaves DB_USE out of the file, and the rows with nullptr show no pt_ calls, the
        // same as "0".
        const char* dbUse;              // [QVTOOL] DB_USE; nullptr: absent
        // What the controller recorder returns, by file name without folder. Here 0 stands for
        // success and other values, such as 1 or -116, for failure; the start results further down
        // work the other way round.
        std::map<std::string, int> results;
        bool ok;
        Lines calls;
    };
    // The rules behind the rows: kiv_build follows only when at least one kiv_load was made, the
    // numbered signature files go in as ndb3, ndb2, ndb1, and qvuserp.qvd comes last, after the
    // scan options. A failure of qvuser.qvd is passed over, while one of qvpattern.qvd or ndb2.qvd
    // ends the run at once: cdb.qvd is present in both of those rows and is neither loaded nor
    // followed by scanopt.
    const Row rows[] = {
        {"nothing present: no build, the scan options still set", {}, nullptr, {}, true, {"ctl scanopt 96"}},
        {"DB_USE 0 leaves the protection targets alone", {}, "0", {}, true, {"ctl scanopt 96"}},
        {"DB_USE 2 loads them too",
         {},
         "2",
         {},
         true,
         {"ctl pt_release", "ctl pt_load ptb.usr 0", "ctl pt_load ptu.usr 1", "ctl pt_start",
          "ctl scanopt 96"}},
        {"only the user section digests: one load, then the build",
         {"data/qvavusercdb.qvd"},
         nullptr,
         {},
         true,
         {"ctl kiv_load qvavusercdb.qvd 101", "ctl kiv_build", "ctl scanopt 96"}},
        {"every file, in order",
         {"data/qvuser.qvd", "data/qvpattern.qvd", "data/qvsize.qvd", "data/qvavuserndb.qvd",
          "data/qvavusercdb.qvd", "data/ndb3.qvd", "data/ndb2.qvd", "data/ndb1.qvd", "data/cdb.qvd",
          "data/qvuserp.qvd"},
         nullptr,
         {},
         true,
         {"ctl load qvuser.qvd 0", "ctl load qvpattern.qvd 0", "ctl load qvsize.qvd 1",
          "ctl kiv_load qvavuserndb.qvd 100", "ctl kiv_load qvavusercdb.qvd 101", "ctl kiv_load ndb3.qvd 0",
          "ctl kiv_load ndb2.qvd 0", "ctl kiv_load ndb1.qvd 0", "ctl kiv_load cdb.qvd 1", "ctl kiv_build",
          "ctl scanopt 96", "ctl load qvuserp.qvd 1"}},
        {"a failing user database is ignored",
         {"data/qvuser.qvd"},
         nullptr,
         {{"qvuser.qvd", 1}},
         true,
         {"ctl load qvuser.qvd 0", "ctl scanopt 96"}},
        {"a failing name database stops the loader",
         {"data/qvpattern.qvd", "data/cdb.qvd"},
         nullptr,
         {{"qvpattern.qvd", 1}},
         false,
         {"ctl load qvpattern.qvd 0"}},
        {"a failing signature file stops the loader",
         {"data/ndb2.qvd", "data/cdb.qvd"},
         nullptr,
         {{"ndb2.qvd", -116}},
         false,
         {"ctl kiv_load ndb2.qvd 0"}},
        {"a folder in a database's place is no database",
         {"data/cdb.qvd/inner"},
         nullptr,
         {},
         true,
         {"ctl scanopt 96"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one program folder. Without this, the row that lists only qvuser.qvd
        // would still find the other nine files of the row before it, and its journal would be
        // longer than expected.
        stdfs::remove_all(m_folder.path() / "bin" / "data");
        stdfs::remove_all(m_folder.path() / "bin" / "Data");
        for (const auto& file : row.files)
            AddFile(file);
        // Written for each row, empty where DB_USE is absent; otherwise the "2" of an earlier row
        // would go on loading the protection targets.
        m_folder.Write("bin/QvCfg.ini",
                       row.dbUse ? std::string("[QVTOOL]\r\nDB_USE=") + row.dbUse + "\r\n" : "");
        m_j.lines.clear();
        m_controller.loadResult = row.results;
        auto outcome = qvmon::LoadDatabases(m_controller, Folder(), Folder() + "Lang/KR.INI", Config());
        EXPECT_EQ(outcome.ok, row.ok);
        EXPECT_EQ(m_j.lines, row.calls);
    }
}

// The timeline under test: the loader at 10 ms, its end when the posted task runs, the first start
// 3000 ms later. Each limit is checked from both sides, with 9 ms + 1 ms and 2999 ms + 1 ms, so a
// timer that fires early fails as well as one that fires late.
TEST_F(MonitorCore, SuiteStartLoadsThenStartsTwiceWritesTheRunValueAndShowsTheBalloon) {
    Make(StartMode::Suite);
    EXPECT_EQ(m_core->State(), ProtectionState::Loading);
    // TipText is the tip without its state line. The tray gets the same text with "\r\n" and the
    // state's words appended, as the journal below shows with "starting".
    EXPECT_EQ(m_core->TipText(), "Monitor\r\nDB 2007.03.15.02\r\nEngine 2007.03.01.");
    // The 0 is PROTECT_BHO from SetUp. The other switches are not in the target, and a missing
    // switch counts as on.
    EXPECT_EQ(m_core->WatchSwitches(), (std::array<std::uint32_t, 4>{1, 0, 1, 1}));
    // The tip says in words that protection is starting.
    EXPECT_EQ(m_j.lines,
              (Lines{"tray create 128 Monitor\r\nDB 2007.03.15.02\r\nEngine 2007.03.01.\r\nstarting",
                     "tray animate 250 50"}));
    // Until the first start protects anything, the state says starting: while loading, and once loaded
    // until timer 3 starts protection.
    EXPECT_EQ(m_core->OnCopyData(ipc::COPYDATA_QUERY_STATE, {}), ipc::PROTECTION_STARTING);
    m_j.lines.clear();
    Advance(9ms);
    EXPECT_TRUE(m_j.lines.empty());
    Advance(1ms);
    // The task recorder runs the thread's work inside the tick, so the loader's calls are already
    // here. Only the notice of its end is held back until RunPosted.
    EXPECT_EQ(m_j.lines, (Lines{"thread", "ctl scanopt 96"}));
    EXPECT_FALSE(m_core->Ready()); // the end reaches the window thread by a post
    m_tasks.RunPosted();
    EXPECT_TRUE(m_core->Ready());
    Advance(2999ms);
    // The Run value is not written by Initialise or by the loader but by the first start, so a
    // qvmon whose protection never came up does not register itself.
    EXPECT_FALSE(RunValue());
    EXPECT_EQ(m_core->OnCopyData(ipc::COPYDATA_QUERY_STATE, {}), ipc::PROTECTION_STARTING);
    Advance(1ms);
    EXPECT_EQ(m_core->OnCopyData(ipc::COPYDATA_QUERY_STATE, {}), ipc::PROTECTION_RUNNING);
    // The journal runs on from the 10 ms tick. The animation stops and the balloon appears when
    // the loader's end is posted, 3 s before protection starts. Then the filter is started,
    // stopped and started again, the main window is told once, after the second start, and the
    // registry watch comes last.
    EXPECT_EQ(m_j.lines,
              (Lines{"thread", "ctl scanopt 96", "tray stop_animation", "tray balloon started|Monitor|10",
                     "ctl start Monitor", "ctl stop", "ctl start Monitor", "main 203",
                     "tray tip Monitor\r\nDB 2007.03.15.02\r\nEngine 2007.03.01.\r\non", "ctl regmon_start",
                     "log the registry watch runs"}));
    EXPECT_TRUE(m_core->RegistryWatchRuns());
    // The path is quoted, and the switch behind it is the one ParseStartSwitch maps to RunValue,
    // so a start from this value takes the path without balloon that the next test covers.
    EXPECT_EQ(RunValue(), "\"Z:\\opt\\qv\\qvmon\" /R");
    EXPECT_EQ(m_core->State(), ProtectionState::Running);
    // With no timer pending there is no due time at all. The loader, start and animation timers
    // must have been removed, not just have fired.
    EXPECT_FALSE(m_core->NextDue()); // no timer left
    // REGMON was not in the target, so the 1 read here was written by the start itself.
    auto regmon = Registry()->open_key(registry::Root::CurrentUser, "Software\\MORVA")->query_dword("REGMON");
    EXPECT_EQ(regmon.value_or(0), 1u);
}

TEST_F(MonitorCore, RunValueStartHasNoBalloonNoRunValueAndStartsTheUpdaterOnceOnline) {
    // The host recorder reports no connection for the first three checks and a connection from the
    // fourth on, which falls at 4 x 500 ms = 2 s. A value of -1, used in the next test, means
    // never online.
    m_host.offlineChecks = 3;
    Make(StartMode::RunValue);
    Advance(500ms);
    Advance(500ms);
    Advance(500ms);
    EXPECT_TRUE(m_j.Starting("run ").empty());
    Advance(500ms); // the fourth check finds a connection; the loader starts at 2 s too
    EXPECT_EQ(m_j.Starting("run "), Lines{"run Renovo /h"});
    m_tasks.RunPosted();
    Advance(3000ms);
    EXPECT_EQ(m_core->State(), ProtectionState::Running);
    EXPECT_TRUE(m_j.Starting("tray balloon").empty());
    EXPECT_FALSE(RunValue());
    // A further minute must not start the updater again: its timer has to end with the first
    // success.
    Advance(60s);
    EXPECT_EQ(m_j.Starting("run ").size(), 1u);
}

TEST_F(MonitorCore, TheUpdateCheckGivesUpWhenNeverOnline) {
    m_host.offlineChecks = -1;
    Make(StartMode::RunValue);
    // Runs one check fewer than the limit, so the timer must still be set afterwards. The next 500
    // ms makes the last check, which removes the timer and logs once. The posted loader end is
    // never run in this test, so protection plays no part in it.
    for (int i = 0; i < qvmon::kUpdateCheckLimit - 1; ++i)
        Advance(500ms);
    EXPECT_TRUE(m_core->TimerSet(qvmon::kTimerUpdate));
    Advance(500ms);
    EXPECT_FALSE(m_core->TimerSet(qvmon::kTimerUpdate));
    EXPECT_TRUE(m_j.Starting("run ").empty());
    EXPECT_EQ(m_j.Starting("log no connection").size(), 1u);
}

// Each row brings a new core to the state in "from" by the ordinary route, sends one code and
// compares the answer, the calls, the stored switch and the state reached.
TEST_F(MonitorCore, CodesByStateCallTheControllerAnswerWriteRealtimeAndTellTheMainWindow) {
    struct Row {
        const char* name;
        ProtectionState from;
        std::uint32_t code;
        std::int64_t answer;
        Lines journal;
        // "<missing>" proves that the code wrote nothing, because each row starts with an empty
        // file. The "0" in rows that start paused was written by the pause that led there, not by
        // the code under test.
        const char* realtime; // REALTIME as configparser reads it afterwards
        ProtectionState to;
    };
    // Each change of state says itself in the tip's last line, and once on the desktop.
    const auto tip = [](const char* state) {
        // The dates are missing from these empty configuration files, so only their separators are
        // left: three dots in the DB line and three in the Engine line.
        return "tray tip Monitor\r\nDB ...\r\nEngine ...\r\n" + std::string(state);
    };
    const std::string pausedNote = "tray balloon protection paused|Monitor|10";
    // A code that asks for the state already reached does nothing: 204 and 209 while paused, and
    // 203 while running, leave the journal empty, so the main window is not told twice. While
    // loading, 204 is obeyed at once, with "ctl pause" sent before protection has ever started.
    // 204 and 209 differ only in the timer 209 sets, which the scan test below checks.
    const Row rows[] = {
        {"206 running", ProtectionState::Running, 206, 1, {}, "<missing>", ProtectionState::Running},
        {"206 paused", ProtectionState::Paused, 206, 0, {}, "0", ProtectionState::Paused},
        {"206 loading: starting",
         ProtectionState::Loading,
         206,
         2,
         {},
         "<missing>",
         ProtectionState::Loading},
        {"204 running",
         ProtectionState::Running,
         204,
         0,
         {"tray icon 131", "ctl pause", "main 204", tip("paused"), pausedNote},
         "0",
         ProtectionState::Paused},
        {"204 paused: nothing sent", ProtectionState::Paused, 204, 0, {}, "0", ProtectionState::Paused},
        {"204 loading",
         ProtectionState::Loading,
         204,
         0,
         {"tray icon 131", "ctl pause", "main 204", tip("paused"), pausedNote},
         "0",
         ProtectionState::Paused},
        {"203 paused",
         ProtectionState::Paused,
         203,
         0,
         {"tray icon 128", "ctl start Monitor", "main 203", tip("on"), "tray balloon started|Monitor|10"},
         "1",
         ProtectionState::Running},
        {"203 running: nothing", ProtectionState::Running, 203, 0, {}, "<missing>", ProtectionState::Running},
        {"209 running",
         ProtectionState::Running,
         209,
         0,
         {"tray icon 131", "ctl pause", "main 204", tip("paused"), pausedNote},
         "0",
         ProtectionState::Paused},
        {"209 paused", ProtectionState::Paused, 209, 0, {}, "0", ProtectionState::Paused},
        {"208", ProtectionState::Running, 208, 0, {"ctl load_except"}, "<missing>", ProtectionState::Running},
        {"211 shows the icon",
         ProtectionState::Running,
         211,
         1,
         {"tray show"},
         "<missing>",
         ProtectionState::Running},
        {"212 hides the icon",
         ProtectionState::Running,
         212,
         1,
         {"tray hide"},
         "<missing>",
         ProtectionState::Running},
        {"205 is no code of ours",
         ProtectionState::Running,
         205,
         0,
         {},
         "<missing>",
         ProtectionState::Running},
        {"an unknown code", ProtectionState::Paused, 4711, 0, {}, "0", ProtectionState::Paused},
        {"200 paused",
         ProtectionState::Paused,
         200,
         0,
         {"tray remove", "main 205", "ctl unload", "ctl stop", "quit"},
         "0",
         ProtectionState::Stopped},
    };
    std::vector<std::string> configs;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A file for each row keeps the results apart, so a REALTIME of one row cannot show up in
        // the next, and the files can be read together after the loop.
        m_configName = "QvCfg-" + std::to_string(configs.size()) + ".ini";
        configs.push_back(Config());
        m_folder.Write("bin/" + m_configName, "");
        // Make without any Advance stays in Loading, as the loader is due only after 10 ms.
        if (row.from == ProtectionState::Loading) {
            Make(StartMode::Suite);
        } else {
            StartUp();
            if (row.from == ProtectionState::Paused)
                m_core->OnCopyData(ipc::COPYDATA_PAUSE, {});
        }
        m_j.lines.clear();
        EXPECT_EQ(m_core->OnCopyData(row.code, {}), row.answer);
        EXPECT_EQ(m_j.lines, row.journal);
        EXPECT_EQ(m_core->State(), row.to);
    }
    const auto realtime = qv_test::ConfigParserValues(configs, "BASE", "REALTIME");
    // Checked with ASSERT because the loop below indexes realtime by row.
    ASSERT_EQ(realtime.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(realtime[i], rows[i].realtime) << rows[i].name;
}

TEST_F(MonitorCore, DbUpdateReloadsTargetsOnlyForDbUseOneAndAlwaysShowsTheBalloon) {
    for (const char* dbUse : {"0", "1", "2"}) {
        SCOPED_TRACE(dbUse);
        StartUp();
        // Written after StartUp because the loader reads DB_USE too. The update code must read the
        // value when the message comes, not keep what it saw at start.
        m_folder.Write("bin/QvCfg.ini", std::string("[QVTOOL]\r\nDB_USE=") + dbUse + "\r\n");
        m_core->OnCopyData(ipc::COPYDATA_DB_UPDATE, {});
        // The old targets are released for each value, and only "1" loads them again, so "0" and
        // "2" end up with none. This differs from the loader, which does load them for "2".
        Lines expected{"ctl pt_release"};
        if (std::string(dbUse) == "1")
            expected.insert(expected.end(),
                            {"ctl pt_load ptb.usr 0", "ctl pt_load ptu.usr 1", "ctl pt_start"});
        expected.push_back("tray balloon targets renewed|Monitor|10");
        EXPECT_EQ(m_j.lines, expected);
    }
}

// In seconds from the first 209: the second one at 20 restarts the 30 s, so the timer is due at
// 50. The main window is still open then and protection stays paused for another 30 s. The window
// goes away just after 50, which is noticed only when the timer fires again at 80.
TEST_F(MonitorCore, ScanStartTwiceKeepsOneTimerAndResumesOnlyAfterTheMainWindowIsGone) {
    StartUp();
    m_core->OnCopyData(ipc::COPYDATA_SCAN_START, {});
    Advance(20s);
    m_core->OnCopyData(ipc::COPYDATA_SCAN_START, {}); // restarts the 30 s
    // The second 209 finds protection already paused and sends no second pause; it only restarts
    // the timer.
    EXPECT_EQ(m_j.Starting("ctl pause").size(), 1u);
    Advance(29s);
    Advance(1s); // 30 s after the second 209: the main window still exists
    EXPECT_EQ(m_core->State(), ProtectionState::Paused);
    m_peers.mainOpen = false;
    Advance(29s);
    EXPECT_EQ(m_core->State(), ProtectionState::Paused);
    Advance(1s);
    EXPECT_EQ(m_core->State(), ProtectionState::Running);
    EXPECT_FALSE(m_core->TimerSet(qvmon::kTimerScan));
    EXPECT_EQ(m_j.Starting("ctl start").size(), 1u);
    EXPECT_EQ(Realtime(), "1");
}

// The two ways to end differ in what they leave behind. The close code, as an updater sends it,
// keeps the Run value and writes no REALTIME, so the next start comes up as before. Exit from the
// menu (32774) removes the Run value and stores 0.
TEST_F(MonitorCore, CloseKeepsTheRunValueAndMenuExitRemovesIt) {
    StartUp();
    ASSERT_TRUE(RunValue());
    m_core->OnCopyData(ipc::COPYDATA_CLOSE, {});
    EXPECT_TRUE(m_core->Ended());
    EXPECT_TRUE(RunValue());
    EXPECT_EQ(Realtime(), "<missing>");
    // Nothing answers after the end.
    m_j.lines.clear();
    // The answer after the end is 0, the same number as for paused, so a sender cannot tell the
    // two apart by it.
    EXPECT_EQ(m_core->OnCopyData(ipc::COPYDATA_QUERY_STATE, {}), 0);
    EXPECT_TRUE(m_j.lines.empty());

    StartUp();
    m_core->OnMenuCommand(32774);
    EXPECT_EQ(m_j.lines, (Lines{"tray remove", "main 205", "ctl unload", "ctl stop", "quit"}));
    EXPECT_FALSE(RunValue());
    EXPECT_EQ(Realtime(), "0");
}

TEST_F(MonitorCore, ACloseCodeTakenWhileTheMainProgramIsToldEndsQvmonOnceAndStartsNothingMore) {
    // qvmon answers its own window while it waits for the main program's answer, so the close code (the
    // updater's, at any moment) can come inside any step that tells the main program something. Each step
    // stops there: nothing it had left to do starts protection or the registry watch again, and the end
    // runs once.
    struct Row {
        const char* name;
        // The peer recorder notes "main <code>" first and then calls the hook. That is why the
        // expected journals have the "main" line in front of the lines of the end.
        std::uint32_t closeWhile;     // the code being told to the main program when the close comes
        std::function<void()> before; // up to the step, with the journal cleared where the step starts
        std::function<void()> step;
        Lines journal;
        bool runValue;
    };
    const Lines end = {"tray remove", "main 205", "ctl unload", "ctl stop", "quit"};
    // Appends the lines of the exit sequence to what the interrupted step had done so far. Nothing
    // may follow "quit", so a step that carried on after the close would show up as extra lines.
    const auto then = [&](Lines lines) {
        lines.insert(lines.end(), end.begin(), end.end());
        return lines;
    };
    // The order of the rows matters for runValue. The first row expects none because the close
    // comes before the first start writes it, and that shows only while no earlier start has left
    // one. The next two rows start fully and keep it, and the last removes it through the menu
    // exit.
    const Row rows[] = {
        {"the first start's 203", ipc::COPYDATA_START,
         [&] {
             Make(StartMode::Suite);
             Advance(10ms);
             m_tasks.RunPosted();
             m_j.lines.clear();
         },
         [&] { Advance(3000ms); }, then({"ctl start Monitor", "ctl stop", "ctl start Monitor", "main 203"}),
         false},
        {"a pause's 204", ipc::COPYDATA_PAUSE, [&] { StartUp(); },
         [&] { m_core->OnCopyData(ipc::COPYDATA_PAUSE, {}); },
         then({"tray icon 131", "ctl pause", "main 204"}), true},
        {"a resume's 203", ipc::COPYDATA_START,
         [&] {
             StartUp();
             m_core->OnCopyData(ipc::COPYDATA_PAUSE, {});
             m_j.lines.clear();
         },
         [&] { m_core->OnCopyData(ipc::COPYDATA_START, {}); },
         then({"tray icon 128", "ctl start Monitor", "main 203"}), true},
        {"the exit sequence's 205", ipc::COPYDATA_EXIT, [&] { StartUp(); },
         [&] { m_core->OnMenuCommand(32774); }, end, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The hook of the row before has to go first: it would fire during this row's StartUp,
        // which also tells 203, and it refers to that row's answers vector, which no longer
        // exists.
        m_peers.whileSending = {};
        row.before();
        std::vector<std::int64_t> answers;
        m_peers.whileSending = [&](std::uint32_t code) {
            // The answer is stored only once the nested OnCopyData has returned. The empty() test
            // therefore keeps out later sends, not sends made from inside the nested close. In the
            // 205 row it is the core itself that must not tell 205 again while its exit sequence
            // is already running.
            if (code == row.closeWhile && answers.empty())
                answers.push_back(m_core->OnCopyData(ipc::COPYDATA_CLOSE, {}));
        };
        row.step();
        // Exactly one 0 also shows that the hook really fired; without it a row could pass
        // although no close ever came in the middle of the step.
        EXPECT_EQ(answers, std::vector<std::int64_t>{0});
        EXPECT_EQ(m_j.lines, row.journal);
        EXPECT_TRUE(m_core->Ended());
        EXPECT_FALSE(m_core->NextDue());
        EXPECT_EQ(RunValue().has_value(), row.runValue);
    }
}

// Both failures take the same way out: the message box first, then the exit sequence, with the Run
// value removed and 0 stored. The damaged database is found at the posted loader end, so that row
// has no "ctl start"; the failing filter is tried once and not a second time.
TEST_F(MonitorCore, StartUpFailuresShowTheirMessageAndRunTheExitSequence) {
    struct Row {
        const char* name;
        bool damagedDatabase;
        // For the filter a result of 1 means started and 0 means failed, the opposite of
        // loadResult, where 0 is success.
        int startResult;
        Lines journal;
    };
    const Row rows[] = {
        {"damaged database",
         true,
         1,
         {"popup message bad database|Monitor", "tray remove", "main 205", "ctl unload", "ctl stop", "quit"}},
        {"the filter cannot start",
         false,
         0,
         {"ctl start Monitor", "popup message no driver|Monitor", "tray remove", "main 205", "ctl unload",
          "ctl stop", "quit"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A Run value of an earlier start is removed by the exit sequence.
        ASSERT_TRUE(Registry()
                        ->create_key(registry::Root::CurrentUser, qv::platform::windows_keys::kRun)
                        ->set_string("Qvmon", "old"));
        // REALTIME starts as 1 so that the 0 checked below must have been written by the failure;
        // with an empty file, a failure that wrote nothing would be reported as missing.
        m_folder.Write("bin/QvCfg.ini", "[BASE]\r\nREALTIME=1\r\n");
        // The controller's results and the data folder stay from row to row, so both are put into
        // the row's state here. Otherwise the second row would still fail on the first row's
        // database.
        stdfs::remove_all(m_folder.path() / "bin" / "data");
        if (row.damagedDatabase) {
            AddFile("data/qvpattern.qvd");
            m_controller.loadResult = {{"qvpattern.qvd", 1}};
        } else {
            m_controller.loadResult = {};
        }
        m_controller.startResult = row.startResult;
        Make(StartMode::Suite);
        Advance(10ms);
        m_j.lines.clear();
        m_tasks.RunPosted();
        Advance(3000ms);
        // Log lines, the end of the animation and the balloon are dropped because the rows are
        // about the message and the order of the exit sequence. rfind(text, 0) == 0 tests whether
        // the line begins with that text.
        std::erase_if(m_j.lines, [](const std::string& line) {
            return line.rfind("log ", 0) == 0 || line.rfind("tray stop", 0) == 0 ||
                   line.rfind("tray balloon", 0) == 0;
        });
        EXPECT_EQ(m_j.lines, row.journal);
        EXPECT_TRUE(m_core->Ended());
        EXPECT_FALSE(RunValue());
        EXPECT_EQ(Realtime(), "0");
        EXPECT_FALSE(m_core->Ready() && m_core->TimerSet(qvmon::kTimerStart));
    }
}

// Without the loader's end the start timer is never set, so there is neither a start nor a
// message, and no timer remains that would try again. The second Advance gives a retry ten seconds
// to show itself.
TEST_F(MonitorCore, ALoaderThatCannotStartLeavesProtectionOffSilently) {
    m_tasks.canStart = false;
    Make(StartMode::Suite);
    Advance(10ms);
    Advance(10s);
    EXPECT_TRUE(m_j.Starting("ctl start").empty());
    EXPECT_TRUE(m_j.Starting("popup").empty());
    EXPECT_FALSE(m_core->NextDue());
}

// A resume shows the running icon before it knows whether the filter starts, so a failure has to
// take that back: icon 128 and then 131. The main window hears 204 and never 203, and REALTIME
// becomes 0, so the stored switch agrees with what is shown.
TEST_F(MonitorCore, AFailedResumeShowsProtectionOff) {
    StartUp();
    m_core->OnCopyData(ipc::COPYDATA_PAUSE, {});
    m_controller.startResult = 0;
    m_j.lines.clear();
    m_core->OnCopyData(ipc::COPYDATA_START, {});
    EXPECT_EQ(m_core->OnCopyData(ipc::COPYDATA_QUERY_STATE, {}), 0);
    EXPECT_EQ(m_j.Starting("tray icon"), (Lines{"tray icon 128", "tray icon 131"}));
    EXPECT_EQ(m_j.Starting("main"), Lines{"main 204"});
    EXPECT_EQ(Realtime(), "0");
    // Said in words: the tip's state line (not "paused": nobody paused it) and the desktop notice.
    EXPECT_EQ(m_tray.lastTip.substr(m_tray.lastTip.rfind("\r\n") + 2), "off, not started");
    EXPECT_EQ(m_j.Starting("tray balloon"), Lines{"tray balloon protection did not start|Monitor|10"});
    // A later start that works says "on" again.
    m_controller.startResult = 1;
    // 32775 is one menu command for both directions. Protection is off after the failed resume, so
    // here it means start.
    m_core->OnMenuCommand(32775);
    EXPECT_EQ(m_tray.lastTip.substr(m_tray.lastTip.rfind("\r\n") + 2), "on");
}

// The pause comes before the loader has run and sends a "ctl pause" of its own. The loader's "ctl
// scanopt 96" follows it, so a "ctl pause" as the last controller line can only be a second one,
// sent after the first start to keep the user's choice.
TEST_F(MonitorCore, APauseWhileLoadingHoldsAfterTheFirstStart) {
    Make(StartMode::Suite);
    m_core->OnCopyData(ipc::COPYDATA_PAUSE, {});
    Advance(10ms);
    m_tasks.RunPosted();
    Advance(3000ms);
    EXPECT_EQ(m_j.Starting("ctl").back(), "ctl pause");
    EXPECT_EQ(m_core->State(), ProtectionState::Paused);
    EXPECT_EQ(m_core->OnCopyData(ipc::COPYDATA_QUERY_STATE, {}), 0);
}

TEST_F(MonitorCore, NoticesShowTheAlertAndLogTheirLineAndRecordsOfTheWrongSizeAreIgnored) {
    StartUp();
    MonitorNotice notice{};
    WriteNoticeText(notice.itemName, "Adware.Bad");
    WriteNoticeText(notice.path, "C:\\bad.exe");
    // The length is passed explicitly because the record contains zero bytes. A string built from
    // the pointer alone would end at the first of them and have the wrong size, and the core would
    // ignore it.
    const std::string record(reinterpret_cast<const char*>(&notice), sizeof notice);
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_PROTECT, record);
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_FIND, record);
    // One byte short on purpose: a protect or find notice has 312 bytes and a registry notice 868,
    // and a record of any other size tested here leaves no popup and no log line.
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_FIND, record.substr(0, 311));
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY, std::string(867, '\0'));
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY, std::string(868, '\0'));
    // The second notice names the file already on show, so the alert is reported as "same" and
    // keeps "blocked file". The registry record of zero bytes is valid: it counts as category 0
    // and gets the "run" texts, and its empty company is shown as the "-" of
    // ID_QVMON_WATCH_NO_INFO.
    EXPECT_EQ(m_j.Starting("popup"), (Lines{"popup alert shown blocked file|Adware.Bad|C:\\bad.exe del01",
                                            "popup alert same blocked file|Adware.Bad|C:\\bad.exe del01",
                                            "popup watch run|host run|why run|data run|-|-||"}));
    EXPECT_EQ(m_j.Starting("log ").size(), 2u);
    std::ifstream log(Folder() + "Log/realtime.log", std::ios::binary);
    std::string line;
    std::vector<std::string> fields;
    // Cuts off the first field, the time, which the test cannot predict. The "\r" stays in the
    // expected texts because the file is read in binary and getline removes only the "\n". A line
    // without a tab would be kept whole, since npos + 1 is 0, and then fail the comparison.
    while (std::getline(log, line))
        fields.push_back(line.substr(line.find('\t') + 1));
    EXPECT_EQ(fields, (Lines{"blocked\tAdware.Bad-blocked\r", "found\tAdware.Bad-found\r"}));
}

TEST_F(MonitorCore, MenuTextsFollowTheStateAndCommandsStartTheirPrograms) {
    StartUp();
    // Separators have id 0 and no text and so appear as "0:", which puts their places under test
    // as well.
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& item : m_core->Menu())
            out.push_back(std::to_string(item.id) + ":" + item.text);
        return out;
    };
    EXPECT_EQ(texts(),
              (Lines{"32771:Open", "0:", "32775:Pause", "32777:Log", "0:", "32772:Settings", "32773:Update",
                     "0:", "32776:Home", "16:qvmon \xC1\xA4\xBA\xB8(&A)...", "0:", "32774:Exit"}));
    m_core->OnMenuCommand(32775);
    // Index 2 is item 32775, after "Open" and the first separator. Its text names what a click
    // would do, so it says "Start" while protection is paused.
    EXPECT_EQ(m_core->Menu()[2].text, "Start");
    EXPECT_EQ(m_core->State(), ProtectionState::Paused);
    m_core->OnMenuCommand(32775);
    EXPECT_EQ(m_core->State(), ProtectionState::Running);
    m_j.lines.clear();
    // 32774 is left out because it would end the core. The recorder writes the program, a space
    // and the arguments, so "run QvMain " with its trailing space means a start without arguments.
    for (int id : {32771, 32777, 32772, 32773, 32776})
        m_core->OnMenuCommand(id);
    EXPECT_EQ(m_j.lines, (Lines{"run QvMain ", "run QvMain /LOG REALTIME", "run QvCfg ", "run Renovo /s",
                                "open http://example.com/"}));
    // The About item: the box titled "<title> 정보" over the tip's lines.
    m_j.lines.clear();
    m_core->OnMenuCommand(qvmon::kAboutCommand);
    EXPECT_EQ(m_j.lines, (Lines{"popup about Monitor \xC1\xA4\xBA\xB8|" + m_core->TipText()}));
}

// A 312-byte notice of name and path.
std::string NoticeRecord(const char* name, const char* path) {
    // Starts as zeros, so the bytes behind each text and the fields that are not set are the same
    // in each record.
    MonitorNotice notice{};
    WriteNoticeText(notice.itemName, name);
    WriteNoticeText(notice.path, path);
    return std::string(reinterpret_cast<const char*>(&notice), sizeof notice);
}

// An 868-byte registry notice.
std::string RegistryRecord(std::uint32_t category, const char* program, const char* company, const char* data,
                           std::uint32_t pid) {
    // The data argument goes into registryPath, which CWatchQueue::Parse hands back as data.
    // Depending on the test it holds a command line, a page address or the changed place in the
    // registry.
    RegistryChangeNotice notice{};
    WriteNoticeText(notice.programPath, program);
    WriteNoticeText(notice.companyName, company);
    WriteNoticeText(notice.registryPath, data);
    notice.category = category;
    notice.processId = pid;
    return std::string(reinterpret_cast<const char*>(&notice), sizeof notice);
}

// A notice's name is outside input (a file name, a listed path): each notice writes exactly one line of
// three fields to the real-time log, its control bytes shown, never a forged line of its own.
TEST_F(MonitorCore, ANoticeNameWithTabsAndLineEndsWritesOneLineOfThreeFields) {
    struct Row {
        const char* name;
        const char* shown;
    };
    const Row rows[] = {
        {"C:\\dl\\a\tb.exe", "C:\\dl\\a<TAB>b.exe-found"},
        {"C:\\dl\\a\nb.exe", "C:\\dl\\a<LF>b.exe-found"},
        {"C:\\dl\\a\rb.exe", "C:\\dl\\a<CR>b.exe-found"},
        {"x.exe\r\n2007 01 01\tfound\tAdware.Fake(C:\\y.exe)",
         "x.exe<CR><LF>2007 01 01<TAB>found<TAB>Adware.Fake(C:\\y.exe)-found"},
    };
    StartUp();
    // The path is the same for each row; only the name varies, so a difference between the log
    // lines comes from the name alone.
    for (const Row& row : rows)
        m_core->OnCopyData(ipc::COPYDATA_NOTICE_FIND, NoticeRecord(row.name, "C:\\dl\\a.exe"));
    std::ifstream log(Folder() + "Log/realtime.log", std::ios::binary);
    std::vector<std::string> lines;
    // Splits at "\n" only. A raw line feed from a name would give an extra line here and fail the
    // size check below.
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), std::size(rows));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        ASSERT_TRUE(lines[i].ends_with('\r'));
        const std::string_view line = std::string_view(lines[i]).substr(0, lines[i].size() - 1);
        // Two tabs make three fields: time, kind and text. The comparison below starts at the
        // first tab and so leaves out the time.
        ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
        EXPECT_EQ(line.substr(line.find('\t')), "\tfound\t" + std::string(rows[i].shown));
    }
}

TEST(AlertHistory, WalkBackSkipsPathsShownLaterAndStopsAtTheFirst) {
    struct Row {
        const char* name;
        std::vector<const char*> paths; // added in order
        // The walk starts from the newest entry, so the first result is already an older one. In
        // the last row it stands on C:\c: the first walk gives c:\B in its own spelling, the
        // second passes over C:\b, because that path comes again later in other case, and gives
        // C:\a.
        int walks;
        Lines shown; // each walk's result ("-" none)
    };
    const Row rows[] = {
        {"one entry: nothing older", {"C:\\a"}, 1, {"-"}},
        {"three entries walk back one by one", {"C:\\a", "C:\\b", "C:\\c"}, 3, {"C:\\b", "C:\\a", "-"}},
        {"the same path twice: the older copy is skipped", {"C:\\a", "C:\\a"}, 1, {"-"}},
        {"a path found again later is skipped, without regard to case",
         {"C:\\a", "C:\\b", "c:\\B", "C:\\c"},
         2,
         {"c:\\B", "C:\\a"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qvmon::CAlertHistory history;
        for (const char* path : row.paths)
            history.Add("n", path);
        Lines shown;
        for (int i = 0; i < row.walks; ++i) {
            auto older = history.WalkBack();
            shown.push_back(older ? older->path : "-");
        }
        EXPECT_EQ(shown, row.shown);
    }
}

TEST(AlertHistory, TheBoardAddressCarriesTheNameUrlEncoded) {
    // An empty name gives the address up to and including "keyword=". The rows are compared
    // against it, so they check only what is appended, and the name must stay the last parameter.
    const std::string base = qvmon::BoardAddress("");
    ASSERT_EQ(base.rfind("http://", 0), 0u);
    EXPECT_NE(base.find("/bbs/zboard.php?page=1&id=malware"), std::string::npos);
    ASSERT_EQ(base.substr(base.size() - 8), "keyword=");
    struct Row {
        const char* name;
        const char* encoded;
    };
    // Letters, digits and "-", ".", "_", "~" stay as they are; other bytes become % and two
    // upper-case hex digits, a space as %20 and not as "+". Because "&" and "=" are encoded, a
    // name cannot add parameters of its own. A two-byte character is encoded byte by byte.
    const Row rows[] = {
        {"Adware.Bad-1_x~", "Adware.Bad-1_x~"},
        {"a&sn=on b", "a%26sn%3Don%20b"},
        {"x/../y?z#w", "x%2F..%2Fy%3Fz%23w"},
        {"\xBE\xC7", "%BE%C7"}, // a CP949 character
    };
    for (const auto& row : rows)
        EXPECT_EQ(qvmon::BoardAddress(row.name), base + row.encoded) << row.name;
}

TEST(WatchQueue, FifteenAreKeptTheSixteenthIsCountedAndNextWalksThenEmpties) {
    qvmon::CWatchQueue queue;
    // Each entry carries its number as process id, so the loop below can check that the oldest
    // comes first and that the sixteenth was refused instead of pushing out an older one.
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(queue.Add({"C:\\p" + std::to_string(i), "", "", "", 0, i}),
                  i < 15 ? qvmon::CWatchQueue::Added::Queued : qvmon::CWatchQueue::Added::Dropped);
    EXPECT_EQ(queue.Queued(), 15u);
    EXPECT_EQ(queue.Dropped(), 1u);
    for (std::uint32_t i = 0; i < 14; ++i) {
        ASSERT_EQ(queue.Current()->processId, i);
        EXPECT_TRUE(queue.Next());
    }
    EXPECT_EQ(queue.Current()->processId, 14u);
    // Next on the last entry empties the queue and returns false. Current is then null, so a
    // caller has to go by the result before it uses Current.
    EXPECT_FALSE(queue.Next());
    EXPECT_EQ(queue.Current(), nullptr);
    EXPECT_EQ(queue.Queued(), 0u);

    auto parsed = qvmon::CWatchQueue::Parse(RegistryRecord(3, "C:\\w.exe", "Maker", "http://x/", 77));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->programPath, "C:\\w.exe");
    EXPECT_EQ(parsed->company, "Maker");
    EXPECT_EQ(parsed->data, "http://x/");
    EXPECT_EQ(parsed->category, 3u);
    EXPECT_EQ(parsed->processId, 77u);
    // One byte too long is refused as well; the test of the notices sends one byte too few.
    EXPECT_FALSE(qvmon::CWatchQueue::Parse(std::string(869, '\0')));
}

TEST(WatchQueue, CategoriesFollowTheirSwitch) {
    struct Row {
        std::uint32_t category;
        std::uint32_t switches[4];
        bool shown;
    };
    // Category 0 goes by switch 0, categories 1 and 2 share switch 1, 3 goes by switch 2 and 4 by
    // switch 3. A category without a switch, such as 7, is shown even when each switch is 0.
    const Row rows[] = {
        {0, {1, 1, 1, 1}, true}, {0, {0, 1, 1, 1}, false}, {1, {1, 0, 1, 1}, false}, {2, {1, 0, 1, 1}, false},
        {2, {0, 1, 1, 1}, true}, {3, {1, 1, 0, 1}, false}, {4, {1, 1, 1, 0}, false}, {7, {0, 0, 0, 0}, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(qvmon::WatchCategoryShown(row.category, row.switches), row.shown) << row.category;
}

TEST_F(MonitorCore, TheAlertHidesABlockedFileUnlessHoveredAndWalksBackAfterADelete) {
    StartUp();
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_PROTECT, NoticeRecord("Adware.A", "C:\\a.exe"));
    EXPECT_EQ(m_popups.lastLink, qvmon::BoardAddress("Adware.A"));
    // A blocked file's alert hides itself after 5 s: 4999 ms leaves it up and one more millisecond
    // hides it.
    Advance(4999ms);
    EXPECT_TRUE(m_core->AlertShown());
    Advance(1ms);
    EXPECT_FALSE(m_core->AlertShown());
    EXPECT_EQ(m_j.lines.back(), "popup hide_alert");
    // Once hovered, a blocked-file alert stays.
    m_core->OnAlertHover();
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_PROTECT, NoticeRecord("Adware.A", "C:\\a.exe"));
    Advance(10s);
    EXPECT_TRUE(m_core->AlertShown());

    m_host.existing = {"C:\\b.exe", "C:\\c.exe"};
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_FIND, NoticeRecord("Adware.B", "C:\\b.exe"));
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_FIND, NoticeRecord("Adware.Gone", "C:\\gone.exe"));
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_FIND, NoticeRecord("Adware.C", "C:\\c.exe"));
    m_j.lines.clear();
    // Acts on C, the newest notice, which has taken the alert over from the earlier ones.
    m_core->OnAlertDelete();
    EXPECT_EQ(m_j.lines, (Lines{"ctl repair C:\\c.exe", "popup alert same deleted|Adware.C|C:\\c.exe del10",
                                // the walk back: the vanished file is not shown, the alert stays
                                "popup alert same deleted|Adware.Gone|C:\\gone.exe del01"}));
    // With a repair result of 1 the file is not gone yet, and the alert says "at next start"
    // instead of "deleted". It is set here for B, which closing the present alert brings back.
    m_controller.repairResult = 1;
    m_j.lines.clear();
    m_core->OnAlertClose();
    EXPECT_EQ(m_j.lines, Lines{"popup alert shown found file|Adware.B|C:\\b.exe del11"});
    m_core->OnAlertDelete();
    EXPECT_EQ(m_core->Alert().status, "at next start");
    m_j.lines.clear();
    // Nothing older than B is left to show, since C:\a.exe is not among the files that exist, so
    // this close hides the alert instead of walking back, and the history is empty afterwards.
    m_core->OnAlertClose();
    EXPECT_EQ(m_j.lines, Lines{"popup hide_alert"});
    EXPECT_TRUE(m_core->History().Entries().empty());

    // The exception is the last notice's, whatever the alert shows; SCAN_EXCEPT is set.
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_FIND, NoticeRecord("Adware.B", "C:\\b.exe"));
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_FIND, NoticeRecord("Adware.C", "C:\\c.exe"));
    // Closing C's alert walks back to B. From here on the alert shows B while the last notice is
    // C, and the question, the exception and the link below show which of the two each one uses.
    m_core->OnAlertClose();
    EXPECT_EQ(m_core->Alert().name, "Adware.B");
    // Allowing is asked first, naming what would be allowed; "no" changes nothing and the alert stays.
    m_j.lines.clear();
    m_core->OnAlertException();
    const std::string question = "popup ask Adware.C\nC:\\c.exe\n\nallow it?|Monitor";
    EXPECT_EQ(m_j.Starting("popup"), Lines{question});
    EXPECT_TRUE(m_j.Starting("ctl").empty());
    EXPECT_TRUE(m_core->AlertShown());
    EXPECT_FALSE(
        Registry()->open_key(registry::Root::CurrentUser, "Software\\MORVA")->query_dword("SCAN_EXCEPT"));
    m_popups.answer = true;
    m_j.lines.clear();
    m_core->OnAlertException();
    EXPECT_EQ(m_j.lines, (Lines{question, "ctl except Adware.C|C:\\c.exe", "popup hide_alert"}));
    auto except =
        Registry()->open_key(registry::Root::CurrentUser, "Software\\MORVA")->query_dword("SCAN_EXCEPT");
    EXPECT_EQ(except.value_or(0), 1u);
    // The link still works after the alert was hidden, and it goes by the alert's name, B, not by
    // the last notice as the exception does.
    m_core->OnAlertLink();
    EXPECT_EQ(m_j.lines.back(), "open " + qvmon::BoardAddress("Adware.B"));
}

TEST_F(MonitorCore, PopupsSitInTheLowerRightCornerUntilTheAlertIsMoved) {
    StartUp();
    // The corner is the screen size less the popup's size: 1024 - 250 = 774 and 768 - 300 = 468.
    // Popup 1 is 400 high and so begins at 368.
    EXPECT_EQ(m_core->PopupPosition(0, 1024, 768, 250, 300), (std::pair{774, 468}));
    EXPECT_EQ(m_core->PopupPosition(1, 1024, 768, 250, 400), (std::pair{774, 368}));
    // Only a changed left edge counts as a move, so the new top of 100 is not stored. The 468 read
    // back was written by the PopupPosition call above, which stores the place it worked out.
    m_core->OnAlertMoved(774, 100); // the same left edge: not saved
    EXPECT_EQ(common::ReadConfigInt("QVMON", "ALERT_INIT_POS_Y", Config()), 468);
    // Both coordinates are stored now, and the alert (popup 0) takes them instead of the corner.
    // Popup 1 keeps to its corner, as its second check shows.
    m_core->OnAlertMoved(10, 20);
    EXPECT_EQ(m_core->PopupPosition(0, 1024, 768, 250, 300), (std::pair{10, 20}));
    EXPECT_EQ(m_core->PopupPosition(1, 1024, 768, 250, 400), (std::pair{774, 368}));
}

TEST_F(MonitorCore, RegistryNoticesQueueByTheirSwitchesAndTheWriterEndsOnlyByPathAndId) {
    StartUp(); // PROTECT_BHO is 0 in this target
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY, RegistryRecord(1, "C:\\h.exe", "", "x", 5));
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY, RegistryRecord(2, "C:\\h.exe", "", "x", 5));
    EXPECT_TRUE(m_j.Starting("popup").empty());
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY,
                       RegistryRecord(0, "C:\\w.exe", "Maker", "C:\\w.exe /q", 41));
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY, RegistryRecord(3, "C:\\p.exe", "", "http://x/", 42));
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY, RegistryRecord(7, "C:\\o.exe", "", "y", 43));
    const std::string first = "popup watch run|host run|why run|data run|Maker|-|C:\\w.exe|C:\\w.exe /q";
    // Each notice accepted into the queue shows the watch again, but with its current entry. That
    // is still the first one until the user moves on, so the same line appears three times.
    EXPECT_EQ(m_j.Starting("popup"), (Lines{first, first, first}));
    m_j.lines.clear();
    // Ends the writer of the current entry by path and id together and then moves on by itself:
    // with three entries queued, this call brings up the second, the first OnWatchNext the third,
    // and the second OnWatchNext empties the queue and hides the watch.
    m_core->OnWatchTerminate();
    m_core->OnWatchNext();
    m_core->OnWatchNext();
    EXPECT_EQ(
        m_j.lines,
        (Lines{"end C:\\w.exe 41", "popup watch page|host page|why page|data page|-|-|C:\\p.exe|http://x/",
               // category 7 keeps the texts of the one before
               "popup watch page|host page|why page|data page|-|-|C:\\o.exe|y", "popup hide_watch"}));
    EXPECT_EQ(m_core->Watch().Queued(), 0u);
    // Sixteen notices against room for fifteen: the last one is not queued and leaves a single log
    // line.
    for (int i = 0; i < 16; ++i)
        m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY, RegistryRecord(0, "C:\\w.exe", "", "", 1));
    EXPECT_EQ(m_core->Watch().Queued(), 15u);
    EXPECT_EQ(m_j.Starting("log a registry notice beyond").size(), 1u);
}

// The registry watch follows REGMON: started after protection's first start when the switch is on (or
// missing, then written 1), stopped and started again by 208 as the switch changes; a guard that cannot be
// opened leaves it off.
TEST_F(MonitorCore, TheRegistryWatchFollowsRegmon) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> regmon; // nothing: the value is missing
        int guardResult;
        bool runs;
    };
    const Row rows[] = {
        {"missing: written 1, the watch runs", std::nullopt, 1, true},
        {"1: the watch runs", 1u, 1, true},
        {"0: no watch", 0u, 1, false},
        {"a guard that cannot be opened", 1u, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The setting is written through a registry instance separate from the core's, before the
        // core is made, so each row starts from its own REGMON and not from what the row before
        // left.
        auto key = Registry()->create_key(registry::Root::CurrentUser, "Software\\MORVA");
        ASSERT_TRUE(key);
        if (row.regmon)
            ASSERT_TRUE(key->set_dword("REGMON", *row.regmon));
        else
            (void)key->delete_value("REGMON");
        m_controller.registryWatchResult = row.guardResult;
        // The old core goes before the new one is made. Make alone would construct the new core
        // while the old one, perhaps with its watch still running, was alive.
        m_core.reset();
        m_j.lines.clear();
        StartUp();
        EXPECT_EQ(m_core->RegistryWatchRuns(), row.runs);
        // The 99 stands for a missing value, so it cannot be taken for 0 or 1. A guard that fails
        // to open leaves the stored 1 alone: only the watch is off, not the user's setting.
        EXPECT_EQ(Registry()
                      ->open_key(registry::Root::CurrentUser, "Software\\MORVA")
                      ->query_dword("REGMON")
                      .value_or(99),
                  row.regmon.value_or(1u));
    }

    // 208 reads the switch again: off stops the watch, on starts it.
    m_controller.registryWatchResult = 1;
    ASSERT_TRUE(
        Registry()->create_key(registry::Root::CurrentUser, "Software\\MORVA")->set_dword("REGMON", 1));
    m_core->OnCopyData(ipc::COPYDATA_RELOAD_EXCEPT, {});
    EXPECT_TRUE(m_core->RegistryWatchRuns());
    ASSERT_TRUE(
        Registry()->create_key(registry::Root::CurrentUser, "Software\\MORVA")->set_dword("REGMON", 0));
    // Cleared after the first 208, so the journal at the end holds just the stop caused by REGMON
    // 0 and the start that follows when it is 1 again.
    m_j.lines.clear();
    m_core->OnCopyData(ipc::COPYDATA_RELOAD_EXCEPT, {});
    EXPECT_FALSE(m_core->RegistryWatchRuns());
    ASSERT_TRUE(
        Registry()->create_key(registry::Root::CurrentUser, "Software\\MORVA")->set_dword("REGMON", 1));
    m_core->OnCopyData(ipc::COPYDATA_RELOAD_EXCEPT, {});
    EXPECT_TRUE(m_core->RegistryWatchRuns());
    EXPECT_EQ(m_j.Starting("ctl regmon"), (Lines{"ctl regmon_stop", "ctl regmon_start"}));
}

// The writer's icon goes with the view; a writer without one leaves the last icon. With the check box
// ticked, the shown change's place is not shown again (whatever its case), other places still are.
TEST_F(MonitorCore, TheWatchShowsTheWritersIconAndATickedBoxSilencesThatPlace) {
    StartUp();
    const std::vector<std::uint8_t> icon = {0, 0, 1, 0, 1, 0, 32, 32};
    // Only this writer has an icon; C:\plain.exe has none. The test compares the bytes as they are
    // handed on and does not need them to form a real picture.
    m_host.icons["C:\\w.exe"] = icon;
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY, RegistryRecord(0, "C:\\w.exe", "", "HKCU\\Run\\w", 41));
    EXPECT_EQ(m_popups.lastIcon, icon);
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY,
                       RegistryRecord(0, "C:\\plain.exe", "", "HKCU\\Run\\p", 42));
    // The box applies to the entry that was on show, w, and not to p, which this call brings up.
    m_core->OnWatchNext(true); // w silenced
    EXPECT_EQ(m_popups.lastIcon, icon) << "a writer without an icon keeps the last one";
    m_core->OnWatchNext(false); // p shown, not silenced
    EXPECT_EQ(m_core->Watch().Queued(), 0u);

    m_j.lines.clear();
    // The same place in other case and from another process. It must not come up again, but it
    // leaves a log line, so the change can still be traced.
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY, RegistryRecord(0, "C:\\w.exe", "", "hkcu\\run\\W", 43));
    EXPECT_TRUE(m_j.Starting("popup").empty());
    EXPECT_EQ(m_j.Starting("log a registry change the user silenced").size(), 1u);
    // This place was shown and passed on without the box ticked, so a second change to it is shown
    // like the first.
    m_core->OnCopyData(ipc::COPYDATA_NOTICE_REGISTRY,
                       RegistryRecord(0, "C:\\plain.exe", "", "HKCU\\Run\\p", 44));
    EXPECT_EQ(m_j.Starting("popup watch").size(), 1u);
}

} // namespace
