#pragma once

// Image paths as the registry and the kernel spell them, made Windows file paths: the one set of rules of
// the viewer's pages and the report sender. Without a Windows folder (the target's could not be read) the
// system-folder rules leave the path as it is.
//
//     ServiceImageFile("%SystemRoot%\\system32\\svchost.exe -k netsvcs", "C:\\windows");
//                                                   // "C:\windows\system32\svchost.exe"

#include <string>
#include <string_view>

namespace common {

// "\??\" and then one leading "\" removed; "SystemRoot\..." and "Device\HarddiskVolumeN\..." put under the
// Windows folder and on its drive.
std::string NormalizeImagePath(std::string_view path, std::string_view windows_folder);
// A driver's "ImagePath" made a file path: as NormalizeImagePath, and "%SystemRoot%\..." and "system32\..."
// under the Windows folder too.
std::string DriverImageFile(std::string_view image_path, std::string_view windows_folder);
// A service's "ImagePath" made a file path: quotes removed and everything after the first ".exe" (any
// case) dropped, then as DriverImageFile.
std::string ServiceImageFile(std::string_view image_path, std::string_view windows_folder);

} // namespace common
