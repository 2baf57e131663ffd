#pragma once

// Reads a file for the digests: fixed-size reads, going on while each read returns a full piece,
// as the digest callers have always read. Only a regular file is read (a FIFO or device in its place is
// refused on its open descriptor, so it cannot hang the reader), and no further than the size it had when
// it was opened: a file that grows while it is read is digested as it was.

#include "support/regular_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qv::digest {

struct FileRead {
    bool opened = false;
    bool failed = false; // the stream raised an error while reading
    std::uint64_t bytes = 0;
};

template <typename Consume>
FileRead read_file_pieces(const char* path, std::size_t piece, Consume&& consume) {
    FileRead result;
    if (path == nullptr || *path == '\0')
        return result;
    auto file = qv::RegularFile::Open(path);
    if (!file) {
        // There but not a file to read (a folder, a FIFO, a device): a read failure, as reading it would
        // be. A file that cannot be opened (missing, no permission) is not opened.
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        result.opened = result.failed =
            !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
        return result;
    }
    const std::uint64_t size = file->Size();
    result.opened = true;
    std::vector<unsigned char> buffer(piece);
    std::size_t got = 0;
    do {
        const std::uint64_t left = size - result.bytes;
        const std::size_t want = left < piece ? static_cast<std::size_t>(left) : piece;
        got = 0;
        if (want != 0) {
            auto read = file->ReadFull(buffer.data(), want);
            if (!read) {
                result.failed = true;
                break;
            }
            got = *read;
        }
        if (got > 0) {
            consume(buffer.data(), got);
            result.bytes += got;
        }
    } while (got == piece);
    return result;
}

} // namespace qv::digest
