#include "support/inflate_exact.h"

#include <libdeflate.h>
#include <memory>

namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

} // namespace

// libdeflate inflates a whole buffer of known size in well under half zlib's instructions (its word-wide
// bit reader and match copies need no state kept between calls).
bool InflateRawExact(std::span<const std::uint8_t> packed, std::span<char> out) {
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    // No count of bytes written asked: the stream must fill out exactly (LIBDEFLATE_SHORT_OUTPUT else).
    return libdeflate_deflate_decompress(decompressor.get(), packed.data(), packed.size(), out.data(),
                                         out.size(), nullptr) == LIBDEFLATE_SUCCESS;
}
