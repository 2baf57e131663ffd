/*
 * Tests how the updater closes the suite's programs before an update and starts them again
 * afterwards. SuiteStandIn supplies a program folder with sleeping processes and, apart from them,
 * windows held by the test itself, so a program's window and its process can be present or missing
 * independently. StopPrograms asks the windows to close and ends what stays; RestartPrograms then
 * starts what was found, and a RecordingStarter notes the starts instead of performing them. The
 * last two tests cover the search for a program's file and a real start through the shell.
 */
#include "../../../platform/tests/temp_target.h"
#include "platform/ipc.h"
#include "recording_starter.h"
#include "updater/program_control.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace ipc = qv::platform::ipc;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using updater::CProgramControl;
using updater::UpdaterText;

using updater_test::RecordingStarter;
using updater_test::Started;

// A window standing in for one of the suite's programs: it either closes on the close request, as the
// programs do, or answers and stays open.
enum class OnClose { Closes, Stays };
// The window pointer is null once the window has closed or if it never opened. The messages are
// kept apart from it, so they can still be checked after the window is gone.
struct TestWindow {
    std::unique_ptr<ipc::Window> window;
    OnClose behaviour;
    std::vector<ipc::Message> received;
};

// A program folder with copies of sleep as the suite's programs, a target, and windows under titles of this
// test run (other runs on the machine may hold the programs' real titles).
class SuiteStandIn {
public:
    // m_folder and m_resolver are built from m_programs and m_target, so those two must stay
    // declared before them: members are initialised in the order of declaration, not of this list.
    SuiteStandIn() : m_folder(stdfs::canonical(m_programs.path())), m_resolver(m_target.MakeResolver()) {
        const std::string tag = " updater test " + std::to_string(::getpid());
        m_texts.Set(UpdaterText::MAIN_HWND, "Morva 2007" + tag);
        m_texts.Set(UpdaterText::MON_HWND, "Qvmon" + tag);
        m_texts.Set(UpdaterText::TASK_HWND, "RuVevo" + tag);
        // The copies carry no ".exe", although the texts name "QvMain.exe" and the like, so the
        // tests also cover finding a program under its bare name.
        for (const char* name : {"QvMain", "Qvmon", "RuVevo"})
            stdfs::copy_file("/bin/sleep", m_folder / name);
    }
    ~SuiteStandIn() {
        // The processes are ended while their folder still exists, as members are destroyed after
        // this body. A process that is already gone makes kill complain, which is sent to
        // /dev/null.
        for (int pid : m_pids)
            std::system(("kill -9 " + std::to_string(pid) + " 2>/dev/null").c_str());
    }

    updater::CUpdaterTexts& Texts() { return m_texts; }
    const stdfs::path& Folder() const { return m_folder; }
    std::string Program(const char* name) const { return (m_folder / name).string(); }
    CProgramControl Control() { return CProgramControl(m_texts, m_folder.string(), *m_resolver); }
    qv::platform::path::Resolver& Resolver() { return *m_resolver; }

    // Starts the program of that name of the program folder (sleeping).
    int Run(const char* name) {
        const int pid = host_program::Start(m_folder / name, "300", m_folder / (std::string("pid-") + name));
        m_pids.push_back(pid);
        return pid;
    }

    TestWindow& Open(UpdaterText title, OnClose behaviour) {
        // The callback and the caller both keep a reference to this element. A std::list leaves
        // its elements in place when more windows are opened; a vector could move them and leave
        // both references dangling.
        TestWindow& w = m_windows.emplace_back();
        w.behaviour = behaviour;
        auto opened = ipc::Window::open(m_texts.Get(title), [&w](const ipc::Message& m) -> std::int64_t {
            w.received.push_back(m);
            return 0;
        });
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
        if (opened)
            w.window = std::move(*opened);
        return w;
    }

    // Runs StopPrograms while this thread answers the windows, as their programs would.
    void Stop(CProgramControl& control) {
        // StopPrograms waits for the windows to react, so it gets a thread of its own and this one
        // plays the programs until the flag is set.
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            control.StopPrograms();
            done = true;
        });
        while (!done) {
            for (TestWindow& w : m_windows) {
                if (!w.window)
                    continue;
                // The wait is short so that each window gets its turn and the end of StopPrograms
                // is noticed soon.
                w.window->wait(5ms);
                // The window is closed here, after wait has returned, and not inside its own
                // callback. Any message closes it; whether it was the right one is checked by
                // ExpectOneCloseRequest.
                if (w.behaviour == OnClose::Closes && !w.received.empty())
                    w.window.reset();
            }
        }
        stopper.join();
    }

