#pragma once

// The services page (Win32 services, types 0x30) and the system drivers page (kernel, file-system and
// recogniser drivers, types 0x0B), from the target's service keys (HKLM\System\CurrentControlSet\Services):
// what the registry says of each service, then the page table.
//
//     auto rows = viewer::ReadServices(registry, viewer::ServiceKind::Driver);
//     PageContent page = viewer::ServicesContent(rows, viewer::ServiceKind::Driver, &dates);

#include "platform/registry.h"
#include "viewer/page_table.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

enum class ServiceKind { Service, Driver };

inline constexpr int kDriversPage = 2;
inline constexpr int kServicesPage = 3;
inline constexpr int kServiceFileColumn = 6; // the file path the property sheet opens

struct ServiceEntry {
    std::string name;
    std::string display_name;
    std::uint32_t state = 1;            // 1 stopped, 4 running, 7 paused
    std::optional<std::uint32_t> start; // the Start value
    std::optional<std::uint32_t> type;  // the Type value
    std::string object_name;            // the account (services)
    std::string image_path;             // as the registry holds it; empty when missing
};

// The target's services of one kind, in the registry's order. The state is "running" only for the
// services whose stand-in this program runs: no other Windows service runs on the host.
std::vector<ServiceEntry> ReadServices(const qv::platform::registry::Registry& registry, ServiceKind kind);

// An ImagePath as a file path: quotes and arguments after ".exe" dropped (services only), "\??\" and a
// leading "\" dropped, "SystemRoot\", "%SystemRoot%\" and "system32\" put under the Windows folder,
// "Device\HarddiskVolumeN\" put on the Windows folder's drive. Anything else unchanged.
std::string ResolveImagePath(std::string_view image_path, ServiceKind kind, std::string_view windows_folder);

// The page table; `created` gives a file's creation date text (nothing when the file is not there).
PageContent ServicesContent(const std::vector<ServiceEntry>& entries, ServiceKind kind,
                            std::string_view windows_folder,
                            const std::function<std::optional<std::string>(const std::string&)>& created);

// Fills page 2 (drivers) or 3 (services) from the target (WINEPREFIX, else ~/.wine); false for others.
bool FillServicePage(int page, const qv::platform::registry::Registry* registry, PageContent& content);

} // namespace viewer
