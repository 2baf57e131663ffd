/*
 * Reads the host's network interfaces from sysfs and procfs and lays them out as two tables.
 * ReadNetworkAdapters makes one record per interface, NetworkContent lists those on the PCI bus
 * and shows the first one's details, and NetworkDetail formats a single adapter. Roots, lookups
 * and lease settings arrive in a NetworkSources, which HostNetworkSources fills for the running
 * host. A value that cannot be read travels as -1 or an empty string, and the detail table drops
 * rows with empty values, so a failed read shortens the table instead of failing the page.
 */
#include "viewer/network_page.h"

#include "common/settings.h"
#include "common/text_forms.h"
#include "platform/kernel_file.h"
#include "platform/net_state.h"
#include "platform/process.h"
#include "support/cp949.h"
#include "viewer/text_forms.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace viewer {

namespace {

namespace stdfs = std::filesystem;
namespace net_state = qv::platform::net_state;
using qv::platform::registry::Root;

// The trailing backslash matters: NetworkDetail appends the interface name and \Connection to it
// directly.
constexpr std::string_view kConnections =
    "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";

// Widths of the detail record's fields, with their terminating NUL.
constexpr size_t kDescriptionWidth = 100, kTypeWidth = 30, kAddressWidth = 30, kConnectionWidth = 30,
                 kSpeedWidth = 20, kMtuWidth = 20, kIpWidth = 16, kServersWidth = 100, kHostWidth = 50,
                 kCompanyWidth = 50, kLeaseWidth = 50, kDriverDateWidth = 50;

// The width counts the terminating NUL, so the 16 of an address field leaves 15 bytes, just enough
// for 255.255.255.255.
std::string Cut(std::string_view text, size_t width) {
    return std::string(cp949::FitInBuffer(text, width));
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A file that cannot be read and an empty one both come back as an empty string; callers cannot
// tell them apart.
std::string ReadLine(const stdfs::path& file) {
    return Trimmed(qv::platform::read_kernel_file(file.string()).value_or(""));
}

// Gives -1 for a missing, empty, non-numeric or overflowing value, which is also what a stored -1
// reads as. Callers therefore treat a negative number as unknown.
int ReadNumber(const stdfs::path& file) {
    const std::string text = ReadLine(file);
    if (text.empty())
        return -1;
    try {
        return std::stoi(text);
    } catch (...) {
        return -1;
    }
}

// Turns 0x8086 into 8086; an id without the prefix passes through unchanged.
std::string HexId(std::string id) {
    if (id.starts_with("0x"))
        id.erase(0, 2);
    return id;
}

// The pages' local date and time; empty for a time localtime cannot place.
std::string LocalTimeText(std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    // tm_year counts from 1900, so the check below accepts years up to 9999 and keeps the year at
    // four digits.
    std::tm local{};
    if (!localtime_r(&when, &local) || local.tm_year + 1900 > 9999)
        return {};
    return common::FormatDateTime(local);
}

} // namespace

NetworkSources HostNetworkSources(const std::string& sys_root, const std::string& proc_root,
                                  std::function<std::optional<std::string>(const std::string&)> lookup) {
    NetworkSources s;
    s.sys_root = sys_root;
    s.proc_root = proc_root;
    s.reverse_lookup = std::move(lookup);
    if (auto folder = qv::platform::process::program_folder())
        s.vendors = sysinfo::ReadVendorNames(*folder);
    // An engaged optional is what makes NetworkDetail look for a DHCP lease; left empty, the
    // lookup is skipped.
    s.leases.emplace();
    s.modules = sysinfo::ModuleRoots{proc_root, "/lib/modules"};
    // Kept as a function so that each ReadNetworkAdapters call sees the addresses of that moment,
    // keyed by interface name as address and netmask.
    s.addresses = [] {
        std::map<std::string, std::pair<std::string, std::string>> out;
        for (const auto& [name, address] : net_state::ipv4_addresses())
            out[name] = {address.address, address.netmask};
        return out;
    };
    return s;
}

// Translates the kernel's ARPHRD numbers into the interface type numbers Windows uses. Unlisted
// types, and the -1 of a failed read, become 1, which InterfaceTypeName shows as Unknown.
int WindowsInterfaceType(int arp_type) {
    switch (arp_type) {
    case 1: // ARPHRD_ETHER
        return 6;
    case 800: // ARPHRD_IEEE802_TR
        return 9;
    case 774: // ARPHRD_FDDI
        return 15;
    case 512: // ARPHRD_PPP
        return 23;
    case 772: // ARPHRD_LOOPBACK
        return 24;
    case 256: // ARPHRD_SLIP
        return 28;
    default:
        return 1;
    }
}

std::string InterfaceTypeName(int windows_type) {
    switch (windows_type) {
    case 6:
        return "Ethernet";
    case 9:
        return "Token ring";
    case 15:
        return "FDDI";
    case 23:
        return "PPP";
    case 24:
        return "Loop Back";
    case 28:
        return "SLIP";
    default:
        return "Unknown";
    }
}

std::string NameServers(std::string_view resolv_conf) {
    std::istringstream lines{std::string(resolv_conf)};
    std::string line, out;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word, address;
        if (fields >> word >> address && word == "nameserver")
            out += (out.empty() ? "" : "/") + address;
    }
    return out;
}

