// The bounded reverse lookup: its thread outlives a caller that stopped waiting, and many callers at once
// share nothing. Only the loopback address is looked up, which the hosts file answers: no name server is
// asked.

#include "platform/net_state.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace net_state = qv::platform::net_state;

namespace {

// The first name the hosts file gives 127.0.0.1; empty when it gives none.
std::string HostsName() {
    std::ifstream hosts("/etc/hosts");
    for (std::string line; std::getline(hosts, line);) {
        std::istringstream fields(line);
        std::string address, name;
        if (fields >> address >> name && address == "127.0.0.1")
            return name;
    }
    return {};
}

} // namespace

TEST(ReverseLookup, AnswersWithinItsBoundAndNeverWaitsPastIt) {
    EXPECT_EQ(net_state::reverse_lookup("0.0.0.0", std::chrono::seconds(5)), std::nullopt);
    EXPECT_EQ(net_state::reverse_lookup("not an address", std::chrono::seconds(5)), std::nullopt);
    const std::string name = HostsName();
    if (name.empty())
        GTEST_SKIP() << "the hosts file does not name 127.0.0.1";
    EXPECT_EQ(net_state::reverse_lookup("127.0.0.1", std::chrono::seconds(30)), name);

    // Callers that stop waiting at once, from several threads: each returns by its bound, whatever its
    // lookup still does.
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([] {
            for (int i = 0; i < 20; ++i) {
                const auto start = std::chrono::steady_clock::now();
                (void)net_state::reverse_lookup("127.0.0.1", std::chrono::milliseconds(0));
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            }
        });
    for (auto& caller : callers)
        caller.join();
    // The lookups left running end on their own; one more answered call shows the state is sound.
    EXPECT_EQ(net_state::reverse_lookup("127.0.0.1", std::chrono::seconds(30)), name);
}
