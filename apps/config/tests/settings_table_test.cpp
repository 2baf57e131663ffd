// The settings tool's table: "/DEFAULT" run as a program on fresh targets, the sixteen values compared as
// the registry file's text; what the pages show for stored, missing and out-of-range values; what they write.

#include "../../../platform/tests/test_files.h"
#include "common/settings.h"
#include "config/settings_table.h"
#include "platform/registry.h"
#include "qv_paths.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using registry::Root;

// The lines of one key of a hive file, without its time stamps.
std::string KeyText(const stdfs::path& hive, const std::string& key) {
    // `key` must be spelled as the hive spells it, with each backslash doubled, hence the four
    // backslashes in the callers' literals. A missing key and a key without values both give an
    // empty string, so callers that need the difference ask `key_exists`.
    std::istringstream text(platform_test::read_text(hive));
    std::string out;
    bool in = false;
    for (std::string line; std::getline(text, line);) {
        // Each header line decides anew whether the lines after it belong to the key. The closing
        // bracket and the space before the time stamp are part of the match, so asking for
        // `Software\\MORVA` does not also collect the values of `Software\\MORVA\\EXCEPT`.
        if (line.starts_with("[")) {
            in = line.starts_with("[" + key + "] ");
            continue;
        }
        // The `#time=` line changes with each write and the blank line only separates keys; with
        // either kept, the text could not be compared with a constant.
        if (in && !line.empty() && !line.starts_with("#time="))
            out += line + "\n";
    }
    return out;
}

// What "/DEFAULT" writes, as Wine's user.reg holds it (values sorted by name, as wineserver keeps them).
constexpr const char* kDefaults = R"("AUTO_REPAIR"=dword:00000000
"AUTO_SHUTDOWN"=dword:00000000
"PROTECT_BHO"=dword:00000001
"PROTECT_IE"=dword:00000001
"PROTECT_OTHER"=dword:00000001
"PROTECT_RUN"=dword:00000001
"QUARANTIN_KEEP_DAY"="7"
"QUARANTINE"=dword:00000001
"REGMON"=dword:00000001
"REPORT_SIZE"="3"
"RESERVATION_SCAN"=dword:00000000
"SCAN_AFTER_AUTO_SHUTDOWN"=dword:00000000
"SCAN_EXCEPT"=dword:00000000
"START_PAGE_URL"="about:blank"
"START_PAGE_USE"=dword:00000001
"UPDATE_AFTER_VIEW"=dword:00000000
)";

