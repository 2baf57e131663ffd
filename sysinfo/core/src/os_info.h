#pragma once

// GetOperatingSystem: the OsInfoRecord from the target's registry (the Windows the suite looks after), the
// user name and last start-up from the host.

#include "platform/registry.h"
#include "support/result.h"
#include "sysinfo/records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sysinfo {

struct HostFacts {
    std::string user_name; // "root", or "DOMAIN\user" as Windows would give it
    std::string last_boot; // yyyymmddhhmmss, local time; empty when unknown
    // The name a target whose registry names no computer goes by: the host's, as Wine makes it (below).
    std::string computer_name;
};

// The computer name Wine gives a prefix from a host name: the part before the first dot, upper case, at
// most 15 characters.
std::string WineComputerName(std::string_view host_name);

// The platform's display form of DigitalProductId: 29 characters, five groups of five. The id is read as
// 164 bytes (shorter data zero-filled).
std::string DecodeProductKey(std::span<const std::uint8_t> digital_product_id);

// "Korean", "Japanese", "English" for the system language id; nullopt for any other language.
std::optional<std::string> LanguageName(std::uint32_t language_id);

// The 32-bit rule: the 9x line with minor version 0, 10 or 90, or NT 4 and older, 5.0 and 5.1.
bool CountsAs32Bit(bool nt_family, std::uint32_t major, std::uint32_t minor);

// yyyymmddhhmmss of the boot time ("btime" of <proc_root>/stat) in local time; empty when unknown.
std::string LastBootText(const std::string& proc_root);

// Host facts of the calling process: its user and the host's boot time.
HostFacts ReadHostFacts(const std::string& proc_root);

// Fills the record. NotFound when the registry has no Windows version key (nothing is written); when the
// computer-name key is missing the fields before it are filled and NotFound is returned.
qv::Result<void> FillOsRecord(const qv::platform::registry::Registry& registry, const HostFacts& host,
                              OsInfoRecord& record);

} // namespace sysinfo
