// Byte-signature lines: any text is either refused, skipped or rewritten into a line that reads back
// to the same signature.

#include "kiven/signature_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto walked = kiven::for_each_signature_line(text, [](std::string_view line) -> qv::Result<void> {
        auto parsed = kiven::parse_ndb_signature_line(line);
        if (!parsed || !*parsed || (*parsed)->never_matches)
            return {};
        std::string rewritten = kiven::to_matcher_ndb_line(**parsed, "K0");
        rewritten.pop_back();
        auto again = kiven::parse_ndb_signature_line(rewritten);
        if (!again || !*again || (*again)->signature != (*parsed)->signature ||
            (*again)->target != (*parsed)->target || (*again)->offset != (*parsed)->offset)
            __builtin_trap();
        return {};
    });
    (void)walked;
    return 0;
}
