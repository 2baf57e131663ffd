#include "common/worker_thread.h"
#include "posted_calls.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

class CJob : public common::CWorkerThread {
public:
    ~CJob() override { Join(); }
    std::function<int()> job = [] { return 0; };
    std::atomic<int> runs{0};
    std::vector<std::string> order; // written by the worker only, read after it ended
    std::thread::id after_run_thread;

protected:
    int Run() override {
        ++runs;
        order.push_back("run");
        return job();
    }
    void AfterRun() override {
        order.push_back("after-run");
        after_run_thread = std::this_thread::get_id();
    }
};

TEST(WorkerThread, StartWhileHeldStartsNothingAndReturnsTheHeldThread) {
    CJob job;
    const auto first = job.Start(/*suspended=*/true);
    EXPECT_NE(first, std::thread::id{});
    EXPECT_EQ(job.Start(), first);
    EXPECT_EQ(job.Start(true), first);
    EXPECT_FALSE(job.HasEnded());
    EXPECT_EQ(job.runs.load(), 0) << "a suspended job began before Resume";
    job.Resume();
    job.WaitWithMessages(nullptr, 5ms);
    EXPECT_TRUE(job.HasEnded());
    EXPECT_EQ(job.runs.load(), 1);
    // Still held: no second run until it is closed.
    EXPECT_EQ(job.Start(), first);
    job.Close();
    EXPECT_NE(job.Start(), std::thread::id{});
    job.WaitWithMessages(nullptr, 5ms);
    EXPECT_EQ(job.runs.load(), 2);
}

TEST(WorkerThread, RunThenAfterRunOnTheWorkerAndTheResultKept) {
    CJob job;
    job.job = [] { return 42; };
    job.Start();
    job.WaitWithMessages(nullptr, 5ms);
    EXPECT_EQ(job.Result(), 42);
    EXPECT_EQ(job.order, (std::vector<std::string>{"run", "after-run"}));
    EXPECT_NE(job.after_run_thread, std::this_thread::get_id());
}

TEST(WorkerThread, WaitWithNothingHeldReturnsAtOnceWithoutPumping) {
    CJob job;
    int pumps = 0;
    const auto begin = std::chrono::steady_clock::now();
    job.WaitWithMessages([&] { ++pumps; }, 10s);
    EXPECT_EQ(pumps, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
}

// The job hands work to the UI thread and waits for it, as a job that sets a window's text by a
// synchronous call does: a wait that did not dispatch would never end.
TEST(WorkerThread, JobWaitingForTheUiThreadEndsWhileTheUiWaits) {
    PostedCalls ui;
    CJob job;
    const auto ui_thread = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on;
    job.job = [&] {
        for (int i = 0; i < 5; ++i) {
            std::promise<void> done;
            ui.Post([&] {
                ran_on.push_back(std::this_thread::get_id());
                done.set_value();
            });
            done.get_future().wait();
        }
        return 7;
    };
    job.Start();
    job.WaitWithMessages([&] { ui.Drain(); }, 2ms);
    EXPECT_TRUE(job.HasEnded());
    EXPECT_EQ(job.Result(), 7);
    ASSERT_EQ(ran_on.size(), 5u);
    for (auto id : ran_on)
        EXPECT_EQ(id, ui_thread);
}

// A close while waiting (the window's close button pressed during the wait) ends the wait at once; the
// job runs on and the object waits for it before it goes.
TEST(WorkerThread, CloseDuringTheWaitEndsItAndTheJobStillFinishes) {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    {
        CJob job;
        job.job = [&] {
            while (!release.load())
                std::this_thread::sleep_for(1ms);
            finished = true;
            return 0;
        };
        job.Start();
        int pumps = 0;
        job.WaitWithMessages(
            [&] {
                if (++pumps == 3)
                    job.Close();
            },
            2ms);
        EXPECT_EQ(pumps, 3);
        EXPECT_FALSE(job.IsHeld());
        EXPECT_FALSE(finished.load());
        job.WaitWithMessages([] { FAIL() << "pumped with nothing held"; }, 1ms);
        release = true;
    }
    EXPECT_TRUE(finished.load());
}

TEST(WorkerThread, StopRequestIsReadByTheJobAndClearedByTheNextStart) {
    CJob job;
    std::atomic<int> steps{0};
    job.job = [&] {
        while (!job.StopRequested())
            std::this_thread::sleep_for(1ms), ++steps;
        return steps.load();
    };
    job.Start();
    std::this_thread::sleep_for(5ms);
    job.RequestStop();
    job.WaitWithMessages(nullptr, 5ms);
    EXPECT_TRUE(job.HasEnded());
    job.Close();
    job.RequestStop();
    job.job = [&] { return job.StopRequested() ? 1 : 0; };
    job.Start();
    job.WaitWithMessages(nullptr, 5ms);
    EXPECT_EQ(job.Result(), 0) << "Start left the old stop request standing";
}

// A window's jobs one after the other on one worker: a job given at each start, none while the last one
// still runs (closed or not), the window busy exactly while one runs.
TEST(FunctionWorker, JobsGivenAtEachStartRunOneAtATime) {
    common::CFunctionWorker worker;
    EXPECT_FALSE(worker.Busy());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> first{0}, second{0};
    EXPECT_TRUE(worker.Start([&, released] {
        released.wait();
        ++first;
        return 1;
    }));
    EXPECT_TRUE(worker.Busy());
    EXPECT_FALSE(worker.Start([&] { return ++second; })) << "a second job while one is held";
    worker.Close();
    EXPECT_FALSE(worker.Start([&] { return ++second; })) << "a second job while the closed one still runs";
    release.set_value();
    worker.JoinAndClose();
    EXPECT_FALSE(worker.Busy());
    EXPECT_EQ(worker.Result(), 1);
    std::atomic<bool> afterRan{false};
    EXPECT_TRUE(worker.Start([&] { return second += 10; }, [&] { afterRan = true; }));
    worker.WaitWithMessages(nullptr, 5ms);
    EXPECT_FALSE(worker.Busy());
    EXPECT_TRUE(worker.HasEnded());
    EXPECT_TRUE(afterRan.load());
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 10);
}

} // namespace
