#pragma once

// The network page: the host's PCI network adapters above, and below the details of the adapter chosen
// (identity, addresses, link, name service, driver), from sysfs, the interface addresses, the routing
// table, the resolver's settings and the target's connection names.
//
//     auto adapters = viewer::ReadNetworkAdapters(sources);          // every interface but the loopback
//     PageContent page = viewer::NetworkContent(adapters, sources, registry);
//     PageTable detail = viewer::NetworkDetail(adapter, sources, registry);   // on a selection
//
// Adapters are found by their interface name, never by their place in a list. Texts are code page 949.

#include "platform/dhcp_lease.h"
#include "platform/registry.h"
#include "sysinfo/host_names.h"
#include "viewer/page_table.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace viewer {

inline constexpr int kNetworkPage = 9;

struct NetworkAdapter {
    std::string name;        // the interface name ("eth0"): the key of its row
    std::string description; // "<driver> (<vendor>:<device>)" of its PCI device; the name otherwise
    bool pci = false;        // on a PCI bus (also behind a virtio device)
    int arp_type = -1;       // the kernel's hardware type (1 Ethernet, 772 loopback, 512 PPP ...)
    std::string hardware_address;
    int speed_mbps = -1; // -1 when the link does not say
    int mtu = -1;
    std::string ipv4, netmask; // the first IPv4 address; empty when none
    std::string gateway;       // the default route's gateway through this interface
    std::string driver;        // the kernel driver
    std::string module;        // the kernel module behind the driver; empty when built into the kernel
    std::string vendor_id;     // of the PCI device ("8086")
    int ifindex = 0;           // the kernel's interface index
};

struct NetworkSources {
    std::string sys_root = "/sys";
    std::string proc_root = "/proc";
    std::string resolv_conf = "/etc/resolv.conf";
    // The name of an IPv4 address; nothing when there is none or the answer takes too long.
    std::function<std::optional<std::string>(const std::string& ipv4)> reverse_lookup;
    // The first IPv4 address and mask of each interface, by name.
    std::function<std::map<std::string, std::pair<std::string, std::string>>()> addresses;
    // The makers' names by PCI vendor id (report.dll's vendor table); an unnamed maker leaves its row out.
    sysinfo::VendorNames vendors;
    // Where the DHCP clients keep their leases; none: no lease rows.
    std::optional<qv::platform::dhcp_lease::LeaseFolders> leases;
    // Where the kernel's module files are; none: no driver date.
    std::optional<sysinfo::ModuleRoots> modules;
};

// The host's sources: sysfs and /proc below the given roots, the interface addresses, the given reverse
// lookup (none: no lookup), report.dll beside the program, the DHCP clients' lease folders and
// /lib/modules.
NetworkSources HostNetworkSources(const std::string& sys_root = "/sys",
                                  const std::string& proc_root = "/proc",
                                  std::function<std::optional<std::string>(const std::string&)> lookup = {});

// Every interface of the host except the loopback, in name order, with what sysfs, the interface addresses
// and the routing table say of it.
std::vector<NetworkAdapter> ReadNetworkAdapters(const NetworkSources& sources);

// The interface type's word: 6 "Ethernet", 9 "Token ring", 15 "FDDI", 23 "PPP", 24 "Loop Back", 28 "SLIP",
// any other "Unknown"; and the Windows type number of a kernel hardware type.
std::string InterfaceTypeName(int windows_type);
int WindowsInterfaceType(int arp_type);

// The name servers of a resolver configuration's "nameserver" lines, joined by "/".
std::string NameServers(std::string_view resolv_conf);

// The detail list of one adapter. The connection name comes from the target's registry
// (HKLM\SYSTEM\CurrentControlSet\Control\Network\{4D36E972-...}\<name>\Connection, "Name"); host name,
// name servers and the lease times (of the DHCP lease behind its address) only when the reverse lookup of
// its address answered; the driver date is its module file's; the company its PCI vendor's name. Each
// value is cut to its field's width on a character boundary; empty values leave their rows out.
PageTable NetworkDetail(const NetworkAdapter& adapter, const NetworkSources& sources,
                        const qv::platform::registry::Registry* registry);

// The upper list (the PCI adapters, image 4) and the detail of its first row.
PageContent NetworkContent(const std::vector<NetworkAdapter>& adapters, const NetworkSources& sources,
                           const qv::platform::registry::Registry* registry);

// Fills page 9 from the host and the target (WINEPREFIX, else ~/.wine); false for other pages.
bool FillNetworkPage(int page, const NetworkSources& sources,
                     const qv::platform::registry::Registry* registry, PageContent& content);

} // namespace viewer
