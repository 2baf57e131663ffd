#pragma once

// The window thread's queue of posted calls, as the window toolkit keeps one, for tests of jobs on
// workers without a window: a worker posts, the test's thread drains (its "pump").
//
//     PostedCalls ui;
//     worker.WaitWithMessages([&] { ui.Drain(); });

#include <deque>
#include <functional>
#include <mutex>

class PostedCalls {
public:
    void Post(std::function<void()> call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    void Drain() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(m_mutex);
                if (m_calls.empty())
                    return;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
};
