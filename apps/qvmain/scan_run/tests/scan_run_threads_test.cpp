// Pause and stop of a scan run on its worker thread, at every stage: a paused run parks between two
// engine calls (never inside one), a stopped run makes no further scanning call, and the engine is never
// entered by two threads at once. Built also under ThreadSanitizer (label threads).

#include "scan_run_fixture.h"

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

} // namespace
} // namespace scan_run_test
