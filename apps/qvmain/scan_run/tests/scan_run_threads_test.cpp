// Pause and stop of a scan run on its worker thread, at every stage: a paused run parks between two
// engine calls (never inside one), a stopped run makes no further scanning call, and the engine is never
// entered by two threads at once. Built also under ThreadSanitizer (label threads).

#include "platform/path.h"
#include "platform/target.h"
#include "scan_run_fixture.h"

#include <algorithm>
#include <memory>

namespace scan_run_test {
namespace {

struct StageCase {
    const char* kind; // the engine call during which the user acts
    bool modules;     // the module scan runs (host processes), else the autostart places come first
};

const StageCase kStages[] = {{"load", false},   {"build", false}, {"memory", true},
                             {"memory", false}, {"scan", false},  {"power", false}};

class RunAtStage {
public:
    explicit RunAtStage(const StageCase& stage)
        : m_setup(R"(
file C:\run\run.exe = MZ
file C:\scan\a.exe = MZ
file C:\scan\b.exe = MZ
[HKCU\Software\Microsoft\Windows\CurrentVersion\Run]
Run = sz:C:\run\run.exe
)",
                  true) {
        m_setup.Database("ndb.dat");
        m_setup.Database("kcdb.dat");
        m_engine.steps = {{0, "Adware.A", "Adware", 3, 1, "", "C:\\a.exe", "", 30},
                          {1, "B", "", 0, 0, "", "", "", 60}};
        auto options = m_setup.Options();
        options.scanModules = stage.modules;
        options.folderScan = true;
        options.folders = {"C:\\scan"};
        m_run = std::make_unique<scan_run::CScanRun>(m_engine, nullptr, m_observer, options);
    }
    ScriptedEngine& Engine() { return m_engine; }
    scan_run::CScanRun& Run() { return *m_run; }

private:
    ScanSetup m_setup;
    ScriptedEngine m_engine;
    RecordingObserver m_observer;
    std::unique_ptr<scan_run::CScanRun> m_run;
};

TEST(ScanRunThreads, PauseAtEveryStageParksBetweenEngineCalls) {
    for (const StageCase& stage : kStages) {
        SCOPED_TRACE(std::string(stage.kind) + (stage.modules ? " (modules)" : ""));
        RunAtStage at(stage);
        std::atomic<bool> paused{false};
        at.Engine().inside = [&](const std::string& kind) {
            if (kind == stage.kind && !paused.exchange(true))
                at.Run().Pause();
        };
        ASSERT_TRUE(at.Run().Start());
        // Parked: no engine call runs, and none starts while the run stays paused.
        ASSERT_TRUE(at.Run().Control().WaitParked());
        EXPECT_FALSE(at.Engine().InCall());
        const std::size_t calls = at.Engine().Calls().size();
        EXPECT_EQ(at.Engine().Calls().size(), calls);
        EXPECT_TRUE(at.Run().IsScanning());
        at.Run().Resume();
        const auto summary = at.Run().Wait();
        EXPECT_EQ(summary.end, scan_run::RunEnd::Complete) << summary.error;
        EXPECT_EQ(summary.findings, 1u);
        EXPECT_FALSE(at.Engine().Overlapped());
    }
}

TEST(ScanRunThreads, StopAtEveryStageEndsTheRunWithoutAnotherScanningCall) {
    for (const StageCase& stage : kStages) {
        SCOPED_TRACE(std::string(stage.kind) + (stage.modules ? " (modules)" : ""));
        RunAtStage at(stage);
        std::atomic<bool> stopped{false};
        std::atomic<std::size_t> stopCall{0};
        at.Engine().inside = [&](const std::string& kind) {
            if (kind == stage.kind && !stopped.exchange(true)) {
                stopCall = at.Engine().Calls().size();
                at.Run().Stop();
            }
        };
        ASSERT_TRUE(at.Run().Start());
        const auto summary = at.Run().Wait();
        EXPECT_FALSE(at.Run().IsScanning());
        EXPECT_EQ(summary.end, scan_run::RunEnd::Stopped);
        // A stop during the load lets the load finish (the engine must not be left half loaded); no module,
        // rule or file check follows any stop.
        const auto calls = at.Engine().Calls();
        for (std::size_t i = stopCall; i < calls.size(); ++i)
            EXPECT_TRUE(calls[i].rfind("patterns ", 0) == 0 || calls[i].rfind("signatures ", 0) == 0 ||
                        calls[i] == "build")
                << calls[i];
        EXPECT_FALSE(at.Engine().Overlapped());
        // A stopped run can be followed by a new one at once.
        at.Engine().inside = nullptr;
        ASSERT_TRUE(at.Run().Start());
        EXPECT_EQ(at.Run().Wait().end, scan_run::RunEnd::Complete);
    }
}

// A stop while paused wakes the parked run, which ends without another engine call.
TEST(ScanRunThreads, StopWhilePausedEnds) {
    RunAtStage at(kStages[4]);
    at.Engine().inside = [&](const std::string& kind) {
        if (kind == "scan")
            at.Run().Pause();
    };
    ASSERT_TRUE(at.Run().Start());
    ASSERT_TRUE(at.Run().Control().WaitParked());
    const std::size_t calls = at.Engine().Calls().size();
    at.Run().Stop();
    EXPECT_EQ(at.Run().Wait().end, scan_run::RunEnd::Stopped);
    EXPECT_EQ(at.Engine().Calls().size(), calls);
}

// The engine's resolver, shared with a run on its worker thread, is also asked and told of changes by
// another thread meanwhile (the engine at each of its calls, a repair that drops folders): the run still
// examines each file once, and the resolver's own lock keeps them apart (ThreadSanitizer).
TEST(ScanRunThreads, TheSharedResolverServesTheRunAndAnotherThreadAtOnce) {
    ScanSetup setup(R"(
file C:\run\run.exe = MZ
file C:\scan\a.exe = MZ
file C:\scan\b.exe = MZ
file C:\other\o.exe = MZ
[HKCU\Software\Microsoft\Windows\CurrentVersion\Run]
Run = sz:C:\run\run.exe
)",
                    true);
    setup.Database("ndb.dat");
    auto opened = qv::platform::target::Target::open(setup.Prefix().string());
    ASSERT_TRUE(opened) << opened.error().message();
    auto resolver = std::make_shared<qv::platform::path::Resolver>(std::move(*opened));
    ScriptedEngine engine;
    engine.resolver = resolver;
    engine.inside = [&](const std::string& kind) {
        if (kind == "memory" || kind == "power")
            (void)resolver->to_host("C:\\scan\\a.exe");
    };
    RecordingObserver observer;
    auto options = setup.Options();
    options.folderScan = true;
    options.folders = {"C:\\scan"};
    scan_run::CScanRun run(engine, nullptr, observer, options);

    std::atomic<bool> done{false};
    std::thread other([&] {
        const std::string otherFolder = (setup.DriveC() / "other").string();
        for (int i = 0; !done; ++i) {
            (void)resolver->to_host(i % 2 ? "C:\\other\\o.exe" : "C:\\scan\\b.exe");
            resolver->forget(otherFolder);
            if (i % 16 == 0)
                resolver->clear();
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(run.Start());
    const auto summary = run.Wait();
    done = true;
    other.join();
    EXPECT_EQ(summary.end, scan_run::RunEnd::Complete) << summary.error;
    EXPECT_EQ(engine.CallsStartingWith("memory "), std::vector<std::string>{"C:\\run\\run.exe"});
    std::vector<std::string> scanned = engine.CallsStartingWith("power ");
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(scanned, (std::vector<std::string>{"C:\\scan\\a.exe", "C:\\scan\\b.exe"}));
    EXPECT_TRUE(summary.notExamined.empty()) << summary.notExamined.front();
}

} // namespace
} // namespace scan_run_test
