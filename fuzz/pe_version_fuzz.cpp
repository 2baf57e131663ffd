// Version information of untrusted PE files: the whole-file reader and the bare VS_VERSIONINFO parser.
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
    return 0;
}
