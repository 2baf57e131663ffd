#pragma once

// The DHCP lease of a host interface, from the lease files the host's DHCP clients keep: the address, when
// the lease was obtained and when it expires. The host keeps no one list of leases; each client writes its
// own file in its own form:
//
//   isc-dhclient    /var/lib/dhcp/dhclient[.<if>].leases, and NetworkManager's dhclient-<uuid>-<if>.lease:
//                   text "lease { ... }" blocks, newest last, times in UTC or as "epoch <seconds>"
//   NetworkManager  /var/lib/NetworkManager/internal-<uuid>-<if>.lease: KEY=VALUE lines (its own client)
//   systemd-networkd /run/systemd/netif/leases/<ifindex>: KEY=VALUE lines
//   dhcpcd          /var/lib/dhcpcd/<if>[-<ssid>].lease: the server's DHCP message as received
//
// The last three record no times: like dhcpcd itself, the lease counts as obtained when its file was
// written, and it expires its lifetime later.
//
//     auto lease = dhcp_lease::current_lease("eth0", 2, "10.0.2.15");
//     if (lease && lease->obtained) show(*lease->obtained);

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::dhcp_lease {

struct Lease {
    std::string interface;                // as the file names it; empty when it does not
    std::string address;                  // the leased IPv4 address, dotted
    std::optional<std::int64_t> obtained; // seconds since 1970-01-01 UTC
    std::optional<std::int64_t> expires;  // nothing for an infinite lease or one that does not say
};

// Every IPv4 lease block of a dhclient leases file, in the file's order (the newest is last). A block
// without "fixed-address" is passed over; "expire never" gives no expiry; the obtained time is the expiry
// less "option dhcp-lease-time" when both are known.
//
//     lease {
//       interface "eth0";
//       fixed-address 10.0.2.15;
//       option dhcp-lease-time 86400;
//       expire 4 2026/12/17 19:45:22;        (or: expire epoch 1766000722; # Thu Dec 17 ...)
//     }
std::vector<Lease> parse_dhclient_leases(std::string_view text);

// A lease of KEY=VALUE lines (systemd-networkd, NetworkManager's own client): ADDRESS and LIFETIME,
// written at `written` (the file's modification time). Nothing without an ADDRESS.
//
//     ADDRESS=10.0.2.15
//     LIFETIME=86400
std::optional<Lease> parse_key_value_lease(std::string_view text, std::int64_t written);

// A dhcpcd lease: a BOOTP message with the DHCP cookie; the address is "yiaddr", the lifetime option 51
// (0xffffffff: infinite). Nothing for a message too short, without the cookie or without an address.
std::optional<Lease> parse_dhcpcd_lease(std::span<const std::uint8_t> message, std::int64_t written);

// Where the clients keep their files; tests put fixture folders.
struct LeaseFolders {
    std::string dhclient = "/var/lib/dhcp";
    std::string network_manager = "/var/lib/NetworkManager";
    std::string networkd = "/run/systemd/netif/leases";
    std::string dhcpcd = "/var/lib/dhcpcd";
};

// Every lease any client keeps for the interface (named `interface`, kernel index `ifindex`).
std::vector<Lease> interface_leases(const std::string& interface, int ifindex,
                                    const LeaseFolders& folders = {});

// The lease behind the interface's present address: of the leases of that address, the one obtained
// last. Nothing when no client keeps a lease of it (a static address, a lease file left by another
// client of an earlier address).
std::optional<Lease> current_lease(const std::string& interface, int ifindex, const std::string& address,
                                   const LeaseFolders& folders = {});

} // namespace qv::platform::dhcp_lease
