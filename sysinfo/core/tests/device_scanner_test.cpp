#include "device_scanner.h"
#include "host_tools.h"
#include "platform/info_drivers.h"
#include "platform/registry.h"
#include "platform/service_driver.h"
#include "qv_paths.h"
#include "record_bytes.h"
#include "support/zip_archive.h"
#include "targetgen/targetgen.h"
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace sysinfo;
using sysinfo_test::Text;
namespace stdfs = std::filesystem;
namespace drivers = qv::platform::info_drivers;

// Records are separated by '^' and fields by '|', in the order bus, device, function, vendor ID,
// device ID, class, subsystem and revision.
TEST(DeviceScanner, ParsesTheDriversAnswer) {
    DeviceScanner scanner;
    scanner.Parse("0|1|0|8086|7190|060000|00000000|03^");
    ASSERT_EQ(scanner.Count(), 1);
    // SubSystemID2 is the vendor ID and device ID joined, 8086 + 7190, and not the 00000000 field
    // of the answer. It has the same form as the keys of P.DLL below.
    EXPECT_EQ(scanner.Field(0, "SubSystemID2"), "80867190");
    EXPECT_EQ(scanner.Field(0, "RevisionID"), "03");
    EXPECT_EQ(scanner.Field(0, "Name"), "");

    // Empty records and fields are skipped: the fields after an empty one move up.
    scanner.Parse("^^0||1|0|8086|1237|060000|00000000|02|extra^1|2|3|10EC");
    // A new Parse replaces the earlier list, so the count is 2 and not 3. In "0||1|0|8086" the
    // empty field is dropped and 1 becomes Device; the ninth value, "extra", has no place and
    // leaves RevisionID alone.
    ASSERT_EQ(scanner.Count(), 2);
    EXPECT_EQ(scanner.Field(0, "Device"), "1");
    EXPECT_EQ(scanner.Field(0, "RevisionID"), "02");
    EXPECT_EQ(scanner.Field(1, "VendorID"), "10EC");
    EXPECT_EQ(scanner.Field(1, "SubSystemID2"), ""); // fewer than seven fields

    // A record is split in a 256-byte buffer: text past 255 bytes is not read.
    scanner.Parse(std::string(250, '7') + "|1|2|3|4|5|6|7");
    // The 250 sevens and "|1|2|" fill exactly 255 bytes, so the 3 that would be the vendor ID is
    // the first character lost.
    EXPECT_EQ(scanner.Field(0, "Device"), "1");
    EXPECT_EQ(scanner.Field(0, "Function"), "2");
    EXPECT_EQ(scanner.Field(0, "VendorID"), "");
}

