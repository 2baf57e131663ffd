// The network page: a fixture sysfs and routing table, and a veth pair in a network namespace made by the
// test beside `ip -j addr` and `ip -j route`.

#include "command_output.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "temp_folder.h"
#include "test_prefix.h"
#include "viewer/network_page.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace stdfs = std::filesystem;
using viewer::cp949;

namespace {

void Write(const stdfs::path& file, const std::string& text) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The value of the detail row labelled `label` (UTF-8); nothing when the row is left out.
std::optional<std::string> Value(const viewer::PageTable& table, const char* label) {
    for (size_t r = 0; r < table.rows.size(); ++r)
        if (table.Text(static_cast<int>(r), 0) == cp949(label))
            return table.Text(static_cast<int>(r), 1);
    return std::nullopt;
}

// A sysfs with a PCI Ethernet adapter behind a virtio device, a PPP link, a second PCI adapter and the
// loopback; the routing table has a default route through the second adapter only.
struct FixtureHost {
    qv_test::TempFolder folder{"qv-net"};
    viewer::NetworkSources sources;

    FixtureHost() {
        const stdfs::path root = folder.path();
        const stdfs::path pci = root / "sys/devices/pci0000:00/0000:00:03.0";
        Write(pci / "vendor", "0x1af4\n");
        Write(pci / "device", "0x1000\n");
        stdfs::create_directories(root / "sys/bus/pci");
        stdfs::create_directory_symlink("../../../bus/pci", pci / "subsystem");
        stdfs::create_directories(pci / "virtio2/net");
        stdfs::create_directories(root / "sys/bus/virtio/drivers/virtio_net");
        stdfs::create_directory_symlink("../../../../bus/virtio", pci / "virtio2/subsystem");
        stdfs::create_directory_symlink("../../../../bus/virtio/drivers/virtio_net", pci / "virtio2/driver");
        const stdfs::path pci2 = root / "sys/devices/pci0000:00/0000:00:04.0";
        Write(pci2 / "vendor", "0x8086\n");
        Write(pci2 / "device", "0x100e\n");
        stdfs::create_directory_symlink("../../../bus/pci", pci2 / "subsystem");
        stdfs::create_directories(root / "sys/bus/pci/drivers/e1000");
        stdfs::create_directory_symlink("../../../bus/pci/drivers/e1000", pci2 / "driver");
        struct Iface {
            const char* name;
            const char* type;
            const char* address;
            const char* mtu;
            const char* speed;
            stdfs::path device;
        } ifaces[] = {
            {"eth0", "1", "52:54:00:12:34:56", "1500", "-1", pci / "virtio2"},
            {"eth1", "1", "52:54:00:ab:cd:ef", "9000", "100", pci2},
            {"ppp0", "512", "", "1492", "", {}},
            {"lo", "772", "00:00:00:00:00:00", "65536", "", {}},
        };
        for (const auto& i : ifaces) {
            const stdfs::path dir = root / "sys/class/net" / i.name;
            Write(dir / "type", std::string(i.type) + "\n");
            Write(dir / "address", std::string(i.address) + "\n");
            Write(dir / "mtu", std::string(i.mtu) + "\n");
            if (*i.speed)
                Write(dir / "speed", std::string(i.speed) + "\n");
            if (!i.device.empty())
                stdfs::create_directory_symlink(i.device, dir / "device");
        }
        Write(root / "proc/net/route",
              "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
              "eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
              "eth1\t00000000\t0102A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        Write(root / "resolv.conf",
              "# fixture\nnameserver 192.168.2.53\nsearch example\nnameserver 10.0.0.53\n");
        sources.sys_root = (root / "sys").string();
        sources.proc_root = (root / "proc").string();
        sources.resolv_conf = (root / "resolv.conf").string();
        sources.addresses = [] {
            return std::map<std::string, std::pair<std::string, std::string>>{
                {"eth0", {"192.168.2.10", "255.255.255.0"}}, {"eth1", {"10.1.2.3", "255.0.0.0"}}};
        };
        sources.reverse_lookup = [](const std::string& ip) -> std::optional<std::string> {
            if (ip == "10.1.2.3")
                return "eth1.example";
            return std::nullopt;
        };
    }
};

} // namespace

