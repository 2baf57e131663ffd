#pragma once

// GetVideoController from the kernel's DRM devices in sysfs (<sys>/class/drm/card<N>): the host has no
// DirectX diagnostics, the display devices it lists are its DRM cards.

#include "sysinfo/display_devices.h"
#include "sysinfo/records.h"

#include <string>
#include <vector>

namespace sysinfo {

// Sets the first four bytes to 0, then writes each device in turn: the last one listed wins.
void FillVideoRecord(const std::vector<DisplayDevice>& devices, VideoInfoRecord& record);

} // namespace sysinfo
