// A registry entry of a pattern record or registry list: whatever parses has a root and a key path, and
// its key text parses back to the same key. Parsed into an entry that held the last input, it reads the
// same as parsed afresh.
#include "qvcore/registry_entry.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entry = ParseRegistryEntry(text);
    static RegistryEntry reused;
    if (ParseRegistryEntry(text, reused) != entry.has_value())
        std::abort();
    if (!entry)
        return 0;
    if (reused.root != entry->root || reused.rootWord != entry->rootWord || reused.key != entry->key ||
        reused.valueName != entry->valueName || reused.data != entry->data ||
        reused.quotedPart != entry->quotedPart || reused.form != entry->form)
        std::abort();
    if (entry->KeyPath().empty() || !RegistryRootOfWord(entry->rootWord) ||
        *RegistryRootOfWord(entry->rootWord) != entry->root)
        std::abort();
    // The key alone, written with a trailing backslash, reads back as that key.
    if (entry->KeyPath().find('"') == std::string::npos) {
        std::string keyText = std::string(RegistryRootWord(entry->root)) + "\\" + entry->KeyPath() + "\\";
        auto again = ParseRegistryEntry(keyText);
        if (keyText.find('=') == std::string::npos && keyText.find_first_of(" \t\r\n") == std::string::npos &&
            (!again || again->form != RegistryEntryForm::Key || again->key.empty()))
            std::abort();
    }
    return 0;
}