TEST(DeviceScanner, NamesFromTheTables) {
    DeviceScanner scanner;
    // Devices 0 and 1 share the key 80867190, device 2 (80867110) has no line in P.DLL, and device
    // 3 has lower-case IDs to try the comparison of keys.
    scanner.Parse("0|0|0|8086|7190|060000|00000000|03^0|1|0|8086|7190|060000|00000000|03^"
                  "0|2|0|8086|7110|060100|00000000|02^0|3|0|1af4|1041|020000|00011af4|01");
    // The key is eight characters, vendor then device ID. A key with a blank inside and a line
    // without a tab name nothing, and blanks after the tab are not part of the name.
    scanner.NameFromTable("P.DLL", "80867190\t440BX Host bridge\r\n"
                                   "1AF4 041\tkey with a blank\r\n"
                                   "1af41041\t   Virtio network\r\n"
                                   "12345678 no tab\r\n");
    // This table is keyed by the four-character vendor ID alone, and C.DLL below by the
    // six-character class.
    scanner.NameFromTable("V.DLL",
                          "8086\tIntel Corporation\r\n8086\tRenamed Intel\r\n1AF4\tRed Hat, Inc.\r\n");
    scanner.NameFromTable("C.DLL", "060000\tHost bridge\r\n060100\tISA bridge\r\n");
    // The key matches device 0, but a table of an unknown name must change nothing: the name from
    // P.DLL stays.
    scanner.NameFromTable("X.DLL", "80867190\tnot a table\r\n");
    // Two devices with the same ids both get the name.
    EXPECT_EQ(scanner.Field(0, "Name"), "440BX Host bridge");
    EXPECT_EQ(scanner.Field(1, "Name"), "440BX Host bridge");
    EXPECT_EQ(scanner.Field(2, "Name"), "");
    EXPECT_EQ(scanner.Field(3, "Name"), "Virtio network"); // keys compared without regard to case
    // A vendor's first line names every device of the vendor; a second line keeps the first name.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scanner.Field(i, "VendorName"), "Intel Corporation") << i;
    EXPECT_EQ(scanner.Field(3, "VendorName"), "Red Hat, Inc.");
    EXPECT_EQ(scanner.Field(0, "DeviceType"), "Host bridge");
    EXPECT_EQ(scanner.Field(2, "DeviceType"), "ISA bridge");
    EXPECT_EQ(scanner.Field(3, "DeviceType"), "");

    DeviceInfoRecord r;
    // With each byte set to 0xAB first, a byte that FillRecord leaves alone shows up as not zero.
    std::memset(&r, 0xAB, sizeof r);
    scanner.FillRecord(3, r);
    EXPECT_EQ(Text(r.vendor_id), "1af4");
    EXPECT_EQ(Text(r.subsystem_id), "00011af4");
    EXPECT_EQ(Text(r.class_id), "020000");
    EXPECT_EQ(r.device_type[0], '\0');
    EXPECT_EQ(r.device_type[49], '\0'); // all set to 0 first
    // Four devices are listed, so 4 is the first index past the end. An index out of range clears
    // the whole record instead of leaving the old bytes in it.
    for (int index : {4, -1, 1000}) {
        std::memset(&r, 0xAB, sizeof r);
        scanner.FillRecord(index, r);
        EXPECT_EQ(sysinfo_test::Bytes(r), std::string(sizeof r, '\0')) << index;
    }
}

TEST(DeviceScanner, NamesFromAnEncipheredArchive) {
    DeviceScanner scanner;
    scanner.Parse("0|0|0|8086|7190|060000|00000000|03");
    const std::string password = ReportArchivePassword();
    // One table name is in lower case and still has to be recognised, while readme.txt must be
    // passed over.
    auto archive = WriteZipArchive({{"readme.txt", "not a table"},
                                    {"p.dll", "80867190\tHost bridge name\r\n"},
                                    {"V.DLL", "8086\tIntel\r\n"}},
                                   password);
    ASSERT_TRUE(archive);
    // A wrong password has to report failure and leave the devices unnamed, so the names checked
    // after the next call can only come from that call.
    EXPECT_FALSE(scanner.NameFromArchive(*archive, "another password"));
    EXPECT_EQ(scanner.Field(0, "Name"), "");
    ASSERT_TRUE(scanner.NameFromArchive(*archive, password));
    EXPECT_EQ(scanner.Field(0, "Name"), "Host bridge name");
    EXPECT_EQ(scanner.Field(0, "VendorName"), "Intel");
    // These four bytes are just the signature of a ZIP entry header with nothing behind it: the
    // archive is refused.
    EXPECT_FALSE(scanner.NameFromArchive(std::vector<std::uint8_t>{'P', 'K', 3, 4}, password));

    // The password: digest and seed characters in turn (the seed's MD5 from openssl).
    const std::string md5 =
        sysinfo_test::RunCommand("printf '%s' '" + std::string(kReportPasswordSeed) + "' | openssl md5 -r");
    // Where openssl gives no digest the output is too short, and this comparison is left out.
    if (md5.size() >= 10) {
        std::string want;
        // Ten turns give 20 characters, each turn an upper-case digest character and then the seed
        // character of the same index: a digest "ab..." with a seed "xy..." would start "AxBy".
        for (std::size_t i = 0; i < 10; ++i)
            want +=
                {static_cast<char>(std::toupper(static_cast<unsigned char>(md5[i]))), kReportPasswordSeed[i]};
        EXPECT_EQ(password, want);
    }
}

