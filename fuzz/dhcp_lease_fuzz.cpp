// The lease files of the host's DHCP clients: dhclient's text blocks, the KEY=VALUE leases of
// systemd-networkd and NetworkManager, and dhcpcd's stored DHCP message.
#include "platform/dhcp_lease.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace dhcp_lease = qv::platform::dhcp_lease;

namespace {

void Check(const dhcp_lease::Lease& lease, std::size_t size) {
    if (lease.address.size() > 15 || lease.interface.size() > size)
        std::abort();
    if (lease.obtained && lease.expires && *lease.expires < *lease.obtained)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& lease : dhcp_lease::parse_dhclient_leases(text))
        Check(lease, size);
    if (auto lease = dhcp_lease::parse_key_value_lease(text, 1765700000))
        Check(*lease, size);
    if (auto lease = dhcp_lease::parse_dhcpcd_lease({data, size}, 1765700000))
        Check(*lease, size);
    return 0;
}
