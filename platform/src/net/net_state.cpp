// Host facts of the network, read from /proc (Linux only).
#include "platform/net_state.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace qv::platform::net_state {

namespace {

// "0102A8C0" (the kernel's hexadecimal of an address in network order, read as a host number) as
// "192.168.2.1"; nothing for other text.
std::optional<std::string> route_address(const std::string& hex) {
    // Eight digits fill the 32 bits exactly, so the shifts below lose nothing.
    if (hex.size() != 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : hex) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    // The lowest byte comes first: in 0x0102A8C0 it is C0, or 192, followed by A8 (168), 02 and
    // 01.
    return std::to_string(value & 0xFF) + "." + std::to_string(value >> 8 & 0xFF) + "." +
           std::to_string(value >> 16 & 0xFF) + "." + std::to_string(value >> 24);
}

// Gives an empty string for a null or non-IPv4 address; an interface may come without a netmask.
std::string ipv4_text(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!address || address->sa_family != AF_INET)
        return {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : "";
}

} // namespace

// Expects the text of /proc/net/route and keeps the order of its lines; the metric is read but
// does not sort them. A line "eth0 00000000 0102A8C0 0003 0 0 100 00000000" gives eth0 with the
// gateway 192.168.2.1.
std::vector<DefaultRoute> default_routes(std::string_view text) {
    std::vector<DefaultRoute> routes;
    std::istringstream lines{std::string(text)};
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        // A line with fewer than eight fields is skipped, not treated as an error.
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        constexpr unsigned long kRouteUp = 0x1; // RTF_UP, <linux/route.h>
        unsigned long flagBits = 0;
        try {
            // stoul throws on text that is not a number or is too large; such a line is passed
            // over.
            flagBits = std::stoul(flags, nullptr, 16);
        } catch (...) {
            continue;
        }
        if (iface != "lo" && destination == "00000000" && mask == "00000000" && (flagBits & kRouteUp) != 0)
            routes.push_back({iface, route_address(gateway).value_or("")});
    }
    return routes;
}

bool has_default_route(std::string_view text) {
    return !default_routes(text).empty();
}

// Keeps the first IPv4 address listed for each interface; later ones are ignored. When the system
// call fails the map is empty, just as on a host without addresses.
std::map<std::string, Ipv4Address> ipv4_addresses() {
    std::map<std::string, Ipv4Address> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    // ifa_addr can be null for an interface without an address, so it is tested before its family.
    for (const ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_name && a->ifa_addr && a->ifa_addr->sa_family == AF_INET && !out.count(a->ifa_name))
            out[a->ifa_name] = {ipv4_text(a->ifa_addr), ipv4_text(a->ifa_netmask)};
    freeifaddrs(list);
    return out;
}

std::optional<std::string> reverse_lookup(const std::string& ipv4, std::chrono::milliseconds limit) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1 || address.sin_addr.s_addr == 0)
        return std::nullopt;
    // getnameinfo cannot be cancelled: it runs on its own thread, which keeps what it shares alive, and the
    // caller stops waiting at the limit.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        std::optional<std::string> name;
    };
    // Both sides own the state. If the caller has given up, the thread still writes its late
    // answer into live memory, and the last owner frees it.
    auto shared = std::make_shared<Shared>();
    std::thread([shared, address] {
        char host[NI_MAXHOST] = {};
        std::optional<std::string> name;
        // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back
        // as the name.
        if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                        nullptr, 0, NI_NAMEREQD) == 0 &&
            std::strlen(host) < 1024)
            name = host;
        std::lock_guard lock(shared->mutex);
        shared->name = std::move(name);
        shared->done = true;
        shared->done_changed.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    // The predicate covers a lookup that finished before the wait began, whose notification would
    // otherwise be missed, and wake-ups without a cause.
    if (!shared->done_changed.wait_for(lock, limit, [&] { return shared->done; }))
        return std::nullopt;
    return shared->name;
}

// Says whether an IPv4 default route is up, without sending anything; a route table that cannot be
// opened counts as offline.
bool host_online() {
    std::ifstream in("/proc/net/route");
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    return has_default_route(text.str());
}

} // namespace qv::platform::net_state
