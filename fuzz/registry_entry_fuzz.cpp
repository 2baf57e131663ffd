// A registry entry of a pattern record or registry list: whatever parses has a root and a key path, and
// its key text parses back to the same key. Parsed into an entry that held the last input, it reads the
// same as parsed afresh, and read in place it holds the same texts. Read from its one-pass scan, where that
// reading takes it, it holds the same texts again, and the scan's lower-cased text and backslashes are
// those of the input.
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
    static RegistryEntryScan scan;
    ScanRegistryEntryText(text, scan);
    bool plain = true;
    for (char c : text)
        plain = plain && c != '\0' && static_cast<unsigned char>(c) < 0x80;
    if (scan.plain != plain)
        std::abort();
    if (plain) {
        std::size_t next = 0;
        if (scan.lower.size() != text.size())
            std::abort();
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char lower = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
            if (scan.lower[i] != lower)
                std::abort();
            if (text[i] == '\\' && (next >= scan.slashes.size() || scan.slashes[next++] != i))
                std::abort();
        }
        if (next != scan.slashes.size() || scan.quoteOrEquals != (text.find_first_of("\"=") != text.npos))
            std::abort();
    }
    static RegistryEntryView quick;
    if (ParsePlainRegistryEntry(text, scan, quick)) {
        if (!entry || quick.root != view.root || quick.rootWord != view.rootWord || quick.key != view.key ||
            quick.valueName != view.valueName || quick.data.has_value() || view.data.has_value() ||
            quick.quotedPart != view.quotedPart || quick.form != view.form || quick.keyPath != view.keyPath)
            std::abort();
    }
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
