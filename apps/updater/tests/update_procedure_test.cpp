// The update procedure against the platform's loopback HTTP server: a program folder with installed files,
// an update-info file and a configuration file; the main program stood in for by a window of this test.
// Every file of the folder is compared through sha256sum, the configuration file read by Python's
// configparser.
#include "../../../platform/tests/download_server.h"
#include "../../../platform/tests/temp_target.h"
#include "../../../platform/tests/test_files.h"
#include "platform/ipc.h"
#include "recording_starter.h"
#include "updater/install_plan.h"
#include "updater/update_procedure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace ipc = qv::platform::ipc;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using updater::UpdateOutcome;
using updater::UpdaterText;

// Adds no escaping, so the text must not hold a single quote of its own; the callers pass folder
// and file paths.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// "sha256  ./name" for every file of the folder, sorted: the bytes of everything installed at once.
std::string Sums(const stdfs::path& folder) {
    // Changing into the folder first makes the names relative, so two listings of one folder can
    // be compared as plain text. The zero bytes between names keep names with spaces whole, and -r
    // keeps sha256sum from waiting on its input when the folder is empty. As find takes plain
    // files only and follows no links, empty folders, links and file permissions do not show in
    // the result.
    return platform_test::run_command("cd " + Quote(folder.string()) +
                                      " && find . -type f -print0 | sort -z | xargs -0 -r sha256sum");
}

// The file names of what would have been started, with their parameters.
std::vector<std::pair<std::string, std::string>> Names(const updater_test::Started& started) {
    // The program folder is a new temporary one in each test, so the folder part is dropped and
    // the expected values can be written as constants. The order of the starts is kept.
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& [program, parameters] : started)
        names.emplace_back(stdfs::path(program).filename().string(), parameters);
    return names;
}

// Keeps what the procedure reports, for checking afterwards. There is no lock: RunUpdate passes it
// to a procedure that runs on a worker thread, and the tests read the fields after that thread has
// been joined.
class RecordingObserver : public updater::IUpdateObserver {
public:
    void OnStatus(UpdaterText text) override { statuses.push_back(text); }
    void OnFileName(const std::string& name) override {
        // An empty name is not recorded, so the list can be compared directly with the names of
        // the downloaded files.
        if (!name.empty())
            files.push_back(name);
    }
    void OnFileProgress(int percent) override {
        // A report of 0 percent does not count, so the hook first fires when part of the file has
        // arrived. It may fire again with later reports, so what it does must bear repeating, as
        // request_stop does.
        if (percent > 0 && onProgress)
            onProgress();
    }
    void OnOverallRange(int total) override { range = total; }
    void OnOverallPos(int position) override { last = position; }
    void OnShowWindow() override { shown = true; }

    std::vector<UpdaterText> statuses;
    std::vector<std::string> files;
    std::function<void()> onProgress;
    // The -1 tells "never reported" from a reported 0. Both positions start equal, so comparing
    // last with range proves something only together with a check of the range itself.
    int range = -1;
    int last = -1;
    bool shown = false;
};

