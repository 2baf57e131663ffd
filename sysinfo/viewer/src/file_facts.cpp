/*
 * Looks up facts about a file named by a Windows path, going through the resolver afresh on each
 * call, so nothing is cached and two answers may describe different moments. A failed lookup gives
 * nullopt, except for the size, which falls back to 0.
 */
#include "sysinfo_viewer/file_facts.h"

#include "platform/fs.h"
#include "sysinfo_viewer/text_forms.h"

namespace sysinfo::viewer {

namespace fs = qv::platform::fs;

std::optional<std::string> GetFileVersionString(qv::platform::path::Resolver& resolver,
                                                std::string_view windows_path, std::string_view key) {
    auto value = fs::read_version_string(resolver, windows_path, key);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

std::uint64_t GetFileSizeOf(qv::platform::path::Resolver& resolver, std::string_view windows_path) {
    auto info = fs::stat(resolver, windows_path);
    // A directory gives 0 as well, the same answer as a missing or an empty file, so a caller
    // cannot tell these three apart by size.
    if (!info || (info->attributes & fs::kDirectory))
        return 0;
    return info->size;
}

std::optional<std::string> GetFileCreationTimeText(qv::platform::path::Resolver& resolver,
                                                   std::string_view windows_path) {
    auto info = fs::stat(resolver, windows_path);
    if (!info)
        return std::nullopt;
    return FormatFileTime(info->creation_time);
}

std::optional<std::string> GetFileAccessTimeText(qv::platform::path::Resolver& resolver,
                                                 std::string_view windows_path) {
    auto info = fs::stat(resolver, windows_path);
    if (!info)
        return std::nullopt;
    return FormatFileTime(info->last_access_time);
}

} // namespace sysinfo::viewer