// Addresses and default routes are fetched once, before the loop, and matched to each interface by
// name.
std::vector<NetworkAdapter> ReadNetworkAdapters(const NetworkSources& sources) {
    std::vector<NetworkAdapter> adapters;
    const stdfs::path net = stdfs::path(sources.sys_root) / "class" / "net";
    std::error_code ec;
    std::map<std::string, std::pair<std::string, std::string>> addresses;
    if (sources.addresses)
        addresses = sources.addresses();
    const auto routes = net_state::default_routes(
        qv::platform::read_kernel_file(sources.proc_root + "/net/route").value_or(""));
    // A folder that cannot be opened sets ec and gives an empty iteration, so the result is an
    // empty vector.
    for (const auto& entry : stdfs::directory_iterator(net, ec)) {
        NetworkAdapter a;
        a.name = entry.path().filename().string();
        const stdfs::path dir = entry.path();
        a.arp_type = ReadNumber(dir / "type");
        if (a.arp_type == 772) // the loopback is no adapter
            continue;
        a.hardware_address = ReadLine(dir / "address");
        a.mtu = ReadNumber(dir / "mtu");
        a.speed_mbps = ReadNumber(dir / "speed");
        // Kernel interface indexes start at 1, so 0 stands for an index that could not be read.
        a.ifindex = std::max(ReadNumber(dir / "ifindex"), 0);
        // The PCI device is the device itself or, for a virtio adapter, the one it hangs from.
        const stdfs::path device = stdfs::canonical(dir / "device", ec);
        // A purely virtual interface such as a bridge has no device link. It skips this block,
        // keeps pci unset and is later left off the page's list.
        if (!ec) {
            a.driver = stdfs::canonical(dir / "device" / "driver", ec).filename().string();
            a.module = sysinfo::DriverModule((dir / "device").string());
            // Climbs from the device towards the root until a folder's subsystem is pci. For a
            // virtio adapter the first folder belongs to the virtio bus and its parent is the PCI
            // device. The root ends the walk because it is its own parent.
            for (stdfs::path p = device; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
                // A folder without a subsystem link yields an empty path here, which does not
                // equal pci, so the climb goes on. The separate error code keeps such misses out
                // of ec.
                std::error_code sub;
                if (stdfs::canonical(p / "subsystem", sub).filename() == "pci") {
                    a.pci = true;
                    a.vendor_id = HexId(ReadLine(p / "vendor"));
                    // The ids come from the PCI folder p, not from the interface's own device.
                    // Driver e1000 with 0x8086 and 0x100e gives e1000 (8086:100e); without a
                    // driver the interface name takes its place.
                    a.description = (a.driver.empty() ? a.name : a.driver) + " (" + a.vendor_id + ":" +
                                    HexId(ReadLine(p / "device")) + ")";
                    break;
                }
            }
        }
        ec.clear();
        if (a.description.empty())
            a.description = a.name;
        if (auto it = addresses.find(a.name); it != addresses.end()) {
            a.ipv4 = it->second.first;
            a.netmask = it->second.second;
        }
        // The first default route of the interface wins when it has several.
        for (const auto& route : routes)
            if (route.interface == a.name) {
                a.gateway = route.gateway;
                break;
            }
        adapters.push_back(std::move(a));
    }
    // Directory order is unspecified. Sorting by name keeps the list stable between reads, and
    // with it the adapter NetworkContent picks as first.
    std::sort(adapters.begin(), adapters.end(),
              [](const NetworkAdapter& x, const NetworkAdapter& y) { return x.name < y.name; });
    return adapters;
}

