// The storage page: capacity texts, the details' rows, a fixture sysfs tree, and the host's disks beside
// lsblk.

#include "../../../platform/tests/test_files.h"
#include "temp_folder.h"
#include "viewer/storage_page.h"
#include "viewer/text_forms.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace {

using namespace viewer;
namespace stdfs = std::filesystem;

// CapacityText divides by 1,000,000,000 and drops the remainder, so 999999999 bytes give "0 GB"
// and 274877906944 (256 times 2^30) give "274 GB". The largest 64-bit value guards against an
// overflow or a signed conversion on the way.
TEST(StoragePage, CapacityInThousandsTruncated) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } table[] = {{80026361856ull, "80 GB"},
                 {999999999ull, "0 GB"},
                 {1000000000ull, "1 GB"},
                 {274877906944ull, "274 GB"},
                 {0, "0 GB"},
                 {18446744073709551615ull, "18446744073 GB"}};
    for (const auto& row : table)
        EXPECT_EQ(CapacityText(row.bytes), row.text) << row.bytes;
}

TEST(StoragePage, DetailsLeaveOutEmptyRowsAndNameSeagate) {
    // The vendor and driver stay unset: the maker then has to come from the model, and the rows
    // that would have no text have to disappear.
    BlockDevice d;
    d.name = "sda";
    d.model = "ST380011A";
    d.bus = "ATA";
    d.bytes = 80026361856ull;
    const PageTable t = StorageDetail(d);
    std::vector<std::string> labels;
    for (const auto& row : t.rows)
        labels.push_back(row.cells[0].text);
    // No driver rows, so no blank row at the top; the maker row named from the product.
    EXPECT_EQ(labels,
              (std::vector<std::string>{cp949("제조자"), cp949("제품명"), cp949("버스 유형"),
                                        cp949("포맷 후 용량"), "", cp949("회사이름"), cp949("제품정보")}));
    EXPECT_EQ(t.Text(0, 1), "Seagate");
    EXPECT_EQ(t.Text(3, 1), "80 GB");
    // The link is built from the derived maker "Seagate", since d.vendor is still empty here. The
    // cell's text is the address itself.
    EXPECT_EQ(t.rows.back().cells[1].link, GetVendorLink("Seagate", "PRODUCT", "HDD"));
    EXPECT_EQ(t.rows.back().cells[1].text, t.rows.back().cells[1].link);

    // A vendor the device reports wins over the one derived from the model, which is still the
    // ST380011A. With a driver but no driver date the top group is one row, so the blank row is 1
    // and the maker moves from row 0 to row 2.
    d.vendor = "WDC";
    d.driver = "sd";
    EXPECT_EQ(StorageDetail(d).Text(0, 1), "sd");
    EXPECT_EQ(StorageDetail(d).Text(1, 0), ""); // blank after the driver group
    EXPECT_EQ(StorageDetail(d).Text(2, 1), "WDC");
}

// Creates the missing parent folders, so fixture files can be written in any order. The added
// newline is one the reader has to strip. The unnamed stream closes at the end of its statement,
// so the file is complete on return.
void Write(const stdfs::path& path, const std::string& text) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