// Each test builds its own targets with `Build`, may run the real program on them with `RunQvCfg`,
// and looks at the result through `Open` or straight in the hive text through `KeyText`. The
// program runs as a separate process, so the hive files are all that the two sides share.
class ConfigTarget : public testing::Test {
protected:
    // Turns a target description into a prefix below the temporary folder and returns its path.
    // `name` has to differ for each target within one test; an empty description gives a target
    // without the MORVA key.
    stdfs::path Build(const std::string& name, const std::string& description) {
        auto parsed = targetgen::parse_description(description);
        EXPECT_TRUE(parsed) << parsed.error().message();
        targetgen::Options options;
        options.bare = true;
        const stdfs::path prefix = m_folder.path() / name;
        auto built = targetgen::build_target(*parsed, prefix.string(), options);
        EXPECT_TRUE(built) << built.error().message();
        return prefix;
    }
    // Opens the three hives of a prefix, in the order system, user, userdef. To see what the
    // program wrote, call it after the run.
    static registry::Registry Open(const stdfs::path& prefix) {
        auto reg = registry::Registry::open({(prefix / "system.reg").string(), (prefix / "user.reg").string(),
                                             (prefix / "userdef.reg").string()});
        EXPECT_TRUE(reg) << reg.error().message();
        return std::move(*reg);
    }
    // Runs QvCfg on the target; its exit code, and its error output in *err.
    int RunQvCfg(const stdfs::path& prefix, const std::string& args, std::string* err = nullptr) {
        // Every run of a test writes the same error file, which the shell's `2>` empties first, so
        // the text has to be read before the next run.
        const stdfs::path errFile = m_folder.path() / "err.txt";
        const stdfs::path runtime = m_folder.path() / "runtime";
        stdfs::create_directories(runtime);
        // Without a display, so that a start that would open the window ends instead.
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX='" + prefix.string() +
                                    "' XDG_RUNTIME_DIR='" + runtime.string() + "' '" + QV_BIN_DIR +
                                    "/QvCfg' " + args + " 2>'" + errFile.string() + "'";
        // `args` goes into the command unquoted, so the shell splits it: "/DEFAULT /SCAN" arrives
        // as two arguments and "" as none. The paths stand in single quotes and stay whole.
        const int status = std::system(command.c_str());
        if (err)
            *err = platform_test::read_text(errFile);
        // `std::system` returns a wait status, not an exit code, so it has to be unpacked. The -1
        // for an end without a normal exit cannot be mistaken for the codes 1 and 2 that the tests
        // expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Googletest makes a new fixture object for each test, so several tests can call their target
    // "t" without meeting each other's files.
    qv_test::TempFolder m_folder{"qv-config"};
};

TEST_F(ConfigTarget, DefaultSwitchWritesTheSixteenValuesOnAFreshTarget) {
    int n = 0;
    // The three spellings check that the switch is matched without regard to case. Each gets a new
    // prefix (t0, t1, t2), since values left by the first run would hide a later one that wrote
    // nothing.
    for (const char* args : {"/DEFAULT", "/default", "/Default"}) {
        SCOPED_TRACE(args);
        const stdfs::path prefix = Build("t" + std::to_string(n++), "[HKCU\\Software\\Other]\nx = dword:1\n");
        // Shows that the values found below come from the run and not from the target's builder.
        ASSERT_FALSE(Open(prefix).key_exists(Root::CurrentUser, "Software\\MORVA"));
        std::string err;
        // Exit code 1 is the normal end of a "/DEFAULT" run; 2 is what a start that needs the
        // window returns here.
        EXPECT_EQ(RunQvCfg(prefix, args, &err), 1) << err;
        // The whole text of the key is compared, so a seventeenth value, a wrong type or a changed
        // number fails as surely as a missing value.
        EXPECT_EQ(KeyText(prefix / "user.reg", "Software\\\\MORVA"), kDefaults);
        EXPECT_EQ(KeyText(prefix / "user.reg", "Software\\\\Other"), "\"x\"=dword:00000001\n");
    }
}

// Wine itself reads what "/DEFAULT" wrote into a copy of a prefix made by wineboot.
TEST_F(ConfigTarget, WineReadsTheDefaults) {
    const char* fixture = std::getenv("QV_WINE_PREFIX");
    if (fixture == nullptr || !stdfs::exists(stdfs::path(fixture) / "system.reg"))
        GTEST_SKIP() << "no wineboot prefix (QV_WINE_PREFIX)";
    // Our copies of the hives; the rest of the prefix linked to the fixture.
    const stdfs::path prefix = m_folder.path() / "wine";
    stdfs::create_directories(prefix);
    // The hives are copied because the run changes them and the fixture must stay as it was.
    // `.update-timestamp` comes along because Wine uses it to tell whether a prefix has to be
    // updated.
    for (const char* name : {"system.reg", "user.reg", "userdef.reg", "wineserver", ".update-timestamp"})
        if (stdfs::exists(stdfs::path(fixture) / name))
            stdfs::copy_file(stdfs::path(fixture) / name, prefix / name);
    // The drive letters are symbolic links and have to be copied as links. Followed instead, a
    // `z:` that points at the root directory would pull the whole file system into the copy.
    stdfs::copy(stdfs::path(fixture) / "dosdevices", prefix / "dosdevices",
                stdfs::copy_options::copy_symlinks | stdfs::copy_options::recursive);
    // `c:` normally points at `../drive_c`, relative to `dosdevices`, so the new prefix needs an
    // entry of that name; a link avoids copying the whole drive.
    stdfs::create_directory_symlink(stdfs::path(fixture) / "drive_c", prefix / "drive_c");

    std::string err;
    ASSERT_EQ(RunQvCfg(prefix, "/DEFAULT", &err), 1) << err;
    const std::string env = "WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all LANG=C.UTF-8 ";
    // The variables are repeated because a shell assignment before a command holds for that
    // command only. `wineserver -w` waits until the prefix's server has ended, so that it no
    // longer uses the folder when the test removes it.
    const std::string command = "cd '" + prefix.string() + "' && " + env +
                                "wine reg query 'HKCU\\Software\\MORVA' 2>/dev/null; " + env +
                                "wineserver -w";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // Reads until `fread` returns 0, so output longer than the buffer is collected in full before
    // the pipe is closed.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    // The expected lines are made from the program's own table of defaults, while the test above
    // compares with text written out by hand.
    for (const auto& setting : config::kDefaultSettings) {
        SCOPED_TRACE(setting.name);
        const std::string line =
            "    " + std::string(setting.name) +
            (setting.type == config::SettingType::Dword ? "    REG_DWORD    0x" + std::string(setting.value)
                                                        : "    REG_SZ    " + std::string(setting.value));
        // The line end is part of the search: without it, an expected "REPORT_SIZE    REG_SZ    3"
        // would also be found in a line that says 30.
        EXPECT_NE(out.find(line + "\r\n"), std::string::npos) << out;
    }
}

// REGMON and QUARANTIN_KEEP_DAY start with values other than their defaults and must change.
// ALL_FILE_SCAN is not among the sixteen, and EXCEPT is a key below, so both must survive; a reset
// that deleted the whole key first would fail here.
TEST_F(ConfigTarget, DefaultSwitchOverwritesItsValuesAndKeepsTheRest) {
    const stdfs::path prefix = Build("t", "[HKCU\\Software\\MORVA]\n"
                                          "REGMON = dword:0\n"
                                          "QUARANTIN_KEEP_DAY = sz:30\n"
                                          "ALL_FILE_SCAN = dword:0\n"
                                          "[HKCU\\Software\\MORVA\\EXCEPT]\n"
                                          "Adware.Family = dword:0\n");
    EXPECT_EQ(RunQvCfg(prefix, "/DEFAULT"), 1);
    const auto reg = Open(prefix);
    for (const auto& setting : config::kDefaultSettings) {
        SCOPED_TRACE(setting.name);
        // The table holds its numbers as text too, so "1" becomes 1u and the other dword entries
        // 0u before the comparison.
        if (setting.type == config::SettingType::Dword)
            EXPECT_EQ(common::ReadRegistryDword(reg, Root::CurrentUser, "Software\\MORVA", setting.name),
                      setting.value == "1" ? 1u : 0u);
        else
            EXPECT_EQ(common::ReadRegistryText(reg, Root::CurrentUser, "Software\\MORVA", setting.name),
                      std::string(setting.value));
    }
    EXPECT_EQ(common::ReadRegistryDword(reg, Root::CurrentUser, "Software\\MORVA", "ALL_FILE_SCAN"), 0u);
    EXPECT_EQ(common::ReadRegistryDword(reg, Root::CurrentUser, "Software\\MORVA\\EXCEPT", "Adware.Family"),
              0u);
}

TEST_F(ConfigTarget, OtherStartsWithoutADisplaySaySoAndWriteNothing) {
    const stdfs::path prefix = Build("t", "");
    // "/DEFAULT /SCAN" and "DEFAULT" without its slash are the near misses: neither counts as the
    // default switch, and both go on to the window like a plain start.
    for (const char* args : {"", "/SCAN", "/RESERVATION", "/realtime", "/DEFAULT /SCAN", "DEFAULT"}) {
        SCOPED_TRACE(args);
        std::string err;
        EXPECT_EQ(RunQvCfg(prefix, args, &err), 2);
        EXPECT_NE(err.find("window system cannot be reached"), std::string::npos) << err;
    }
    // One look after the loop covers all six starts, as they share the prefix. Not even an empty
    // key may be left behind.
    EXPECT_FALSE(Open(prefix).key_exists(Root::CurrentUser, "Software\\MORVA"));
}

TEST_F(ConfigTarget, PagesShowStoredValuesOrTheirInitialOnes) {
    // A fixed moment makes the expected dates constant. `tm` counts years from 1900 and months
    // from 0, so 107 and 2 mean March 2007.
    std::tm now{};
    now.tm_year = 107;
    now.tm_mon = 2;
    now.tm_mday = 4;
    now.tm_hour = 13;
    now.tm_min = 5;
    struct Row {
        const char* values; // lines under [HKCU\Software\MORVA]; nullptr: no key at all
        config::GeneralPage general;
        config::ScanPage scan;
        config::Schedule schedule;
        config::RealtimePage realtime;
    };
    // What a schedule shows when nothing usable is stored: the date of `now`, with 13:05 turned
    // into hour 1 and minute 5 for a twelve-hour picker, and type, AM/PM and week at 0.
    const config::Schedule today{false, 0, 2007, 3, 4, 1, 5, 0, 0};
    // 29 February is stored twice: with 2008, a leap year, it is shown as stored, with 2007 the
    // page falls back to today. In the last row the text QUARANTINE and the SCAN_EXCEPT of 2 leave
    // the initial values, but AUTO_REPAIR as the four bytes 01,00,00,00 is expected to read as on.
    const Row rows[] = {
        {nullptr,
         {true, "about:blank", false, false, "7", "3", today},
         {false, false, true, true},
         today,
         {true, true, true, true, true}},
        {"",
         {true, "about:blank", false, false, "7", "3", today},
         {false, false, true, true},
         today,
         {true, true, true, true, true}},
        {"START_PAGE_USE = dword:0\nSTART_PAGE_URL = sz:http://a.example/\nQUARANTIN_KEEP_DAY = sz:30\n"
         "REPORT_SIZE = sz:10\nUPDATE_AFTER_VIEW = dword:1\nSCAN_EXCEPT = dword:1\nQUARANTINE = dword:0\n"
         "ALL_FILE_SCAN = dword:0\nREGMON = dword:0\nPROTECT_IE = dword:0\n"
         "RESERVATION_SCAN = dword:1\nRESERVATION_SCAN_TYPE = dword:2\nRESERVATION_SCAN_YEAR = dword:2008\n"
         "RESERVATION_SCAN_MONTH = dword:2\nRESERVATION_SCAN_DAY = dword:29\nRESERVATION_SCAN_HOUR = "
         "dword:12\n"
         "RESERVATION_SCAN_MINUTE = dword:59\nRESERVATION_SCAN_AM_PM = dword:1\nRESERVATION_SCAN_WEEK = "
         "dword:3\n",
         {false, "http://a.example/", false, true, "30", "10", today},
         {true, false, false, false},
         {true, 2, 2008, 2, 29, 12, 59, 1, 3},
         {false, true, true, false, true}},
        // Out of range: type above 3, no such date, hour and minute beyond the pickers, week and AM/PM
        // beyond the lists.
        {"RESERVATION_SCAN_TYPE = dword:4\nRESERVATION_SCAN_YEAR = dword:2007\nRESERVATION_SCAN_MONTH = "
         "dword:2\n"
         "RESERVATION_SCAN_DAY = dword:29\nRESERVATION_SCAN_HOUR = dword:0\nRESERVATION_SCAN_MINUTE = "
         "dword:60\n"
         "RESERVATION_SCAN_AM_PM = dword:2\nRESERVATION_SCAN_WEEK = dword:7\nSTART_PAGE_URL = sz:\n",
         {true, "about:blank", false, false, "7", "3", today},
         {false, false, true, true},
         today,
         {true, true, true, true, true}},
        // A flag of another type or size keeps the initial value.
        {"QUARANTINE = sz:0\nAUTO_REPAIR = hex:01,00,00,00\nSCAN_EXCEPT = dword:2\n",
         {true, "about:blank", false, false, "7", "3", today},
         {false, true, true, true},
         today,
         {true, true, true, true, true}},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.values ? row.values : "(no key)");
        // A null `values` gives an empty description, so the key itself is missing; an empty
        // string still names the key and leaves it without values. The pages must look the same
        // for both.
        const auto reg =
            Open(Build("p" + std::to_string(n++),
                       row.values ? std::string("[HKCU\\Software\\MORVA]\n") + row.values : std::string()));
        const auto general = config::ReadGeneralPage(reg, now);
        EXPECT_EQ(general.startPageUse, row.general.startPageUse);
        EXPECT_EQ(general.startPageUrl, row.general.startPageUrl);
        EXPECT_EQ(general.updateAfterView, row.general.updateAfterView);
        EXPECT_EQ(general.quarantineKeepDay, row.general.quarantineKeepDay);
        EXPECT_EQ(general.reportSize, row.general.reportSize);
        const auto scan = config::ReadScanPage(reg);
        EXPECT_EQ(scan.scanExcept, row.scan.scanExcept);
        EXPECT_EQ(scan.autoRepair, row.scan.autoRepair);
        EXPECT_EQ(scan.quarantine, row.scan.quarantine);
        EXPECT_EQ(scan.allFileScan, row.scan.allFileScan);
        const auto s = config::ReadSchedulePage(reg, now).scan;
        const auto& e = row.schedule;
        // Comparing tuples of references checks all nine fields in one expectation, without the
        // struct needing an equality operator.
        EXPECT_EQ(std::tie(s.enabled, s.type, s.year, s.month, s.day, s.hour, s.minute, s.amPm, s.week),
                  std::tie(e.enabled, e.type, e.year, e.month, e.day, e.hour, e.minute, e.amPm, e.week));
        const auto realtime = config::ReadRealtimePage(reg);
        EXPECT_EQ(std::tie(realtime.regmon, realtime.protectRun, realtime.protectBho, realtime.protectIe,
                           realtime.protectOther),
                  std::tie(row.realtime.regmon, row.realtime.protectRun, row.realtime.protectBho,
                           row.realtime.protectIe, row.realtime.protectOther));
    }
}

