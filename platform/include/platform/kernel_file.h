#pragma once

// Reading a whole file of the kernel (/proc, sysfs) or a small host file such as /etc/resolv.conf, whose
// size is not known before it is read.
//
//     auto cards = qv::platform::read_kernel_file("/proc/asound/cards", 1 << 16).value_or("");
//
// A file of the target's tree goes through read_regular_file (regular_file.h).

#include "support/result.h"

#include <cstdint>
#include <string>

namespace qv::platform {

// The whole file; NotFound when it is missing, OutOfRange when it holds more than max_size bytes.
Result<std::string> read_kernel_file(const std::string& path, uint64_t max_size = uint64_t{1} << 20);

} // namespace qv::platform
