#pragma once

// minizip file functions over a byte buffer in memory: Debian's minizip ships none.
//
//     MemoryZipStream stream{.data = image.data(), .size = image.size()};
//     zlib_filefunc64_def io = memory_zip_functions(stream);
//     unzFile zip = unzOpen2_64(nullptr, &io);
//
// A read stream never reads or seeks beyond `size`; a write stream (sink set) grows its vector.

#include <cstddef>
#include <cstdint>
#include <ioapi.h>
#include <vector>

struct MemoryZipStream {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    std::vector<std::uint8_t>* sink = nullptr; // set for writing; data and size then follow it
    bool failed = false;
};

// The file functions for `stream`; the name minizip passes to open is ignored.
zlib_filefunc64_def memory_zip_functions(MemoryZipStream& stream);
