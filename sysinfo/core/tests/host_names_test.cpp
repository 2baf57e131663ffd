// Vendor names from report.dll's vendor table and driver dates from the kernel's module files, and the
// display record they complete.

#include "host_tools.h"
#include "platform/process.h"
#include "record_bytes.h"
#include "sysinfo/display_devices.h"
#include "sysinfo/host_names.h"
#include "test_files.h"
#include "video_info.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace sysinfo;
using sysinfo_test::Text;
namespace stdfs = std::filesystem;

namespace {

// Creates the folders above the file first, so a test can lay out a tree in any order. Binary mode
// writes the text as given.
void Write(const stdfs::path& file, const std::string& text) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// File times have a clock of their own, whose epoch may differ from the system clock's, so the
// time is converted and not just copied.
void SetTime(const stdfs::path& file, std::time_t when) {
    stdfs::last_write_time(file,
                           std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
}

// Slot -> the fields of `lspci -vmm` (names) or `lspci -vmmn` (numbers).
std::map<std::string, std::map<std::string, std::string>> LspciRecords(const std::string& output) {
    // Lines have the form "Key:<tab>value"; the blank line between two devices has no such
    // separator and is skipped. Slot is the first line of a device, so the lines after it are
    // stored under the right one: "Slot: 00:1f.3" and then "Vendor: 8086" give
    // records["00:1f.3"]["Vendor"] = "8086".
    std::map<std::string, std::map<std::string, std::string>> records;
    std::istringstream lines(output);
    std::string line, slot;
    while (std::getline(lines, line)) {
        const auto tab = line.find(":\t");
        if (tab == std::string::npos)
            continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 2);
        if (key == "Slot")
            slot = value;
        records[slot][key] = value;
    }
    return records;
}

} // namespace

TEST(VendorNames, TableLines) {
    // A key counts only with four characters and no blank, and is stored in upper case. The 1234
    // line stands behind a NUL and must not appear. It starts a new literal because "\01234" in
    // one piece would be read as the octal escape \012 followed by 34.
    const auto names = ParseVendorTable("10de\tNVIDIA Corporation\r\n"
                                        "8086\t  Intel Corporation\r\n"
                                        "8086\tIntel again\r\n" // a repeated line keeps the first name
                                        "12 4\tBlank inside the key\r\n"
                                        "123\tshort key\r\n"
                                        "abcd no tab\r\n"
                                        "\r\n"
                                        "1002\tATI\0"
                                        "1234\tafter the NUL\r\n");
    const std::map<std::string, std::string> want{
        {"10DE", "NVIDIA Corporation"}, {"8086", "Intel Corporation"}, {"1002", "ATI"}};
    // The whole table is compared, so a line that should have been refused fails the test as much
    // as a missing one.
    EXPECT_EQ(names, (VendorNames(want.begin(), want.end())));
    // The lookup takes the ID with or without 0x and in either case, so the text of a sysfs vendor
    // file can be passed as it is. An unknown or empty ID gives an empty name.
    EXPECT_EQ(VendorNameOf(names, "0x10de"), "NVIDIA Corporation");
    EXPECT_EQ(VendorNameOf(names, "10DE"), "NVIDIA Corporation");
    EXPECT_EQ(VendorNameOf(names, "0x1af4"), "");
    EXPECT_EQ(VendorNameOf(names, ""), "");
}

// The report.dll the build lays beside the programs names the host's PCI vendors as lspci names them.
TEST(VendorNames, TheBuiltArchiveNamesTheHostsVendorsAsLspciDoes) {
    const auto folder = qv::platform::process::program_folder();
    ASSERT_TRUE(folder);
    const auto names = ReadVendorNames(*folder);
    // Checked before the skip below, so a missing or unreadable report.dll fails the test even on
    // a host without lspci.
    ASSERT_FALSE(names.empty()) << "report.dll beside the test";
    // The same devices are listed twice, once as numbers and once as names, and joined by slot:
    // the number is looked up in the table and the name is what it should give.
    const auto numbers = LspciRecords(sysinfo_test::RunCommand("lspci -vmmn 2>/dev/null"));
    const auto words = LspciRecords(sysinfo_test::RunCommand("lspci -vmm 2>/dev/null"));
    if (numbers.empty())
        GTEST_SKIP() << "lspci lists no PCI device here";
    int named = 0;
    for (const auto& [slot, fields] : numbers) {
        SCOPED_TRACE(slot);
        const std::string vendor = fields.at("Vendor");
        const std::string word = words.at(slot).at("Vendor");
        // lspci writes "Vendor 1af4" for a vendor its table lacks.
        EXPECT_EQ(VendorNameOf(names, vendor), word.starts_with("Vendor ") ? "" : word);
        // Counts the vendors lspci could name, so that the test can't pass on comparisons of empty
        // strings alone.
        named += !word.starts_with("Vendor ");
    }
    EXPECT_GT(named, 0);
    // A folder that doesn't exist gives an empty table, not an error.
    EXPECT_TRUE(ReadVendorNames("/nonexistent").empty());
}

