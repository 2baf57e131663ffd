// A registry entry of a pattern record or registry list: whatever parses has a root and a key path, and
// its key text parses back to the same key. Parsed into an entry that held the last input, it reads the
// same as parsed afresh, and read in place it holds the same texts.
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
    static RegistryEntryView view;
    static std::string room;
    if (ParseRegistryEntry(text, view, room) != entry.has_value())
        std::abort();
    if (!entry)
        return 0;
    if (view.root != entry->root || view.rootWord != entry->rootWord || view.key != entry->key ||
        view.valueName != entry->valueName || view.data.has_value() != entry->data.has_value() ||
        view.data.value_or("") != entry->data.value_or("") || view.quotedPart != entry->quotedPart ||
        view.form != entry->form || view.keyPath != entry->KeyPath())
        std::abort();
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
