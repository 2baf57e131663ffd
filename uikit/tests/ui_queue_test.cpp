// The batch queue between worker threads and the UI thread: one posted drain per batch, nothing lost or
// reordered. Runs under ThreadSanitizer (label threads).
#include "uikit/ui_queue.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(UiBatchQueue, OneDrainPerBatchInOrderAcrossThreads) {
    UiBatchQueue<int> queue;
    // A stand-in for the UI thread's event queue: posted drains are counted and run by this thread.
    std::mutex mutex;
    std::condition_variable posted_cv;
    int posted = 0;
    std::atomic<bool> done{false};
    std::vector<int> received;

    std::thread ui([&] {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                posted_cv.wait(lock, [&] { return posted > 0 || done; });
                if (posted == 0 && done)
                    break;
                --posted;
            }
            for (int v : queue.Take())
                received.push_back(v);
        }
        for (int v : queue.Take())
            received.push_back(v);
    });
    std::thread worker([&] {
        for (int i = 0; i < 20000; ++i)
            if (queue.Push(i)) {
                std::lock_guard lock(mutex);
                ++posted;
                posted_cv.notify_one();
            }
    });
    worker.join();
    {
        std::lock_guard lock(mutex);
        done = true;
        posted_cv.notify_one();
    }
    ui.join();
    ASSERT_EQ(received.size(), 20000u);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
}

TEST(UiBatchQueue, PushAfterTakePostsAgain) {
    UiBatchQueue<int> queue;
    EXPECT_TRUE(queue.Push(1));
    EXPECT_FALSE(queue.Push(2));
    EXPECT_EQ(queue.Take(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(queue.Push(3));
    EXPECT_EQ(queue.Take(), (std::vector<int>{3}));
    EXPECT_TRUE(queue.Take().empty());
}

} // namespace