// The installed suite: its files, its update-info file and configuration file, a window under the main
// program's title of this run, and the update server.
class UpdateSite : public testing::Test {
protected:
    // One server for the whole suite: Python's start is most of a test's time on a loaded machine.
    static void SetUpTestSuite() { s_server = new qv_test::DownloadServer(); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    // Valid between SetUpTestSuite and TearDownTestSuite only, as the pointer is null outside
    // them. Nothing in this fixture clears what an earlier test served, so each test offers its
    // own list before it runs the procedure.
    static qv_test::DownloadServer& Server() { return *s_server; }

    void SetUp() override {
        // The canonical path matters because tests compare whole path strings built from m_folder
        // with the ones the procedure returns; a link in the temporary path would make them
        // differ. It also has to be set before WriteLocalList, which writes into it.
        m_folder = stdfs::canonical(m_program.path());
        m_resolver = m_target.MakeResolver();
        // The process id in the title keeps test processes running at the same time from finding
        // each other's window.
        m_texts.Set(UpdaterText::MAIN_HWND, "Morva 2007 update test " + std::to_string(::getpid()));
        m_texts.Set(UpdaterText::MON_HWND, "");
        m_texts.Set(UpdaterText::TASK_HWND, "");
        // The installed programs have no ".exe" here, while both lists call them QvMain.exe and
        // Renovo.exe, so the tests also cover the step from item name to installed file. The
        // listed kiven.dat is not created at all; an update that brings it installs it for the
        // first time.
        m_program.Write("QvMain", "old main program");
        m_program.Write("QvCore.dll", "old engine library");
        m_program.Write("Data/main.pat", "old database");
        m_program.Write("Renovo", "old updater");
        // The comment line and the REALTIME key are there to be preserved: an update has to change
        // the two values under [VER] and leave the rest of the text.
        m_program.Write("QvCfg.ini",
                        "; settings\r\n[BASE]\r\nREALTIME=1\r\n[VER]\r\nDB=2007010100\r\nENGINE=7\r\n");
        WriteLocalList(Server().Url("/files/list.ini"), Server().Url("/files/list2.ini"));
    }

    // Writes the versions the suite believes it has, replacing an earlier renovo.rvx, so a test
    // can call it again to change the servers or the files. The entries in files must each end
    // with a line break, since the next section follows directly. Their order counts as well: the
    // procedure handles the items in this order, as the expected order of installed files in a
    // later test shows.
    void WriteLocalList(const std::string& first, const std::string& second,
                        const std::string& files = "QvMain.exe=3\r\nQvCore.dll=5\r\n") {
        const std::string text = "[SERVER]\r\nSERVER_01=" + first + "\r\nSERVER_02=" + second +
                                 "\r\n\r\n[FILE]\r\n" + files +
                                 "\r\n[DB]\r\nmain.pat=100\r\n\r\n[ENGINE]\r\nkiven.dat=2\r\n\r\n" +
                                 "[AUTOUPDATE]\r\nRenovo.exe=1\r\n\r\n[EXTERN]\r\n";
        updater::CUpdateInfoCipher cipher;
        // A failed ASSERT leaves only this helper, not the test that called it; the test is marked
        // as failed but runs on.
        ASSERT_TRUE(updater::WriteUpdateInfoFile((m_folder / "renovo.rvx").string(), cipher, text));
    }

    // A server list: the versions as installed unless changed, every file served under /files/.
    struct ServerList {
        // These defaults equal what WriteLocalList records: 3 and 5 for the files, 100 for the
        // database, 2 for the engine and 1 for the updater. An unchanged ServerList therefore
        // offers nothing newer, and a test raises just the versions it is about.
        std::map<std::string, std::string> file{{"QvMain.exe", "3"}, {"QvCore.dll", "5"}};
        std::string db = "100", engine = "2", self = "1";
        std::map<std::string, std::string> externs;
        // Keyed by item, while the next map is keyed by the file name at the end of the address.
        // The two differ when an item is served under another name, such as Other.exe from
        // /files/Other-setup.exe.
        std::map<std::string, std::string> down; // key -> route
        std::map<std::string, std::string> path; // file name -> PATH
        std::map<std::string, std::string> md5;
        std::string notes;
    };
    // Builds the list in layers: first the defaults, then entries for items the test added, and
    // last the test's own values, which win. It holds no [SERVER] section, so the server addresses
    // in the local file can only come from that file.
    std::string ListText(const ServerList& list) const {
        std::string text = "; offered by the test\r\n[FILE]\r\n";
        // The map gives its keys sorted, so QvCore.dll is written before QvMain.exe, the reverse
        // of their order in the local list.
        for (const auto& [key, version] : list.file)
            text += key + "=" + version + "\r\n";
        text += "[DB]\r\nmain.pat=" + list.db + "\r\n[ENGINE]\r\nkiven.dat=" + list.engine +
                "\r\n[AUTOUPDATE]\r\nRenovo.exe=" + list.self + "\r\n[EXTERN]\r\n";
        for (const auto& [key, version] : list.externs)
            text += key + "=" + version + "\r\n";
        std::map<std::string, std::string> down{{"QvMain.exe", "/files/QvMain.exe"},
                                                {"QvCore.dll", "/files/QvCore.dll"},
                                                {"main.pat", "/files/main.pat"},
                                                {"kiven.dat", "/files/kiven.dat"},
                                                {"Renovo.exe", "/files/Renovo.exe"}};
        // emplace leaves an existing key alone, so this adds addresses only for files without a
        // default one. QvNew.dll, for example, gets /files/QvNew.dll.
        for (const auto& [key, version] : list.file)
            down.emplace(key, "/files/" + key);
        for (const auto& [key, version] : list.externs)
            down.emplace(key, "/files/" + key);
        // Plain assignment, unlike the emplace above, so that a test can replace a default
        // address, for instance to send QvMain.exe to /cut/QvMain.exe.
        for (const auto& [key, route] : list.down)
            down[key] = route;
        text += "[DOWN]\r\n";
        for (const auto& [key, route] : down)
            text += key + "=" + Server().Url(route) + "\r\n";
        // Every file goes into the program folder unless the case says otherwise.
        std::map<std::string, std::string> path{{"main.pat", "$APP_PATH\\Data"}};
        // The key is what follows the last slash of the address: "/files/Other-setup.exe" gives
        // Other-setup.exe and "/status/404" gives 404. main.pat already has its entry, so emplace
        // leaves it in the Data folder.
        for (const auto& [key, route] : down)
            path.emplace(route.substr(route.rfind('/') + 1), "$APP_PATH");
        for (const auto& [key, value] : list.path)
            path[key] = value;
        text += "[PATH]\r\n";
        for (const auto& [key, value] : path)
            text += key + "=" + value + "\r\n";
        text += "[MD5]\r\n";
        for (const auto& [key, value] : list.md5)
            text += key + "=" + value + "\r\n";
        // These two are separate from the item versions above: they are the values that end up as
        // DB and ENGINE under [VER] in QvCfg.ini after a successful update.
        text += "[DB_VER]\r\nVER=2007120401\r\n[ENGINE_VER]\r\nVER=9\r\n";
        if (!list.notes.empty())
            text += "[UPDATE_INFO]\r\nURL=" + Server().Url(list.notes) + "\r\n";
        return text;
    }
    // The text is built at the moment of the call, so later changes to the ServerList have no
    // effect until it is offered again. A second offer under the same name replaces the first.
    void Offer(const ServerList& list, const std::string& name = "list.ini") {
        Server().Serve(name, 0);
        std::ofstream(Server().File(name), std::ios::binary) << ListText(list);
    }

    // Everything a test may check after a run, gathered so that it outlives the procedure, the
    // window and the worker thread, which all end inside RunUpdate.
    struct Run {
        updater::UpdateResult result;
        std::vector<ipc::Message> mainGot;
        std::vector<std::pair<std::string, std::string>> started;
        std::vector<std::string> notesShown;
        RecordingObserver observer;
    };
    // Runs the procedure on a worker while this thread answers the main program's window, which closes on
    // the close request as the program does.
    std::unique_ptr<Run> RunUpdate(int mode,
                                   std::function<void(RecordingObserver&, std::stop_source&)> setup = {},
                                   bool mainRuns = true) {
        auto run = std::make_unique<Run>();
        std::unique_ptr<ipc::Window> window;
        if (mainRuns) {
            auto opened = ipc::Window::open(m_texts.Get(UpdaterText::MAIN_HWND), [&](const ipc::Message& m) {
                run->mainGot.push_back(m);
                return std::int64_t{0};
            });
            // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
            // returns a value. If the window does not open, the run goes on as if the main program
            // were not there.
            EXPECT_TRUE(opened);
            if (opened)
                window = std::move(*opened);
        }
        std::stop_source stop;
        // Called before the worker starts, so it can change the observer without a race. The stop
        // source is local to RunUpdate: a hook that refers to it must not be called once the run
        // is over.
        if (setup)
            setup(run->observer, stop);
        updater::UpdateEnvironment env;
        // This folder carries a trailing slash, while the one in env.folders below does not.
        env.programFolder = m_folder.string() + "/";
        env.folders.programFolder = m_folder.string();
        // These three are paths as the target sees them, not host paths. The test of the Windows
        // and system folders finds such files under drive_c of the target's root.
        env.folders.programFilesFolder = "C:\\Program Files";
        env.folders.systemFolder = "C:\\windows\\system32";
        env.folders.windowsFolder = "C:\\windows";
        env.resolver = m_resolver.get();
        // Switched on for every run, so an empty notesShown means that the update had no notes to
        // show, not that showing them was turned off.
        env.showNotesAfter = true;
        env.openNotes = [&](const std::string& notes) { run->notesShown.push_back(notes); };
        env.mode = mode;
        // Every mode other than reinstall gets "/s" here, the hidden one too.
        env.updaterSwitch = mode == updater::kModeReinstall ? "/reinstall" : "/s";
        env.selfPath = (m_folder / "Renovo").string();
        // Short limits, so that a connection that hangs ends as a failed test after seconds and
        // does not block the suite.
        env.download.connect_timeout = 5s;
        env.download.stall_timeout = 5s;
        updater::CProgramControl programs(m_texts, m_folder.string(), *m_resolver);
        // Set before the procedure gets to use the object; keeps the tests that close the main
        // program short.
        programs.SetCloseWait(100ms);
        updater_test::RecordingStarter starter;
        updater::CUpdateProcedure procedure(env, m_texts, programs, starter, run->observer);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            run->result = procedure.Run(stop.get_token());
            // The flag is set after the result is stored and merely ends the loop below. The
            // result itself is read after the join.
            done = true;
        });
        // The window needs this thread to serve it while the worker runs; without the loop a
        // message from the procedure would get no answer.
        while (!done) {
            if (window) {
                window->wait(5ms);
                // The window is destroyed here, after wait has returned, and not inside its own
                // message handler. From then on no window with the main program's title exists,
                // which is how the procedure can tell that the program has closed.
                if (!run->mainGot.empty())
                    window.reset();
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        // Must come before anything the worker wrote is read: the result, the observer's fields
        // and the starter's list.
        worker.join();
        run->started = Names(starter.started);
        return run;
    }

    std::string ConfigVersions() const {
        // A reader independent of the updater's own code shows that the rewritten file is still a
        // well-formed configuration file. The path is passed as an argument and not pasted into
        // the script. If Python fails, the output lacks the expected "database engine" line and
        // the comparison fails.
        return platform_test::run_command(
            "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
            "c.read(sys.argv[1]); print(c['VER']['DB'], c['VER']['ENGINE'])\" " +
            Quote((m_folder / "QvCfg.ini").string()));
    }
    updater::CUpdateInfo LocalList() const {
        updater::CUpdateInfoCipher cipher;
        updater::CUpdateInfo local;
        // A failed read marks the test as failed but still returns the object, so the checks on
        // single values that follow may fail as well.
        EXPECT_TRUE(updater::ReadLocalUpdateInfo((m_folder / "renovo.rvx").string(), cipher, local));
        return local;
    }

    qv_test::TempTarget m_target;
    qv_test::TempFolder m_program{"qv-update-program"};
    stdfs::path m_folder;
    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
    static inline qv_test::DownloadServer* s_server = nullptr;
    updater::CUpdaterTexts m_texts;
};

TEST_F(UpdateSite, OneNewerFileChangesOnlyThatFileRecordsTheVersionsAndRestartsTheSuite) {
    ServerList list;
    // Version 4 against the recorded 3 makes this the one item to fetch, so no other file has to
    // be served.
    list.file["QvMain.exe"] = "4";
    Offer(list);
    const std::string served = Server().Serve("QvMain.exe", 300000);
    const std::string before = Sums(m_folder);

    auto run = RunUpdate(updater::kModeButton);
    // The later checks make sense only after an installation, so this one ends the test and prints
    // the procedure's own detail.
    ASSERT_EQ(run->result.outcome, UpdateOutcome::Installed) << run->result.detail;
    EXPECT_EQ(run->result.status, UpdaterText::OK_DOWNLOAD);
    EXPECT_EQ(platform_test::read_text(m_folder / "QvMain"), served)
        << "the host program without \".exe\" is replaced";
    EXPECT_FALSE(stdfs::exists(m_folder / "QvMain.exe"));

    // Only the program, the update-info file and the configuration file differ.
    const std::string after = Sums(m_folder);
    std::vector<std::string> changed;
    // Compares the listings line by line, which works because both are sorted and hold the same
    // names. A changed line such as "<sum>  ./QvMain" is cut at "./" to leave the name. The loop
    // ends with the shorter listing, so the line count below is needed to notice an added or
    // missing file.
    std::istringstream a(before), b(after);
    for (std::string x, y; std::getline(a, x) && std::getline(b, y);)
        if (x != y)
            changed.push_back(y.substr(y.find("./")));
    EXPECT_EQ(changed, (std::vector<std::string>{"./QvCfg.ini", "./QvMain", "./renovo.rvx"})) << after;
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), std::count(before.begin(), before.end(), '\n'))
        << "no file left behind in Temp or beside the targets";

    EXPECT_EQ(ConfigVersions(), "2007120401 9\n");
    // The comment line is still there, so the file was edited and not written anew from its keys.
    EXPECT_NE(platform_test::read_text(m_folder / "QvCfg.ini").find("; settings"), std::string::npos);
    const updater::CUpdateInfo local = LocalList();
    EXPECT_EQ(local.Get("FILE", "QvMain.exe"), "4");
    // The offered list has no [SERVER] section, so the address survives only if new versions are
    // merged into the local file and the server's text does not replace it.
    EXPECT_EQ(local.Get("SERVER", "SERVER_01"), Server().Url("/files/list.ini"));

    ASSERT_EQ(run->mainGot.size(), 1u);
    EXPECT_EQ(run->mainGot[0].code, 200u);
    EXPECT_EQ(run->started, (std::vector<std::pair<std::string, std::string>>{{"QvMain", "/s"}}));
    EXPECT_EQ(run->observer.files, std::vector<std::string>{"QvMain.exe"});
    EXPECT_EQ(run->observer.last, run->observer.range);
    // With two files in the local list, one database entry, nothing added and no new extern, the
    // sum is 5. It depends on the local list and not on the single file downloaded.
    EXPECT_EQ(run->observer.range, 2 + 1 + 0 + 0 + 2) << "local FILE + DB + ADD + new EXTERN + 2";
}