TEST(KernelModules, ModuleFileOfModulesDep) {
    // Each line is a module file, a colon and the files it depends on. Only the part before the
    // colon may match.
    const std::string dep = "kernel/drivers/net/virtio_net.ko.xz: kernel/net/core/failover.ko.xz\n"
                            "kernel/sound/pci/hda/snd-hda-intel.ko.zst: kernel/sound/snd.ko.zst\n"
                            "kernel/drivers/scsi/sd_mod.ko:\n"
                            "kernel/drivers/gpu/drm/i915/i915.ko\n" // no colon: not a module line
                            "updates/dkms/nvidia.ko.gz:\n"
                            "kernel/drivers/foo/virtio_net_extra.ko:\n";
    // The module name is compared with the file name up to ".ko", whatever compression ending
    // follows, and '-' and '_' count as the same. The whole name has to match: "virtio" must not
    // find virtio_net, and an empty name finds nothing.
    struct Row {
        const char* module;
        const char* file;
    } rows[] = {
        {"virtio_net", "kernel/drivers/net/virtio_net.ko.xz"},
        {"snd_hda_intel", "kernel/sound/pci/hda/snd-hda-intel.ko.zst"},
        {"snd-hda-intel", "kernel/sound/pci/hda/snd-hda-intel.ko.zst"},
        {"sd_mod", "kernel/drivers/scsi/sd_mod.ko"},
        {"nvidia", "updates/dkms/nvidia.ko.gz"},
        {"i915", ""},
        {"virtio", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.module);
        EXPECT_EQ(ModuleFileIn(dep, row.module), row.file);
    }
}