TEST_F(ConfigTarget, PageWritesReadBackAndDefaultButtonLeavesRealtimeValues) {
    const stdfs::path prefix = Build("t", "");
    const auto reg = Open(prefix);
    const std::tm now = config::LocalNow();
    ASSERT_TRUE(config::WriteRealtimeValue(reg, "REGMON", false));
    ASSERT_TRUE(config::WriteRealtimeValue(reg, "PROTECT_IE", false));
    // AUTO_REPAIR is a real setting but belongs to the scan page, so the real-time writer refuses
    // it with Invalid.
    EXPECT_EQ(config::WriteRealtimeValue(reg, "AUTO_REPAIR", true).error().code(), qv::ErrorCode::Invalid);

    config::GeneralPage general;
    general.startPageUse = false;
    // This text and the two numbers below are out of bounds on purpose. Read back, the 300
    // characters are cut to 256, "1" day is raised to 7 and "99" is lowered to 30.
    general.startPageUrl = std::string(300, 'u');
    general.quarantineKeepDay = "1";
    general.reportSize = "99";
    general.shutdown = {true, 3, 2007, 12, 31, 11, 30, 1, 6};
    ASSERT_TRUE(config::WriteGeneralPage(reg, general));
    // Kept changeable because the Default button's reset below works on this page as read, stored
    // shutdown schedule included.
    auto read = config::ReadGeneralPage(reg, now);
    EXPECT_FALSE(read.startPageUse);
    EXPECT_EQ(read.startPageUrl, std::string(256, 'u'));
    EXPECT_EQ(read.quarantineKeepDay, "7");
    EXPECT_EQ(read.reportSize, "30");
    EXPECT_TRUE(read.shutdown.enabled);
    EXPECT_EQ(std::tie(read.shutdown.type, read.shutdown.year, read.shutdown.month, read.shutdown.day,
                       read.shutdown.hour, read.shutdown.minute, read.shutdown.amPm, read.shutdown.week),
              std::make_tuple(3u, 2007u, 12u, 31u, 11u, 30u, 1u, 6u));

    // All four flags are the opposite of their defaults, so the reset has to change each of them
    // to pass the table below.
    config::ScanPage scan{true, true, false, false};
    ASSERT_TRUE(config::WriteScanPage(reg, scan));
    config::SchedulePage schedule{{true, 1, 2008, 1, 2, 3, 4, 0, 5}};
    ASSERT_TRUE(config::WriteSchedulePage(reg, schedule));

    // The Default button, then the pages' writes.
    config::ResetGeneralPage(read);
    // The resets change only the page structs in memory; the registry keeps the old values until
    // the three writes that follow.
    config::ResetScanPage(scan);
    config::ResetSchedulePage(schedule);
    ASSERT_TRUE(config::WriteGeneralPage(reg, read));
    ASSERT_TRUE(config::WriteScanPage(reg, scan));
    ASSERT_TRUE(config::WriteSchedulePage(reg, schedule));
    // Opened again from the files, so the checks below do not depend on anything `reg` may still
    // hold in memory.
    const auto fresh = Open(prefix);
    auto dword = [&](const char* name) {
        return common::ReadRegistryDword(fresh, Root::CurrentUser, "Software\\MORVA", name);
    };
    auto text = [&](const char* name) {
        return common::ReadRegistryText(fresh, Root::CurrentUser, "Software\\MORVA", name);
    };
    struct Row {
        const char* name;
        std::optional<std::uint32_t> dword;
        std::optional<std::string> text;
    };
    // The reset switches the schedules off but keeps their times: RESERVATION_SCAN goes to 0 while
    // its week stays 5, and AUTO_SHUTDOWN goes to 0 while its type stays 3 and its minute 30.
    const Row rows[] = {
        {"START_PAGE_USE", 1u, {}},
        {"START_PAGE_URL", {}, "about:blank"},
        {"AUTO_SHUTDOWN", 0u, {}},
        {"SCAN_AFTER_AUTO_SHUTDOWN", 0u, {}},
        {"UPDATE_AFTER_VIEW", 0u, {}},
        {"REPORT_SIZE", {}, "3"},
        {"QUARANTIN_KEEP_DAY", {}, "7"},
        {"SCAN_EXCEPT", 0u, {}},
        {"AUTO_REPAIR", 0u, {}},
        {"QUARANTINE", 1u, {}},
        {"ALL_FILE_SCAN", 1u, {}},
        {"RESERVATION_SCAN", 0u, {}},
        {"RESERVATION_SCAN_TYPE", 1u, {}},
        {"RESERVATION_SCAN_WEEK", 5u, {}}, // the schedule stays as shown
        {"AUTO_SHUTDOWN_TYPE", 3u, {}},
        {"AUTO_SHUTDOWN_MINUTE", 30u, {}},
        {"REGMON", 0u, {}},
        {"PROTECT_IE", 0u, {}}, // the real-time values are not reset
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Tests whether the row has a number, not whether it is nonzero, so rows that expect 0u
        // are still compared as dwords.
        if (row.dword)
            EXPECT_EQ(dword(row.name), row.dword);
        else
            EXPECT_EQ(text(row.name), row.text);
    }
    // `nullopt` means that the value is absent, which a stored 0 would not give: writing REGMON
    // and PROTECT_IE must not create their neighbours.
    EXPECT_EQ(dword("PROTECT_RUN"), std::nullopt); // never written
}

