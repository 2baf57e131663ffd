#pragma once

// Whole-file access of the updater's list files, shared by the store and the update-info file.

#include "support/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace updater {

// The whole of the regular file at path. Errors: NotFound, Denied for anything but a regular file (a FIFO
// would hang the reader), OutOfRange beyond maxBytes, Io.
qv::Result<std::string> ReadListFile(const std::string& path, std::uint64_t maxBytes);

// Writes bytes over path under a temporary name in its folder, flushed and renamed into place.
qv::Result<void> ReplaceListFile(const std::string& path, std::string_view bytes);

} // namespace updater
