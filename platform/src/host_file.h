#pragma once

// Whole-file reads and atomic replacement of host files, shared by the registry and INI modules.

#include "support/result.h"

#include <string>
#include <string_view>

namespace qv::platform::internal {

// The folder part of a host path ("." for a bare name, "/" for a file in the root).
std::string folder_of(const std::string& path);

// The whole file. A missing file fails with ErrorCode::NotFound.
Result<std::string> read_host_file(const std::string& path);

// Writes `text` to a temporary file beside `path`, flushes it and renames it over `path`: readers see the
// old file or the new one, never a part, and the old file stays whole if anything fails. The new file
// keeps the old one's mode, and (run as root on a user's prefix) its owner.
Result<void> replace_host_file(const std::string& path, std::string_view text);

} // namespace qv::platform::internal
