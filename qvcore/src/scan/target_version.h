#pragma once

// The two tests of the target's Windows that the boot-time hand-over makes: whether the system is of the
// NT line from version 5 on (the repair hands its leftovers to the next logon only there), and whether the
// boot-time repair driver can run on it. Asked only then: the engine reads no version when it is built.

#include "platform/windows_version.h"
#include "support/result.h"

#include <optional>

class CScanEngine;

// False on Windows 95, 98 and Me and on NT 4 and earlier; true on NT 5 and later and when the version is
// not known.
bool IsNt5OrLater(const std::optional<qv::platform::windows_version::WindowsVersion>& version);
// True only on NT 5.0, 5.1 and 5.2 for a 32-bit processor (not x64); 5.1 also needs the workstation
// product type when the registry names one.
bool SupportsBootRepairDriver(const std::optional<qv::platform::windows_version::WindowsVersion>& version);
// The Windows version the engine's target names in its registry: NotFound when it names none; any other
// error when the target or its registry cannot be read.
qv::Result<qv::platform::windows_version::WindowsVersion> TargetWindowsVersion(CScanEngine& engine);
