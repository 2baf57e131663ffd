// pci.ids text: every table line the generator writes is "key<TAB>name<CR><LF>" with a hexadecimal key.
#include "pci_ids.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Walks the three tables built from the input line by line and aborts at a line that has no CR LF,
// no tab right after the key or a key digit that is not hexadecimal.
void Check(std::string_view table, std::size_t key_length) {
    while (!table.empty()) {
        const auto end = table.find("\r\n");
        // A line too short to hold the tab is caught before table[key_length] is read.
        if (end == std::string_view::npos || end <= key_length || table[key_length] != '\t')
            std::abort();
        for (std::size_t i = 0; i < key_length; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(table[i])))
                std::abort();
        table.remove_prefix(end + 2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto t = reportdll::ParsePciIds(std::string_view(reinterpret_cast<const char*>(data), size));
    Check(t.vendors, 4);
    Check(t.devices, 8);
    Check(t.classes, 6);
    return 0;
}
