// Shortcut files, both kinds on every input (the corpus holds both): a shell link is refused or read
// within its bytes, the same way each time; an internet shortcut gives a URL and an icon file no longer
// than its text.
#include "platform/shortcut.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace sc = qv::platform::shortcut;
    if (auto link = sc::parse_lnk(std::span<const uint8_t>(data, size))) {
        const std::string target = link->target_path();
        (void)link->id_list_path();
        auto again = sc::parse_lnk(std::span<const uint8_t>(data, size));
        if (!again || again->target_path() != target)
            std::abort();
    }
    auto url = sc::parse_url(std::string_view(reinterpret_cast<const char*>(data), size));
    if (url.url.size() > size || url.icon_file.size() > size)
        std::abort();
    return 0;
}