TEST(StoragePage, AFixtureSysfsTree) {
    qv_test::TempFolder sys("qv-viewer-block");
    const stdfs::path block = sys.path() / "block";
    Write(block / "sdb" / "dev", "8:16");
    // Sizes count 512-byte sectors: 156301488 * 512 = 80026361856 bytes, the 80 GB of the tests
    // above.
    Write(block / "sdb" / "size", "156301488");
    // The padding after the model must be gone in what ReadBlockDevices returns, or the label
    // would read "ST380011A       (sdb)".
    Write(block / "sdb" / "device" / "model", "ST380011A      ");
    Write(block / "sdb" / "device" / "rev", "3.06");
    Write(block / "sdb" / "sdb1" / "partition", "1");
    Write(block / "sdb" / "sdb1" / "size", "2048");
    // A loop device of size 0 is left out, while loop1 with 8 sectors is listed as a disk.
    Write(block / "loop0" / "dev", "7:0");
    Write(block / "loop0" / "size", "0");
    Write(block / "loop1" / "dev", "7:1");
    Write(block / "loop1" / "size", "8");
    Write(block / "loop1" / "loop" / "backing_file", "/tmp/image");
    Write(block / "ram0" / "dev", "1:0");
    // ram0 has no size file, but zram0 has a size well above zero, so leaving out empty devices is
    // not enough to drop it.
    Write(block / "zram0" / "dev", "253:0");
    Write(block / "zram0" / "size", "8388608");
    Write(block / "zram0" / "comp_algorithm", "lzo [lz4] zstd");
    const auto devices = ReadBlockDevices(sys.path().string());
    // An assertion that ends the test, because the lines below index the devices. The expected
    // order is by name, with a partition after its disk: loop1, sdb, sdb1.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(DeviceKey(devices[0]), "disk:loop1");
    EXPECT_EQ(DeviceKey(devices[1]), "disk:sdb");
    EXPECT_EQ(DeviceKey(devices[2]), "volume:sdb1");
    EXPECT_EQ(devices[1].bytes, 156301488ull * 512);
    EXPECT_EQ(devices[1].model, "ST380011A");
    EXPECT_EQ(DeviceLabel(devices[1]), "ST380011A (sdb)");
    EXPECT_EQ(devices[2].bytes, 2048u * 512);

    const PageContent page = StorageContent(devices);
    ASSERT_EQ(page.lists.size(), 2u);
    EXPECT_EQ(page.lists[0].rows.size(), 3u);
    EXPECT_EQ(page.lists[0].rows[2].image, 22);
    EXPECT_TRUE(page.status.empty());
    // No block devices: both lists empty and the status says why.
    qv_test::TempFolder none("qv-viewer-noblock");
    const PageContent empty = StorageContent(ReadBlockDevices(none.path().string()));
    EXPECT_TRUE(empty.lists[0].rows.empty());
    EXPECT_TRUE(empty.lists[1].rows.empty());
    EXPECT_FALSE(empty.status.empty());
}

// The driver's date is its module file's (sd's module is sd_mod); a driver built into the kernel has none.
TEST(StoragePage, DriverDateFromTheModuleFile) {
    qv_test::TempFolder root("qv-viewer-modules");
    // The links form the chain that leads to a date: block/sda/device to the device, its driver
    // link to bus/scsi/drivers/sd, and that folder's module link to module/sd_mod. The driver's
    // name comes from the second step and the module's from the third. virtio_blk gets no module
    // link, so its chain ends at the driver.
    const stdfs::path sys = root.path() / "sys";
    Write(sys / "block/sda/dev", "8:0");
    Write(sys / "block/sda/size", "2048");
    Write(sys / "block/vda/dev", "254:0");
    Write(sys / "block/vda/size", "2048");
    stdfs::create_directories(sys / "module/sd_mod");
    for (const char* driver : {"scsi/drivers/sd", "virtio/drivers/virtio_blk"})
        stdfs::create_directories(sys / "bus" / driver);
    stdfs::create_directory_symlink(sys / "module/sd_mod", sys / "bus/scsi/drivers/sd/module");
    stdfs::create_directories(sys / "devices/target0/0:0:0:0");
    stdfs::create_directory_symlink(sys / "bus/scsi/drivers/sd", sys / "devices/target0/0:0:0:0/driver");
    stdfs::create_directory_symlink(sys / "devices/target0/0:0:0:0", sys / "block/sda/device");
    stdfs::create_directories(sys / "devices/virtio1");
    stdfs::create_directory_symlink(sys / "bus/virtio/drivers/virtio_blk", sys / "devices/virtio1/driver");
    stdfs::create_directory_symlink(sys / "devices/virtio1", sys / "block/vda/device");
    // The release text names the folder below modules that holds modules.dep and the module files.
    Write(root.path() / "proc/sys/kernel/osrelease", "6.1.0-test");
    // The path before the colon is relative to the release folder; what follows the colon are the
    // modules it depends on. The file name carries ".ko.xz", so the lookup of sd_mod has to cope
    // with a compressed module's suffix.
    Write(root.path() / "modules/6.1.0-test/modules.dep", "kernel/drivers/scsi/sd_mod.ko.xz: kernel/x.ko.xz");
    const stdfs::path module = root.path() / "modules/6.1.0-test/kernel/drivers/scsi/sd_mod.ko.xz";
    Write(module, "module");
    // Set after the write, which would otherwise put the current time back. last_write_time takes
    // a file_clock time, hence the conversion from Unix seconds.
    stdfs::last_write_time(module, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                       std::chrono::seconds(1741953600)))); // 2025-03-14 12:00:00 UTC

    const sysinfo::ModuleRoots modules{(root.path() / "proc").string(), (root.path() / "modules").string()};
    const auto devices = ReadBlockDevices(sys.string(), modules);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].driver, "sd");
    // Noon UTC is the 14th in every zone from UTC-11 to UTC+11.
    EXPECT_EQ(devices[0].driver_date, cp949("2025년 03월 14일"));
    EXPECT_EQ(devices[1].driver, "virtio_blk");
    EXPECT_EQ(devices[1].driver_date, "");

    // With a date the driver group has two rows, the driver and then its date.
    const PageTable t = StorageDetail(devices[0]);
    EXPECT_EQ(t.Text(0, 0), cp949("드라이버 설명"));
    EXPECT_EQ(t.Text(1, 0), cp949("드라이버 날짜"));
    EXPECT_EQ(t.Text(1, 1), cp949("2025년 03월 14일"));
    EXPECT_EQ(t.rows[1].image, 15);
    EXPECT_EQ(ReadBlockDevices(sys.string())[0].driver_date, ""); // not asked without the module roots
}

