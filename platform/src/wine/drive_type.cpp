// Drive types of a target, as Wine records them.

#include "platform/drive_type.h"

#include "support/ascii.h"

#include <array>
#include <optional>
#include <string>

namespace qv::platform::drive_type {

// Turns the drive type words in Wine's registry into DriveType values and pairs each drive of a
// target with one. Words match without regard to case, and an unlisted word gives Unknown.
DriveType parse_wine_drive_type(std::string_view word) {
    struct Row {
        std::string_view word;
        DriveType type;
    };
    static constexpr std::array<Row, 5> rows = {{
        {"hd", DriveType::Fixed},
        {"network", DriveType::Remote},
        {"floppy", DriveType::Removable},
        {"cdrom", DriveType::CdRom},
        {"ramdisk", DriveType::RamDisk},
    }};
    for (const Row& row : rows)
        if (ascii::EqualsNoCase(word, row.word))
            return row.type;
    return DriveType::Unknown;
}

std::vector<TypedDrive> typed_drives(const target::Target& target, const registry::Registry* registry) {
    std::optional<registry::Key> types;
    // Without a registry or this key, types stays empty and drives start out as Fixed.
    if (registry != nullptr)
        if (auto key = registry->open_key(registry::Root::LocalMachine, "Software\\Wine\\Drives"))
            types = std::move(*key);
    std::vector<TypedDrive> drives;
    for (const target::Drive& drive : target.drives()) {
        DriveType type = DriveType::Fixed;
        // Value names are a lower-case letter and a colon, so drive C is looked up as "c:".
        if (types)
            if (auto word = types->query_string(std::string(1, ascii::ToLower(drive.letter)) + ":", 64))
                type = parse_wine_drive_type(*word);
        // Only Fixed is overridden for a drive outside the prefix; a recorded cdrom stays CdRom.
        if (!drive.in_prefix && type == DriveType::Fixed)
            type = DriveType::Remote;
        drives.push_back({drive.letter, type});
    }
    return drives;
}

} // namespace qv::platform::drive_type