TEST(NetworkPage, AdaptersFromSysfsPairedByName) {
    FixtureHost host;
    const auto adapters = viewer::ReadNetworkAdapters(host.sources);
    ASSERT_EQ(adapters.size(), 3u); // no loopback
    EXPECT_EQ(adapters[0].name, "eth0");
    EXPECT_TRUE(adapters[0].pci);
    EXPECT_EQ(adapters[0].description, "virtio_net (1af4:1000)");
    EXPECT_EQ(adapters[0].gateway, "");
    EXPECT_EQ(adapters[1].name, "eth1");
    EXPECT_EQ(adapters[1].description, "e1000 (8086:100e)");
    EXPECT_EQ(adapters[1].gateway, "192.168.2.1");
    EXPECT_EQ(adapters[2].name, "ppp0");
    EXPECT_FALSE(adapters[2].pci);

    const viewer::PageContent page = viewer::NetworkContent(adapters, host.sources, nullptr);
    ASSERT_EQ(page.lists.size(), 2u);
    ASSERT_EQ(page.lists[0].rows.size(), 2u); // the PCI adapters
    EXPECT_EQ(page.lists[0].rows[1].key, "eth1");
    EXPECT_EQ(page.lists[0].rows[1].image, 4);

    // The first row's detail: no name answered its address, so no host name and no name servers.
    const auto& first = page.lists[1];
    EXPECT_EQ(Value(first, "하드웨어 주소"), "52:54:00:12:34:56");
    EXPECT_EQ(Value(first, "인터페이스 유형"), "Ethernet");
    EXPECT_EQ(Value(first, "MTU"), cp949("1500 바이트"));
    EXPECT_EQ(Value(first, "연결속도"), std::nullopt);
    EXPECT_EQ(Value(first, "아이피"), "192.168.2.10");
    EXPECT_EQ(Value(first, "게이트웨이"), std::nullopt);
    EXPECT_EQ(Value(first, "DNS"), std::nullopt);
    EXPECT_EQ(Value(first, "호스트 네임"), std::nullopt);

    // eth1 by its name: its own addresses, link and name service, whatever its place in any list.
    const auto detail = viewer::NetworkDetail(adapters[1], host.sources, nullptr);
    EXPECT_EQ(Value(detail, "하드웨어 주소"), "52:54:00:AB:CD:EF");
    EXPECT_EQ(Value(detail, "연결속도"), "100 Mbps");
    EXPECT_EQ(Value(detail, "MTU"), cp949("9000 바이트"));
    EXPECT_EQ(Value(detail, "서브넷마스크"), "255.0.0.0");
    EXPECT_EQ(Value(detail, "게이트웨이"), "192.168.2.1");
    EXPECT_EQ(Value(detail, "DNS"), "192.168.2.53/10.0.0.53");
    EXPECT_EQ(Value(detail, "호스트 네임"), "eth1.example");
    // A blank row separates the groups, never two in a row, never one at the top.
    for (size_t r = 1; r < detail.rows.size(); ++r)
        EXPECT_FALSE(detail.Text(static_cast<int>(r), 0).empty() &&
                     detail.Text(static_cast<int>(r) - 1, 0).empty());

    // A link of another kind shows zeros as its hardware address.
    EXPECT_EQ(Value(viewer::NetworkDetail(adapters[2], host.sources, nullptr), "하드웨어 주소"),
              "00:00:00:00:00:00");
    EXPECT_EQ(Value(viewer::NetworkDetail(adapters[2], host.sources, nullptr), "인터페이스 유형"), "PPP");
}