TEST_F(UpdateSite, NothingNewerSaysSoAndStopsNothing) {
    // The default list equals the local versions one by one, so no item counts as newer.
    Offer(ServerList{});
    const std::string before = Sums(m_folder);
    auto run = RunUpdate(updater::kModeButton);
    EXPECT_EQ(run->result.outcome, UpdateOutcome::LastVersion);
    EXPECT_EQ(run->result.status, UpdaterText::LAST_VERSION);
    // No message reached the window, so the comparison of versions comes before the main program
    // is asked to close.
    EXPECT_TRUE(run->mainGot.empty());
    EXPECT_TRUE(run->started.empty());
    EXPECT_FALSE(run->observer.shown) << "a hidden updater stays hidden";
    EXPECT_EQ(Sums(m_folder), before);

    // Without the update-info file there is nothing to compare with: its own text, nothing stopped.
    stdfs::remove(m_folder / "renovo.rvx");
    // The server still offers its list, so the missing local file is the sole cause of this
    // outcome.
    run = RunUpdate(updater::kModeHidden);
    EXPECT_EQ(run->result.outcome, UpdateOutcome::LocalListUnreadable);
    EXPECT_EQ(run->result.status, UpdaterText::FAIL_CLIENT_UPDATE_INFO);
    EXPECT_TRUE(run->mainGot.empty());
    EXPECT_TRUE(updater::QuitsAfter(updater::kModeHidden, run->result.outcome));
}

