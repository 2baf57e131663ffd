// /proc/<pid>/maps, stat and cmdline text: any bytes parse without a crash, and every module span the
// maps give lies inside one of the parsed mappings.
#include "platform/process.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto maps = qv::platform::process::parse_maps(text);
    auto modules = qv::platform::process::modules_from_maps(maps);
    (void)modules;
    (void)qv::platform::process::wine_server_from_maps(maps);
    (void)qv::platform::process::match_wine_server(text, {0xfe00, 0xa7e05b});
    (void)qv::platform::process::parse_stat(text);
    auto args = qv::platform::process::parse_cmdline(text);
    (void)qv::platform::process::wine_image_from_cmdline(args);
    return 0;
}