// The host's disks and partitions: names, sizes, makers, models and revisions as lsblk gives them.
TEST(StoragePageLive, DisksBesideLsblk) {
    const std::string json =
        platform_test::run_command("lsblk -J -b -o NAME,TYPE,SIZE,MODEL,VENDOR,REV 2>/dev/null");
    if (json.find("blockdevices") == std::string::npos)
        GTEST_SKIP() << "lsblk did not run";
    // One object per device; lsblk -J writes each field on its own line.
    std::map<std::string, std::map<std::string, std::string>> seen;
    // Group 3 is the inside of a quoted value and group 4 a bare number, so a size is read whether
    // or not lsblk quotes it. A null matches neither group and ends up as an empty text, which is
    // how a device without a model or vendor is expected to read.
    const std::regex field("\"(name|type|size|model|vendor|rev)\":\\s*(null|\"([^\"]*)\"|([0-9]+))");
    std::string current;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), field); it != std::sregex_iterator();
         ++it) {
        const std::string key = (*it)[1];
        const std::string value = (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
        // The scan ignores nesting and gives each field to the last name seen. This relies on NAME
        // being the first column asked for; with another order, fields would land on the previous
        // device.
        if (key == "name")
            current = value;
        seen[current][key] = value;
    }
    const auto devices = ReadBlockDevices("/sys");
    // The map is keyed by name, so a device that lsblk repeats below several parents counts once.
    size_t expected = 0;
    // lsblk lists zram's compressed RAM disks as disks; the page leaves RAM disks out.
    for (const auto& [name, fields] : seen)
        expected += (fields.at("type") == "disk" || fields.at("type") == "part") && !name.starts_with("zram");
    // Not fatal, so that after a wrong count the loop below still runs and can name the device
    // that differs.
    EXPECT_EQ(devices.size(), expected);
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        // Checked before the lookup, because operator[] would quietly add an empty entry for an
        // unknown name.
        ASSERT_TRUE(seen.count(d.name));
        auto& fields = seen[d.name];
        EXPECT_EQ(fields["type"], d.volume ? "part" : "disk");
        EXPECT_EQ(fields["size"], std::to_string(d.bytes));
        // Model, vendor and revision are compared for whole disks only; a partition is checked by
        // type and size.
        if (!d.volume) {
            // Padding is removed from lsblk's side only: the page's own texts must already come
            // without it.
            auto trim = [](std::string s) {
                while (!s.empty() && s.back() == ' ')
                    s.pop_back();
                return s;
            };
            EXPECT_EQ(trim(fields["model"]), d.model);
            EXPECT_EQ(trim(fields["vendor"]), d.vendor);
            EXPECT_EQ(trim(fields["rev"]), d.revision);
        }
    }
}

} // namespace
