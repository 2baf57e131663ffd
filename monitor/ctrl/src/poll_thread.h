#pragma once

// A thread that runs one step after another until halted, resting when a step found nothing to do. The
// monitor's event pumps run on three of them (filePoll, startPoll, registryPoll).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class PollThread {
public:
    ~PollThread() { Halt(); }

    void Run(std::function<bool()> step, std::chrono::milliseconds idle) {
        Halt();
        m_stop = false;
        m_thread = std::thread([this, step = std::move(step), idle] {
            while (!m_stop.load()) {
                if (step())
                    continue;
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, idle, [this] { return m_stop.load(); });
            }
        });
    }

    // Waits for the step under way, so every event taken is answered before this returns.
    void Halt() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool Running() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{true};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};
