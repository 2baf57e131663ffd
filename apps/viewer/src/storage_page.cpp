/*
 * Builds the storage page from the block devices that sysfs describes. ReadBlockDevices scans the
 * block directory and returns disks followed by their partitions, StorageContent lists them and
 * shows the details of the first disk, and StorageDetail lays out one device. Each row's key comes
 * from DeviceKey, so a device can be found again from its row. A sysfs file that cannot be read
 * gives an empty text, which the detail table mostly leaves out.
 */
#include "viewer/storage_page.h"

#include "common/text_forms.h"
#include "platform/kernel_file.h"
#include "viewer/text_forms.h"

#include <algorithm>
#include <filesystem>

namespace viewer {

namespace {

namespace stdfs = std::filesystem;

// Sysfs values end in a newline and are often padded with spaces. The end loses newlines, spaces
// and zero bytes, the front only spaces.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    // The search gives npos when nothing is left, and min turns that into the length, here 0. For
    // "  ab" it erases 2 characters.
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    return text;
}

std::string ReadText(const stdfs::path& path) {
    return Trimmed(qv::platform::read_kernel_file(path.string(), 4096).value_or(""));
}

// The bus a disk hangs on, from the devices its sysfs node lies under.
std::string BusOf(const stdfs::path& block) {
    std::error_code ec;
    // Entries in the block directory are links; the resolved path names the controllers above the
    // disk. On an error the path is empty, no test matches and the bus is UNKNOWN.
    const std::string real = stdfs::canonical(block, ec).string();
    // The order of the tests matters: USB and ATA disks run through the SCSI layer, so their paths
    // hold /host and /target as well. Testing for SCSI first would claim them all.
    if (real.find("/usb") != std::string::npos)
        return "USB";
    if (real.find("/ata") != std::string::npos)
        return "ATA";
    if (real.find("/firewire") != std::string::npos || real.find("/fw") != std::string::npos)
        return "IEEE 1394";
    if (real.find("/host") != std::string::npos || real.find("/target") != std::string::npos)
        return "SCSI";
    return "UNKNOWN";
}

BlockDevice ReadDisk(const std::string& sys_root, const stdfs::path& block,
                     const std::optional<sysinfo::ModuleRoots>& modules) {
    BlockDevice d;
    d.name = block.filename().string();
    d.vendor = ReadText(block / "device" / "vendor");
    d.model = ReadText(block / "device" / "model");
    d.revision = ReadText(block / "device" / "rev");
    d.bus = BusOf(block);
    std::error_code ec;
    // The link's last part is the driver's name: a target ending in /drivers/sd gives "sd".
    // Without a link the name is empty.
    d.driver = stdfs::read_symlink(block / "device" / "driver", ec).filename().string();
    if (!d.driver.empty())
        d.driver_version = ReadText(stdfs::path(sys_root) / "module" / d.driver / "version");
    // Without module roots, or when no file time is found, the date stays empty and its row is
    // left out of the details.
    if (modules)
        if (auto when = sysinfo::ModuleFileTime(*modules, sysinfo::DriverModule((block / "device").string())))
            d.driver_date = common::FormatDriverDate(*when);
    // Sysfs counts size in units of 512 bytes, whatever the disk's own sector size: 1953525168
    // gives 1000204886016 bytes. An unreadable size becomes 0.
    d.bytes = std::strtoull(ReadText(block / "size").c_str(), nullptr, 10) * 512;
    return d;
}

} // namespace