// The rows the host keeps elsewhere than sysfs: the lease behind the address (a client's lease file), the
// driver date (the module's file under /lib/modules) and the maker (report.dll's vendor table).
TEST(NetworkPage, LeaseDriverDateAndMakerRows) {
    FixtureHost host;
    const stdfs::path root = host.folder.path();
    Write(root / "sys/class/net/eth1/ifindex", "3\n");
    Write(root / "sys/class/net/eth0/ifindex", "2\n");
    stdfs::create_directories(root / "sys/module/e1000");
    stdfs::create_directory_symlink("../../../../module/e1000", root / "sys/bus/pci/drivers/e1000/module");
    Write(root / "proc/sys/kernel/osrelease", "6.1.0-test\n");
    Write(root / "modules/6.1.0-test/modules.dep", "kernel/drivers/net/ethernet/intel/e1000/e1000.ko.xz:\n");
    const stdfs::path module =
        root / "modules/6.1.0-test/kernel/drivers/net/ethernet/intel/e1000/e1000.ko.xz";
    Write(module, "module");
    const auto at = [](std::int64_t seconds) {
        return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    };
    stdfs::last_write_time(module, at(1741953600)); // 2025-03-14 12:00:00 UTC
    // systemd-networkd's leases of both adapters, written 2026-12-14 15:15:12 UTC.
    Write(root / "leases/3", "# This is private data. Do not parse.\nADDRESS=10.1.2.3\nLIFETIME=3600\n");
    Write(root / "leases/2", "ADDRESS=192.168.2.10\nLIFETIME=3600\n");
    for (const char* file : {"leases/2", "leases/3"})
        stdfs::last_write_time(root / file, at(1797261312));

    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    host.sources.vendors = sysinfo::ParseVendorTable("8086\tIntel Corporation\r\n");
    host.sources.modules = sysinfo::ModuleRoots{(root / "proc").string(), (root / "modules").string()};
    host.sources.leases = qv::platform::dhcp_lease::LeaseFolders{"/nonexistent", "/nonexistent",
                                                                 (root / "leases").string(), "/nonexistent"};
    const auto adapters = viewer::ReadNetworkAdapters(host.sources);
    const auto eth1 = viewer::NetworkDetail(adapters.at(1), host.sources, nullptr);
    const auto eth0 = viewer::NetworkDetail(adapters.at(0), host.sources, nullptr);
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    EXPECT_EQ(Value(eth1, "DHCP 임대시작"), cp949("2026-12-14 오후 03:15:12"));
    EXPECT_EQ(Value(eth1, "DHCP 임대종료"), cp949("2026-12-14 오후 04:15:12"));
    EXPECT_EQ(Value(eth1, "드라이버 날짜"), cp949("2025년 03월 14일"));
    EXPECT_EQ(Value(eth1, "회사이름"), "Intel Corporation");
    // The lease rows stand above the blank row that closes the link group, as the page orders them.
    const int obtained = [&] {
        for (size_t r = 0; r < eth1.rows.size(); ++r)
            if (eth1.Text(static_cast<int>(r), 0) == cp949("DHCP 임대시작"))
                return static_cast<int>(r);
        return -1;
    }();
    ASSERT_GT(obtained, 0);
    EXPECT_EQ(eth1.Text(obtained - 1, 0), cp949("MTU"));
    EXPECT_EQ(eth1.Text(obtained + 2, 0), "");

    // eth0: no name answered its address, so no lease times even with a lease (as host name and name
    // servers); its module is not in modules.dep (built in), and its maker is not in the table.
    EXPECT_EQ(Value(eth0, "DHCP 임대시작"), std::nullopt);
    EXPECT_EQ(Value(eth0, "드라이버 날짜"), std::nullopt);
    EXPECT_EQ(Value(eth0, "회사이름"), std::nullopt);
    EXPECT_EQ(Value(eth0, "제품정보"), cp949("정보없음"));
}

TEST(NetworkPage, WordsNameServersAndCutTexts) {
    const std::pair<int, const char*> types[] = {{1, "Ethernet"}, {800, "Token ring"}, {774, "FDDI"},
                                                 {512, "PPP"},    {772, "Loop Back"},  {256, "SLIP"},
                                                 {776, "Unknown"}};
    for (const auto& [arp, word] : types)
        EXPECT_EQ(viewer::InterfaceTypeName(viewer::WindowsInterfaceType(arp)), word) << arp;
    EXPECT_EQ(viewer::NameServers("nameserver 1.1.1.1\nnameserver  8.8.8.8\n#nameserver 9.9.9.9\n"),
              "1.1.1.1/8.8.8.8");
    EXPECT_EQ(viewer::NameServers(""), "");

    // The connection name from the target's registry, cut to its 30-byte field on a character boundary.
    CTestPrefix prefix;
    const std::string korean = "\xC7\xD1\xB1\xDB"; // two characters, four bytes
    std::string name, escaped;
    for (int i = 0; i < 10; ++i) {
        name += korean;
        escaped += "\\xd55c\\xae00"; // as Wine's registry files write them
    }
    prefix.AddMachineKey(
        "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\"
        "eth1\\Connection",
        {"\"Name\"=\"" + escaped + "\""});
    prefix.WriteRegistry();
    auto target = qv::platform::target::Target::open(prefix.Folder());
    ASSERT_TRUE(target);
    auto registry = qv::platform::registry::Registry::open(*target);
    ASSERT_TRUE(registry) << registry.error().message();
    FixtureHost host;
    const auto adapters = viewer::ReadNetworkAdapters(host.sources);
    const auto connection =
        Value(viewer::NetworkDetail(adapters.at(1), host.sources, &*registry), "연결이름");
    ASSERT_TRUE(connection);
    EXPECT_EQ(*connection, name.substr(0, 28)); // 14 characters: the 15th would need byte 30, the NUL's
    EXPECT_EQ(Value(viewer::NetworkDetail(adapters.at(0), host.sources, &*registry), "연결이름"),
              std::nullopt);
}

