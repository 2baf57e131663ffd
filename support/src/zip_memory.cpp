/*
 * Lets minizip read and write an archive held in memory by handing it callbacks that work on a
 * MemoryZipStream instead of a file. The callbacks find that stream through the opaque pointer and
 * share its position and failed flag. The reader points the stream at the caller's bytes; the
 * writer points it at its own vector, whose contents are complete only once Finish has closed the
 * archive.
 */
#include "zip_memory.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

MemoryZipStream& stream_of(voidpf opaque) {
    return *static_cast<MemoryZipStream*>(opaque);
}

// Returns opaque as the stream handle because minizip takes null for a failed open. The other
// callbacks ignore that handle and use opaque.
voidpf ZCALLBACK open_memory(voidpf opaque, const void*, int) {
    auto& stream = stream_of(opaque);
    stream.position = 0;
    stream.failed = false;
    return opaque;
}

uLong ZCALLBACK read_memory(voidpf opaque, voidpf, void* buffer, uLong size) {
    auto& stream = stream_of(opaque);
    std::size_t left = stream.position < stream.size ? stream.size - stream.position : 0;
    // A read past the end is cut short: with size 10 and position 8, a request for 5 copies and
    // returns 2.
    std::size_t count = size < left ? size : left;
    if (count != 0)
        std::memcpy(buffer, stream.data + stream.position, count);
    stream.position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK write_memory(voidpf opaque, voidpf, const void* buffer, uLong size) {
    auto& stream = stream_of(opaque);
    // Subtracting from the maximum keeps the check itself from wrapping, so position + size below
    // is a true sum.
    if (stream.sink == nullptr || size > std::numeric_limits<std::size_t>::max() - stream.position) {
        stream.failed = true;
        return 0;
    }
    try {
        // Grow only past the end. After a seek back, a write replaces bytes in place and must keep
        // what follows them.
        if (stream.position + size > stream.sink->size())
            stream.sink->resize(stream.position + size);
    } catch (const std::bad_alloc&) {
        stream.failed = true;
        return 0;
    }
    if (size != 0)
        std::memcpy(stream.sink->data() + stream.position, buffer, size);
    stream.position += size;
    // resize may have moved the buffer, and seeks are bounded by this size, so both are refreshed
    // after each write.
    stream.data = stream.sink->data();
    stream.size = stream.sink->size();
    return size;
}

ZPOS64_T ZCALLBACK tell_memory(voidpf opaque, voidpf) {
    return stream_of(opaque).position;
}

long ZCALLBACK seek_memory(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    auto& stream = stream_of(opaque);
    ZPOS64_T base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = stream.position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = stream.size;
        break;
    default:
        return -1;
    }
    // Offsets come from the archive's own records: one past the end is a damaged archive, not a hole.
    if (offset > stream.size || base > stream.size - offset)
        return -1;
    stream.position = static_cast<std::size_t>(base + offset);
    return 0;
}

int ZCALLBACK close_memory(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK error_memory(voidpf opaque, voidpf) {
    return stream_of(opaque).failed ? 1 : 0;
}

} // namespace

zlib_filefunc64_def memory_zip_functions(MemoryZipStream& stream) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = open_memory;
    functions.zread_file = read_memory;
    functions.zwrite_file = write_memory;
    functions.ztell64_file = tell_memory;
    functions.zseek64_file = seek_memory;
    functions.zclose_file = close_memory;
    functions.zerror_file = error_memory;
    functions.opaque = &stream;
    return functions;
}

MemoryZipReader::MemoryZipReader(std::span<const std::uint8_t> archive)
    : m_stream{.data = archive.data(), .size = archive.size()}, m_io(memory_zip_functions(m_stream)) {
    m_zip = unzOpen2_64("", &m_io);
}

MemoryZipReader::~MemoryZipReader() {
    if (m_zip != nullptr)
        unzClose(m_zip);
}

MemoryZipWriter::MemoryZipWriter() : m_io(memory_zip_functions(m_stream)) {
    m_zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &m_io);
}

MemoryZipWriter::~MemoryZipWriter() {
    if (m_zip != nullptr)
        zipClose(m_zip, nullptr);
}

qv::Result<std::vector<std::uint8_t>> MemoryZipWriter::Finish(bool ok, std::string_view what) {
    if (m_zip == nullptr)
        return qv::Error(qv::ErrorCode::Io, "cannot start the zip archive");
    // zipClose stands first so that it runs even when ok is false; it also writes the central
    // directory.
    ok = zipClose(m_zip, nullptr) == ZIP_OK && ok;
    // Keeps the destructor from closing the handle a second time.
    m_zip = nullptr;
    if (!ok || m_stream.failed)
        return qv::Error(qv::ErrorCode::Io, "cannot write " + std::string(what));
    return std::move(m_archive);
}