namespace {

// Writes one attribute file with the closing newline that sysfs files have, so the reader must
// strip it.
void WriteAttribute(const stdfs::path& dir, const char* name, const char* value) {
    stdfs::create_directories(dir);
    std::ofstream(dir / name) << value << "\n";
}

// A sysfs tree with two PCI devices.
void MakePciTree(const stdfs::path& sys) {
    const stdfs::path bus = sys / "bus/pci/devices";
    WriteAttribute(bus / "0000:00:1f.3", "vendor", "0x8086");
    WriteAttribute(bus / "0000:00:1f.3", "device", "0xa348");
    WriteAttribute(bus / "0000:00:1f.3", "class", "0x040300");
    WriteAttribute(bus / "0000:00:1f.3", "revision", "0x10");
    WriteAttribute(bus / "0000:00:1f.3", "subsystem_vendor", "0x1028");
    WriteAttribute(bus / "0000:00:1f.3", "subsystem_device", "0x0869");
    // No revision or subsystem files here: the list has to put zeros in their place. The device is
    // also written after 1f.3 but expected before it.
    WriteAttribute(bus / "0000:00:00.0", "vendor", "0x8086");
    WriteAttribute(bus / "0000:00:00.0", "device", "0x3ec2");
    WriteAttribute(bus / "0000:00:00.0", "class", "0x060000");
    WriteAttribute(bus / "0000:02:00.0", "vendor", "0x10de"); // no class: left out
}

// A writable target whose registry takes the driver services.
qv::platform::registry::Registry MakeTarget(const platform_test::TempDir& dir) {
    // The registry files lie in the caller's temporary folder, so that folder has to outlive the
    // registry returned.
    const std::string prefix = (dir.path() / "prefix").string();
    auto description = targetgen::parse_description("");
    EXPECT_TRUE(targetgen::build_target(*description, prefix, {}));
    auto registry = qv::platform::registry::Registry::open(
        {prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
    EXPECT_TRUE(registry);
    return *registry;
}

// A scan must take its service key away whether it succeeds or fails, so the tests ask this after
// each Scan.
bool ServiceKeyLeft(const qv::platform::registry::Registry& registry) {
    return registry.key_exists(qv::platform::registry::Root::LocalMachine,
                               "System\\CurrentControlSet\\Services\\ZaRizareViro");
}

} // namespace

TEST(DeviceScanner, StandInListsTheSysfsTree) {
    platform_test::TempDir dir("qv-sysinfo");
    MakePciTree(dir.path() / "sys");
    auto list = drivers::read_pci_device_list((dir.path() / "sys").string());
    ASSERT_TRUE(list);
    // Slot 1f.3 is written in decimal as 31|3, and IDs lose their 0x and become upper case. The
    // subsystem puts the device before the vendor: 0869 and 1028 give 08691028.
    EXPECT_EQ(*list, "0|0|0|8086|3EC2|060000|00000000|00^0|31|3|8086|A348|040300|08691028|10");
    EXPECT_EQ(drivers::read_pci_device_list((dir.path() / "empty").string()).error().code(),
              qv::ErrorCode::NotFound);
}

TEST(DeviceScanner, ScanThroughTheDriverService) {
    platform_test::TempDir dir("qv-sysinfo");
    auto registry = MakeTarget(dir);
    qv::UseDriverServiceTarget(registry);
    const stdfs::path folder = dir.path() / "program";
    stdfs::create_directories(folder);

    // A tree of more devices than 2,048 bytes hold: the answer is not cut.
    const stdfs::path sys = dir.path() / "sys";
    // The bus numbers run from 00 to 4f in hex, so the last device has bus 79. At 35 or 36 bytes a
    // record with its separator, the 80 devices make about 2,870 bytes.
    for (int i = 0; i < 80; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "0000:%02x:00.0", i);
        WriteAttribute(sys / "bus/pci/devices" / name, "vendor", "0x8086");
        WriteAttribute(sys / "bus/pci/devices" / name, "device", "0x7190");
        WriteAttribute(sys / "bus/pci/devices" / name, "class", "0x060000");
    }
    auto standins = drivers::register_info_drivers(sys.string());

    DeviceScanner scanner;
    EXPECT_EQ(scanner.Scan(folder.string()), 0) << "no driver file beside the program";
    EXPECT_FALSE(ServiceKeyLeft(registry));

    std::ofstream(folder / "ZaRizareViro.sys") << "stand-in";
    auto archive = WriteZipArchive({{"P.DLL", "80867190\tHost bridge name\r\n"}}, ReportArchivePassword());
    // Scan takes the names from report.dll in the same folder, which is a ZIP archive under the
    // report password. Binary mode keeps its bytes unchanged.
    std::ofstream(folder / "report.dll", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive->data()), static_cast<std::streamsize>(archive->size()));
    ASSERT_EQ(scanner.Scan(folder.string()), 1);
    EXPECT_EQ(scanner.Count(), 80);
    EXPECT_EQ(scanner.Field(79, "Bus"), "79");
    EXPECT_EQ(scanner.Field(79, "Name"), "Host bridge name");
    EXPECT_FALSE(ServiceKeyLeft(registry));

