#pragma once

// minizip file functions over a byte buffer in memory: Debian's minizip ships none.
//
//     MemoryZipReader reader(image);           // image: the archive's bytes, kept while reader lives
//     if (!reader.zip()) return Error(...);    // not a zip archive
//     unzLocateFile(reader.zip(), ...);
//
// A read stream never reads or seeks beyond `size`; a write stream (sink set) grows its vector.

#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <ioapi.h>
#include <span>
#include <string_view>
#include <unzip.h>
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

// A zip archive in memory opened for reading: the stream, its file functions and the open reader together.
class MemoryZipReader {
public:
    explicit MemoryZipReader(std::span<const std::uint8_t> archive);
    ~MemoryZipReader();
    MemoryZipReader(const MemoryZipReader&) = delete; // minizip holds the stream's address
    MemoryZipReader& operator=(const MemoryZipReader&) = delete;

    // The open reader; null when the bytes are not a zip archive.
    unzFile zip() const { return m_zip; }

private:
    MemoryZipStream m_stream;
    zlib_filefunc64_def m_io{};
    unzFile m_zip = nullptr;
};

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
