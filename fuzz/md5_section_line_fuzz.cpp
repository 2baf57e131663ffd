// Section-digest lines: any text is refused or gives a 16-byte digest whose rewritten line holds it.

#include "kiven/signature_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Hands the input line by line to the section-digest parser and traps when an accepted line has no
// name or is written back at the wrong length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto walked = kiven::for_each_signature_line(text, [](std::string_view line) -> qv::Result<void> {
        auto parsed = kiven::parse_md5_section_signature_line(line);
        if (!parsed)
            return {};
        std::string rewritten = kiven::to_matcher_md5_line(*parsed, "K0");
        // With size 4096 the rewritten line must be 4 + 1 + 32 + 1 + 2 + 1 = 41 characters, the 2
        // being K0.
        if (parsed->name.empty() || rewritten.find(':') == std::string::npos ||
            rewritten.size() != std::to_string(parsed->size).size() + 1 + 32 + 1 + 2 + 1)
            __builtin_trap();
        return {};
    });
    (void)walked;
    return 0;
}