TEST(Video, MakerMemoryAndDriverDateOfTheCards) {
    platform_test::TempDir dir("qv-video");
    const stdfs::path sys = dir.path() / "sys";
    // The first root gives the running kernel's release, read from sys/kernel/osrelease, and the
    // second holds a folder for each release. Together they lead to
    // modules/6.1.0-test/modules.dep.
    const ModuleRoots modules{(dir.path() / "proc").string(), (dir.path() / "modules").string()};
    Write(dir.path() / "proc/sys/kernel/osrelease", "6.1.0-test\n");
    // The paths are relative to the release folder. Only the amdgpu file is created below, so
    // bochs can be found in the list but has no date.
    Write(dir.path() / "modules/6.1.0-test/modules.dep",
          "kernel/drivers/gpu/drm/amd/amdgpu/amdgpu.ko.xz: kernel/drivers/gpu/drm/drm.ko.xz\n"
          "kernel/drivers/gpu/drm/tiny/bochs.ko.xz:\n");
    const stdfs::path amdgpu_file =
        dir.path() / "modules/6.1.0-test/kernel/drivers/gpu/drm/amd/amdgpu/amdgpu.ko.xz";
    Write(amdgpu_file, "module");
    // tm_year counts from 1900 and tm_mon from 0, so this is 14 March 2025. At noon local time a
    // daylight-saving shift of an hour can't move the date.
    std::tm noon{};
    noon.tm_year = 2025 - 1900, noon.tm_mon = 2, noon.tm_mday = 14, noon.tm_hour = 12;
    SetTime(amdgpu_file, std::mktime(&noon));

    // card0: a bochs card (module listed, file missing) whose frame buffer is its largest memory region;
    // card1: an amdgpu card that states its memory.
    struct Card {
        // A resource line holds start, end and flags, with the end included: fd000000 to fdffffff
        // is 0x1000000 bytes, or 16 MB. A null vram writes no mem_info_vram_total, so the size
        // must come from the regions.
        const char* name;
        const char* driver;
        const char* vendor;
        const char* resource;
        const char* vram;
    } cards[] = {
        {"card0", "bochs-drm", "0x1234",
         "0x00000000fd000000 0x00000000fdffffff 0x0000000000042208\n" // 16 MB prefetchable memory
         "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
         "0x00000000fe000000 0x00000000feffffff 0x0000000000040200\n"  // 16 MB memory too
         "0x000000000000c000 0x000000000fffffff 0x0000000000040101\n", // I/O ports, not memory
         nullptr},
        {"card1", "amdgpu", "0x1002", "0x00000000e0000000 0x00000000efffffff 0x000000000014220c\n",
         "8573157376\n"},
    };
    for (const auto& c : cards) {
        // The links form the chain that sysfs has: class/drm/card0/device leads to the PCI folder,
        // its driver link to the driver, and the driver's module link to the module.
        const stdfs::path pci = sys / "devices/pci0000:00" / c.name;
        Write(pci / "vendor", std::string(c.vendor) + "\n");
        Write(pci / "device", "0x1111\n");
        Write(pci / "resource", c.resource);
        if (c.vram)
            Write(pci / "mem_info_vram_total", c.vram);
        const stdfs::path driver = sys / "bus/pci/drivers" / c.driver;
        stdfs::create_directories(driver);
        // The driver is called bochs-drm but its module bochs, so the name in modules.dep is not
        // the driver's folder name.
        const std::string module = std::string(c.driver) == "amdgpu" ? "amdgpu" : "bochs";
        stdfs::create_directories(sys / "module" / module);
        stdfs::create_directory_symlink(sys / "module" / module, driver / "module");
        stdfs::create_directory_symlink(driver, pci / "driver");
        stdfs::create_directories(sys / "class/drm" / c.name);
        stdfs::create_directory_symlink(pci, sys / "class/drm" / c.name / "device");
    }

    DisplayNaming naming{ParseVendorTable("1002\tAdvanced Micro Devices, Inc. [AMD/ATI]\r\n"), modules};
    const auto devices = ReadDisplayDevices(sys.string(), naming);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].manufacturer, "");  // 1234 is not in the table
    // The I/O range runs from c000 to 0fffffff, almost 256 MB, and would win if it were counted.
    EXPECT_EQ(devices[0].memory, "16 MB");   // the larger of two equal regions, I/O ports not counted
    EXPECT_EQ(devices[0].driver_date, "");   // bochs is listed but its file is not there
    // 8573157376 bytes divided by 1048576 is 8176.
    EXPECT_EQ(devices[1].memory, "8176 MB"); // the driver's own figure wins over the 256 MB window
    EXPECT_EQ(devices[1].driver_date, "2025-03-14");

    auto r = sysinfo_test::Marked<VideoInfoRecord>();
    // The record has room for one card, and here it takes the values of card1 although card0 comes
    // first in the list.
    FillVideoRecord(devices, r);
    // The 30-byte maker field keeps 29 characters and its NUL.
    EXPECT_EQ(Text(r.manufacturer), "Advanced Micro Devices, Inc. ");
    EXPECT_EQ(Text(r.memory), "8176 MB");
    EXPECT_EQ(Text(r.driver_date), "2025-03-14");

    // Without module roots no date is looked for; without a table no maker.
    const auto plain = ReadDisplayDevices(sys.string());
    EXPECT_EQ(plain[1].driver_date, "");
    EXPECT_EQ(plain[1].manufacturer, "");
    EXPECT_EQ(plain[1].memory, "8176 MB");
}

TEST(Video, LargestMemoryRegionOfAResourceFile) {
    // The size is end - start + 1, so 0x1000 to 0x1fff gives 4096. An unused row of zeros would
    // give 1 by that sum and has to be left out, and an end before the start must not wrap round
    // to a huge size.
    struct Row {
        const char* what;
        std::string resource;
        unsigned long long size;
    } rows[] = {
        {"empty", "", 0},
        {"only I/O", "0x000000000000c000 0x000000000000c03f 0x0000000000040101\n", 0},
        {"unused rows", "0x0000000000000000 0x0000000000000000 0x0000000000000000\n", 0},
        {"end before start", "0x00000000fe000000 0x00000000fd000000 0x0000000000040200\n", 0},
        {"64-bit window", "0x0000004000000000 0x00000040ffffffff 0x000000000014220c\n", 4ull << 30},
        {"garbage then a region", "not a line\n0x1000 0x1fff 0x200", 4096},
    };
    // The last row also has no closing newline and uses short numbers: a bad line is passed over
    // and the region after it still counts. The 4 GB row needs 64-bit arithmetic throughout.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(LargestMemoryRegion(row.resource), row.size);
    }
}
