#pragma once

// Whether the host is online, standing in for the Windows question "is there an internet connection":
// the host has a default route through an interface that is up.
//
//     if (net_state::host_online()) start_the_updater();

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::net_state {

struct DefaultRoute {
    std::string interface;
    std::string gateway; // dotted IPv4; "0.0.0.0" for a route without a gateway
};

// The default routes (destination 0, mask 0, RTF_UP) of the text of /proc/net/route, but the loopback's,
// in the table's order.
std::vector<DefaultRoute> default_routes(std::string_view proc_net_route);

// True when the text of /proc/net/route names a default route (destination 0, mask 0) whose flags hold
// RTF_UP, through any interface but the loopback.
//
//     Iface  Destination  Gateway   Flags  RefCnt  Use  Metric  Mask      MTU  Window  IRTT
//     eth0   00000000     0102A8C0  0003   0       0    0       00000000  0    0       0
bool has_default_route(std::string_view proc_net_route);

// has_default_route of this host's /proc/net/route (false when it cannot be read).
bool host_online();

struct Ipv4Address {
    std::string address;
    std::string netmask;
};

// The first IPv4 address of each interface of this host's network (getifaddrs), by interface name.
std::map<std::string, Ipv4Address> ipv4_addresses();

// The name of an IPv4 address (a reverse lookup); nothing when there is none, for 0.0.0.0, when the name
// is 1024 bytes or longer, or when no answer came within `limit`: the lookup is left to end on its own.
std::optional<std::string> reverse_lookup(const std::string& ipv4, std::chrono::milliseconds limit);

} // namespace qv::platform::net_state
