// The scan run on a scripted engine and targets made by targetgen: the database load order, the rule
// scan's rows, log lines and progress, the exception gate, the autostart places, the folder scan (with
// find as the outside judge of which files it visits) and the runs that must not start.

#include "common/settings.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "scan_run/autostart_paths.h"
#include "scan_run_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

namespace scan_run_test {
namespace {

using scan_run::CScanRun;
using scan_run::RunEnd;

const std::vector<std::string> kAllDatabases = {
    "qvuser.qvd", "qvuserp.qvd", "ndb2.dat", "ndb.dat",  "qvavuserndb.qvd", "qvavusercdb.qvd", "sdb.dat",
    "kndb3.dat",  "kndb2.dat",   "kndb.dat", "kcdb.dat", "ptb.dat",         "ptb2.dat"};

// Files present -> the engine's load calls, in order, and how the load ends.
TEST(ScanRunDatabases, FilesPresentGiveTheLoadOrderAndAFailureReleasesEverything) {
    struct Case {
        const char* what;
        std::vector<std::string> present;
        std::map<std::string, int> results;
        int buildResult;
        bool protectionTargets; // QvCfg.ini [QVTOOL] DB_USE=1
        std::vector<std::string> calls;
        bool loaded;
    };
    const std::vector<Case> cases = {
        {"none present", {}, {}, 0, false, {"release", "unload", "release", "unload"}, false},
        {"every file, in the table's order",
         kAllDatabases,
         {},
         0,
         false,
         {"release", "unload", "patterns qvuser.qvd 0", "patterns qvuserp.qvd 1", "patterns ndb2.dat 0",
          "patterns ndb.dat 0", "signatures qvavuserndb.qvd 100", "signatures qvavusercdb.qvd 101",
          "patterns sdb.dat 1", "signatures kndb3.dat 0", "signatures kndb2.dat 0", "signatures kndb.dat 0",
          "signatures kcdb.dat 1", "build", "reset"},
         true},
        {"protection-target lists only with DB_USE, their results not examined",
         {"ndb.dat", "ptb.dat", "ptb2.dat"},
         {{"ptb.dat", 1}},
         0,
         true,
         {"release", "unload", "patterns ndb.dat 0", "patterns ptb.dat 3", "patterns ptb2.dat 3", "reset"},
         true},
        {"a pattern file answering 1 ends the load",
         {"qvuser.qvd", "ndb.dat", "sdb.dat"},
         {{"ndb.dat", 1}},
         0,
         false,
         {"release", "unload", "patterns qvuser.qvd 0", "patterns ndb.dat 0", "release", "unload"},
         false},
        {"a user signature file fails only on 1; a container file on anything but 0",
         {"qvavuserndb.qvd", "kndb3.dat", "kndb.dat"},
         {{"qvavuserndb.qvd", -116}, {"kndb3.dat", -116}},
         0,
         false,
         {"release", "unload", "signatures qvavuserndb.qvd 100", "signatures kndb3.dat 0", "release",
          "unload"},
         false},
        {"a failed build ends the load",
         {"ndb.dat", "kcdb.dat"},
         {},
         -116,
         false,
         {"release", "unload", "patterns ndb.dat 0", "signatures kcdb.dat 1", "build", "release", "unload"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanSetup setup("", true);
        for (const std::string& file : c.present)
            setup.Database(file);
        // A folder named like a container is no database.
        stdfs::create_directories(setup.Program() / "data" / (c.present.empty() ? "kcdb.dat" : "unused"));
        if (c.protectionTargets)
            std::ofstream(setup.Program() / "QvCfg.ini") << "[QVTOOL]\r\nDB_USE=1\r\n";
        MonitorWindow monitor(setup.monitorTitle);
        ScriptedEngine engine;
        engine.loadResults = c.results;
        engine.buildResult = c.buildResult;
        RecordingObserver observer;
        CScanRun run(engine, nullptr, observer, setup.Options());
        const scan_run::RunSummary summary = run.Run();

        std::vector<std::string> calls = engine.Calls();
        if (c.loaded) // the rule scan's calls after the load are not this test's business
            calls.resize(std::min(calls.size(), c.calls.size()));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(summary.end, c.loaded ? RunEnd::Complete : RunEnd::DatabaseError) << summary.error;
        EXPECT_TRUE(run.DatabasesReady());
        const auto messages = observer.EventsStartingWith("message ");
        if (c.loaded) {
            EXPECT_EQ(monitor.Codes(), std::vector<int>({209, 203})) << "a clean run: 209, then 203";
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{"DBERR"});
            EXPECT_TRUE(monitor.Codes().empty()) << "the monitor is not paused for a scan that never ran";
            EXPECT_FALSE(summary.error.empty());
        }
    }
}

Step Found(std::string name, std::string classWord, int count, std::string registry, std::string files,
           std::string folders, int position) {
    return {0,       std::move(name),     std::move(classWord), 3,
            count,   std::move(registry), std::move(files),     std::move(folders),
            position};
}

// QvScan sequences -> rows, log lines, progress; an excepted name adds nothing while the count goes on.
TEST(ScanRunRules, RecordsBecomeRowsLogLinesAndProgress) {
    struct Case {
        const char* what;
        std::uint32_t scanExcept; // 2: the value is missing
        bool exceptionsCalled;
        std::vector<std::string> rows; // top-level names
    };
    for (const Case& c : std::vector<Case>{
             {"exceptions on", 1, true, {"Adware.Glim", "Userware.Tool"}},
             {"exceptions off", 0, false, {"Adware.Glim", "Spyware.Kept", "Userware.Tool"}},
             {"exceptions unset", 2, false, {"Adware.Glim", "Spyware.Kept", "Userware.Tool"}}}) {
        SCOPED_TRACE(c.what);
        ScanSetup setup(c.scanExcept == 2 ? std::string()
                                          : "[HKCU\\Software\\MORVA]\nSCAN_EXCEPT = dword:" +
                                                std::to_string(c.scanExcept) + "\n",
                        true);
        setup.Database("ndb.dat");
        MonitorWindow monitor(setup.monitorTitle);
        ScriptedEngine engine;
        engine.steps = {
            // Lines end at a carriage return, a line feed or both; empty ones are no rows.
            Found("Adware.Glim", "AdWare", 4, "\rHKLM\\software\\glim\r\n\r\nHKCU\\software\\glim\n",
                  "C:\\glim\\glim.exe", "C:\\glim", 20),
            {1, "Adware.NotHere", "", 0, 0, "", "", "", 40},
            Found("Spyware.Kept", "spyware", 1, "", "C:\\kept.exe", "", 60),
            Found("Userware.Tool", "Userware", 2, "", "C:\\a.exe\nC:\\b.exe\r", "", 80),
        };
        FixedExceptions exceptions({"Spyware.Kept"});
        RecordingObserver observer;
        CScanRun run(engine, &exceptions, observer, setup.Options());
        // The user unchecks the first row while the scan goes on; later rows must not check it again.
        observer.onDetection = [&run](const scan_run::Detection& d) {
            if (d.name == "Adware.Glim")
                run.Rows().SetChecked(d.row, false);
        };
        const scan_run::RunSummary summary = run.Run();
        ASSERT_EQ(summary.end, RunEnd::Complete) << summary.error;

        std::vector<std::string> parents;
        for (const scan_run::ResultRow& row : run.Rows().Snapshot())
            if (row.parent)
                parents.push_back(row.columns[0]);
        EXPECT_EQ(parents, c.rows);
        EXPECT_EQ(exceptions.checks > 0, c.exceptionsCalled);

        // The first detection's rows: registry entries, then files, then folders, empty lines skipped.
        const auto rows = run.Rows().Snapshot();
        ASSERT_GE(rows.size(), 5u);
        using Columns = std::array<std::string, 6>;
        EXPECT_EQ(rows[0].columns, (Columns{"Adware.Glim", "TypeAdware", "3", "4", "Before", "0"}));
        EXPECT_FALSE(rows[0].checked) << "unchecked by the user";
        EXPECT_EQ(rows[1].columns, (Columns{"HKLM\\software\\glim", "Reg", "", "", "", ""}));
        EXPECT_EQ(rows[2].columns, (Columns{"HKCU\\software\\glim", "Reg", "", "", "", ""}));
        EXPECT_EQ(rows[3].columns, (Columns{"C:\\glim\\glim.exe", "File", "", "", "", ""}));
        EXPECT_EQ(rows[4].columns, (Columns{"C:\\glim", "Folder", "", "", "", ""}));
        EXPECT_TRUE(rows[1].checked) << "only the row the user unchecked changed";
        const scan_run::ResultRow& last = rows[rows.size() - 3];
        EXPECT_EQ(last.columns, (Columns{"Userware.Tool", "TypeUserware", "3", "2", "Before", "0"}));
        EXPECT_TRUE(last.checked);

        const int total = c.exceptionsCalled ? 6 : 7;
        EXPECT_EQ(summary.detections, total);
        EXPECT_EQ(summary.findings, c.rows.size());
        EXPECT_EQ(summary.scanned, 4) << "the engine's count of the four records, excepted ones too";

        // Progress: 0..101 from the engine once per step, the end's step moving nothing, then position + 1.
        std::vector<std::pair<int, int>> ruleProgress;
        for (const auto& p : observer.Progress())
            if (p.second == 101)
                ruleProgress.push_back(p);
        EXPECT_EQ(ruleProgress, (std::vector<std::pair<int, int>>{
                                    {0, 101}, {20, 101}, {40, 101}, {60, 101}, {80, 101}, {81, 101}}));

        // The scan log: start, one line per row, end; date TAB kind TAB text, CR LF. A row's line is its
        // name, a space and the found words without the language file's trailing colon.
        std::vector<std::string> expectedLog = {"start"};
        for (const std::string& name : c.rows)
            expectedLog.push_back(name + " found");
        expectedLog.push_back("end");
        std::vector<std::string> logTexts;
        std::istringstream log(setup.ScanLog());
        for (std::string line; std::getline(log, line);) {
            ASSERT_TRUE(line.ends_with('\r')) << line;
            line.pop_back();
            const auto tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos);
            EXPECT_EQ(line.substr(tab + 1, 5), "Scan\t");
            logTexts.push_back(line.substr(tab + 6));
        }
        EXPECT_EQ(logTexts, expectedLog);
        EXPECT_EQ(monitor.Codes(), std::vector<int>{209}) << "detections: the monitor stays paused";
        EXPECT_EQ(observer.EventsStartingWith("message "), std::vector<std::string>{"OK"});
    }
}

// The settings tool may switch SCAN_EXCEPT while a scan runs: the detections after the switch follow it.
TEST(ScanRunRules, ExceptionSwitchChangedDuringTheScan) {
    struct Case {
        const char* what;
        std::uint32_t before, after; // SCAN_EXCEPT at the start, and once the first detection is shown
        std::vector<std::string> rows;
    };
    for (const Case& c :
         std::vector<Case>{{"switched on", 0, 1, {"Adware.Glim"}},
                           {"switched off", 1, 0, {"Adware.Glim", "Spyware.Kept", "Userware.Tool"}},
                           {"left on", 1, 1, {"Adware.Glim"}}}) {
        SCOPED_TRACE(c.what);
        ScanSetup setup("[HKCU\\Software\\MORVA]\nSCAN_EXCEPT = dword:" + std::to_string(c.before) + "\n",
                        true);
        setup.Database("ndb.dat");
        ScriptedEngine engine;
        engine.steps = {Found("Adware.Glim", "AdWare", 1, "", "C:\\glim.exe", "", 20),
                        Found("Spyware.Kept", "spyware", 1, "", "C:\\kept.exe", "", 40),
                        Found("Userware.Tool", "Userware", 1, "", "C:\\tool.exe", "", 60)};
        FixedExceptions exceptions({"Spyware.Kept", "Userware.Tool"});
        RecordingObserver observer;
        CScanRun run(engine, &exceptions, observer, setup.Options());
        observer.onDetection = [&](const scan_run::Detection& d) {
            if (d.name != "Adware.Glim")
                return;
            // Another program's write: a registry of its own on the target's hives.
            auto target = qv::platform::target::Target::open(setup.Prefix().string());
            ASSERT_TRUE(target);
            auto registry = qv::platform::registry::Registry::open(*target);
            ASSERT_TRUE(registry);
            ASSERT_TRUE(common::WriteRegistryDword(*registry, qv::platform::registry::Root::CurrentUser,
                                                   common::kSettingsKey, "SCAN_EXCEPT", c.after));
        };
        ASSERT_EQ(run.Run().end, RunEnd::Complete);
        std::vector<std::string> parents;
        for (const scan_run::ResultRow& row : run.Rows().Snapshot())
            if (row.parent)
                parents.push_back(row.columns[0]);
        EXPECT_EQ(parents, c.rows);
    }
}

// Another program's switch of SCAN_EXCEPT (a save of the user hive renamed over it, nothing this process
// wrote) shows to the detections that come more than the run's millisecond between looks after it.
TEST(ScanRunRules, ExceptionSwitchSavedByAnotherProgramShowsAtTheNextDetectionsAfterAFewMilliseconds) {
    struct Case {
        const char* what;
        std::uint32_t before, after;
        std::vector<std::string> rows;
    };
    for (const Case& c : std::vector<Case>{{"switched on", 0, 1, {"Adware.Glim"}},
                                           {"switched off", 1, 0, {"Adware.Glim", "Spyware.Kept"}}}) {
        SCOPED_TRACE(c.what);
        ScanSetup setup("[HKCU\\Software\\MORVA]\nSCAN_EXCEPT = dword:" + std::to_string(c.before) + "\n",
                        true);
        setup.Database("ndb.dat");
        ScriptedEngine engine;
        engine.steps = {Found("Adware.Glim", "AdWare", 1, "", "C:\\glim.exe", "", 20),
                        Found("Spyware.Kept", "spyware", 1, "", "C:\\kept.exe", "", 60)};
        FixedExceptions exceptions({"Spyware.Kept"});
        RecordingObserver observer;
        CScanRun run(engine, &exceptions, observer, setup.Options());
        observer.onDetection = [&](const scan_run::Detection& d) {
            if (d.name != "Adware.Glim")
                return;
            const stdfs::path hive = setup.Prefix() / "user.reg";
            std::string text;
            {
                std::ifstream in(hive, std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), {});
            }
            const std::string from = "\"SCAN_EXCEPT\"=dword:0000000" + std::to_string(c.before);
            const std::size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, from.size(), "\"SCAN_EXCEPT\"=dword:0000000" + std::to_string(c.after));
            std::ofstream(stdfs::path(hive.string() + ".saved"), std::ios::binary) << text;
            stdfs::rename(hive.string() + ".saved", hive);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        ASSERT_EQ(run.Run().end, RunEnd::Complete);
        std::vector<std::string> parents;
        for (const scan_run::ResultRow& row : run.Rows().Snapshot())
            if (row.parent)
                parents.push_back(row.columns[0]);
        EXPECT_EQ(parents, c.rows);
    }
}

TEST(ScanRunRules, TypeTextsFollowTheWholeClassWord) {
    ScanSetup setup("", true);
    setup.Database("ndb.dat");
    ScriptedEngine engine;
    engine.steps = {Found("A", "AdWare", 1, "", "", "", 10), Found("B", "Userware", 1, "", "", "", 20),
                    Found("C", "adware.generic", 1, "", "", "", 30), Found("D", "Trojan", 1, "", "", "", 40)};
    RecordingObserver observer;
    CScanRun run(engine, nullptr, observer, setup.Options());
    ASSERT_EQ(run.Run().end, RunEnd::Complete);
    std::vector<std::string> types;
    for (const auto& row : run.Rows().Snapshot())
        types.push_back(row.columns[1]);
    // Trojan has no text in this language file: its class word stands in.
    EXPECT_EQ(types, (std::vector<std::string>{"TypeAdware", "TypeUserware", "TypeNone", "Trojan"}));

    // Each run reads the language file as it is then.
    const stdfs::path language = setup.Program() / "Lang" / "KR.INI";
    std::string text;
    {
        std::ifstream in(language, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.replace(text.find("TypeAdware"), std::strlen("TypeAdware"), "NewAdware");
    text.replace(text.find("ID_REG=Reg"), std::strlen("ID_REG=Reg"), "ID_REG=NewReg");
    // A found text longer than a short log line's room: the line is put together in the run's room instead.
    const std::string longFound = " found " + std::string(300, 'x');
    text.replace(text.find("ID_REPORT_SCAN_FIND=found:"), std::strlen("ID_REPORT_SCAN_FIND=found:"),
                 "ID_REPORT_SCAN_FIND=" + longFound);
    std::ofstream(language, std::ios::binary | std::ios::trunc)
        << text << "ID_TYPE_TROJAN=NewTrojan\r\nID_YEAR=Yr\r\n";
    engine.steps.push_back(Found("E", "Trojan", 1, "HKLM\\software\\e", "", "", 50));
    ASSERT_EQ(run.Run().end, RunEnd::Complete);
    types.clear();
    for (const auto& row : run.Rows().Snapshot())
        types.push_back(row.columns[1]);
    EXPECT_EQ(types, (std::vector<std::string>{"NewAdware", "TypeUserware", "TypeNone", "NewTrojan",
                                               "NewTrojan", "NewReg"}));
    // The log's dates take the words of the file as it is at this run: the year's word only now.
    std::istringstream log(setup.ScanLog());
    std::vector<std::string> years;
    for (std::string line; std::getline(log, line);)
        years.push_back(line.substr(4, 2));
    ASSERT_FALSE(years.empty());
    EXPECT_NE(years.front(), "Yr");
    EXPECT_EQ(years.back(), "Yr");
    // Each found line is the name and the found text as the language file gives it (cut at the room a text
    // of it has), longer with its name than a short line's room.
    const std::string scanLog = setup.ScanLog();
    const std::size_t e = scanLog.find("\tE found ");
    ASSERT_NE(e, std::string::npos);
    const std::string found = scanLog.substr(e + 2, scanLog.find("\r\n", e) - e - 2);
    EXPECT_GT(found.size() + 1, 256u);
    EXPECT_EQ(longFound.rfind(found, 0), 0u) << found;
    EXPECT_NE(scanLog.find("\tA" + found + "\r\n"), std::string::npos);
}

// Findings are put together in room kept from one to the next: a finding's lists, type and numbers are its
// own, whatever the one before held.
TEST(ScanRunRules, AFindingTakesNothingOfTheOneBefore) {
    ScanSetup setup("", true);
    setup.Database("ndb.dat");
    ScriptedEngine engine;
    engine.steps = {
        Found("Adware.Long.Name.Of.A", "AdWare", 12, "HKLM\\software\\a", "C:\\a.exe", "C:\\a", 10),
        Found("B", "adware", 1, "", "", "", 20), Found("C", "adware", 3, "", "C:\\c.exe", "", 30),
        Found("D", "Userware", 1, "", "", "C:\\d", 40)};
    RecordingObserver observer;
    std::vector<std::string> seen;
    observer.onDetection = [&seen](const scan_run::Detection& d) {
        const std::string count = std::to_string(d.count);
        std::string line;
        for (std::string_view text : {d.name, d.classWord, d.typeText, std::string_view(count),
                                      d.registryList, d.fileList, d.folderList})
            line.append(text).append("|");
        line.pop_back();
        seen.push_back(line);
    };
    CScanRun run(engine, nullptr, observer, setup.Options());
    ASSERT_EQ(run.Run().end, RunEnd::Complete);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Adware.Long.Name.Of.A|AdWare|TypeAdware|12|HKLM\\software\\a|C:\\a.exe|C:\\a",
                        "B|adware|TypeAdware|1|||", "C|adware|TypeAdware|3||C:\\c.exe|",
                        "D|Userware|TypeUserware|1|||C:\\d"}));
    std::vector<std::string> rows;
    for (const auto& row : run.Rows().Snapshot())
        rows.push_back(row.columns[0] + "|" + row.columns[1] + "|" + row.columns[3]);
    EXPECT_EQ(rows, (std::vector<std::string>{"Adware.Long.Name.Of.A|TypeAdware|12", "HKLM\\software\\a|Reg|",
                                              "C:\\a.exe|File|", "C:\\a|Folder|", "B|TypeAdware|1",
                                              "C|TypeAdware|3", "C:\\c.exe|File|", "D|TypeUserware|1",
                                              "C:\\d|Folder|"}));
}

