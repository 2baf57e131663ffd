// Wine registry text: whatever parses must write out text that parses back to the same text.
#include "platform/registry.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto hive = qv::platform::registry::Hive::parse(text);
    if (!hive)
        return 0;
    std::string once = hive->format();
    auto again = qv::platform::registry::Hive::parse(once);
    if (!again || !again->warnings().empty() || again->format() != once ||
        again->key_count() != hive->key_count() || again->value_count() != hive->value_count())
        std::abort();
    return 0;
}
