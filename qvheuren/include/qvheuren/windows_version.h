#pragma once

// Which Windows the detector works on. The version is the target's, not the host's: the values under
// HKLM\Software\Microsoft\Windows NT\CurrentVersion of the target's registry.

#include "platform/windows_version.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvheuren {

// The suite's one Windows-version type. The detector looks at the line and the version only: the versions
// it gives and takes leave the build, product type and architecture at their defaults.
using qv::platform::windows_version::WindowsVersion;

inline constexpr WindowsVersion kWindowsXp{true, 5, 1};

// 1 for NT 5.0 (Windows 2000) and NT 5.1 (Windows XP), 0 for every other version and for the 9x line.
int IsSupportedWindows(const WindowsVersion& version);

// The NT version from the registry's "CurrentVersion" text ("5.1") and, from Windows 10 on, the DWORD values
// "CurrentMajorVersionNumber" and "CurrentMinorVersionNumber", which take precedence (Windows 10 still says
// "6.3" in "CurrentVersion"). Nothing when the text is not "<major>.<minor>" and no numbers are given.
std::optional<WindowsVersion> ParseNtCurrentVersion(std::string_view current_version,
                                                    std::optional<std::uint32_t> major_number = {},
                                                    std::optional<std::uint32_t> minor_number = {});

// The Windows version recorded in the registry of the target in `prefix` (a Wine prefix folder). Nothing
// when the prefix, its registry or the CurrentVersion key cannot be read.
std::optional<WindowsVersion> ReadTargetWindowsVersion(std::string_view prefix);

// The target's Windows version: the one last set, else the one recorded in the registry of the target
// ($WINEPREFIX, else ~/.wine). A target whose version cannot be read counts as outside the NT line.
WindowsVersion TargetWindowsVersion();
// Sets the version TargetWindowsVersion gives; nothing returns to reading the target. A detector reads it
// when it is built, so set it before.
void SetTargetWindowsVersion(std::optional<WindowsVersion> version);

} // namespace qvheuren
