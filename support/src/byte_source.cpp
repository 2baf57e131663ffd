/*
 * Copies a range out of bytes held in memory, or fails leaving out untouched.
 */
#include "support/byte_source.h"

#include <cstring>

namespace qv {

bool MemoryBytes::ReadAt(std::uint64_t offset, void* out, std::size_t size) {
    // Subtracting keeps offset + size from wrapping.
    if (offset > m_bytes.size() || size > m_bytes.size() - offset)
        return false;
    if (size)
        std::memcpy(out, m_bytes.data() + offset, size);
    return true;
}

} // namespace qv
