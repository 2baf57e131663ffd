// The version-stamp reader over any bytes: a file of the program folder is outside input.
#include "support/version_stamp.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::string_view name : {"ProductVersion", "SpecialBuild", ""})
        (void)qv::FindVersionString(bytes, name);
    return 0;
}
