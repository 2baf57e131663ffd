#pragma once

// What the window programs show of a file of the target (the viewer's pages, the main program's start-up
// page): its size, its creation and last-access times as the pages write dates, and its icon. Its version
// strings are common::GetFileVersionString (common/text_forms.h). Paths are Windows paths of the target.
//
//     path::Resolver resolver(QV_TRY(target::Target::open_default()));
//     std::string size = common::FormatFileSize(common::GetFileSizeOf(resolver, "C:\\windows\\notepad.exe"));

#include "common/text_forms.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace common {

// The file's size in bytes; 0 when it cannot be read (missing, or a folder).
std::uint64_t GetFileSizeOf(qv::platform::path::Resolver& resolver, std::string_view windows_path);

// The creation time (the birth time where the file system keeps one, else the last write) and the
// last-access time, in local time as FormatFileTime writes them; nothing when the file cannot be read.
std::optional<std::string> GetFileCreationTimeText(qv::platform::path::Resolver& resolver,
                                                   std::string_view windows_path);
std::optional<std::string> GetFileAccessTimeText(qv::platform::path::Resolver& resolver,
                                                 std::string_view windows_path);

// The file's first icon, the image nearest 16 pixels, as a one-image .ico (platform/pe_icon.h); empty when
// the file has none or cannot be read. Reads the file: on a worker, not the interface thread.
std::vector<std::uint8_t> GetFileIcon(qv::platform::path::Resolver& resolver, std::string_view windows_path);

} // namespace common
