// INI text: parsing keeps every byte, and lookups and edits on any input stay consistent.
#include "platform/ini.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Goes from reading to editing on one document: the text is compared before set and remove_section
// change it. Lookups of the listed names drop their results, so there only a crash or sanitizer
// report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = qv::platform::ini::Document::parse(text);
    if (doc.text() != text)
        std::abort();
    for (const std::string& section : doc.section_names())
        for (const std::string& key : doc.key_names(section))
            (void)doc.get(section, key);
    auto sections = doc.section_names();
    // A bracket or line break in the name could cut the header short when parsed again, so such
    // names skip the edit.
    if (!sections.empty() && !sections[0].empty() &&
        sections[0].find_first_of("]\r\n") == std::string::npos) {
        doc.set(sections[0], "QV_FUZZ", "value");
        auto reparsed = qv::platform::ini::Document::parse(doc.text());
        if (reparsed.get(sections[0], "QV_FUZZ") != std::optional<std::string>("value"))
            std::abort();
        doc.remove_section(sections[0]);
    }
    return 0;
}