TEST(SettingEncodings, TextNumbersAreClampedAndPickerDatesSplit) {
    struct Clamp {
        const char* text;
        const char* days;   // QUARANTIN_KEEP_DAY, 7 to 90
        const char* report; // REPORT_SIZE, 3 to 30
    };
    // Text that is not wholly a number gives the low end rather than its leading digits: "12x"
    // becomes "7", not "12". Twenty nines exceed 64 bits and still end at the upper limit, and
    // "007" loses its zeros.
    const Clamp clamps[] = {
        {"7", "7", "7"},    {"90", "90", "30"},
        {"1", "7", "3"},    {"0", "7", "3"},
        {"91", "90", "30"}, {"", "7", "3"},
        {"abc", "7", "3"},  {"12x", "7", "3"},
        {"-5", "7", "3"},   {"99999999999999999999", "90", "30"},
        {"007", "7", "7"},
    };
    for (const auto& row : clamps) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(config::ClampDecimalText(row.text, 7, 90, "7"), row.days);
        EXPECT_EQ(config::ClampDecimalText(row.text, 3, 30, "3"), row.report);
    }
    struct Date {
        const char* text;
        std::array<std::uint32_t, 3> parts;
    };
    // Parts are split at the hyphens and a fourth is dropped. A missing or unreadable part becomes
    // 0 without moving the others, so "x-12-y" keeps 12 as the month.
    const Date dates[] = {{"2007-03-04", {2007, 3, 4}},
                          {"2007-3-4-9", {2007, 3, 4}},
                          {"2007", {2007, 0, 0}},
                          {"", {0, 0, 0}},
                          {"x-12-y", {0, 12, 0}}};
    for (const auto& row : dates) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(config::SplitPickerDate(row.text), row.parts);
    }
}

TEST(SettingEncodings, ScanExceptIsCopiedIntoTheConfigFile) {
    qv_test::TempFolder folder("qv-config-ini");
    const std::string file = folder.Write("QvCfg.ini", "[BASE]\r\nSKIN=Default\r\n");
    ASSERT_TRUE(config::WriteScanExceptToConfig(file, true));
    // The missing section is added at the end with CR LF line ends, and the existing section stays
    // byte for byte.
    EXPECT_EQ(platform_test::read_text(file), "[BASE]\r\nSKIN=Default\r\n[CFG]\r\nSCAN_EXCEPT=1\r\n");
    ASSERT_TRUE(config::WriteScanExceptToConfig(file, false));
    // The second write meets an existing key. Reading it both as a number and as text checks that
    // a plain "0" is stored.
    EXPECT_EQ(common::ReadConfigInt("CFG", "SCAN_EXCEPT", file), 0);
    EXPECT_EQ(common::GetLangText("CFG", "SCAN_EXCEPT", file), "0");
}

} // namespace
