// Hostile images through the heuristic detector's image reader: any bytes load as an MZ image or are refused,
// the packer search stays inside the image, and the verdict copy inside both buffers.

#include "qvheuren/detector.h"
#include "qvheuren/pe_image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qvheuren::CPeImage image;
    if (!image.LoadImage(std::span<const std::uint8_t>(data, size))) {
        if (image.IdentifyPacker() != qvheuren::PackerCode::None)
            __builtin_trap();
        return 0;
    }
    if (image.ImageSize() != size)
        __builtin_trap();
    auto code = image.IdentifyPacker();
    auto name = qvheuren::VerdictName(code);
    if (!name)
        return 0;
    // The caller's buffer length comes from the input too: a short buffer, the exact one, a long one.
    std::uint32_t length = size > 2 ? data[2] % 40 : 30;
    char out[40];
    std::memset(out, 0x7F, sizeof out);
    qvheuren::CopyVerdict(qvheuren::FormatVerdict(*name, size), out, length);
    if (length > 0 && std::memchr(out, '\0', length) == nullptr)
        __builtin_trap();
    for (std::size_t i = length < qvheuren::kVerdictBufferSize ? length : qvheuren::kVerdictBufferSize;
         i < sizeof out; ++i)
        if (out[i] != 0x7F)
            __builtin_trap();
    return 0;
}
