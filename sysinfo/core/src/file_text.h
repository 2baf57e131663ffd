#pragma once

// Small host files (/proc, sysfs) read whole, for the readers of this library: platform/kernel_file.h.

#include <optional>
#include <string>

namespace sysinfo {

// The bytes of a file of at most max_bytes; nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max_bytes = 1 << 20);

} // namespace sysinfo
