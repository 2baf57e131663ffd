#include "file_text.h"

#include <fstream>
#include <iterator>

namespace sysinfo {

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > max_bytes)
            return std::nullopt;
    }
    if (in.bad())
        return std::nullopt;
    return text;
}

} // namespace sysinfo
