// The PE section reader on any bytes: every section it keeps lies inside the file.

#include "kiven/pe_sections.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kiven::CMemoryBytes bytes({data, size});
    auto image = kiven::ReadPeSections(bytes);
    if (!image || !*image)
        return 0;
    if ((*image)->sections.empty() || (*image)->sections.size() > kiven::kMaxPeSections)
        __builtin_trap();
    for (const kiven::CPeSection& section : (*image)->sections) {
        if (section.HasRawData() && (section.raw >= size || section.rsz > size - section.raw))
            __builtin_trap();
    }
    return 0;
}
