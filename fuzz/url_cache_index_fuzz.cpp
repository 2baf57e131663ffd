// URL cache index files: an index is refused or read within its bytes; freeing every record it lists
// keeps the file's size and leaves an index that lists nothing.
#include "platform/url_cache.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace url_cache = qv::platform::url_cache;
    auto index = url_cache::parse_index(std::span<const uint8_t>(data, size));
    if (!index)
        return 0;
    std::vector<uint32_t> offsets;
    for (const auto& entry : index->entries) {
        if (entry.url.size() > size || entry.local_file.size() > size || entry.offset >= size)
            std::abort();
        (void)url_cache::history_address(entry.url);
        offsets.push_back(entry.offset);
    }
    auto freed =
        url_cache::without_records(std::string_view(reinterpret_cast<const char*>(data), size), offsets);
    if (!freed || freed->size() != size)
        std::abort();
    auto after = url_cache::parse_index(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(freed->data()), freed->size()));
    if (!after || !after->entries.empty())
        std::abort();
    return 0;
}
