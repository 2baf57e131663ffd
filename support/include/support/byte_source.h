#pragma once

// Random access to the bytes of one file or buffer, for parsers that read a few headers of a large file
// without loading it whole.
//
//     qv::MemoryBytes bytes(buffer);                 // or a file reader of the caller's own
//     std::uint8_t head[64];
//     if (bytes.ReadAt(0, head, sizeof head)) ...

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly `size` bytes at `offset`; false when they are not all there or cannot be read.
    virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t size) = 0;
};

class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override;

private:
    std::span<const std::uint8_t> m_bytes;
};

} // namespace qv
