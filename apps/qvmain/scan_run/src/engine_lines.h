#pragma once

// The engine's lists (a detection's registry entries, files and folders; its scan log) are lines ended by
// carriage returns, line feeds or both.

#include <algorithm>
#include <cstring>
#include <string_view>

namespace scan_run {

// Calls f with each line of list, split at every carriage return and line feed; empty lines skipped. The
// next of each is found with memchr, which reads the list many bytes at a time.
template <class F>
void ForEachLine(std::string_view list, F&& f) {
    if (list.empty())
        return;
    const char* at = list.data();
    const char* const end = at + list.size();
    auto next = [end](const char* from, char c) {
        const void* found = from < end ? std::memchr(from, c, static_cast<std::size_t>(end - from)) : nullptr;
        return found != nullptr ? static_cast<const char*>(found) : end;
    };
    const char* cr = next(at, '\r');
    const char* lf = next(at, '\n');
    for (;;) {
        const char* stop = std::min(cr, lf);
        if (stop > at)
            f(std::string_view(at, static_cast<std::size_t>(stop - at)));
        if (stop == end)
            return;
        at = stop + 1;
        // A carriage return and line feed: the empty line between them is passed over, and a list that ends
        // there asks nothing more.
        if (stop == cr && lf == at && ++at == end)
            return;
        if (cr < at)
            cr = next(at, '\r');
        if (lf < at)
            lf = next(at, '\n');
    }
}

} // namespace scan_run