std::vector<BlockDevice> ReadBlockDevices(const std::string& sys_root,
                                          const std::optional<sysinfo::ModuleRoots>& modules) {
    // Kept apart while scanning so that all disks can come before all volumes in the result.
    std::vector<BlockDevice> disks, volumes;
    std::error_code ec;
    std::vector<stdfs::path> blocks;
    // With the error code, a missing directory gives an empty loop and not an exception.
    for (const auto& entry : stdfs::directory_iterator(stdfs::path(sys_root) / "block", ec))
        blocks.push_back(entry.path());
    // A directory is read in no fixed order, so sorting keeps the list the same from run to run.
    // It is plain text order, which puts sda10 before sda2 among the partitions below.
    std::sort(blocks.begin(), blocks.end());
    for (const auto& block : blocks) {
        const std::string name = block.filename().string();
        // The text has the form major:minor. Matching "1:" with its colon keeps a major of 11 from
        // being taken for 1.
        const std::string dev = ReadText(block / "dev");
        // RAM disks (major 1, and zram's compressed ones, which have a dynamic major but always a
        // compressor) and loop devices with nothing behind them are no storage.
        if (dev.starts_with("1:") || stdfs::exists(block / "comp_algorithm", ec))
            continue;
        if (name.starts_with("loop") && !stdfs::exists(block / "loop" / "backing_file", ec))
            continue;
        BlockDevice disk = ReadDisk(sys_root, block, modules);
        std::vector<stdfs::path> parts;
        // Only subdirectories with a "partition" file are partitions; a disk's node holds others,
        // such as queue.
        for (const auto& entry : stdfs::directory_iterator(block, ec))
            if (stdfs::exists(entry.path() / "partition", ec))
                parts.push_back(entry.path());
        std::sort(parts.begin(), parts.end());
        for (const auto& part : parts) {
            // A volume takes over vendor, model, bus and driver from its disk and differs in name,
            // flag and size.
            BlockDevice volume = disk;
            volume.name = part.filename().string();
            volume.volume = true;
            volume.bytes = std::strtoull(ReadText(part / "size").c_str(), nullptr, 10) * 512;
            volumes.push_back(std::move(volume));
        }
        disks.push_back(std::move(disk));
    }
    // Disks go first because StorageContent expects the front of the list to be one.
    disks.insert(disks.end(), volumes.begin(), volumes.end());
    return disks;
}

// Counts in powers of 1000 and rounds down: 500107862016 bytes give "500 GB", and anything under
// 1000000000 gives "0 GB".
std::string CapacityText(std::uint64_t bytes) {
    return std::to_string(bytes / 1000 / 1000 / 1000) + " GB";
}

std::string DeviceLabel(const BlockDevice& device) {
    return device.model.empty() ? device.name : device.model + " (" + device.name + ")";
}

// The prefix keeps disks and volumes apart. The report passes this key back through its detail
// callback, so its form is shared with whatever looks the device up.
std::string DeviceKey(const BlockDevice& device) {
    return (device.volume ? "volume:" : "disk:") + device.name;
}

// Takes the device by value, because a vendor filled in below must not reach the caller's copy.
PageTable StorageDetail(BlockDevice d) {
    // A Seagate disk names itself by its product alone.
    if (d.vendor.empty() && d.model.starts_with("ST"))
        d.vendor = "Seagate";
    PageTable t;
    t.columns = {{cp949("이름"), 120}, {cp949("값"), 380}};
    // Rows without a value are left out, so the table's length varies from device to device.
    auto add = [&](const char* label, int image, const std::string& value) {
        if (!value.empty())
            t.Add({}, image, {Cell{cp949(label), {}}, Cell{value, {}}});
    };
    // Adds a spacer only after a row with a label, so there is none at the top when no driver
    // facts are known, and no two in a row.
    auto blank = [&] {
        if (!t.rows.empty() && !t.rows.back().cells[0].text.empty())
            t.AddBlank();
    };
    add("드라이버 설명", 21, d.driver);
    add("드라이버 날짜", 15, d.driver_date);
    add("드라이버 버전", 21, d.driver_version);
    blank();
    add("제조자", 21, d.vendor);
    add("제품명", 21, d.model);
    add("버스 유형", 21, d.bus);
    add("제품 버전", 21, d.revision);
    add("포맷 후 용량", 21, CapacityText(d.bytes));
    blank();
    add("회사이름", 21, d.vendor);
    const std::string link = GetVendorLink(d.vendor, "PRODUCT", "HDD");
    // Added directly and not through `add`, so this row is present for every device. The cell
    // carries the link both as its text and as its target.
    t.Add({}, 12, {Cell{cp949("제품정보"), {}}, Cell{link, link}});
    return t;
}

PageContent StorageContent(const std::vector<BlockDevice>& devices) {
    PageTable list;
    list.columns = {{cp949("장치이름"), 500}};
    for (const auto& device : devices)
        list.Add(DeviceKey(device), device.volume ? 22 : 21, {Cell{DeviceLabel(device), {}}});
    PageContent content;
    content.lists.push_back(std::move(list));
    // Shows the first disk's details at once, as the page's second list.
    if (!devices.empty() && !devices.front().volume) {
        content.lists.push_back(StorageDetail(devices.front()));
    } else {
        // The second list is present even without a disk, with the same headings as StorageDetail,
        // so its index stays valid for code that expects two lists.
        PageTable empty;
        empty.columns = {{cp949("이름"), 120}, {cp949("값"), 380}};
        content.lists.push_back(std::move(empty));
        content.status = cp949("이 컴퓨터의 sysfs에 디스크 목록이 없어 저장장치 정보가 비어 있습니다.");
    }
    return content;
}

} // namespace viewer