// Inside a network namespace of its own (run by the next test): the page beside `ip -j addr` and
// `ip -j route` of the same namespace.
TEST(NetworkPage, InsideNamespace) {
    if (!std::getenv("QV_NETNS_INNER"))
        GTEST_SKIP() << "run by VethPairInANamespace";
    viewer::NetworkSources sources = viewer::HostNetworkSources();
    sources.reverse_lookup = [](const std::string&) { return std::optional<std::string>("veth.test"); };
    sources.resolv_conf = std::getenv("QV_NETNS_RESOLV");
    const auto adapters = viewer::ReadNetworkAdapters(sources);
    const auto veth =
        std::find_if(adapters.begin(), adapters.end(), [](const auto& a) { return a.name == "qvin0"; });
    ASSERT_NE(veth, adapters.end());
    EXPECT_FALSE(veth->pci);
    const std::string addr = qv_viewer_test::CommandOutput(
        "ip -j addr show dev qvin0 | python3 -c 'import json,sys; a=json.load(sys.stdin)[0]; "
        "i=[x for x in a[\"addr_info\"] if x[\"family\"]==\"inet\"][0]; "
        "print(a[\"address\"].upper(), a[\"mtu\"], i[\"local\"], i[\"prefixlen\"])'");
    const std::string route =
        qv_viewer_test::CommandOutput("ip -j route show default | python3 -c 'import json,sys; "
                                      "print(json.load(sys.stdin)[0][\"gateway\"])'");
    std::istringstream fields(addr);
    std::string mac, mtu, ip, prefix;
    fields >> mac >> mtu >> ip >> prefix;
    const auto detail = viewer::NetworkDetail(*veth, sources, nullptr);
    EXPECT_EQ(Value(detail, "하드웨어 주소"), mac);
    EXPECT_EQ(Value(detail, "MTU"), mtu + cp949(" 바이트"));
    EXPECT_EQ(Value(detail, "아이피"), ip);
    EXPECT_EQ(prefix, "24");
    EXPECT_EQ(Value(detail, "서브넷마스크"), "255.255.255.0");
    EXPECT_EQ(Value(detail, "게이트웨이"), route);
    EXPECT_EQ(Value(detail, "호스트 네임"), "veth.test");
    EXPECT_EQ(Value(detail, "DNS"), "10.213.39.53/10.213.39.54");
    EXPECT_EQ(Value(detail, "연결속도"), "10000 Mbps");
}

TEST(NetworkPage, VethPairInANamespace) {
    if (::geteuid() != 0 || std::system("ip netns list >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and ip netns";
    const std::string ns = "qv-viewer-" + std::to_string(::getpid());
    qv_test::TempFolder folder{"qv-netns"};
    const std::string resolv = folder.path().string() + "/resolv.conf";
    std::ofstream(resolv) << "nameserver 10.213.39.53\nnameserver 10.213.39.54\n";
    const std::string out_end = "qvout" + std::to_string(::getpid() % 10000);
    const std::string setup =
        "ip netns add " + ns + " && ip link add " + out_end + " type veth peer name qvin0 netns " + ns +
        " && ip link set " + out_end + " up" + " && ip -n " + ns + " link set qvin0 mtu 1400 up && ip -n " +
        ns + " addr add 10.213.39.2/24 dev qvin0 && ip -n " + ns + " route add default via 10.213.39.1";
    const int made = std::system(setup.c_str());
    struct Cleanup {
        std::string ns;
        ~Cleanup() { std::system(("ip netns del " + ns + " 2>/dev/null").c_str()); }
    } cleanup{ns};
    ASSERT_EQ(made, 0) << setup;
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string run = "ip netns exec " + ns + " env QV_NETNS_INNER=1 QV_NETNS_RESOLV='" + resolv +
                            "' '" + self + "' --gtest_filter=NetworkPage.InsideNamespace 2>&1";
    const std::string out = qv_viewer_test::CommandOutput(run);
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
