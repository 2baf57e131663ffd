// The result list under load: 10,000 top-level rows with 20 children each added by a worker thread through
// the UI-thread queue, then a full-page repaint of the list, beside wxWidgets' own report list (virtual, the
// same 210,000 rows) repainting the same page. Prints each time and the ratio; the goal for a full-page
// repaint is under 16 ms (one frame at 60 Hz).
//
// Needs a display: run under `xvfb-run -a bin/uikit_bench`.

#include "rate_reporter.h"
#include "uikit/result_list.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listctrl.h>

namespace {

// Fills and repaints the result list, then sets its page time against the reference list. The page
// benchmarks share the frame and two lists held in g, so main has to start the toolkit, fill the
// list and show the frame before the benchmarks run, and destroy the frame only after them. The
// fill benchmark makes a list of its own each round. Times come back through the reporter under
// the benchmark names, which the closing comparison looks up.
constexpr int kParents = 10000;
constexpr int kChildren = 20;
const wxSize kPage(800, 600);

// Stands in for the main loop, which is never started here. Passing true makes Yield return
// quietly if a yield is already running.
void Pump() {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// The widths add up to 660, so all five columns fit in the 800-pixel page.
SkinResultListRecord Record() {
    SkinResultListRecord r{};
    const char* titles[5] = {"Name", "Kind", "Level", "Count", "State"};
    const int widths[5] = {300, 120, 60, 60, 120};
    for (int i = 0; i < 5; ++i) {
        std::snprintf(r.columns[i], sizeof r.columns[i], "%s", titles[i]);
        r.columnWidths[i] = widths[i];
    }
    return r;
}

// Adds the rows from a worker and runs the UI thread's queue until they have all arrived.
void FillFromWorker(CResultListCtrl& list) {
    // Child rows are added without naming a parent, so the order of calls from this one thread is
    // what ties them to it.
    std::thread worker([&list] {
        for (int p = 0; p < kParents; ++p) {
            list.AddParentRow("Threat.Family." + std::to_string(p), "Trojan", std::to_string(p % 5 + 1), "20",
                              "", "0");
            for (int c = 0; c < kChildren; ++c)
                list.AddChildRow("C:\\windows\\system32\\drivers\\sample" + std::to_string(c) + ".sys",
                                 "file");
        }
    });
    while (list.GetItemCount() < kParents)
        Pump();
    // The wait above can end while the last children are still queued. Once the worker is joined
    // nothing more can arrive, so the flush takes in all that is left.
    worker.join();
    list.FlushQueued();
}

struct Fixture {
    wxFrame* frame = nullptr;
    CResultListCtrl* list = nullptr;
    wxListCtrl* reference = nullptr;
};
// Both lists are children of the frame and go with it.
Fixture g;

class ReferenceList : public wxListCtrl {
public:
    ReferenceList(wxWindow* parent, wxSize size)
        : wxListCtrl(parent, wxID_ANY, wxPoint(0, 0), size, wxLC_REPORT | wxLC_VIRTUAL) {}
    // Makes the text on demand and stores no rows. Every 21st item is a parent: 42 gives
    // "Threat.Family.2", 43 a child path.
    wxString OnGetItemText(long item, long column) const override {
        if (column == 0)
            return item % (kChildren + 1) == 0 ? wxString::Format("Threat.Family.%ld", item / (kChildren + 1))
                                               : wxString("C:\\windows\\system32\\drivers\\sample.sys");
        return column == 1 ? "Trojan" : "3";
    }
};

void AddRowsThroughUiQueue(benchmark::State& state) {
    for (auto _ : state) {
        auto* list = new CResultListCtrl(g.frame, wxID_ANY, wxPoint(0, 0), kPage);
        list->SetupColumns(Record());
        FillFromWorker(*list);
        benchmark::DoNotOptimize(list->GetItemCount());
        // Teardown stays out of the measured time; creating the list and its columns is in it.
        state.PauseTiming();
        list->Destroy();
        Pump();
        state.ResumeTiming();
    }
    state.counters["rows"] = kParents * (kChildren + 1);
}

void RepaintPageOurs(benchmark::State& state) {
    wxWindow* body = g.list->Body();
    for (auto _ : state) {
        // Refresh only marks the window dirty; Update has it painted now, inside the timed loop.
        body->Refresh();
        body->Update();
    }
}

// Draws into a bitmap, so the time leaves out the window's own paint handling.
void DrawPageOurs(benchmark::State& state) {
    wxBitmap bitmap(kPage);
    wxMemoryDC dc(bitmap);
    for (auto _ : state)
        g.list->DrawRows(dc, wxRect(wxPoint(0, 0), kPage));
}

void RepaintPageWx(benchmark::State& state) {
    for (auto _ : state) {
        g.reference->Refresh();
        g.reference->Update();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv); // takes its own options out before the toolkit reads the rest
    // The instance must be set before wxEntryStart, which uses it as the application.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr,
                     "uikit_bench: the GUI toolkit does not start (no display? run under xvfb-run -a)\n");
        return 1;
    }
    g.frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1700, 700));
    g.list = new CResultListCtrl(g.frame, wxID_ANY, wxPoint(0, 0), kPage);
    g.list->SetupColumns(Record());
    // An open parent takes 21 rows with its children, so the five opened next stand at 0, 21, 42,
    // 63 and 84.
    FillFromWorker(*g.list);
    // A page of mixed rows: the first rows expanded.
    for (int item = 0; item < 5; ++item)
        g.list->Tree().Toggle(item * (kChildren + 1));
    g.reference = new ReferenceList(g.frame, kPage);
    // Starts at x = 820 and ends at 1620, inside the 1700-wide frame, so neither list covers the
    // other.
    g.reference->SetPosition(wxPoint(kPage.x + 20, 0));
    const char* titles[5] = {"Name", "Kind", "Level", "Count", "State"};
    const int widths[5] = {300, 120, 60, 60, 120};
    for (int c = 0; c < 5; ++c)
        g.reference->AppendColumn(titles[c], wxLIST_FORMAT_LEFT, widths[c]);
    g.reference->SetItemCount(kParents * (kChildren + 1));
    g.frame->Show();
    // Lets the showing and first paints settle before timing.
    for (int i = 0; i < 20; ++i)
        Pump();

    const auto ms = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
    };
    ms(benchmark::RegisterBenchmark("result_list/add_210000_rows_from_worker", AddRowsThroughUiQueue)
           ->Iterations(1));
    ms(benchmark::RegisterBenchmark("page/repaint/ours", RepaintPageOurs)->MinTime(0.5));
    ms(benchmark::RegisterBenchmark("page/draw_rows/ours", DrawPageOurs)->MinTime(0.5));
    ms(benchmark::RegisterBenchmark("page/repaint/wxListCtrl", RepaintPageWx)->MinTime(0.5));
    bench::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A benchmark filter can leave either time out, and then no ratio is printed.
    auto& t = reporter.times;
    if (t.count("page/repaint/ours") && t.count("page/repaint/wxListCtrl") &&
        t["page/repaint/wxListCtrl"] > 0)
        std::printf(
            "\nfull-page repaint: ours %.2f ms, wxListCtrl %.2f ms, ratio %.2fx; goal under 16 ms: %s\n",
            t["page/repaint/ours"], t["page/repaint/wxListCtrl"],
            t["page/repaint/ours"] / t["page/repaint/wxListCtrl"],
            t["page/repaint/ours"] < 16 ? "met" : "missed");
    g.frame->Destroy();
    // A frame's Destroy is deferred, so the queue must run once more before the toolkit closes.
    Pump();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
