// The host's online question from /proc/net/route texts, and this host's own file against `ip route`.
#include "platform/net_state.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace {

namespace net_state = qv::platform::net_state;

TEST(NetState, ADefaultRouteThatIsUpMeansOnline) {
    // Put before each row's lines, so the "no routes" case is a table with a heading alone, not an
    // empty text.
    const std::string heading =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Row {
        const char* name;
        const char* lines;
        bool online;
    };
    // A row counts as online when its destination is 00000000, its interface is not the loopback
    // and its hexadecimal flags have the lowest bit, up, set. So 0003 passes, while 0002 keeps the
    // gateway bit but is down.
    const Row rows[] = {
        {"default route up", "eth0\t00000000\t0102A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", true},
        {"only a local net", "eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", false},
        {"default route down", "eth0\t00000000\t0102A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"through the loopback", "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"no routes", "", false},
        {"damaged line", "eth0\t00000000\n", false},
        {"flags not a number", "eth0\t00000000\t0102A8C0\tzz\t0\t0\t0\t00000000\t0\t0\t0\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(net_state::has_default_route(heading + row.lines), row.online);
    }
}

TEST(NetState, ThisHostAgreesWithIpRoute) {
    // Asks for IPv4 only, as /proc/net/route lists no IPv6 routes. Without the ip command this
    // text is empty too, so the skip below must come before the comparison.
    const std::string route = platform_test::run_command("ip -4 route show default 2>/dev/null");
    if (platform_test::run_command("command -v ip").empty())
        GTEST_SKIP() << "no ip command";
    EXPECT_EQ(net_state::host_online(), route.find("default") != std::string::npos) << route;
}

} // namespace
