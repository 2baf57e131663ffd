// The quarantine's registry journal (Reg.jml of an archive, outside input): whatever parses writes back,
// value by value, to lines that parse to the same values.
#include "qvcore/registry_journal.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto journal = ParseRegistryJournal(text);
    if (!journal)
        return 0;
    for (const JournalKey& key : *journal) {
        if (key.path.empty())
            std::abort();
        for (const JournalValue& value : key.values) {
            const std::string again = std::string(kRegistryHeaderV5) + "\r\n[HKEY_USERS\\k]\r\n" +
                                      FormatRegValue(value.name, value.raw);
            auto reparsed = ParseRegistryJournal(again);
            if (!reparsed || reparsed->size() != 1 || reparsed->at(0).values.size() != 1 ||
                reparsed->at(0).values[0].name != value.name || !(reparsed->at(0).values[0].raw == value.raw))
                std::abort();
        }
    }
    return 0;
}