// A front end that leaves the language file to the run gets the one of the target's system locale, read
// from the registry the run opens; one that names a file keeps it.
TEST(ScanRunRules, TheLanguageFileOfTheTarget) {
    struct Row {
        const char* name;
        const char* description;
        bool named; // the front end names KR.INI itself
        const char* type;
    };
    const Row rows[] = {
        {"Japanese system", "[HKLM\\System\\CurrentControlSet\\Control\\Nls\\Locale]\n@ = sz:00000411\n",
         false, "JpAdware"},
        {"no locale", "", false, "TypeAdware"},
        {"named file", "[HKLM\\System\\CurrentControlSet\\Control\\Nls\\Locale]\n@ = sz:00000411\n", true,
         "TypeAdware"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanSetup setup(row.description, true);
        // JP.INI: the fixture's texts (its database names too) with its own adware text.
        std::string text;
        {
            std::ifstream in(setup.Program() / "Lang" / "KR.INI", std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        text.replace(text.find("TypeAdware"), std::strlen("TypeAdware"), "JpAdware");
        std::ofstream(setup.Program() / "Lang" / "JP.INI", std::ios::binary) << text;
        setup.Database("ndb.dat");
        ScriptedEngine engine;
        engine.steps = {Found("A", "AdWare", 1, "", "", "", 10)};
        RecordingObserver observer;
        scan_run::ScanRunOptions options = setup.Options();
        options.languageOfTarget = true;
        if (!row.named)
            options.languageFile.clear();
        CScanRun run(engine, nullptr, observer, options);
        ASSERT_EQ(run.Run().end, RunEnd::Complete);
        const auto found = run.Rows().Snapshot();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].columns[1], row.type);
    }
}

// The autostart places: every file they name is handed to the module check once, as the Part's rules
// (mended) read them; what names no file, or a missing one, is passed over.
TEST(ScanRunAutostart, RunValuesHelpersToolbarsAndServicesNameTheFilesExamined) {
    const std::string longTail(300, 'x');
    ScanSetup setup(R"(
file C:\x\y.dll = MZ
file C:\Program Files\Glim Bar\glim.exe = MZ
file C:\my.exes\tool.exe = MZ
file C:\long\long.exe = MZ
file C:\Drivers\a.sys = MZ
file C:\windows\system32\drivers\b.sys = MZ
file C:\windows\c.exe = MZ
file C:\Glimmer.Bar\svc.exe = MZ
file C:\bho\helper.dll = MZ
file C:\bar\toolbar.dll = MZ
[HKCU\Software\Microsoft\Windows\CurrentVersion\Run]
Rundll = sz:rundll32.exe C:\x\y.dll,Entry
Quoted = sz:"C:\Program Files\Glim Bar\glim.exe" /tray
DotFolder = sz:C:\my.exes\tool.exe
NoProgram = sz:notepad readme.txt
Missing = sz:C:\nowhere\gone.exe
[HKLM\Software\Microsoft\Windows\CurrentVersion\Run]
Long = sz:C:\long\long.exe )" +
                    longTail + R"(
[HKLM\System\CurrentControlSet\Services\a]
ImagePath = expand:\??\C:\Drivers\a.sys
[HKLM\System\CurrentControlSet\Services\b]
ImagePath = expand:system32\drivers\b.sys
[HKLM\System\CurrentControlSet\Services\c]
ImagePath = expand:%SystemRoot%\c.exe -k group
[HKLM\System\CurrentControlSet\Services\d]
ImagePath = sz:"C:\Glimmer.Bar\svc.exe" -p 1.5
[HKLM\System\CurrentControlSet\Services\noimage]
Start = dword:3
[HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{11111111-0000-0000-0000-000000000001}]
[HKLM\Software\Classes\CLSID\{11111111-0000-0000-0000-000000000001}\InprocServer32]
@ = sz:C:\bho\helper.dll
[HKLM\Software\Microsoft\Internet Explorer\Toolbar]
{22222222-0000-0000-0000-000000000002} = sz:
[HKLM\Software\Classes\CLSID\{22222222-0000-0000-0000-000000000002}\InprocServer32]
@ = sz:"C:\bar\toolbar.dll"
)");
    setup.Database("ndb.dat");
    ScriptedEngine engine;
    engine.memoryFindings["C:\\bho\\helper.dll"] =
        Found("Adware.Helper", "Adware", 1, "", "C:\\bho\\helper.dll", "", 0);
    RecordingObserver observer;
    CScanRun run(engine, nullptr, observer, setup.Options());
    const auto summary = run.Run();
    ASSERT_EQ(summary.end, RunEnd::Complete) << summary.error;

    std::vector<std::string> examined = engine.CallsStartingWith("memory ");
    std::vector<std::string> expected = {"C:\\my.exes\\tool.exe", "C:\\Program Files\\Glim Bar\\glim.exe",
                                         "C:\\x\\y.dll",          "C:\\long\\long.exe",
                                         "C:\\bho\\helper.dll",   "C:\\bar\\toolbar.dll",
                                         "C:\\Drivers\\a.sys",    "C:\\windows\\system32\\drivers\\b.sys",
                                         "C:\\windows\\c.exe",    "C:\\Glimmer.Bar\\svc.exe"};
    std::sort(examined.begin(), examined.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(examined, expected);
    EXPECT_EQ(observer.EventsStartingWith("detection "), std::vector<std::string>{"autostart Adware.Helper"});
    EXPECT_TRUE(summary.notExamined.empty()) << summary.notExamined.front();
}

// The engine's path resolver serves the run when it sees the drives the target has now. The run drops its
// listings first, so that a file renamed since the engine listed its folder is still examined (the kept
// listing names the old file, whose host path is gone), and leaves the ones it read to the engine. A
// resolver of other drives (one added since the engine opened the target) is not taken.
TEST(ScanRunAutostart, TheEnginesResolverServesTheRunWhenItSeesTheSameDrives) {
    namespace path = qv::platform::path;
    struct Row {
        const char* name;
        bool shared;
        bool driveAdded;
        bool used;
    };
    const Row rows[] = {
        {"the engine shares none", false, false, false},
        {"the same drives", true, false, true},
        {"a drive added since", true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanSetup setup("file C:\\x\\y.dll = MZ\n"
                        "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                        "Y = sz:C:\\x\\y.dll\n",
                        true);
        setup.Database("ndb.dat");
        auto opened = qv::platform::target::Target::open(setup.Prefix().string());
        ASSERT_TRUE(opened) << opened.error().message();
        auto resolver = std::make_shared<path::Resolver>(std::move(*opened));
        const auto fileName = [&] {
            auto host = resolver->to_host("C:\\x\\y.dll");
            return host ? stdfs::path(*host).filename().string() : host.error().message();
        };
        ASSERT_EQ(fileName(), "y.dll");
        stdfs::rename(setup.DriveC() / "x" / "y.dll", setup.DriveC() / "x" / "Y.DLL");
        if (row.driveAdded)
            stdfs::create_directory_symlink("../drive_c/x", setup.Prefix() / "dosdevices" / "d:");

        ScriptedEngine engine;
        if (row.shared)
            engine.resolver = resolver;
        RecordingObserver observer;
        CScanRun run(engine, nullptr, observer, setup.Options());
        const auto summary = run.Run();
        ASSERT_EQ(summary.end, RunEnd::Complete) << summary.error;
        EXPECT_EQ(engine.CallsStartingWith("memory "), std::vector<std::string>{"C:\\x\\y.dll"});
        EXPECT_TRUE(summary.notExamined.empty()) << summary.notExamined.front();
        // The listing the engine's resolver holds now: the run's when it listed through it, else the one
        // read before the rename.
        EXPECT_EQ(fileName(), row.used ? "Y.DLL" : "y.dll");
    }
}

// The engine's shell serves the run only while its environment is current: once the user's variables
// changed after the engine read them, the run reads the environment anew, and a class server named
// through a variable is the file the variable names now.
TEST(ScanRunAutostart, TheEnginesShellServesTheRunWhileItsEnvironmentIsCurrent) {
    namespace registry = qv::platform::registry;
    namespace shell = qv::platform::shell;
    struct Row {
        const char* name;
        bool shared;
        bool changed;
        const char* examined;
    };
    const Row rows[] = {
        {"the engine shares none", false, false, "C:\\old\\helper.dll"},
        {"a current environment", true, false, "C:\\old\\helper.dll"},
        {"the variable changed since", true, true, "C:\\new\\helper.dll"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanSetup setup(R"(
file C:\old\helper.dll = MZ
file C:\new\helper.dll = MZ
[HKCU\Environment]
HELPERS = sz:C:\old
[HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{11111111-0000-0000-0000-000000000001}]
[HKLM\Software\Classes\CLSID\{11111111-0000-0000-0000-000000000001}\InprocServer32]
@ = expand:%HELPERS%\helper.dll
)",
                        true);
        setup.Database("ndb.dat");
        auto target = qv::platform::target::Target::open(setup.Prefix().string());
        ASSERT_TRUE(target) << target.error().message();
        auto reg = registry::Registry::open(*target);
        ASSERT_TRUE(reg) << reg.error().message();
        auto opened = shell::Shell::open(*reg);
        ASSERT_TRUE(opened) << opened.error().message();
        if (row.changed) {
            auto other = registry::Registry::open(*target);
            ASSERT_TRUE(other) << other.error().message();
            auto key = other->open_key(registry::Root::CurrentUser, "Environment");
            ASSERT_TRUE(key) << key.error().message();
            ASSERT_TRUE(key->set_string("HELPERS", "C:\\new"));
        }

        ScriptedEngine engine;
        if (row.shared)
            engine.shell = std::make_shared<shell::Shell>(std::move(*opened));
        RecordingObserver observer;
        CScanRun run(engine, nullptr, observer, setup.Options());
        const auto summary = run.Run();
        ASSERT_EQ(summary.end, RunEnd::Complete) << summary.error;
        EXPECT_EQ(engine.CallsStartingWith("memory "), std::vector<std::string>{row.examined});
    }
}

// The folder scan visits exactly the files find lists with the same masks, depth first, and reports a
// detection as a row of the folder scan; a path on the exception list is passed over even with
// SCAN_EXCEPT off; a folder that cannot be read is named, never counted as clean.
TEST(ScanRunFolders, VisitsWhatFindListsAndReportsWhatItCouldNotRead) {
    for (const char* allFiles : {"", "0", "1"}) {
        SCOPED_TRACE(std::string("ALL_FILE_SCAN ") + (*allFiles ? allFiles : "missing"));
        ScanSetup setup(std::string(R"(
file C:\scan\a.EXE = MZ
file C:\scan\readme.txt = text
file C:\scan\sub\b.dll = MZ
file C:\scan\sub\deeper\c.sys = MZ
file C:\scan\sub\deeper\d.Ocx = MZ
file C:\scan\sub\e.com = MZ
file C:\scan\sub\noext = x
file C:\scan\bad.exe = MZ
file C:\scan\excepted.exe = MZ
file C:\other\f.exe = MZ
)") + (*allFiles ? std::string("[HKCU\\Software\\MORVA]\nALL_FILE_SCAN = dword:") + allFiles +
                       "\nSCAN_EXCEPT = dword:0\n"
                 : std::string()),
                        true);
        setup.Database("ndb.dat");
        // A link back up the tree: listed, never followed, so the walk cannot go in a circle.
        stdfs::create_directory_symlink(setup.DriveC() / "scan", setup.DriveC() / "scan" / "sub" / "loop");
        ScriptedEngine engine;
        engine.powerFindings["C:\\scan\\bad.exe"] = "Trojan.Bad";
        engine.powerFindings["C:\\scan\\excepted.exe"] = "Trojan.Excepted";
        FixedExceptions exceptions({"C:\\scan\\excepted.exe"});
        RecordingObserver observer;
        auto options = setup.Options();
        options.folderScan = true;
        options.folders = {" C:\\scan ", "C:\\missing"};
        CScanRun run(engine, &exceptions, observer, options);
        const auto summary = run.Run();
        ASSERT_EQ(summary.end, RunEnd::Complete) << summary.error;

        // The outside judge: find, with the masks as -iname patterns, not following links.
        const bool executablesOnly = std::string(allFiles) == "0";
        std::string command = "find '" + (setup.DriveC() / "scan").string() + "' -type f";
        if (executablesOnly)
            command += " \\( -iname '*.exe' -o -iname '*.dll' -o -iname '*.ocx' -o -iname '*.com' -o -iname "
                       "'*.sys' \\)";
        std::set<std::string> found;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[4096];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::string text(line);
            text.pop_back();
            found.insert(text);
        }
        pclose(pipe);

        auto target = qv::platform::target::Target::open(setup.Prefix().string());
        ASSERT_TRUE(target);
        qv::platform::path::Resolver resolver(std::move(*target));
        std::set<std::string> visited;
        const auto scanned = engine.CallsStartingWith("power ");
        for (const std::string& file : scanned) {
            auto host = resolver.to_host(file);
            ASSERT_TRUE(host) << file;
            visited.insert(*host);
        }
        EXPECT_EQ(visited, found);
        EXPECT_EQ(scanned.size(), found.size()) << "each file once";
        // Depth first: the deepest folder's files before its parents'.
        EXPECT_EQ(scanned.back().rfind("C:\\scan\\", 0), 0u);
        EXPECT_EQ(scanned.back().find('\\', 8), std::string::npos) << scanned.back();
        EXPECT_NE(scanned.front().find("deeper"), std::string::npos) << scanned.front();

        const auto rows = run.Rows().Snapshot();
        ASSERT_EQ(rows.size(), 2u);
        using Columns = std::array<std::string, 6>;
        EXPECT_EQ(rows[0].columns, (Columns{"Trojan.Bad", "TypeNone", "NoInfo", "1", "Before", "1"}));
        EXPECT_EQ(rows[1].columns, (Columns{"C:\\scan\\bad.exe", "File", "", "", "", ""}));
        EXPECT_EQ(summary.detections, 1);
        ASSERT_EQ(summary.notExamined.size(), 1u);
        EXPECT_EQ(summary.notExamined[0].rfind("C:\\missing: ", 0), 0u) << summary.notExamined[0];
        EXPECT_NE(setup.ScanLog().find("not examined: C:\\missing: "), std::string::npos);
        EXPECT_EQ(observer.Progress().back(), (std::pair<int, int>{1, 101})) << "the last step: position + 1";
    }
}

