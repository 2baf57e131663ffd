// The progress dialog's window-free side: what its bar shows, and which jobs a stop request reaches.
#include "uikit/job_progress.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// Each row builds a fresh JobProgress and passes in the position the bar shows now, so no row
// depends on the one before it.
TEST(JobProgress, TheBarCyclesUntilTheJobMeasuresAndNeverPassesItsEnd) {
    struct Row {
        const char* what;
        // False leaves SetMeasure uncalled, which differs from a measure of 0 of 0: the first
        // steps from 0 to 1, the second expects 100.
        bool measured;
        std::uint64_t position, range;
        bool ended;
        int shown;
        int next;
    };
    // Once measured, the shown position no longer counts: 256,000 of 1,024,000 gives 25 even
    // though the bar stood at 80. In the last row, 2^62 times 100 would not fit in 64 bits, so a
    // plain multiply before the divide would miss 50.
    const Row rows[] = {
        {"no measure: one step", false, 0, 0, false, 0, 1},
        {"no measure: 99 steps to 100", false, 0, 0, false, 99, 100},
        {"no measure: 100 goes back to 0", false, 0, 0, false, 100, 0},
        {"no measure, ended: full", false, 0, 0, true, 37, 100},
        {"a quarter read", true, 256'000, 1'024'000, false, 80, 25},
        {"measured, stopped half way: stays at its share", true, 512, 1024, true, 10, 50},
        {"position past the range", true, 300, 200, false, 0, 100},
        {"an empty file", true, 0, 0, false, 5, 100},
        {"a 64-bit range does not wrap", true, 1ull << 62, 1ull << 63, false, 0, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        JobProgress progress(JobProgress::Stop::Allowed);
        if (row.measured)
            progress.SetMeasure(row.position, row.range);
        if (row.ended)
            progress.MarkEnded();
        EXPECT_EQ(progress.NextBarPosition(row.shown), row.next);
    }
}

TEST(JobProgress, OnlyAStoppableJobHearsTheStopAndEachStatusIsTakenOnce) {
    JobProgress deleting(JobProgress::Stop::NotAllowed);
    EXPECT_FALSE(deleting.RequestStop());
    EXPECT_FALSE(deleting.StopRequested());

    JobProgress loading(JobProgress::Stop::Allowed);
    EXPECT_FALSE(loading.StopRequested());
    // The request crosses to the job's thread.
    std::thread job([&] {
        // The loop has no time limit, so a request that never reached this thread would hang the
        // join below.
        while (!loading.StopRequested())
            std::this_thread::yield();
        loading.SetStatus("stopped");
        loading.MarkEnded();
    });
    EXPECT_TRUE(loading.RequestStop());
    job.join();
    EXPECT_TRUE(loading.Ended());
    // Taking the status empties it, hence nullopt from the second call.
    EXPECT_EQ(loading.TakeStatus(), std::optional<std::string>("stopped"));
    EXPECT_EQ(loading.TakeStatus(), std::nullopt);
}

} // namespace
