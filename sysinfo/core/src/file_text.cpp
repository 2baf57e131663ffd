/*
 * Reads a small file through read_kernel_file and reduces any error to nullopt, dropping its
 * reason.
 */
#include "file_text.h"

#include "platform/kernel_file.h"

namespace sysinfo {

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max_bytes) {
    auto text = qv::platform::read_kernel_file(path, max_bytes);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

} // namespace sysinfo