// The folder scan's progress step follows the masks of each run: a run of the same object with every file
// after one with the executable masks counts 200 files of 20,000 expected as 1 percent, not 2.
TEST(ScanRunFolders, EachRunTakesItsProgressStepFromItsOwnMasks) {
    std::string description = "[HKCU\\Software\\MORVA]\nALL_FILE_SCAN = dword:0\n";
    for (int i = 0; i < 200; ++i)
        description += "file C:\\scan\\f" + std::to_string(i) + ".txt = x\n";
    ScanSetup setup(description, true);
    setup.Database("ndb.dat");
    ScriptedEngine engine;
    RecordingObserver observer;
    auto options = setup.Options();
    options.folderScan = true;
    options.folders = {"C:\\scan"};
    CScanRun run(engine, nullptr, observer, options);
    ASSERT_EQ(run.Run().end, RunEnd::Complete);
    EXPECT_TRUE(engine.CallsStartingWith("power ").empty()) << "no executable in the folder";

    auto target = qv::platform::target::Target::open(setup.Prefix().string());
    ASSERT_TRUE(target);
    auto reg = qv::platform::registry::Registry::open(*target);
    ASSERT_TRUE(reg) << reg.error().message();
    ASSERT_TRUE(common::WriteRegistryDword(*reg, qv::platform::registry::Root::CurrentUser,
                                           common::kSettingsKey, common::setting::kAllFileScan, 1));

    const std::size_t before = observer.Progress().size();
    ASSERT_EQ(run.Run().end, RunEnd::Complete);
    EXPECT_EQ(engine.CallsStartingWith("power ").size(), 200u);
    const auto progress = observer.Progress();
    int most = -1;
    for (std::size_t i = before; i < progress.size(); ++i)
        if (progress[i].second == 100 && progress[i].first < 100)
            most = std::max(most, progress[i].first);
    EXPECT_EQ(most, 1);
}

