/*
 * Passes notices from the threads that queue them to one sending thread. Queue, the setters and
 * SendNotices share the queue, the title and the flags under m_mutex, and m_ready wakes the sender
 * when one of them gives it work. The lock is released while a notice is sent, so a window that is
 * slow to answer does not hold up the callers.
 */
#include "notice_sender.h"

#include "platform/ipc.h"

namespace ipc = qv::platform::ipc;

CNoticeSender::CNoticeSender(std::chrono::milliseconds sendTimeout, std::size_t noticeLimit,
                             std::function<void(std::string)> log)
    : m_sendTimeout(sendTimeout), m_noticeLimit(noticeLimit), m_log(std::move(log)),
      m_thread([this] { SendNotices(); }) {}

CNoticeSender::~CNoticeSender() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    // Notices still waiting are given up, but join waits for a send already under way.
    m_ready.notify_all();
    m_thread.join();
}

void CNoticeSender::Queue(std::uint32_t code, std::string_view bytes) {
    bool dropped = false;
    {
        std::lock_guard lock(m_mutex);
        // With a limit of 2 and A and B waiting, C pushes out A and leaves B and C.
        if (m_notices.size() >= m_noticeLimit) {
            m_notices.pop_front();
            dropped = true;
        }
        m_notices.emplace_back(code, std::string(bytes));
    }
    m_ready.notify_all();
    if (dropped)
        m_log("notice queue full: the oldest notice was dropped");
}

void CNoticeSender::SetWindowTitle(std::string title) {
    std::lock_guard lock(m_mutex);
    m_title = std::move(title);
}

void CNoticeSender::SetSending(bool sending) {
    {
        std::lock_guard lock(m_mutex);
        m_sending = sending;
    }
    // Switching off needs no wake-up: the sender tests m_sending before it takes the next notice.
    if (sending)
        m_ready.notify_all();
}

std::size_t CNoticeSender::Waiting() const {
    std::lock_guard lock(m_mutex);
    return m_notices.size();
}

void CNoticeSender::SendNotices() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return m_quit || (m_sending && !m_notices.empty()); });
        if (m_quit)
            return;
        auto [code, bytes] = std::move(m_notices.front());
        m_notices.pop_front();
        // The title is read when the notice is taken, so one queued earlier goes to the window
        // named last.
        const std::string title = m_title;
        lock.unlock();
        if (!title.empty()) {
            auto sent = ipc::send_message(title, code, bytes, m_sendTimeout);
            if (!sent)
                m_log("notice " + std::to_string(code) + " not delivered: " + sent.error().message());
        }
        lock.lock();
    }
}