TEST_F(UpdateSite, ARefusedFirstServerLeadsToTheSecond) {
    ServerList list;
    list.file["QvCore.dll"] = "6";
    // Offered under the second name, because the first address is about to be replaced by one that
    // refuses.
    Offer(list, "list2.ini");
    Server().Serve("QvCore.dll", 1000);
    // Port 1 of the loopback refuses at once.
    WriteLocalList("http://127.0.0.1:1/list.ini", Server().Url("/files/list2.ini"));
    auto run = RunUpdate(updater::kModeButton);
    ASSERT_EQ(run->result.outcome, UpdateOutcome::Installed) << run->result.detail;
    EXPECT_EQ(LocalList().Get("FILE", "QvCore.dll"), "6");

    // Neither server answers with a list: nothing stopped.
    WriteLocalList("http://127.0.0.1:1/list.ini", Server().Url("/status/404"));
    // This time the first address refuses the connection and the second answers with an HTTP
    // error. The empty mainGot shows that the lists are fetched before the main program is
    // disturbed.
    run = RunUpdate(updater::kModeButton);
    EXPECT_EQ(run->result.outcome, UpdateOutcome::ServerInfoFailed);
    EXPECT_EQ(run->result.status, UpdaterText::FAIL_SERVER_INFO);
    EXPECT_TRUE(run->mainGot.empty());
}

