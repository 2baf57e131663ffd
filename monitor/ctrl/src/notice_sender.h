#pragma once

// The notices for the tray window, sent one at a time and in order by a thread of their own. A notice the
// window does not take within the send timeout is dropped (logged); beyond the queue's limit the oldest
// waiting one is dropped. Notices wait while sending is off and are dropped when there is no window.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

class CNoticeSender {
public:
    CNoticeSender(std::chrono::milliseconds sendTimeout, std::size_t noticeLimit,
                  std::function<void(std::string)> log);
    ~CNoticeSender();
    CNoticeSender(const CNoticeSender&) = delete;
    CNoticeSender& operator=(const CNoticeSender&) = delete;

    void Queue(std::uint32_t code, std::string_view bytes);
    // The window the notices go to; empty: none, notices are dropped.
    void SetWindowTitle(std::string title);
    void SetSending(bool sending);
    std::size_t Waiting() const;

private:
    void SendNotices();

    const std::chrono::milliseconds m_sendTimeout;
    const std::size_t m_noticeLimit;
    const std::function<void(std::string)> m_log;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<std::uint32_t, std::string>> m_notices;
    std::string m_title;
    bool m_sending = false;
    bool m_quit = false;
    std::thread m_thread; // last: it starts once everything above is set up
};
