// The settings dialog's transactions against stand-ins for the monitor's and the task program's windows and
// for the program starter, on targets made by targetgen.

#include "common/launch.h"
#include "common/settings.h"
#include "config/config_dialog.h"
#include "platform/ipc.h"
#include "platform/registry.h"
#include "qv_paths.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <thread>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
namespace ipc = qv::platform::ipc;
using Lines = std::vector<std::string>;

// A bare target of the description in folder/name and its registry (nothing when it could not be made).
std::optional<registry::Registry> MakeTarget(const stdfs::path& folder, const std::string& name,
                                             const std::string& description) {
    // The checks are EXPECT because a function that returns a value cannot use the fatal ASSERT
    // form. A description that does not parse or hives that do not open end as nullopt, which the
    // callers stop at with ASSERT_TRUE.
    auto parsed = targetgen::parse_description(description);
    EXPECT_TRUE(parsed);
    if (!parsed)
        return std::nullopt;
    targetgen::Options options;
    options.bare = true;
    const std::string prefix = (folder / name).string();
    EXPECT_TRUE(targetgen::build_target(*parsed, prefix, options));
    auto reg =
        registry::Registry::open({prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
    EXPECT_TRUE(reg);
    return reg ? std::optional(std::move(*reg)) : std::nullopt;
}

// The switch must be the whole line, compared without regard to case: "/scan" gives 1 like
// "/SCAN", while "/SCAN x" and " /SCAN" fall back to 0, as the empty line and an unknown switch
// do.
TEST(ConfigDialog, TheSwitchChoosesTheStartPage) {
    struct Row {
        const char* line;
        int page;
    };
    const Row rows[] = {{"", 0},          {"/SCAN", 1},   {"/scan", 1},  {"/RESERVATION", 2}, {"/REPORT", 3},
                        {"/realtime", 4}, {"/SCAN x", 0}, {" /SCAN", 0}, {"/DEFAULT", 0}};
    for (const auto& row : rows)
        EXPECT_EQ(config::SelectStartTab(row.line), row.page) << row.line;
}

// Text in, text out: "31" with a maximum of 30 becomes "30", but a value in range keeps its
// spelling, so "05" stays "05". Empty text and "3x" pass through, and so does "100" with a maximum
// of 90, so a caller cannot take the result for a number in range.
TEST(ConfigDialog, TypedNumbersAboveTheRangeTurnIntoItsTop) {
    struct Row {
        const char* typed;
        std::uint32_t maximum;
        const char* shown;
    };
    const Row rows[] = {{"91", 90, "90"}, {"90", 90, "90"},  {"31", 30, "30"}, {"99", 30, "30"},
                        {"9", 30, "9"},   {"1", 90, "1"},    {"05", 30, "05"}, {"", 30, ""},
                        {"3x", 30, "3x"}, {"100", 90, "100"}};
    for (const auto& row : rows)
        EXPECT_EQ(config::LimitTypedNumber(row.typed, row.maximum), row.shown) << row.typed;
}

// Switched off, the type does not matter: type 2 still gives the default E{}. Switched on, the
// first and last flags are set for each type, the second joins them for types 1 and 3, the third
// for type 2 alone.
TEST(ConfigDialog, TheKindOfScheduleEnablesItsControls) {
    using E = config::ScheduleEnabling;
    struct Row {
        bool on;
        std::uint32_t type;
        E enabling;
    };
    const Row rows[] = {{false, 0, E{}},
                        {false, 2, E{}},
                        {true, 0, E{true, false, false, true}},
                        {true, 1, E{true, true, false, true}},
                        {true, 2, E{true, false, true, true}},
                        {true, 3, E{true, true, false, true}}};
    for (const auto& row : rows) {
        config::Schedule schedule;
        schedule.enabled = row.on;
        schedule.type = row.type;
        EXPECT_EQ(config::EnablingOf(schedule), row.enabling) << row.on << " " << row.type;
    }
}

// Stand-ins: the windows that exist, the codes each got (in order, "title code"), the programs started.
struct StandIns {
    std::set<std::string> windows;
    Lines journal;
    bool startFails = false;
    // The returned functions hold this object's address, so it must outlive the call that uses
    // them. The window query leaves no trace; the other three append to one journal, which lets a
    // test check the order between different ports.
    config::DialogPorts Ports() {
        return {[this](const std::string& t) { return windows.contains(t); },
                [this](const std::string& t, std::uint32_t code) {
                    journal.push_back(t + " " + std::to_string(code));
                },
                [this](const std::string& file, std::string_view params) -> qv::Result<void> {
                    // The folder differs from run to run, so the path is cut to its last part:
                    // "/tmp/x/RuVevo.exe" with "/s" is journaled as "run RuVevo.exe /s". Without a
                    // slash, npos + 1 wraps to 0 and the whole name stays.
                    journal.push_back("run " + file.substr(file.find_last_of('/') + 1) + " " +
                                      std::string(params));
                    if (startFails)
                        return qv::Error(qv::ErrorCode::NotFound, "no program");
                    return {};
                },
                [this]() -> qv::Result<void> {
                    journal.push_back("allowed list");
                    return {};
                }};
    }
};

TEST(ConfigDialog, OkWritesThenTellsTheMonitorAndTheTaskProgram) {
    struct Row {
        const char* name;
        bool shutdown, schedule, monitor, task, startFails;
        Lines journal;
        bool ok;
    };
    // Each journal starts with the hand-over of the allowed list, then 208 for a monitor that is
    // there, then the task program. A running task program gets 209 when the shutdown is on and
    // 200 when shutdown and schedule are both off; a missing one is started when the schedule is
    // on. The last row has no monitor, hence no 208, and its refused start makes the whole result
    // a failure.
    const Row rows[] = {
        {"nothing runs, nothing scheduled", false, false, false, false, false, {"allowed list"}, true},
        {"both run, nothing scheduled: the task program closes",
         false,
         false,
         true,
         true,
         false,
         {"allowed list", "mon 208", "task 200"},
         true},
        {"shutdown on, task runs: 209",
         true,
         false,
         true,
         true,
         false,
         {"allowed list", "mon 208", "task 209"},
         true},
        {"schedule on, no task program: it is started with /s",
         false,
         true,
         true,
         false,
         false,
         {"allowed list", "mon 208", "run RuVevo.exe /s"},
         true},
        {"schedule on, the task program cannot start: said so",
         false,
         true,
         false,
         false,
         true,
         {"allowed list", "run RuVevo.exe /s"},
         false},
    };
    qv_test::TempFolder folder("qv-config-dialog");
    const config::DialogTexts texts{"mon", "task", "RuVevo.exe"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const std::string prefix = (folder.path() / ("p" + std::to_string(i))).string();
        auto reg = MakeTarget(folder.path(), "p" + std::to_string(i), "[HKCU\\Software\\MORVA]\n");
        ASSERT_TRUE(reg);
        config::Pages pages;
        pages.general.shutdown.enabled = row.shutdown;
        pages.schedule.scan.enabled = row.schedule;
        // Above the top of 90, so the value read back shows that confirming clamps the pages
        // itself, with no edit field to correct the text first.
        pages.general.quarantineKeepDay = "99";
        StandIns standIns;
        if (row.monitor)
            standIns.windows.insert("mon");
        if (row.task)
            standIns.windows.insert("task");
        standIns.startFails = row.startFails;
        auto done = config::ConfirmPages(*reg, pages, texts, folder.path().string() + "/", standIns.Ports());
        // A failure here does not mean that nothing was written: the row whose start fails goes
        // through the same registry checks below.
        EXPECT_EQ(static_cast<bool>(done), row.ok);
        EXPECT_EQ(standIns.journal, row.journal);
        // The pages were written, clamped, whatever was told.
        auto fresh =
            registry::Registry::open({prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
        // Read through a registry opened after the call, so the value comes from the hive files
        // and not from what reg holds in memory.
        EXPECT_EQ(common::ReadRegistryText(*fresh, registry::Root::CurrentUser, common::kSettingsKey,
                                           "QUARANTIN_KEEP_DAY"),
                  "90");
        EXPECT_EQ(common::ReadRegistryDword(*fresh, registry::Root::CurrentUser, common::kSettingsKey,
                                            "AUTO_SHUTDOWN"),
                  row.shutdown ? 1u : 0u);
    }
}

TEST(ConfigDialog, ApplyAndDefaultWriteButTellNobody) {
    qv_test::TempFolder folder("qv-config-dialog");
    auto reg = MakeTarget(folder.path(), "p", "[HKCU\\Software\\MORVA]\nREGMON = dword:0\n");
    ASSERT_TRUE(reg);
    // Both windows exist, so a code could be delivered, and its absence from the journal means
    // something.
    StandIns standIns{{"mon", "task"}, {}, false};
    config::Pages pages;
    pages.scan.autoRepair = true;
    pages.general.startPageUrl = "http://example.com/";
    ASSERT_TRUE(config::ApplyPages(*reg, pages, standIns.Ports()));
    EXPECT_EQ(
        common::ReadRegistryDword(*reg, registry::Root::CurrentUser, common::kSettingsKey, "AUTO_REPAIR"),
        1u);
    ASSERT_TRUE(config::DefaultPages(*reg, pages, standIns.Ports()));
    // One entry for each of the two calls: both hand the allowed list over, yet neither sends a
    // code or starts a program.
    EXPECT_EQ(standIns.journal, (Lines{"allowed list", "allowed list"}));
    EXPECT_EQ(
        common::ReadRegistryDword(*reg, registry::Root::CurrentUser, common::kSettingsKey, "AUTO_REPAIR"),
        0u);
    EXPECT_EQ(
        common::ReadRegistryText(*reg, registry::Root::CurrentUser, common::kSettingsKey, "START_PAGE_URL"),
        "about:blank");
    // The real-time values stay.
    EXPECT_EQ(common::ReadRegistryDword(*reg, registry::Root::CurrentUser, common::kSettingsKey, "REGMON"),
              0u);
}

TEST(ConfigDialog, TheRealStandInTaskProgramIsStartedToldAndClosed) {
    qv_test::TempFolder folder("qv-config-task");
    const std::string bin = folder.path().string() + "/bin/";
    stdfs::create_directories(bin);
    stdfs::copy_file(std::string(QV_BIN_DIR) + "/taskstandin", bin + "RuVevo.exe");
    stdfs::create_directories(folder.path() / "run");
    stdfs::permissions(folder.path() / "run", stdfs::perms::owner_all);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the setenv below, which may invalidate the pointer getenv returned.
    const std::string oldRuntime = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", (folder.path() / "run").c_str(), 1);
    // The process id keeps two test processes that run at once from finding each other's window.
    const std::string title = "task-standin-" + std::to_string(::getpid());
    const std::string record = bin + "record.txt";
    // Whatever fails below, the stand-in ends with the test.
    struct EndStandIn {
        std::string title;
        // Runs on each way out, also when an ASSERT returns early. The object is declared after
        // folder and so is destroyed before it, while the program's files are still there. When
        // the window has already gone, nothing is sent.
        ~EndStandIn() {
            if (ipc::window_exists(title))
                (void)ipc::send_message(title, ipc::COPYDATA_CLOSE);
        }
    } endStandIn{title};

    auto reg = MakeTarget(folder.path(), "p", "[HKCU\\Software\\MORVA]\n");
    ASSERT_TRUE(reg);
    config::DialogPorts ports{
        [](const std::string& t) { return ipc::window_exists(t); },
        [](const std::string& t, std::uint32_t code) { (void)ipc::send_message(t, code); },
        [&](const std::string& file, std::string_view params) {
            return common::RunProgram(file,
                                      "--title " + title + " --record " + record + " " + std::string(params));
        },
        {}};
    const config::DialogTexts texts{"", title, "RuVevo.exe"};
    const auto lines = [&] {
        std::ifstream in(record);
        Lines out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    // Polls up to 1000 times with 10 ms between, about ten seconds, because another process writes
    // the record in its own time. On a timeout it returns what is there, so the comparison fails
    // with the lines seen. A record not yet created reads as no lines.
    const auto waitFor = [&](size_t count) {
        for (int i = 0; i < 1000 && lines().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return lines();
    };

    config::Pages pages;
    pages.schedule.scan.enabled = true;
    ASSERT_TRUE(config::ConfirmPages(*reg, pages, texts, bin, ports));
    // This wait also orders the steps: the next ConfirmPages looks for the window, and a program
    // not yet up would be started a second time instead of being told 209.
    EXPECT_EQ(waitFor(1), Lines{"/s"});
    ASSERT_TRUE(config::ConfirmPages(*reg, pages, texts, bin, ports));
    EXPECT_EQ(waitFor(2), (Lines{"/s", "209"}));
    // With the schedule off and no shutdown set there is no work left, so the running program is
    // sent 200 and has to end itself.
    pages.schedule.scan.enabled = false;
    ASSERT_TRUE(config::ConfirmPages(*reg, pages, texts, bin, ports));
    EXPECT_EQ(waitFor(3), (Lines{"/s", "209", "200"}));
    for (int i = 0; i < 500 && ipc::window_exists(title); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(ipc::window_exists(title)) << "the stand-in did not end on 200";

    if (oldRuntime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
}

} // namespace
