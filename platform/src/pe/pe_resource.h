#pragma once

// The resource tree of a PE file, shared by the readers of its version information and of its icons. The
// file is untrusted: every offset and size read from it is checked against what is there.

#include "support/byte_order.h"
#include "support/byte_source.h"
#include "support/pe_header.h"
#include "support/result.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv::platform::pe_resource {

// The bytes of an open file, read on demand. The headers' small reads (DOS, NT and section headers, some
// five of them) are served from the file's first 4 KB, read in one call.
class FdSource final : public ByteSource {
public:
    FdSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, void* out, size_t n) override {
        if (offset > m_size || n > m_size - offset)
            return false;
        if (offset + n <= kHeadSize) {
            if (m_headSize == 0 && !ReadAll(0, m_head, std::min<uint64_t>(m_size, kHeadSize)))
                return false;
            m_headSize = std::min<uint64_t>(m_size, kHeadSize);
            std::copy_n(m_head + offset, n, static_cast<uint8_t*>(out));
            return true;
        }
        return ReadAll(offset, out, n);
    }

private:
    static constexpr uint64_t kHeadSize = 4096;

    bool ReadAll(uint64_t offset, void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            ssize_t got = pread(m_fd, p, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<size_t>(got);
            offset += static_cast<uint64_t>(got);
        }
        return true;
    }

    int m_fd;
    uint64_t m_size;
    uint8_t m_head[kHeadSize];
    uint64_t m_headSize = 0;
};

using qv::LoadLe16;
using qv::LoadLe32;

inline Error malformed(const char* what) {
    return Error(ErrorCode::Format, std::string("PE file: ") + what);
}

inline constexpr uint32_t kRtVersion = 16;
inline constexpr uint32_t kHighBit = 0x80000000u;
// Entries of one resource directory looked at; real files hold a few dozen.
inline constexpr uint32_t kMaxDirectoryEntries = 4096;
// A VS_VERSIONINFO block measures itself in 16 bits.
inline constexpr uint32_t kMaxBlock = 0xFFFF;

class Image {
public:
    explicit Image(ByteSource& src) : m_src(src) {}

    // Reads the headers and finds the resource directory; NotFound for an image without resources.
    Result<void> open() {
        // Resource-only DLLs may declare more sections than a loader maps: no bound below the format's.
        m_headers = QV_TRY(pe::ReadHeaders(m_src, UINT16_MAX));
        if (!m_headers.optional.IsPe32() && !m_headers.optional.IsPe32Plus())
            return malformed("unknown optional header");
        if (m_headers.optional.directories_held <= static_cast<size_t>(pe::DirectoryIndex::Resource))
            return Error(ErrorCode::NotFound, "PE file without a resource directory");
        auto resource = m_headers.optional.Directory(pe::DirectoryIndex::Resource);
        if (!resource)
            return Error(ErrorCode::NotFound, "PE file without resources");

        auto base = m_headers.FileOffset(resource->rva);
        if (!base)
            return malformed("resource directory outside the file");
        m_base = *base;
        return {};
    }

    Result<std::vector<uint8_t>> version_block(uint16_t language) {
        QV_TRY(open());
        // Type RT_VERSION, then the name VS_VERSION_INFO (1) or the first, then a language (below).
        auto names = QV_TRY(subdirectory(0, [](uint32_t id) { return id == kRtVersion; }));
        if (!names)
            return Error(ErrorCode::NotFound, "PE file without version information");
        auto languages = QV_TRY(subdirectory(*names, [](uint32_t id) { return id == 1; }));
        if (!languages)
            languages = QV_TRY(subdirectory(*names, [](uint32_t) { return true; }));
        if (!languages)
            return Error(ErrorCode::NotFound, "PE file without version information");
        auto data_entry = QV_TRY(language_data_entry(*languages, language));
        return data(data_entry, kMaxBlock);
    }

