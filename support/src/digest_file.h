#pragma once

// Reads a file for the digests: fixed-size reads, going on while each read returns a full piece,
// as the digest callers have always read.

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
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return result;
    result.opened = true;
    std::vector<unsigned char> buffer(piece);
    std::size_t got = 0;
    do {
        got = std::fread(buffer.data(), 1, piece, file);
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