// Runs that must not start: an unreadable target, a second run of the same target. Nothing is changed.
TEST(ScanRunRefusals, AnUnreadableTargetAndASecondRunChangeNothing) {
    ScanSetup setup("", true);
    setup.Database("ndb.dat");
    {
        ScriptedEngine engine;
        RecordingObserver observer;
        auto options = setup.Options();
        options.targetFolder = (setup.Prefix() / "no-such-prefix").string();
        CScanRun run(engine, nullptr, observer, options);
        const auto summary = run.Run();
        EXPECT_EQ(summary.end, RunEnd::TargetError);
        EXPECT_NE(summary.error.find("target"), std::string::npos) << summary.error;
        EXPECT_TRUE(engine.Calls().empty()) << "the engine is not touched";
        EXPECT_TRUE(run.DatabasesReady()) << "a waiting progress dialog may close";
    }
    // Another run of the same target holds it (paused in its rule scan): the second is refused.
    ScriptedEngine first;
    first.steps = {Found("Adware.Glim", "Adware", 1, "", "", "", 50)};
    RecordingObserver firstObserver;
    CScanRun running(first, nullptr, firstObserver, setup.Options());
    first.inside = [&running](const std::string& kind) {
        if (kind == "scan")
            running.Pause();
    };
    ASSERT_TRUE(running.Start());
    ASSERT_TRUE(running.Control().WaitParked());
    EXPECT_FALSE(running.Start()) << "one run of an object at a time";

    ScriptedEngine second;
    RecordingObserver secondObserver;
    CScanRun other(second, nullptr, secondObserver, setup.Options());
    const auto refused = other.Run();
    EXPECT_EQ(refused.end, RunEnd::Busy);
    EXPECT_NE(refused.error.find("running"), std::string::npos) << refused.error;
    EXPECT_TRUE(second.Calls().empty());

    first.inside = nullptr;
    running.Resume();
    EXPECT_EQ(running.Wait().end, RunEnd::Complete);
    EXPECT_EQ(other.Run().end, RunEnd::Complete) << "free again once the first has ended";
}

} // namespace
} // namespace scan_run_test