    // The bytes of a resource data entry, at most max of them (what the file holds of it).
    Result<std::vector<uint8_t>> data(uint64_t data_entry, uint64_t max) const {
        uint8_t entry[16];
        if (!m_src.ReadAt(m_base + data_entry, entry, sizeof entry))
            return malformed("resource data entry outside the file");
        auto at = m_headers.FileOffset(LoadLe32(entry));
        if (!at || *at > m_src.Size())
            return malformed("resource outside the file");
        uint64_t available = m_src.Size() - *at;
        size_t n = static_cast<size_t>(std::min<uint64_t>({LoadLe32(entry + 4), max, available}));
        std::vector<uint8_t> bytes(n);
        if (n == 0 || !m_src.ReadAt(*at, bytes.data(), n))
            return malformed("resource cut short");
        return bytes;
    }

    // The sub-directory of type's entry in the root directory.
    Result<std::optional<uint64_t>> type_directory(uint32_t type) const {
        return subdirectory(0, [type](uint32_t id) { return id == type; });
    }

    // The sub-directory of the first entry, named or numbered, as the directory lists them.
    Result<std::optional<uint64_t>> first_subdirectory(uint64_t dir) const {
        for (const auto& e : QV_TRY(entries(dir)))
            if (e.offset & kHighBit)
                return std::optional<uint64_t>(e.offset & ~kHighBit);
        return std::optional<uint64_t>();
    }

    // The sub-directory of the entry numbered id.
    Result<std::optional<uint64_t>> id_subdirectory(uint64_t dir, uint32_t id) const {
        return subdirectory(dir, [id](uint32_t n) { return n == id; });
    }

    // Of the languages a resource comes in, the one Windows would load for a user of that language:
    // language-neutral, else the language asked for, else US English, else the first.
    Result<uint64_t> language_data_entry(uint64_t dir, uint16_t language) const {
        std::optional<uint64_t> best;
        int best_rank = 4;
        for (const auto& e : QV_TRY(entries(dir))) {
            if (e.offset & kHighBit)
                continue;
            uint32_t id = e.name & kHighBit ? 0xFFFFFFFF : e.name;
            int rank = id == 0 ? 0 : id == language ? 1 : id == 0x409 ? 2 : 3;
            if (rank < best_rank) {
                best_rank = rank;
                best = e.offset;
            }
        }
        if (!best)
            return Error(ErrorCode::NotFound, "PE file without such a resource");
        return *best;
    }

private:
    struct Entry {
        uint32_t name, offset;
    };

    Result<std::vector<Entry>> entries(uint64_t dir) const {
        uint8_t head[16];
        if (!m_src.ReadAt(m_base + dir, head, sizeof head))
            return malformed("resource directory cut short");
        uint32_t n =
            std::min<uint32_t>(uint32_t{LoadLe16(head + 12)} + LoadLe16(head + 14), kMaxDirectoryEntries);
        std::vector<uint8_t> raw(size_t{n} * 8);
        if (!m_src.ReadAt(m_base + dir + 16, raw.data(), raw.size()))
            return malformed("resource directory entries cut short");
        std::vector<Entry> out;
        for (uint32_t i = 0; i < n; ++i)
            out.push_back({LoadLe32(raw.data() + i * 8), LoadLe32(raw.data() + i * 8 + 4)});
        return out;
    }

    // The sub-directory of the first entry with a numeric id that id_wanted accepts (named entries are
    // skipped), or nothing.
    template <typename Want>
    Result<std::optional<uint64_t>> subdirectory(uint64_t dir, Want id_wanted) const {
        for (const auto& e : QV_TRY(entries(dir)))
            if (!(e.name & kHighBit) && id_wanted(e.name) && (e.offset & kHighBit))
                return std::optional<uint64_t>(e.offset & ~kHighBit);
        return std::optional<uint64_t>();
    }

    ByteSource& m_src;
    pe::Headers m_headers;
    uint64_t m_base = 0;
};

} // namespace qv::platform::pe_resource
