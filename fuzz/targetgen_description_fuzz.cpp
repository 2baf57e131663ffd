// Target descriptions: any text parses into a description or fails with an error, never a crash.
#include "targetgen/targetgen.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)targetgen::parse_description(text);
    return 0;
}
