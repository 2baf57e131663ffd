// The device-scan driver's answer and the name tables: any bytes give records whose texts end inside
// their fields.
#include "device_scanner.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

template <std::size_t N>
void CheckField(const char (&field)[N]) {
    if (std::memchr(field, '\0', N) == nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // "answer\ntables": the first line is the answer, the rest goes to each table.
    const auto split = input.find('\n');
    sysinfo::DeviceScanner scanner;
    scanner.Parse(input.substr(0, split));
    if (split != std::string_view::npos)
        for (const char* table : {"P.DLL", "V.DLL", "C.DLL"})
            scanner.NameFromTable(table, input.substr(split + 1));
    for (int i = -1; i <= scanner.Count(); ++i) {
        DeviceInfoRecord r;
        std::memset(&r, 0xAB, sizeof r);
        scanner.FillRecord(i, r);
        CheckField(r.bus);
        CheckField(r.vendor_id);
        CheckField(r.name);
        CheckField(r.vendor_name);
        CheckField(r.class_id);
        CheckField(r.subsystem_id);
        CheckField(r.device_type);
    }
    return 0;
}
