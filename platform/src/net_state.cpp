// Host facts of the network, read from /proc (Linux only).
#include "platform/net_state.h"

#include <fstream>
#include <sstream>
#include <string>

namespace qv::platform::net_state {

// Looks through an IPv4 routing table, which host_online reads from /proc, for a row that is up,
// not on lo, and zero in both destination and mask.
bool has_default_route(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        constexpr unsigned long kRouteUp = 0x1; // RTF_UP, <linux/route.h>
        unsigned long flagBits = 0;
        try {
            // The flags are hexadecimal: "0003" gives 3, which has the up bit set; text that is no
            // number throws, and only that row is skipped.
            flagBits = std::stoul(flags, nullptr, 16);
        } catch (...) {
            continue;
        }
        if (iface != "lo" && destination == "00000000" && mask == "00000000" && (flagBits & kRouteUp) != 0)
            return true;
    }
    return false;
}

bool host_online() {
    std::ifstream in("/proc/net/route");
    // A table that cannot be opened counts as offline, not as an error.
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    return has_default_route(text.str());
}

} // namespace qv::platform::net_state
