#pragma once

// Work handed from worker threads to the UI thread in batches. A worker pushes; the first push after a
// drain tells it to post one drain call to the UI thread (wxEvtHandler::CallAfter), which takes everything
// pushed so far. A fast scan thus costs one posted call per batch, not one per row.
//
//     if (m_queue.Push(std::move(op)))
//         CallAfter([this] { for (auto& op : m_queue.Take()) Apply(op); });

#include <mutex>
#include <utility>
#include <vector>

template <typename T>
class UiBatchQueue {
public:
    // Appends an item; true when the caller must post a drain (none is pending).
    bool Push(T item) {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        if (m_drainPosted)
            return false;
        m_drainPosted = true;
        return true;
    }

    // Everything pushed so far, in order; the next push posts a new drain.
    std::vector<T> Take() {
        std::lock_guard lock(m_mutex);
        m_drainPosted = false;
        return std::exchange(m_items, {});
    }

private:
    std::mutex m_mutex;
    std::vector<T> m_items;
    bool m_drainPosted = false;
};