    // Without a PCI bus (a container) the scan fails and the last list stays.
    auto empty = drivers::register_info_drivers((dir.path() / "no-sys").string());
    EXPECT_EQ(scanner.Scan(folder.string()), 0);
    EXPECT_EQ(scanner.Count(), 80);
    EXPECT_FALSE(ServiceKeyLeft(registry));
}

namespace {

// "00:1f.3 0403: 8086:a348 (rev 10)" lines of lspci -n, and the quoted fields of lspci -mm.
std::vector<std::string> Lines(const std::string& text) {
    // Empty lines are dropped, so a command that prints nothing gives an empty list, which the
    // live test takes as a reason to skip.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// After each field "at" moves to the closing quote, so the next search finds the following opening
// quote. The unquoted slot and options between fields are passed over, and a quote never closed
// ends the list.
std::vector<std::string> Quoted(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
        const auto end = line.find('"', at + 1);
        if (end == std::string::npos)
            break;
        fields.push_back(line.substr(at + 1, end - at - 1));
        at = end;
    }
    return fields;
}

// The cast is needed because tolower is undefined for negative values, which a plain char can
// hold.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// This host's PCI devices against lspci, named by the report.dll the build made from Debian's pci.ids.
TEST(DeviceScannerLive, MatchesLspci) {
    if (!stdfs::exists("/sys/bus/pci/devices"))
        GTEST_SKIP() << "no PCI bus in sysfs (a container): the scan gives 0";
    const auto numeric = Lines(sysinfo_test::RunCommand("lspci -n 2>/dev/null"));
    const auto machine = Lines(sysinfo_test::RunCommand("lspci -mm 2>/dev/null"));
    // Line i of both outputs is read together with device i of the scan, so the two lists have to
    // be equally long.
    if (numeric.empty() || machine.size() != numeric.size())
        GTEST_SKIP() << "lspci (pciutils) is not installed";
    platform_test::TempDir dir("qv-sysinfo");
    auto registry = MakeTarget(dir);
    qv::UseDriverServiceTarget(registry);
    auto standins = drivers::register_info_drivers("/sys");
    DeviceScanner scanner;
    ASSERT_EQ(scanner.Scan(QV_BIN_DIR), 1);
    EXPECT_FALSE(ServiceKeyLeft(registry));
    ASSERT_EQ(scanner.Count(), static_cast<int>(numeric.size()));
    for (int i = 0; i < scanner.Count(); ++i) {
        SCOPED_TRACE(numeric[static_cast<std::size_t>(i)]);
        // A line such as "00:1f.3 0403: 8086:a348 (rev 10)" splits at the blanks; the class keeps
        // its colon and the IDs stay one word.
        std::istringstream in(numeric[static_cast<std::size_t>(i)]);
        std::string slot, klass, ids;
        in >> slot >> klass >> ids;
        DeviceInfoRecord r{};
        scanner.FillRecord(i, r);
        EXPECT_EQ(Lower(Text(r.vendor_id)) + ":" + Lower(Text(r.device_id)), ids);
        // The record holds six class digits and lspci prints four: 040300 is cut to "0403:" for
        // the comparison.
        EXPECT_EQ(Lower(Text(r.class_id)).substr(0, 4) + ":", klass);
        const auto fields = Quoted(machine[static_cast<std::size_t>(i)]);
        ASSERT_GE(fields.size(), 3u);
        // lspci says "Device 0d57" or "Unassigned class [ffff]" for what pci.ids does not name.
        if (!fields[0].ends_with("]")) {
            EXPECT_EQ(Text(r.device_type), fields[0]);
        }
        EXPECT_EQ(Text(r.vendor_name), fields[1]);
        EXPECT_EQ(Text(r.name), fields[2].starts_with("Device ") ? "" : fields[2]);
    }
}
