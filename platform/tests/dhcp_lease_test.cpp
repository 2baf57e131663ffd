// DHCP leases from the files each Debian client writes: fixtures in the clients' own forms
// (tests/data/dhcp), and the choice of the lease behind an interface's present address.
#include "platform/dhcp_lease.h"
#include "qv_paths.h"
#include "test_files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace dhcp_lease = qv::platform::dhcp_lease;
namespace stdfs = std::filesystem;

const stdfs::path kData = stdfs::path(QV_TEST_DATA_DIR) / "dhcp";

std::string ReadFixture(const char* name) {
    std::ifstream in(kData / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

void CopyWithTime(const char* fixture, const stdfs::path& to, std::int64_t written) {
    stdfs::create_directories(to.parent_path());
    stdfs::copy_file(kData / fixture, to, stdfs::copy_options::overwrite_existing);
    stdfs::last_write_time(
        to, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(written))));
}

TEST(DhcpLease, DhclientBlocksInBothTimeFormats) {
    // Default format: UTC times; the lease obtained one lease time before it expires.
    const auto leases = dhcp_lease::parse_dhclient_leases(ReadFixture("dhclient.eth0.leases"));
    ASSERT_EQ(leases.size(), 2u);
    EXPECT_EQ(leases[1].interface, "eth0");
    EXPECT_EQ(leases[1].address, "10.0.2.15");
    EXPECT_EQ(leases[1].expires, 1797347712);  // 2026-12-15 15:15:12 UTC
    EXPECT_EQ(leases[1].obtained, 1797261312); // a day earlier
    EXPECT_EQ(leases[0].expires, 1797262851);

    // "db-time-format local": epoch seconds; "expire never" has no times; lease6 blocks are no IPv4 lease.
    const auto local = dhcp_lease::parse_dhclient_leases(ReadFixture("dhclient-local.leases"));
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[0].interface, "wlan0");
    EXPECT_EQ(local[0].expires, 1765706600);
    EXPECT_EQ(local[0].obtained, 1765706600 - 7200);
    EXPECT_EQ(local[1].address, "172.16.0.9");
    EXPECT_FALSE(local[1].expires);
    EXPECT_FALSE(local[1].obtained);
}