private:
    qv_test::TempTarget m_target;
    qv_test::TempFolder m_programs{"qv-updater-programs"};
    stdfs::path m_folder;
    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
    updater::CUpdaterTexts m_texts;
    std::list<TestWindow> m_windows;
    std::vector<int> m_pids;
};

// The close request is code 200 with a body of exactly 255 zero bytes. The ASSERT leaves this
// helper only, so the calling test goes on after a failure.
void ExpectOneCloseRequest(const TestWindow& w) {
    ASSERT_EQ(w.received.size(), 1u);
    EXPECT_EQ(w.received[0].code, 200u);
    EXPECT_EQ(w.received[0].data, std::string(255, '\0'));
}

TEST(UpdaterPrograms, OnlyTheMonitorRunsSoOnlyTheMonitorIsAskedAndStartedAgain) {
    SuiteStandIn suite;
    const int monitor = suite.Run("Qvmon");
    // QvMain runs but has no window, so it must be neither asked to close nor ended nor started
    // again.
    const int mainWithoutWindow = suite.Run("QvMain");
    TestWindow& window = suite.Open(UpdaterText::MON_HWND, OnClose::Closes);
    CProgramControl control = suite.Control();
    suite.Stop(control);

    ExpectOneCloseRequest(window);
    EXPECT_FALSE(control.MainWasRunning()) << "a program is found by its window alone";
    EXPECT_TRUE(control.MonitorWasRunning());
    EXPECT_FALSE(control.TaskWasRunning());
    EXPECT_TRUE(control.ProgramsStopped());
    // The sleeping process doesn't own the window, which belongs to this test. It lives on after
    // the window closes, and that shows no kill was sent.
    EXPECT_TRUE(qv_test::TempTarget::Running(monitor)) << "its window closed in time: nothing is ended";
    EXPECT_TRUE(qv_test::TempTarget::Running(mainWithoutWindow));

    RecordingStarter starter;
    control.RestartPrograms(200, "/s", starter);
    // The monitor is started with "/h", whatever switch the updater was given; here that was "/s".
    EXPECT_EQ(starter.started, (Started{{suite.Program("Qvmon"), "/h"}}));
}

TEST(UpdaterPrograms, AProgramThatStaysIsEndedAndStartedAgainWithTheUpdatersSwitch) {
    SuiteStandIn suite;
    const int mainProgram = suite.Run("QvMain");
    const int monitor = suite.Run("Qvmon");
    TestWindow& mainWindow = suite.Open(UpdaterText::MAIN_HWND, OnClose::Stays);
    TestWindow& monitorWindow = suite.Open(UpdaterText::MON_HWND, OnClose::Closes);
    // The task program's window stays, but no process of its name runs: nothing to end, still started.
    TestWindow& taskWindow = suite.Open(UpdaterText::TASK_HWND, OnClose::Stays);
    CProgramControl control = suite.Control();
    const auto start = std::chrono::steady_clock::now();
    suite.Stop(control);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s) << "a second to close";

    ExpectOneCloseRequest(mainWindow);
    ExpectOneCloseRequest(monitorWindow);
    ExpectOneCloseRequest(taskWindow);
    EXPECT_TRUE(qv_test::TempTarget::Gone(mainProgram)) << "still there after a second: ended";
    EXPECT_TRUE(qv_test::TempTarget::Running(monitor));
    // The process to end is looked up by "QvMain.exe" although its file is called QvMain. False
    // means that no such process was left.
    EXPECT_FALSE(updater::KillProcessByName(suite.Resolver(), "QvMain.exe", suite.Folder().string()))
        << "no second process of that name";

    RecordingStarter starter;
    // The switch goes in as "/S" and comes out as "/s" for the main and task programs: it is put
    // in lower case on the way.
    control.RestartPrograms(200, "/S", starter);
    EXPECT_EQ(starter.started, (Started{{suite.Program("QvMain"), "/s"},
                                        {suite.Program("Qvmon"), "/h"},
                                        {suite.Program("RuVevo"), "/s"}}));

    // A new run of the update starts from nothing found.
    control.Reset();
    RecordingStarter none;
    control.RestartPrograms(200, "/s", none);
    EXPECT_TRUE(none.started.empty());
    EXPECT_FALSE(control.ProgramsStopped());
}

