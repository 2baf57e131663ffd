// The database-loading progress: the cycling bar, the ready flag, and the two endings added (the worker
// that never started, the time limit).
#include "qvmain/init_progress.h"

#include <gtest/gtest.h>

namespace {

using qvmain::InitProgress;
using namespace std::chrono_literals;

TEST(InitProgress, TheBarWrapsUntilTheDatabasesAreReadyThenShows100) {
    InitProgress clock;
    ASSERT_EQ(clock.Start(true), InitProgress::Outcome::Running);
    std::chrono::milliseconds elapsed{0};
    for (int tick = 1; tick <= 100; ++tick) {
        elapsed += InitProgress::kTickPeriod;
        ASSERT_EQ(clock.Tick(false, elapsed), InitProgress::Outcome::Running);
        ASSERT_EQ(clock.Position(), tick);
    }
    // 100, then round again from 1 (7 seconds a round).
    EXPECT_EQ(clock.Tick(false, elapsed + 70ms), InitProgress::Outcome::Running);
    EXPECT_EQ(clock.Position(), 1);
    EXPECT_EQ(clock.Tick(true, elapsed + 140ms), InitProgress::Outcome::Ready);
    EXPECT_EQ(clock.Position(), 100);
    // Once ended it stays ended.
    EXPECT_EQ(clock.Tick(false, elapsed + 210ms), InitProgress::Outcome::Ready);
}

TEST(InitProgress, EndsWhenTheWorkerCannotStartOrTimeRunsOut) {
    InitProgress failed;
    EXPECT_EQ(failed.Start(false), InitProgress::Outcome::WorkerFailed);
    EXPECT_EQ(failed.Tick(false, 70ms), InitProgress::Outcome::WorkerFailed);

    InitProgress limited(1000ms);
    limited.Start(true);
    EXPECT_EQ(limited.Tick(false, 930ms), InitProgress::Outcome::Running);
    EXPECT_EQ(limited.Tick(false, 1000ms), InitProgress::Outcome::TimedOut);
    // The ready flag seen at the same tick as the limit wins.
    InitProgress both(1000ms);
    both.Start(true);
    EXPECT_EQ(both.Tick(true, 5000ms), InitProgress::Outcome::Ready);
}

} // namespace