// Each fault leaves every file of the folder as it was (the update-info and configuration files among
// them), nothing in Temp, a clear status, and the suite running: stopped and started again, or never
// stopped when the list was refused before anything.
TEST_F(UpdateSite, EveryFaultLeavesTheInstalledSuiteAsItWas) {
    struct Case {
        const char* name;
        // Changes a fresh default list, so the cases do not build on each other.
        std::function<void(ServerList&)> list;
        UpdateOutcome outcome;
        UpdaterText status;
        // True when the fault shows up after the main program was asked to close. The test then
        // expects one message to the window, one start and programsRestarted; when false it
        // expects none of them.
        bool stopped;
        // What the window tells as the reason: the kind of failure and the file it concerns.
        updater::UpdateFailure failure;
        std::string failedFile;
        bool cancelMidDownload = false;
        bool readOnlyCore = false;
    };
    // The cases fall into two groups. A list with a bad name or folder is refused before anything
    // is stopped, with FAIL_SERVER_INFO. Faults in a download or during installation appear after
    // the main program has closed, so it has to be started again.
    const std::vector<Case> cases{
        {"cut body",
         [](ServerList& l) {
             l.file["QvMain.exe"] = "4";
             l.down["QvMain.exe"] = "/cut/QvMain.exe";
         },
         UpdateOutcome::DownloadFailed, UpdaterText::FAIL_DOWNLOAD, true, updater::UpdateFailure::CutShort,
         "QvMain.exe"},
        {"404 on the second item",
         [](ServerList& l) {
             l.file["QvMain.exe"] = "4";
             l.file["QvCore.dll"] = "6";
             // QvMain.exe can be downloaded without trouble here, yet it must not be installed:
             // one failed download gives up the whole update.
             l.down["QvCore.dll"] = "/status/404";
         },
         UpdateOutcome::DownloadFailed, UpdaterText::FAIL_DOWNLOAD, true, updater::UpdateFailure::HttpStatus,
         "QvCore.dll"},
        {"item ..\\x.exe",
         [](ServerList& l) {
             l.file["QvMain.exe"] = "4";
             // This name has no entry in the local list, so it counts as new. The valid QvMain.exe
             // beside it is not installed either, as one bad item refuses the whole list.
             l.file["..\\x.exe"] = "1";
         },
         UpdateOutcome::Refused, UpdaterText::FAIL_SERVER_INFO, false, updater::UpdateFailure::RefusedList,
         "..\\x.exe"},
        {"PATH climbing out of the Windows folder",
         [](ServerList& l) {
             l.file["QvMain.exe"] = "4";
             l.path["QvMain.exe"] = "$WINDIR\\..\\..\\..";
         },
         UpdateOutcome::Refused, UpdaterText::FAIL_SERVER_INFO, false, updater::UpdateFailure::RefusedList,
         "QvMain.exe"},
        {"PATH through a link in the Windows folder",
         [](ServerList& l) {
             l.file["QvMain.exe"] = "4";
             // The text of this path is harmless, with no ".." in it. It can be refused only by
             // looking at the folder itself, which is a link created further down, before the
             // cases run.
             l.path["QvMain.exe"] = "$SYSDIR\\linked";
         },
         UpdateOutcome::Refused, UpdaterText::FAIL_SERVER_INFO, false, updater::UpdateFailure::RefusedList,
         "QvMain.exe"},
        {"PATH climbing out",
         [](ServerList& l) {
             l.file["QvMain.exe"] = "4";
             l.path["QvMain.exe"] = "$APP_PATH\\..\\elsewhere";
         },
         UpdateOutcome::Refused, UpdaterText::FAIL_SERVER_INFO, false, updater::UpdateFailure::RefusedList,
         "QvMain.exe"},
        {"digest mismatch",
         [](ServerList& l) {
             l.file["QvMain.exe"] = "4";
             l.file["QvCore.dll"] = "6";
             // QvMain.exe has no digest in the list, so QvCore.dll is the one that fails. The
             // mismatch is reported as a failed installation and not as a failed download.
             l.md5["QvCore.dll"] = "00000000000000000000000000000000";
         },
         UpdateOutcome::InstallFailed, UpdaterText::FAIL_INSTALL, true, updater::UpdateFailure::Mismatch,
         "QvCore.dll"},
        {"read-only file mid-install",
         [](ServerList& l) {
             l.file["QvMain.exe"] = "4";
             // QvMain.exe comes first in the local list, so it is replaced before QvCore.dll
             // fails, and the unchanged sums show that the old program was put back.
             l.file["QvCore.dll"] = "6";
         },
         UpdateOutcome::InstallFailed, UpdaterText::FAIL_INSTALL, true, updater::UpdateFailure::ReadOnly,
         "QvCore.dll", false, true},
        {"cancel mid-download",
         [](ServerList& l) {
             l.file["QvMain.exe"] = "4";
             // The download has to last long enough for the stop to arrive in the middle of it.
             // The status stays at the downloading text, and no failure or file is named, since
             // the user's wish to stop is not a fault.
             l.down["QvMain.exe"] = "/slow/QvMain.exe";
         },
         UpdateOutcome::Cancelled, UpdaterText::PACK_DOWNLOADING, true, updater::UpdateFailure::None, "",
         true},
    };
    Server().Serve("QvMain.exe", 256 * 1024);
    Server().Serve("QvCore.dll", 5000);
    // A folder of the target that is a link to a folder of the host, which nothing may reach.
    qv_test::TempFolder outside("qv-update-outside");
    outside.Write("kept.txt", "a file of the host");
    stdfs::create_directory_symlink(outside.path(),
                                    m_target.Root() / "drive_c" / "windows" / "system32" / "linked");
    // Taken separately because Sums does not follow links: the listing of the target would not
    // show a change behind "linked".
    const std::string outsideBefore = Sums(outside.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerList list;
        c.list(list);
        Offer(list);
        // Set in every case and not just in the read-only one, so that the case after it gets a
        // writable file again.
        stdfs::permissions(m_folder / "QvCore.dll", c.readOnlyCore ? stdfs::perms(0444) : stdfs::perms(0644));
        // Taken after the permissions are set and anew for each case, so a difference points to
        // the case at hand.
        const std::string before = Sums(m_folder);
        const std::string targetBefore = Sums(m_target.Root());
        auto run = RunUpdate(updater::kModeButton, [&](RecordingObserver& o, std::stop_source& stop) {
            if (c.cancelMidDownload)
                o.onProgress = [&stop] { stop.request_stop(); };
        });
        EXPECT_EQ(run->result.outcome, c.outcome) << run->result.detail;
        EXPECT_EQ(run->result.status, c.status);
        EXPECT_EQ(run->result.failure, c.failure) << run->result.detail;
        EXPECT_EQ(run->result.failedFile, c.failedFile);
        EXPECT_EQ(Sums(m_folder), before);
        EXPECT_EQ(Sums(m_target.Root()), targetBefore);
        EXPECT_EQ(Sums(outside.path()), outsideBefore);
        EXPECT_TRUE(run->notesShown.empty());
        EXPECT_EQ(run->mainGot.size(), c.stopped ? 1u : 0u);
        EXPECT_EQ(run->started.size(), c.stopped ? 1u : 0u) << "the stopped main program is started again";
        EXPECT_EQ(run->result.programsRestarted, c.stopped);
        if (c.readOnlyCore) {
            EXPECT_NE(run->result.detail.find("read-only"), std::string::npos) << run->result.detail;
        }
    }
}