// The registry may be null; the connection name is then empty and its row is left out.
PageTable NetworkDetail(const NetworkAdapter& adapter, const NetworkSources& sources,
                        const qv::platform::registry::Registry* registry) {
    const int type = WindowsInterfaceType(adapter.arp_type);
    // Six bytes of an Ethernet adapter; any other kind shows zeros.
    std::string hardware = "00:00:00:00:00:00";
    // Seventeen characters are six two-digit bytes and five colons; an address of another length
    // keeps the zeros.
    if (type == 6 && adapter.hardware_address.size() == 17) {
        hardware = adapter.hardware_address;
        for (char& c : hardware)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

    std::string connection;
    if (registry)
        connection =
            common::ReadRegistryText(*registry, Root::LocalMachine,
                                     std::string(kConnections) + adapter.name + "\\Connection", "Name")
                .value_or("");

    // Stays empty both without an IPv4 address and when the lookup finds no name.
    std::optional<std::string> host;
    if (!adapter.ipv4.empty() && sources.reverse_lookup)
        host = sources.reverse_lookup(adapter.ipv4);
    std::string servers, obtained, expires;
    // The DNS and lease rows depend on the reverse lookup: without a host name their texts stay
    // empty and no rows appear for them.
    if (host) {
        servers = NameServers(qv::platform::read_kernel_file(sources.resolv_conf).value_or(""));
        if (sources.leases)
            if (auto lease = qv::platform::dhcp_lease::current_lease(adapter.name, adapter.ifindex,
                                                                     adapter.ipv4, *sources.leases)) {
                obtained = lease->obtained ? LocalTimeText(*lease->obtained) : "";
                expires = lease->expires ? LocalTimeText(*lease->expires) : "";
            }
    }
    std::string driver_date;
    if (sources.modules)
        if (auto when = sysinfo::ModuleFileTime(*sources.modules, adapter.module))
            driver_date = common::FormatDriverDate(*when);

    PageTable t;
    t.columns = {{cp949("이름"), 150}, {cp949("값"), 350}};
    // Drops a row whose value is empty, so the calls below need no checks of their own; the others
    // are cut to their field's width.
    auto add = [&](const char* label, const std::string& value, size_t width) {
        if (!value.empty())
            t.Add({}, 7, {Cell{cp949(label), {}}, Cell{Cut(value, width), {}}});
    };
    // Adds a separator just when the last row carries a label. If the whole address group is
    // empty, the second call finds the first separator still last and adds nothing, so two blanks
    // never meet.
    auto blank = [&] {
        if (!t.rows.empty() && !t.rows.back().cells[0].text.empty())
            t.AddBlank();
    };
    add("장치설명", adapter.description, kDescriptionWidth);
    add("인터페이스 유형", InterfaceTypeName(type), kTypeWidth);
    add("하드웨어 주소", hardware, kAddressWidth);
    add("연결이름", connection, kConnectionWidth);
    // A negative speed means unknown and drops the row, while a speed of 0 is still shown.
    add("연결속도", adapter.speed_mbps >= 0 ? std::to_string(adapter.speed_mbps) + " Mbps" : "", kSpeedWidth);
    add("MTU", adapter.mtu >= 0 ? std::to_string(adapter.mtu) + cp949(" 바이트") : "", kMtuWidth);
    add("DHCP 임대시작", obtained, kLeaseWidth);
    add("DHCP 임대종료", expires, kLeaseWidth);
    blank();
    add("아이피", adapter.ipv4, kIpWidth);
    add("서브넷마스크", adapter.netmask, kIpWidth);
    add("게이트웨이", adapter.gateway, kIpWidth);
    add("DNS", servers, kServersWidth);
    add("호스트 네임", host.value_or(""), kHostWidth);
    blank();
    add("드라이버 날짜", driver_date, kDriverDateWidth);
    if (adapter.pci) {
        const std::string company = sysinfo::VendorNameOf(sources.vendors, adapter.vendor_id);
        const std::string product = GetVendorLink(company, "PRODUCT", "SOUND");
        const std::string driver = GetVendorLink(company, "DRIVER", "SOUND");
        add("회사이름", company, kCompanyWidth);
        // These two rows bypass add: they appear even when the link is empty, and their text is
        // not cut.
        t.Add({}, 12, {Cell{cp949("제품정보"), {}}, Cell{product, product}});
        t.Add({}, 12, {Cell{cp949("드라이버"), {}}, Cell{driver, driver}});
    }
    return t;
}

// Always returns two lists, the adapters and one detail table. Each list row carries the interface
// name as its key, which PageDetail uses to find the adapter again.
PageContent NetworkContent(const std::vector<NetworkAdapter>& adapters, const NetworkSources& sources,
                           const qv::platform::registry::Registry* registry) {
    PageTable list;
    list.columns = {{cp949("장치이름"), 500}};
    // Points into the caller's vector, which stays unchanged for the whole call.
    const NetworkAdapter* first = nullptr;
    for (const auto& a : adapters)
        if (a.pci) {
            list.Add(a.name, 4, {Cell{Cut(a.description, kDescriptionWidth), {}}});
            if (!first)
                first = &a;
        }
    PageContent content;
    content.lists.push_back(std::move(list));
    if (first) {
        content.lists.push_back(NetworkDetail(*first, sources, registry));
    } else {
        // The detail list keeps its headers even with nothing to show, so the page still gets its
        // second list.
        PageTable empty;
        empty.columns = {{cp949("이름"), 150}, {cp949("값"), 350}};
        content.lists.push_back(std::move(empty));
        content.status = cp949("PCI 버스에 연결된 네트워크 어댑터가 없습니다.");
    }
    return content;
}

// Returns false and leaves content untouched for another page's number, which is what lets
// FillPage try the fillers one after another.
bool FillNetworkPage(int page, const NetworkSources& sources,
                     const qv::platform::registry::Registry* registry, PageContent& content) {
    if (page != kNetworkPage)
        return false;
    content = NetworkContent(ReadNetworkAdapters(sources), sources, registry);
    return true;
}

} // namespace viewer
