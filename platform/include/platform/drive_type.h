#pragma once

// The drives of a target with the type Windows gives each. Wine records a drive's type in its registry,
// HKLM\Software\Wine\Drives, a value per letter ("d:"="cdrom"); a drive it does not list is a hard disk.
// A drive whose root lies outside the prefix (Wine's Z: is the host's whole file system) is no disk of the
// Windows system: it reads as a network drive, so nothing that walks the fixed drives ever walks the host.
//
//     for (const auto& drive : drive_type::typed_drives(target, registry))
//         if (drive.type == drive_type::DriveType::Fixed) ...

#include "platform/registry.h"
#include "platform/target.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::platform::drive_type {

// The numbers are the ones Windows' drive-type query answers with.
enum class DriveType : std::uint32_t {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

// A type word of HKLM\Software\Wine\Drives: "hd", "network", "floppy", "cdrom", "ramdisk" (without regard
// to case); Unknown for any other word.
DriveType parse_wine_drive_type(std::string_view word);

struct TypedDrive {
    char letter = 0; // 'A' to 'Z'
    DriveType type = DriveType::Unknown;
};

// The target's drives in letter order with their types; registry may be null (every drive inside the
// prefix is then a hard disk).
std::vector<TypedDrive> typed_drives(const target::Target& target, const registry::Registry* registry);

} // namespace qv::platform::drive_type
