// The scan page under load: a scan run whose rule scan reports 50,000 detections (one trace each), once
// bare (an observer that only counts) and once into QvMain's scan page, whose rows, labels and bar reach
// the window through its batch queues. Prints both times and the ratio; the goal is that the page slows
// the run by no more than 10%. The engine is scripted, the target made by targetgen.
//
// Needs a display and the built skin: run under `xvfb-run -a bin/scan_page_bench` from the build tree.

#include "qvmain/scan_page.h"
#include "rate_reporter.h"
#include "scripted_engine.h"
#include "targetgen/targetgen.h"
#include "uikit/result_list.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/skinned_page.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

namespace {

namespace stdfs = std::filesystem;
constexpr int kDetections = 50000;

struct NullRepair : repair::IRepairEngine {
    void QuarantineCreate() override {}
    int Quarantine(const std::string&) override { return 0; }
    int QuarantineClose() override { return 0; }
    void SetDisableAlert(int) override {}
    int AdRepair(const std::string&) override { return 0; }
    int Repair(const std::string&) override { return 0; }
    int AdFailedRepair() override { return 0; }
    int RestoreInit(const std::string&) override { return 0; }
    int RestoreCount() override { return 0; }
    int RestoreNext() override { return -1; }
    std::optional<std::string> View(const std::string&) override { return std::nullopt; }
};

struct Setup {
    stdfs::path folder;
    std::string program, lang, prefix;
    std::vector<scan_run::DatabaseFile> databases;
    CSkinManager skin{LoadSkinBitmap};
    wxFrame* frame = nullptr;
    CSkinnedPage* page = nullptr;
};
Setup g;

std::vector<scan_run_test::Step> Steps() {
    std::vector<scan_run_test::Step> steps;
    steps.reserve(kDetections);
    for (int i = 0; i < kDetections; ++i)
        steps.push_back({0, "Threat.Family." + std::to_string(i), "adware", 3, 1, "",
                         "C:\\windows\\system32\\sample" + std::to_string(i) + ".dll", "",
                         i * 100 / kDetections});
    return steps;
}

scan_run::ScanRunOptions RunOptions() {
    scan_run::ScanRunOptions o;
    o.programFolder = g.program;
    o.languageFile = g.lang;
    o.targetFolder = g.prefix;
    o.databases = g.databases;
    o.endSteps = false;
    o.notifyMonitor = false;
    return o;
}

void Pump() {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

void Bare(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        scan_run_test::ScriptedEngine engine;
        engine.steps = Steps();
        scan_run::IScanObserver quiet;
        scan_run::CScanRun run(engine, nullptr, quiet, RunOptions());
        state.ResumeTiming();
        const scan_run::RunSummary summary = run.Run();
        if (summary.findings != static_cast<std::size_t>(kDetections))
            state.SkipWithError("the bare run did not list every detection");
    }
}

void IntoThePage(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        scan_run_test::ScriptedEngine engine;
        engine.steps = Steps();
        NullRepair repairEngine;
        qvmain::ScanPageOptions options;
        options.programFolder = g.program;
        options.languageFile = g.lang;
        options.targetFolder = g.prefix;
        options.databases = g.databases;
        options.notifyMonitor = false;
        options.endSteps = false;
        options.inform = [](const std::string&) {};
        qvmain::CScanPage page(g.page, g.skin, {engine, repairEngine, nullptr}, options);
        state.ResumeTiming();
        // Until the run has ended and every row is in the list: the window's thread keeps up with it.
        // The loop sleeps between turns as the toolkit's own loop does when nothing waits, instead of
        // spinning beside the scan's thread.
        page.StartScan();
        while (!page.LastSummary() || page.List()->GetItemCount() < kDetections) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.PauseTiming();
        page.List()->DeleteAllRows();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "scan_page_bench: the GUI toolkit does not start (run under xvfb-run -a)\n");
        return 1;
    }
    g.folder = stdfs::temp_directory_path() / ("qv-scan-page-bench-" + std::to_string(getpid()));
    stdfs::create_directories(g.folder / "program" / "Lang");
    g.program = (g.folder / "program").string() + "/";
    g.lang = (g.folder / "program" / "Lang" / "KR.INI").string();
    const std::string bin = CSkinManager::GetProgramFolder();
    stdfs::copy_file(bin + "Lang/KR.INI", g.lang);
    std::ofstream(g.folder / "program" / "db.dat") << "db";
    g.databases = {
        {g.program + "db.dat", scan_run::DatabaseCall::Patterns, 0, scan_run::FailureRule::ResultOne, true}};
    g.prefix = (g.folder / "prefix").string();
    auto description = targetgen::parse_description("");
    if (!description || !targetgen::build_target(*description, g.prefix, targetgen::Options{})) {
        std::fprintf(stderr, "scan_page_bench: the target could not be made\n");
        return 1;
    }
    if (g.skin.LoadSkin(bin + "SKIN/default") != 0) {
        std::fprintf(stderr, "scan_page_bench: no skin in %sSKIN/default\n", bin.c_str());
        return 1;
    }
    g.frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(800, 600));
    g.page = new CSkinnedPage(g.frame, g.skin, SkinDialog::Scan);
    g.frame->Show();
    for (int i = 0; i < 20; ++i)
        Pump();

    // One run an iteration, three repetitions: the median stands for each.
    using Body = void (*)(benchmark::State&);
    const std::pair<const char*, Body> runs[] = {{"scan_run/50000_detections/bare", Bare},
                                                 {"scan_run/50000_detections/page", IntoThePage}};
    for (const auto& [name, run] : runs)
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    bench::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto& t = reporter.times;
    if (t.count("scan_run/50000_detections/bare") && t.count("scan_run/50000_detections/page") &&
        t["scan_run/50000_detections/bare"] > 0) {
        const double ratio = t["scan_run/50000_detections/page"] / t["scan_run/50000_detections/bare"];
        std::printf("\n50,000 detections: bare run %.0f ms, into the scan page %.0f ms, ratio %.2fx; goal at "
                    "most 1.10x: %s\n",
                    t["scan_run/50000_detections/bare"], t["scan_run/50000_detections/page"], ratio,
                    ratio <= 1.10 ? "met" : "missed");
    }
    g.frame->Destroy();
    Pump();
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::error_code ec;
    stdfs::remove_all(g.folder, ec);
    return 0;
}
