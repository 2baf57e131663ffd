// Version information and icons of untrusted PE files (one resource walker): the whole-file readers and
// the bare VS_VERSIONINFO parser.
#include "platform/pe_icon.h"
#include "platform/pe_version.h"
#include "support/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    namespace pe_version = qv::platform::pe_version;
    if (auto info = pe_version::read(bytes, pe_version::kKorean))
        (void)pe_version::query(*info, "CompanyName");
    if (auto info = pe_version::parse(bytes))
        (void)pe_version::query(*info, "FileDescription");
    // An icon is handed to an image decoder: its .ico header must state the image's own size.
    for (const int size : {16, 32})
        if (auto ico = qv::platform::pe_icon::read(bytes, size))
            if (ico->size() <= 22 || qv::LoadLe32(ico->data() + 14) != ico->size() - 22)
                std::abort();
    return 0;
}
