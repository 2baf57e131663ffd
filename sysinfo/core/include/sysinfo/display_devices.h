#pragma once

// The host's display cards as the kernel's DRM devices in sysfs (<sys>/class/drm/card<N>) list them: the
// host has no DirectX diagnostics. The viewer's display page and the library's video record read them.

#include <string>
#include <vector>

namespace sysinfo {

struct DisplayDevice {
    std::string description;    // the kernel driver that runs the card ("i915", "amdgpu", "virtio_gpu")
    std::string chip_type;      // PCI vendor and device ids, "8086:A780"; empty for a card on no PCI bus
    std::string display_mode;   // first mode of the first connected output, "1920x1080"
    std::string driver_name;    // the same driver name
    std::string driver_version; // <sys>/module/<driver>/version, where the module states one
};

// The cards in number order; empty when the tree has none (a container, a headless server).
std::vector<DisplayDevice> ReadDisplayDevices(const std::string& sys_root);

} // namespace sysinfo
