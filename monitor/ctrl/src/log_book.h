#pragma once

// The monitor controller's log: the last lines, kept for LogLines, and each line handed to the sink (or
// standard error). The host's drivers write to it too, for as long as it lives. Lines name the files of
// events, which anyone may name: each is kept as one line (support/log_line.h).

#include "support/log_line.h"

#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

struct LogBook {
    static constexpr std::size_t kLogLimit = 1000;

    std::mutex mutex;
    std::deque<std::string> lines;
    std::function<void(std::string_view)> sink;

    void Add(std::string line) {
        line = log_line::VisibleText(line);
        std::function<void(std::string_view)> to;
        {
            std::lock_guard lock(mutex);
            lines.push_back(line);
            if (lines.size() > kLogLimit)
                lines.pop_front();
            to = sink;
        }
        if (to)
            to(line);
        else
            std::fprintf(stderr, "qvmonCtrl: %s\n", line.c_str());
    }
};
