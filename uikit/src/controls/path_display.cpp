#include "uikit/path_display.h"

#include "support/cp949.h"

std::string ShortenPathForDisplay(std::string_view full, int max_length) {
    const std::size_t limit = max_length > 0 ? static_cast<std::size_t>(max_length) : 0;
    if (full.size() <= limit)
        return std::string(full);
    // A backslash is never a trail byte of code page 949, so a byte search finds only real separators.
    const std::size_t slash = full.rfind('\\');
    const std::string_view name = slash == std::string_view::npos ? full : full.substr(slash + 1);
    std::string shown;
    const long long keep = static_cast<long long>(limit) - static_cast<long long>(name.size()) - 2;
    if (keep > 0)
        shown = cp949::FitInBuffer(full, static_cast<std::size_t>(keep) + 1);
    shown += "..\\";
    shown += name;
    return shown;
}
