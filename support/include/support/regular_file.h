#pragma once

// A file of the tree or a database path may have been replaced by anyone who can write there: a FIFO
// hangs whoever opens it for reading, a device never ends. Readers ask first and open only a regular file.
//
//     auto size = qv::RegularFileSize(path);
//     if (!size)
//         return Error(ErrorCode::Denied, path + " is not a regular file");
//     // read no more than *size bytes

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace qv {

// The size of the regular file at path (links followed), or nothing for a missing file, a folder, a FIFO,
// a socket or a device.
inline std::optional<std::uint64_t> RegularFileSize(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status))
        return std::nullopt;
    std::uint64_t size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    return size;
}

} // namespace qv
