#pragma once

// minizip file functions over a byte buffer in memory: Debian's minizip ships none.
//
//     MemoryZipStream stream{.data = image.data(), .size = image.size()};
//     zlib_filefunc64_def io = memory_zip_functions(stream);
//     unzFile zip = unzOpen2_64(nullptr, &io);
//
// A read stream never reads or seeks beyond `size`; a write stream (sink set) grows its vector.

#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <ioapi.h>
#include <string_view>
#include <vector>
#include <zip.h>

struct MemoryZipStream {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    std::vector<std::uint8_t>* sink = nullptr; // set for writing; data and size then follow it
    bool failed = false;
};

// The file functions for `stream`; the name minizip passes to open is ignored.
zlib_filefunc64_def memory_zip_functions(MemoryZipStream& stream);

// A zip archive written into memory: the stream, its file functions and the open writer together.
//
//     MemoryZipWriter writer;
//     bool ok = writer.zip() && zipOpenNewFileInZip(writer.zip(), ...) == ZIP_OK && ...;
//     return writer.Finish(ok, "the zip member \"" + name + "\"");   // the archive's bytes
class MemoryZipWriter {
public:
    MemoryZipWriter();
    ~MemoryZipWriter();
    MemoryZipWriter(const MemoryZipWriter&) = delete; // minizip holds the stream's address
    MemoryZipWriter& operator=(const MemoryZipWriter&) = delete;

    // The open writer; null when minizip could not start the archive.
    zipFile zip() const { return m_zip; }
    // Closes the archive: its bytes when `ok` and every write succeeded, else Io naming `what`.
    qv::Result<std::vector<std::uint8_t>> Finish(bool ok, std::string_view what);

private:
    std::vector<std::uint8_t> m_archive;
    MemoryZipStream m_stream{.sink = &m_archive};
    zlib_filefunc64_def m_io{};
    zipFile m_zip = nullptr;
};
