/*
 * Answers single questions about a file given by its Windows path: its size, two of its times as
 * text, and its icon. Every call looks the path up anew through the caller's resolver and keeps
 * nothing. A failed lookup comes back as 0, no value or an empty vector, so the caller never
 * learns the reason.
 */
#include "common/file_facts.h"

#include "common/text_forms.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/pe_icon.h"

namespace common {

namespace fs = qv::platform::fs;

std::uint64_t GetFileSizeOf(qv::platform::path::Resolver& resolver, std::string_view windows_path) {
    auto info = fs::stat(resolver, windows_path);
    // A missing file, a folder and an empty file all give 0, so 0 alone does not prove that the
    // file exists.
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

std::vector<std::uint8_t> GetFileIcon(qv::platform::path::Resolver& resolver, std::string_view windows_path) {
    auto host = resolver.to_host(windows_path);
    if (!host)
        return {};
    auto icon = qv::platform::pe_icon::read_file(*host, 16);
    return icon ? std::move(*icon) : std::vector<std::uint8_t>{};
}

} // namespace common