TEST(UpdaterPrograms, AnEmptyMonitorTitleKeepsTheMonitorOutOfBothSteps) {
    SuiteStandIn suite;
    const int monitor = suite.Run("Qvmon");
    TestWindow& window = suite.Open(UpdaterText::MON_HWND, OnClose::Stays);
    // The title is emptied after Open, which reads it from the same texts. The window therefore
    // exists under its usual title while the control has an empty one to look for.
    suite.Texts().Set(UpdaterText::MON_HWND, "");
    CProgramControl control = suite.Control();
    suite.Stop(control);

    EXPECT_TRUE(window.received.empty());
    EXPECT_FALSE(control.MonitorWasRunning());
    EXPECT_TRUE(qv_test::TempTarget::Running(monitor));
    RecordingStarter starter;
    control.RestartPrograms(200, "/s", starter);
    EXPECT_TRUE(starter.started.empty());
}

TEST(UpdaterPrograms, TheMainProgramStartsInModeXWhenItsFileIsThere) {
    struct Case {
        int mode;
        bool fileThere;
        Started started;
    };
    SuiteStandIn suite;
    // The case without the file must come last, since it removes QvMain from the folder that all
    // cases share.
    const std::vector<Case> cases{
        {updater::kModeStartMain, true, {{suite.Program("QvMain"), "/x"}}},
        {200, true, {}},
        {updater::kModeStartMain, false, {}}, // a missing executable is not started, without a word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        if (!c.fileThere)
            stdfs::remove(suite.Folder() / "QvMain");
        // Each case takes a new control and never calls StopPrograms, so nothing counts as having
        // run and a start can come from the mode alone.
        CProgramControl control = suite.Control();
        RecordingStarter starter;
        control.RestartPrograms(c.mode, c.mode == updater::kModeStartMain ? "/x" : "/s", starter);
        EXPECT_EQ(starter.started, c.started);
    }
}

TEST(UpdaterPrograms, ProgramFilesAreFoundByTheirTextsWithOrWithoutExe) {
    qv_test::TempFolder programs("qv-updater-programs");
    const std::string folder = programs.path().string();
    programs.Write("QvMain", "");
    programs.Write("RuVevo.exe", "");
    programs.Write("RuVevo", "");
    struct Case {
        std::string text;
        std::optional<std::string> file;
    };
    // The ".exe" ending is matched in any letter case and dropped if no file has the full name:
    // "QvMain.EXE" finds QvMain. The text ".exe" leaves no name, and "../QvMain.exe" points out of
    // the folder, so both find nothing.
    const std::vector<Case> cases{
        {"QvMain.exe", folder + "/QvMain"},
        {"QvMain.EXE", folder + "/QvMain"},
        {"RuVevo.exe", folder + "/RuVevo.exe"}, // the file of that very name first
        {"QvMain", folder + "/QvMain"},
        {"Qvmon.exe", std::nullopt},
        {".exe", std::nullopt},
        {"", std::nullopt},
        {"../QvMain.exe", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updater::FindProgramFile(folder, c.text), c.file) << c.text;
}

TEST(UpdaterPrograms, TheShellStarterReallyStartsTheProgramWithItsSwitch) {
    SuiteStandIn suite;
    // The main program stands in as a script that notes its arguments and ends.
    const stdfs::path script = suite.Folder() / "QvMain";
    stdfs::remove(script);
    // The script writes its arguments next to itself: "$0" is the path it was started by, which
    // gives QvMain.args in the program folder.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > \"$0.args\"\n";
    // A newly written file isn't executable, so without this the start would fail.
    stdfs::permissions(script, stdfs::perms::owner_all);
    CProgramControl control = suite.Control();
    updater::CShellProgramStarter starter;
    control.RestartPrograms(updater::kModeStartMain, "/X", starter);
    std::string args;
    // The script runs in a process of its own, so its output is polled for up to 500 * 10 ms = 5
    // seconds. As long as the file is missing or empty, the read leaves args empty and the loop
    // goes on.
    for (int i = 0; i < 500 && args.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream(suite.Folder() / "QvMain.args") >> args;
    }
    EXPECT_EQ(args, "/x");
}

} // namespace