TEST(DhcpLease, DamagedDhclientFilesGiveWhatIsWhole) {
    struct Row {
        const char* what;
        const char* text;
        size_t leases;
    } rows[] = {
        {"empty", "", 0},
        {"no address", "lease { interface \"eth0\"; expire epoch 5; }", 0},
        {"address not IPv4", "lease { fixed-address 10.0.2; }", 0},
        {"unclosed block", "lease { fixed-address 10.0.2.15;", 0},
        {"stray closing marks", "} } lease { fixed-address 10.0.2.15; }", 1},
        {"bad date", "lease { fixed-address 10.0.2.15; expire 1 2026/13/40 99:00:00; }", 1},
        {"unclosed quote", "lease { interface \"eth0; fixed-address 10.0.2.15; }", 0},
        {"lifetime longer than the epoch",
         "lease { fixed-address 1.2.3.4; option dhcp-lease-time 99; "
         "expire epoch 10; }",
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto leases = dhcp_lease::parse_dhclient_leases(row.text);
        ASSERT_EQ(leases.size(), row.leases);
        for (const auto& lease : leases) {
            EXPECT_FALSE(lease.expires && lease.expires > 2000000000);
            EXPECT_FALSE(lease.obtained && *lease.obtained < 0);
        }
    }
}

TEST(DhcpLease, KeyValueAndDhcpcdLeasesCountFromTheirFilesTime) {
    const std::int64_t written = 1765700000;
    struct Row {
        const char* fixture;
        bool binary;
        std::int64_t lifetime;
    } rows[] = {
        {"networkd-2", false, 86400},
        {"internal-2f0a3b6c-8d1e-4f5a-9b7c-0123456789ab-eth0.lease", false, 3600},
        {"eth0.lease", true, 3600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::string content = ReadFixture(row.fixture);
        const auto bytes = Bytes(content);
        const auto lease = row.binary ? dhcp_lease::parse_dhcpcd_lease(bytes, written)
                                      : dhcp_lease::parse_key_value_lease(content, written);
        ASSERT_TRUE(lease);
        EXPECT_EQ(lease->address, "10.0.2.15");
        EXPECT_EQ(lease->obtained, written);
        EXPECT_EQ(lease->expires, written + row.lifetime);
    }

    // Rejected and partial inputs.
    EXPECT_FALSE(dhcp_lease::parse_key_value_lease("# no address\nLIFETIME=60\n", written));
    EXPECT_FALSE(dhcp_lease::parse_key_value_lease("ADDRESS=300.1.1.1\n", written));
    const auto forever = dhcp_lease::parse_key_value_lease("ADDRESS=10.0.0.1\r\nLIFETIME=4294967295\r\n", 5);
    ASSERT_TRUE(forever);
    EXPECT_FALSE(forever->expires);

    std::vector<std::uint8_t> message = Bytes(ReadFixture("eth0.lease"));
    EXPECT_FALSE(dhcp_lease::parse_dhcpcd_lease(std::span(message).first(239), written)); // no cookie
    auto no_cookie = message;
    no_cookie[236] = 0;
    EXPECT_FALSE(dhcp_lease::parse_dhcpcd_lease(no_cookie, written));
    auto no_address = message;
    std::fill(no_address.begin() + 16, no_address.begin() + 20, 0);
    EXPECT_FALSE(dhcp_lease::parse_dhcpcd_lease(no_address, written));
    // An option running past the end is not read: the lease keeps its address, without an expiry.
    auto cut = std::vector<std::uint8_t>(message.begin(), message.begin() + 240);
    cut.insert(cut.end(), {51, 4, 0, 0});
    const auto partial = dhcp_lease::parse_dhcpcd_lease(cut, written);
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->expires);
}

// Every client's file for one interface in its place; the lease behind the present address is the one
// obtained last, whichever client wrote it.
TEST(DhcpLease, TheCurrentLeaseOfAnInterfaceAmongAllClients) {
    platform_test::TempDir dir("qv-dhcp");
    dhcp_lease::LeaseFolders folders{(dir.path() / "dhcp").string(), (dir.path() / "nm").string(),
                                     (dir.path() / "networkd").string(), (dir.path() / "dhcpcd").string()};
    // dhclient: obtained 1797261312 (its own times); the others as their files were written.
    CopyWithTime("dhclient.eth0.leases", dir.path() / "dhcp/dhclient.eth0.leases", 1797300000);
    CopyWithTime("dhclient-local.leases", dir.path() / "dhcp/dhclient.leases", 1797300000);
    CopyWithTime("internal-2f0a3b6c-8d1e-4f5a-9b7c-0123456789ab-eth0.lease",
                 dir.path() / "nm/internal-2f0a3b6c-8d1e-4f5a-9b7c-0123456789ab-eth0.lease", 1797261000);
    CopyWithTime("networkd-2", dir.path() / "networkd/2", 1797250000);
    CopyWithTime("eth0.lease", dir.path() / "dhcpcd/eth0.lease", 1797200000);
    // Files of other interfaces are not read for eth0.
    CopyWithTime("eth0.lease", dir.path() / "dhcpcd/eth1.lease", 1797400000);
    CopyWithTime("networkd-2", dir.path() / "networkd/3", 1797400000);

    const auto all = dhcp_lease::interface_leases("eth0", 2, folders);
    EXPECT_EQ(all.size(), 2u + 1u + 1u + 1u + 1u); // two dhclient blocks, the shared file's eth0 block, NM,
                                                   // networkd, dhcpcd
    const auto current = dhcp_lease::current_lease("eth0", 2, "10.0.2.15", folders);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->obtained, 1797261312);
    EXPECT_EQ(current->expires, 1797347712);

    // The newest file wins once it is newer than dhclient's lease.
    CopyWithTime("eth0.lease", dir.path() / "dhcpcd/eth0.lease", 1797270000);
    EXPECT_EQ(dhcp_lease::current_lease("eth0", 2, "10.0.2.15", folders)->expires, 1797270000 + 3600);

    // The shared file's block of another address; a lease of an address the interface does not have is
    // none of its business; nor is an interface name that is a path.
    const auto static_lease = dhcp_lease::current_lease("eth0", 2, "172.16.0.9", folders);
    ASSERT_TRUE(static_lease);
    EXPECT_FALSE(static_lease->obtained);
    EXPECT_FALSE(dhcp_lease::current_lease("eth0", 2, "10.9.9.9", folders));
    EXPECT_FALSE(dhcp_lease::current_lease("eth0", 2, "", folders));
    EXPECT_TRUE(dhcp_lease::interface_leases("../dhcp", 0, folders).empty());
    EXPECT_TRUE(dhcp_lease::interface_leases("wlan1", 9, folders).empty());
}

} // namespace
