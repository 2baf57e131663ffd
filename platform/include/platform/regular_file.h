#pragma once

// The platform layer's name for the suite's one reader of a whole regular file someone else may control
// (support/regular_file.h): a database, a registry file, a list the suite left in its program folder, a
// skin image.
//
//     auto text = QV_TRY(qv::platform::read_regular_file(path, 1 << 20));   // Denied for a FIFO or a folder
//
// The kernel's own files (/proc), whose size is not known before they are read, are not for this reader.

#include "support/regular_file.h"
#include "support/result.h"

#include <cstdint>
#include <string>

namespace qv::platform {

using qv::kMaxDataFile;

// The whole of a regular file (links followed): qv::ReadRegularFile. Opened without waiting (a FIFO in its
// place does not hang the reader), refused (Denied) unless it is a regular file, refused (OutOfRange)
// beyond max_size, and read no further than the size it had when opened, however it grows meanwhile. A
// missing file is NotFound.
inline Result<std::string> read_regular_file(const std::string& path, uint64_t max_size = kMaxDataFile) {
    return qv::ReadRegularFile(path, max_size);
}

} // namespace qv::platform
