#pragma once

// Which Windows a target is: the version, product type and processor architecture its registry records.
// The host's kernel is never the Windows version; every part of the suite that tests the Windows version
// reads it here.
//
//     auto reg = QV_TRY(registry::Registry::open({...}));
//     auto version = QV_TRY(windows_version::read(reg));
//     if (version.nt_family && version.major >= 5) ...

#include "platform/registry.h"
#include "support/result.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::platform::windows_version {

// HKLM\System\CurrentControlSet\Control\ProductOptions "ProductType": "WinNT", "ServerNT", "LanmanNT".
enum class ProductType { Unknown, Workstation, Server, DomainController };
// HKLM\System\CurrentControlSet\Control\Session Manager\Environment "PROCESSOR_ARCHITECTURE".
enum class Architecture { Unknown, X86, X64, Other };

struct WindowsVersion {
    bool nt_family = false; // false for the Windows 95/98/Me line
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0; // 0 when the registry does not say
    ProductType product_type = ProductType::Unknown;
    Architecture architecture = Architecture::Unknown;

    bool operator==(const WindowsVersion&) const = default;
};

// The NT version from the "CurrentVersion" text ("5.1") and, from Windows 10 on, the DWORD values
// "CurrentMajorVersionNumber" and "CurrentMinorVersionNumber", which take precedence (Windows 10 still says
// "6.3" in "CurrentVersion"). Nothing when the text is not "<major>.<minor>" and no numbers are given.
std::optional<WindowsVersion> parse_nt_current_version(std::string_view current_version,
                                                       std::optional<std::uint32_t> major_number = {},
                                                       std::optional<std::uint32_t> minor_number = {});

// "WinNT", "ServerNT", "LanmanNT" (without regard to case); Unknown for anything else.
ProductType parse_product_type(std::string_view text);
// "x86", "AMD64" (also "x64"), anything else nonempty is Other (without regard to case).
Architecture parse_architecture(std::string_view text);

// The version of the target whose registry this is: HKLM\Software\Microsoft\Windows NT\CurrentVersion for
// the NT line, else the "VersionNumber" of HKLM\Software\Microsoft\Windows\CurrentVersion ("4.10.2222") for
// the 9x line. NotFound when the registry names no version.
qv::Result<WindowsVersion> read(const registry::Registry& registry);

} // namespace qv::platform::windows_version
