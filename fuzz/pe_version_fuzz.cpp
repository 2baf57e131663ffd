// Version information and icons of untrusted PE files (one resource walker): the whole-file readers and
// the bare VS_VERSIONINFO parser.
#include "platform/pe_icon.h"
#include "platform/pe_version.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    namespace pe_version = qv::platform::pe_version;
    if (auto info = pe_version::read(bytes, pe_version::kKorean))
        (void)pe_version::query(*info, "CompanyName");
    if (auto info = pe_version::parse(bytes))
        (void)pe_version::query(*info, "FileDescription");
    (void)qv::platform::pe_icon::read(bytes, 32);
    return 0;
}
