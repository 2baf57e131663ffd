// The viewer's readers of registry data a target holds: the add/remove cache blob of an installed program,
// and the history address cut of the report.

#include "viewer/installed_programs.h"
#include "viewer/report_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto cache = viewer::ParseSlowInfoCache(std::span<const std::uint8_t>(data, size))) {
        // The size is whole kilobytes of 32 bits at most.
        if (cache->size && (*cache->size % 1024 != 0 || *cache->size > 0xFFFFFFFFu))
            std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string cut = viewer::CutWithEllipsis(text, 100);
    if (cut.size() > 103 || (text.size() <= 100 && cut != text))
        std::abort();
    return 0;
}
