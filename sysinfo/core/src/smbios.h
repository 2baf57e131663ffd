#pragma once

// The processor record (SMBIOS structure type 4) that the firmware gives and Linux shows as
// /sys/firmware/dmi/entries/4-<n>/raw: the formatted area, then its strings, each NUL-terminated, and a
// final NUL.

#include <optional>
#include <string>
#include <string_view>

namespace sysinfo {

struct SmbiosProcessor {
    std::string socket;     // "Socket Designation" (string number at offset 4)
    int external_clock = 0; // MHz (word at offset 0x12); 0 when unknown
};

// nullopt when raw is no processor record, or too short for the fields above.
std::optional<SmbiosProcessor> ParseSmbiosProcessor(std::string_view raw);

// The last processor record under <sys_root>/firmware/dmi/entries; nullopt when there is none (a VM or
// container without SMBIOS in sysfs).
std::optional<SmbiosProcessor> ReadSmbiosProcessor(const std::string& sys_root);

} // namespace sysinfo
