#pragma once

// The host's display cards as the kernel's DRM devices in sysfs (<sys>/class/drm/card<N>) list them: the
// host has no DirectX diagnostics. The viewer's display page and the library's video record read them.

#include "sysinfo/host_names.h"

#include <optional>
#include <string>
#include <vector>

namespace sysinfo {

struct DisplayDevice {
    std::string description;    // the kernel driver that runs the card ("i915", "amdgpu", "virtio_gpu")
    std::string chip_type;      // PCI vendor and device ids, "8086:A780"; empty for a card on no PCI bus
    std::string display_mode;   // first mode of the first connected output, "1920x1080"
    std::string driver_name;    // the same driver name
    std::string driver_version; // <sys>/module/<driver>/version, where the module states one
    std::string manufacturer;   // the PCI vendor's name from the vendor table; empty when not named
    std::string memory;         // "256 MB": the card's video memory, see ReadDisplayDevices
    std::string driver_date;    // "2026-03-01": the date of the driver's module file, local time
};

// What names the cards beyond sysfs: the vendor table, and where the kernel's module files are (none: no
// driver dates).
struct DisplayNaming {
    VendorNames vendors;
    std::optional<ModuleRoots> modules;
};

// The cards in number order; empty when the tree has none (a container, a headless server). The video
// memory is the size the DRM driver states (mem_info_vram_total, amdgpu and radeon keep it), else the
// largest memory region of the card's PCI device (its resource file), which is the frame buffer's window.
std::vector<DisplayDevice> ReadDisplayDevices(const std::string& sys_root, const DisplayNaming& naming = {});

// The largest memory region of a PCI device's resource file ("start end flags" lines in hexadecimal, a
// region being memory when flag 0x200 is set); 0 when there is none.
unsigned long long LargestMemoryRegion(std::string_view resource);

} // namespace sysinfo
