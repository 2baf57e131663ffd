#pragma once

// Whether the host is online, standing in for the Windows question "is there an internet connection":
// the host has a default route through an interface that is up.
//
//     if (net_state::host_online()) start_the_updater();

#include <string_view>

namespace qv::platform::net_state {

// True when the text of /proc/net/route names a default route (destination 0, mask 0) whose flags hold
// RTF_UP, through any interface but the loopback.
//
//     Iface  Destination  Gateway   Flags  RefCnt  Use  Metric  Mask      MTU  Window  IRTT
//     eth0   00000000     0102A8C0  0003   0       0    0       00000000  0    0       0
bool has_default_route(std::string_view proc_net_route);

// has_default_route of this host's /proc/net/route (false when it cannot be read).
bool host_online();

} // namespace qv::platform::net_state