TEST_F(UpdateSite, EverySectionInstallsItsFilesRunsOnlyTheNewExternAndUpdatesItself) {
    ServerList list;
    // Each of these is one above the local version: 101 against 100, 3 against 2 and 2 against 1.
    // The two files of the default list stay equal and are not fetched.
    list.db = "101";
    list.engine = "3";
    list.self = "2";
    list.file["QvNew.dll"] = "1";     // new: downloaded in ADD
    list.externs["Helper.exe"] = "1"; // new extern under its own name: run at the end
    list.externs["Other.exe"] = "1";  // its address names another file: installed, not run
    list.down["Other.exe"] = "/files/Other-setup.exe";
    list.notes = "/files/notes.txt";
    Offer(list);
    const std::string db = Server().Serve("main.pat", 7000);
    Server().Serve("kiven.dat", 100);
    const std::string self = Server().Serve("Renovo.exe", 2000);
    Server().Serve("QvNew.dll", 10);
    Server().Serve("Helper.exe", 10);
    Server().Serve("Other-setup.exe", 10);
    Server().Serve("notes.txt", 0);
    // Written over the served file with plain line feeds; the installed copy is expected with
    // carriage returns added.
    std::ofstream(Server().File("notes.txt"), std::ios::binary) << "line one\nline two\n";
    // A notes file of an earlier time, which this update did not bring.
    m_program.Write("Update.txt", "old notes");

    auto run = RunUpdate(updater::kModeButton);
    ASSERT_EQ(run->result.outcome, UpdateOutcome::Installed) << run->result.detail;
    // The order is that of the sections: database, engine, updater, added files, externs. The last
    // name is the one from the address, Other-setup.exe, not the key Other.exe.
    EXPECT_EQ(run->observer.files, (std::vector<std::string>{"main.pat", "kiven.dat", "Renovo.exe",
                                                             "QvNew.dll", "Helper.exe", "Other-setup.exe"}));
    // EXTERN_DOWNLOADING stands twice because there are two new externs. PACK_DOWNLOADING is
    // missing, as no file already in the local list has a newer version.
    const std::vector<UpdaterText> expected{
        UpdaterText::SERVER_CHECK,       UpdaterText::DB_DOWNLOADING,  UpdaterText::ENGINE_DOWNLOADING,
        UpdaterText::SELF_DOWNLOADING,   UpdaterText::ADD_DOWNLOADING, UpdaterText::EXTERN_DOWNLOADING,
        UpdaterText::EXTERN_DOWNLOADING, UpdaterText::OK_DOWNLOADING,  UpdaterText::OK_DOWNLOAD};
    EXPECT_EQ(run->observer.statuses, expected);
    EXPECT_EQ(platform_test::read_text(m_folder / "Data" / "main.pat"), db);
    EXPECT_EQ(platform_test::read_text(m_folder / "Renovo"), self)
        << "the running updater's file holds the new one";
    EXPECT_EQ(platform_test::read_text(m_folder / "Renovo.tmp"), "old updater")
        << "kept aside until the next start";
    // The main program comes back first and the extern runs after it. Other.exe is absent although
    // it was installed, because its file has another name than its key.
    EXPECT_EQ(run->started,
              (std::vector<std::pair<std::string, std::string>>{{"QvMain", "/s"}, {"Helper.exe", ""}}));
    EXPECT_EQ(platform_test::read_text(m_folder / "update" / "notes.txt"), "line one\r\nline two\r\n");
    EXPECT_EQ(run->notesShown, std::vector<std::string>{(m_folder / "update" / "notes.txt").string()})
        << "the notes this update fetched are the ones shown";
    const updater::CUpdateInfo local = LocalList();
    EXPECT_EQ(local.Get("DB", "main.pat"), "101");
    EXPECT_EQ(local.Get("FILE", "QvNew.dll"), "1");
    EXPECT_EQ(local.Get("EXTERN", "Helper.exe"), "1");

    // What the next start of the updater does: the old program can go once the new one runs, and
    // the new file has to stay.
    EXPECT_TRUE(updater::RemoveSelfUpdateLeftover(m_folder.string() + "/", (m_folder / "Renovo").string()));
    EXPECT_FALSE(stdfs::exists(m_folder / "Renovo.tmp"));
    EXPECT_TRUE(stdfs::exists(m_folder / "Renovo"));
}

