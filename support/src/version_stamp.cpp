/*
 * Looks up a named value in version stamps embedded in a run of bytes, such as a program file. A
 * stamp is a marker ending in NUL, then NUL-terminated names and values in turn. One function
 * finds each marker and hands the offset just after it to the pair walker; the other loads a file
 * and runs the same search.
 */
#include "support/version_stamp.h"

#include "support/regular_file.h"

#include <fstream>
#include <iterator>

namespace qv {

namespace {
std::optional<std::string> FindInStamp(std::string_view bytes, std::size_t pos, std::string_view name);
}

std::optional<std::string> FindVersionString(std::string_view bytes, std::string_view name) {
    std::string marker = "QV-VERSION-";
    marker += "STAMP";
    marker += '\0';
    // A marker whose pairs lack the name, break off or give it an empty value does not end the
    // search: the next marker is tried.
    for (std::size_t at = bytes.find(marker); at != std::string_view::npos; at = bytes.find(marker, at + 1))
        if (auto value = FindInStamp(bytes, at + marker.size(), name))
            return value;
    return std::nullopt;
}

namespace {
std::optional<std::string> FindInStamp(std::string_view bytes, std::size_t pos, std::string_view name) {
    // name NUL value NUL pairs until an empty name.
    auto next = [&](std::string_view& out) {
        const std::size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos)
            return false;
        out = bytes.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string_view key, value;
    while (next(key) && !key.empty() && next(value))
        if (key == name)
            return value.empty() ? std::nullopt : std::optional<std::string>(std::string(value));
    return std::nullopt;
}
} // namespace

std::optional<std::string> ReadVersionString(const std::string& host_path, std::string_view name) {
    auto bytes = qv::ReadRegularFile(host_path, 256 << 20);
    if (!bytes)
        return std::nullopt;
    return FindVersionString(*bytes, name);
}

} // namespace qv
