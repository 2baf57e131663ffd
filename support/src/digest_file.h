#pragma once

// Reads a file for the digests: fixed-size reads, going on while each read returns a full piece,
// as the digest callers have always read. Only a regular file is read (a FIFO or device in its place is
// not opened, so it cannot hang the reader), and no further than the size it had when it was looked at:
// a file that grows while it is read is digested as it was.

#include "support/regular_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
    const std::optional<std::uint64_t> known = qv::RegularFileSize(path);
    if (!known) {
        // There but not a file to read (a folder, a FIFO, a device): a read failure, as reading it would be.
        std::error_code error;
        result.opened = result.failed = std::filesystem::exists(path, error);
        return result;
    }
    const std::uint64_t size = *known;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return result;
    result.opened = true;
    std::vector<unsigned char> buffer(piece);
    std::size_t got = 0;
    do {
        const std::uint64_t left = size - result.bytes;
        const std::size_t want = left < piece ? static_cast<std::size_t>(left) : piece;
        got = want == 0 ? 0 : std::fread(buffer.data(), 1, want, file);
        if (got > 0) {
            consume(buffer.data(), got);
            result.bytes += got;
        }
    } while (got == piece);
    result.failed = std::ferror(file) != 0;
    std::fclose(file);
    return result;
}

} // namespace qv::digest