// Items the list places in the target's Windows and system folders go there, written beneath its drive;
// a failure later in the same installation puts the target's files back.
TEST_F(UpdateSite, WindowsAndSystemFolderItemsAreInstalledIntoTheTarget) {
    m_target.Write("C:\\windows\\system32\\qvhook.dll", "old hook");
    // qvfont.dat is recorded as version 1 but exists nowhere on the target, so undoing its
    // installation means removing the file, while undoing qvhook.dll means restoring the old one.
    // QvCore.dll stands last so that it fails after both.
    WriteLocalList(Server().Url("/files/list.ini"), Server().Url("/files/list2.ini"),
                   "qvhook.dll=1\r\nqvfont.dat=1\r\nQvMain.exe=3\r\nQvCore.dll=5\r\n");
    ServerList list;
    list.file = {{"qvhook.dll", "2"}, {"qvfont.dat", "2"}, {"QvMain.exe", "3"}, {"QvCore.dll", "6"}};
    list.path["qvhook.dll"] = "$SYSDIR";
    // Neither folder below the Windows folder exists yet; the installation has to create them.
    list.path["qvfont.dat"] = "$WINDIR\\QvData\\Fonts";
    Offer(list);
    const std::string hook = Server().Serve("qvhook.dll", 3000);
    const std::string font = Server().Serve("qvfont.dat", 2000);
    Server().Serve("QvCore.dll", 1000);
    const stdfs::path windows = m_target.Root() / "drive_c" / "windows";

    // QvCore.dll, the last step, cannot be replaced: both files of the target were already in place.
    stdfs::permissions(m_folder / "QvCore.dll", stdfs::perms(0444));
    const std::string folderBefore = Sums(m_folder);
    const std::string targetBefore = Sums(m_target.Root());
    auto run = RunUpdate(updater::kModeButton);
    EXPECT_EQ(run->result.outcome, UpdateOutcome::InstallFailed) << run->result.detail;
    // Holds although new folders were made, because Sums lists files and not folders.
    EXPECT_EQ(Sums(m_target.Root()), targetBefore);
    EXPECT_EQ(Sums(m_folder), folderBefore);
    // The folders it made stay, empty: the one removal rule never removes a folder below the Windows folder.
    EXPECT_TRUE(stdfs::is_empty(windows / "QvData" / "Fonts"));

    stdfs::permissions(m_folder / "QvCore.dll", stdfs::perms(0644));
    // The same offer works again without change: the failed run left the local versions as they
    // were, so the three items still count as newer.
    run = RunUpdate(updater::kModeButton);
    ASSERT_EQ(run->result.outcome, UpdateOutcome::Installed) << run->result.detail;
    EXPECT_EQ(platform_test::read_text(windows / "system32" / "qvhook.dll"), hook);
    EXPECT_EQ(platform_test::read_text(windows / "QvData" / "Fonts" / "qvfont.dat"), font);
    const std::string left = platform_test::run_command(
        "find " + Quote(m_target.Root().string()) + " " + Quote(m_folder.string()) +
        " -name '*.qvold' -o -name '~qvupdate*' -o -name '*.qvnew'");
    EXPECT_EQ(left, "") << "nothing set aside or half written stays";
    // The order follows the local list, not the sorted server list, which would put QvCore.dll
    // first. QvMain.exe is absent because its version is 3 on both sides.
    EXPECT_EQ(run->result.installed,
              (std::vector<std::string>{(windows / "system32" / "qvhook.dll").string(),
                                        (windows / "QvData" / "Fonts" / "qvfont.dat").string(),
                                        (m_folder / "QvCore.dll").string()}));
    const updater::CUpdateInfo local = LocalList();
    EXPECT_EQ(local.Get("FILE", "qvhook.dll"), "2");
    EXPECT_EQ(local.Get("FILE", "qvfont.dat"), "2");
}

TEST_F(UpdateSite, ReinstallDownloadsEveryItemEvenWhenTheLocalVersionsAreHigher) {
    ServerList list;
    list.file = {{"QvMain.exe", "1"}, {"QvCore.dll", "1"}};
    // The local list has 100 for the database, 2 for the engine and 1 for the updater, so nothing
    // offered here is higher and a normal run would find nothing to do.
    list.db = list.engine = list.self = "1";
    Offer(list);
    const std::string main = Server().Serve("QvMain.exe", 100);
    Server().Serve("QvCore.dll", 100);
    Server().Serve("main.pat", 100);
    Server().Serve("kiven.dat", 100);
    Server().Serve("Renovo.exe", 100);
    auto run = RunUpdate(updater::kModeReinstall, {}, false);
    ASSERT_EQ(run->result.outcome, UpdateOutcome::Installed) << run->result.detail;
    // Two files, the database, the engine file and the updater itself.
    EXPECT_EQ(run->observer.files.size(), 5u);
    EXPECT_EQ(platform_test::read_text(m_folder / "QvMain"), main);
    EXPECT_TRUE(run->started.empty()) << "nothing ran, nothing is started";
}