namespace scan_run_test {
namespace {

TEST(ScanRunAutostart, ServiceImagePathsBecomeFiles) {
    struct Case {
        const char* image;
        const char* file;
    };
    const Case cases[] = {
        {"\\??\\C:\\Drivers\\a.sys", "C:\\Drivers\\a.sys"},
        {"system32\\drivers\\b.sys", "C:\\windows\\system32\\drivers\\b.sys"},
        {"\\SystemRoot\\System32\\drivers\\c.sys", "C:\\windows\\system32\\drivers\\c.sys"},
        {"%SystemRoot%\\system32\\svchost.exe -k netsvcs", "C:\\windows\\system32\\svchost.exe"},
        // The Windows folder, not the system folder: SystemRoot names the Windows folder.
        {"SystemRoot\\explorer.exe", "C:\\windows\\explorer.exe"},
        {"%systemroot%\\e.exe", "C:\\windows\\e.exe"},
        // A beginning counts only up to a separator.
        {"system32x\\f.sys", "system32x\\f.sys"},
        {"\"C:\\Glimmer.Bar\\svc.exe\" -p 1.5", "C:\\Glimmer.Bar\\svc.exe"},
        {"C:\\Program Files\\App\\app.exe /service", "C:\\Program Files\\App\\app.exe"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan_run::ServiceImagePath(c.image, "C:\\windows", "C:\\windows\\system32"), c.file)
            << c.image;
}

} // namespace
} // namespace scan_run_test