TEST(UpdateInstallTarget, TheServerNamesAFolderInsideTheProgramFolderOrTheTargetsFolders) {
    const updater::InstallFolders folders{"/opt/qv", "C:\\Program Files", "C:\\windows\\system32",
                                          "C:\\windows"};
    struct Case {
        std::string path;
        std::string name;
        // An accepted place fills exactly one of the two fields: a host path when it lies in the
        // program folder, or a Windows path when it lies in the target.
        std::string host;    // in the program folder
        std::string windows; // in the target; both "" when refused
    };
    // Doubled, trailing and "." separators vanish from the result. Bytes above 127 are treated
    // differently on the two sides: C7 D1 becomes the UTF-8 bytes ED 95 9C in a host path but
    // stays C7 D1 in a Windows path. A folder that climbs with ".." is refused, as is a name that
    // is more than a plain file name, such as "a/b".
    const std::vector<Case> cases{
        {"$APP_PATH", "QvMain.exe", "/opt/qv/QvMain.exe", ""},
        {"$APP_PATH\\", "a.dat", "/opt/qv/a.dat", ""},
        {"$APP_PATH\\Data\\\\Sub", "a.dat", "/opt/qv/Data/Sub/a.dat", ""},
        {"$APP_PATH\\\xC7\xD1", "a.dat", "/opt/qv/\xED\x95\x9C/a.dat", ""}, // a Korean folder name
        {"$APP_PATH\\.\\x", "a.dat", "/opt/qv/x/a.dat", ""},
        {"$APP_PATHx", "a.dat", "/opt/qv/x/a.dat", ""}, // the macro ends where its name ends
        {"$WINDIR", "a.dat", "", "C:\\windows\\a.dat"},
        {"$WINDIR\\sub\\\\deeper\\", "a.dat", "", "C:\\windows\\sub\\deeper\\a.dat"},
        {"$SYSDIR", "a.dll", "", "C:\\windows\\system32\\a.dll"},
        {"$SYSDIR\\drivers", "\xC7\xD1.sys", "", "C:\\windows\\system32\\drivers\\\xC7\xD1.sys"},
        {"$PROGRAMDIR\\Morva", "a.dat", "", "C:\\Program Files\\Morva\\a.dat"},
        {"$WINDIR\\..\\x", "a.dat", "", ""},
        {"$WINDIR\\...", "a.dat", "", ""}, // Windows reads "..." as ".."
        {"$SYSDIR\\. .\\x", "a.dat", "", ""},
        {"$WINDIR\\a:b", "a.dat", "", ""},     // a stream, not a folder
        {"$WINDIR$APP_PATH", "a.dat", "", ""}, // two places
        {"$APP_PATH\\..\\x", "a.dat", "", ""},
        {"$APP_PATH\\Data\\..\\..", "a.dat", "", ""},
        {"C:\\Windows", "a.dat", "", ""},
        {"", "a.dat", "", ""},
        {"/etc", "passwd", "", ""},
        {"$APP_PATH", "..", "", ""},
        {"$APP_PATH", "..\\x.exe", "", ""},
        {"$APP_PATH", "a/b", "", ""},
        {"$WINDIR", "...", "", ""},
        {"$WINDIR", "a:b", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " | " + c.name);
        auto place = updater::InstallTarget(c.path, c.name, folders);
        // A refusal counts as two empty fields, so one pair of comparisons serves accepted and
        // refused rows alike. The error text is printed when a place was refused against
        // expectation.
        EXPECT_EQ(place ? place->host : "", c.host) << (place ? "" : place.error().message());
        EXPECT_EQ(place ? place->windows : "", c.windows);
    }
    // A folder the target does not give is no place.
    const updater::InstallFolders none{"/opt/qv", "", "", ""};
    EXPECT_FALSE(updater::InstallTarget("$SYSDIR", "a.dat", none));
    EXPECT_FALSE(updater::InstallTarget("$WINDIR\\x", "a.dat", none));
}

// What a self-update left goes at the next start: a plain file of the program folder only.
TEST(UpdateSelfLeftover, OnlyAPlainFileOfTheProgramFolderIsRemoved) {
    qv_test::TempFolder dir("qv-update-leftover");
    const stdfs::path folder = stdfs::canonical(dir.path());
    const std::string self = dir.Write("Renovo", "new updater");
    // The running updater's own file is set aside under ".tmp", any other file under ".qvold".
    // Both names replace or extend the name within the same folder, and only the first is looked
    // for at the next start.
    EXPECT_EQ(updater::AsideName(self, self), (folder / "Renovo.tmp").string());
    EXPECT_EQ(updater::AsideName((folder / "QvMain").string(), self), (folder / "QvMain.qvold").string());

    EXPECT_FALSE(updater::RemoveSelfUpdateLeftover(folder.string(), self)) << "nothing left";
    const std::string kept = dir.Write("kept.txt", "someone's file");
    stdfs::create_symlink(kept, folder / "Renovo.tmp");
    EXPECT_FALSE(updater::RemoveSelfUpdateLeftover(folder.string(), self)) << "a link is not ours";
    EXPECT_TRUE(stdfs::exists(kept));
    // Removes the link itself, not the file it points to, to make room for a plain file of the
    // same name.
    stdfs::remove(folder / "Renovo.tmp");
    dir.Write("Renovo.tmp", "old updater");
    // Renovo.tmp exists as a plain file during this check and the next, so the refusals come from
    // the arguments and not from a missing file. The successful call after them proves that it
    // could be removed.
    EXPECT_FALSE(updater::RemoveSelfUpdateLeftover((folder / "other").string(), self)) << "another folder";
    EXPECT_FALSE(updater::RemoveSelfUpdateLeftover(folder.string(), "")) << "no running file known";
    EXPECT_TRUE(updater::RemoveSelfUpdateLeftover(folder.string() + "/", self));
    EXPECT_FALSE(stdfs::exists(folder / "Renovo.tmp"));
    EXPECT_TRUE(stdfs::exists(self));
}

TEST(UpdateSwitches, ExactlyOneOfFiveSwitchesInExactCase) {
    // Zero stands for no valid switch. The whole text has to match, so a trailing space, a second
    // switch, a missing slash or a capital letter each give 0.
    const std::vector<std::pair<std::string, int>> cases{
        {"/s", 200}, {"/b", 201}, {"/reinstall", 202}, {"/x", 203}, {"/h", 204}, {"/B", 0}, {"/S", 0},
        {"/s ", 0},  {"", 0},     {"/s /h", 0},        {"s", 0}};
    for (const auto& [line, mode] : cases)
        EXPECT_EQ(updater::ModeOfSwitch(line), mode) << line;
    // A window of its own keeps the end state until the user closes it, an installation's too.
    EXPECT_FALSE(updater::QuitsAfter(200, UpdateOutcome::Installed));
    EXPECT_FALSE(updater::QuitsAfter(203, UpdateOutcome::Installed));
    // The mode alone does not decide: with 200, cancelling closes the updater, while an
    // installation or "nothing newer" leaves its window open. Modes 201 and 204 quit in the cases
    // tried here, even after a failed download, whereas 202 stays open to show the failure.
    EXPECT_TRUE(updater::QuitsAfter(200, UpdateOutcome::Cancelled));
    EXPECT_FALSE(updater::QuitsAfter(200, UpdateOutcome::LastVersion));
    EXPECT_TRUE(updater::QuitsAfter(201, UpdateOutcome::LastVersion));
    EXPECT_TRUE(updater::QuitsAfter(204, UpdateOutcome::DownloadFailed));
    EXPECT_FALSE(updater::QuitsAfter(202, UpdateOutcome::DownloadFailed));
}

} // namespace
