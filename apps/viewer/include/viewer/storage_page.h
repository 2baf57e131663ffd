#pragma once

// The storage page: the host's disks and their partitions (volumes) from sysfs (<sys>/block), and the
// details of the chosen one: driver, maker, product, bus, revision and capacity.
//
//     auto devices = viewer::ReadBlockDevices("/sys");
//     PageContent page = viewer::StorageContent(devices);           // the list, the first disk's details
//     PageTable details = viewer::StorageDetail(devices[row]);      // another row chosen

#include "sysinfo/host_names.h"
#include "viewer/page_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

struct BlockDevice {
    std::string name;    // "sda", "sda1"
    bool volume = false; // a partition
    std::string vendor, model, revision;
    std::string bus;    // one of the bus type words: "ATA", "SCSI", "USB", ... "UNKNOWN"
    std::string driver; // the kernel driver of its device ("sd", "virtio_blk"); a volume's is its disk's
    std::string driver_version;
    std::string driver_date; // "2025년 03월 14일": the date of the driver's module file; empty when built in
    std::uint64_t bytes = 0;
};

// Disks first (in name order), then volumes; empty loop devices and RAM disks are left out, as lsblk does.
// With `modules`, each driver's date is its module file's.
std::vector<BlockDevice> ReadBlockDevices(const std::string& sys_root,
                                          const std::optional<sysinfo::ModuleRoots>& modules = std::nullopt);

// "80 GB" for 80,026,361,856 bytes: thousands of thousands of thousands, truncated.
std::string CapacityText(std::uint64_t bytes);
// The list's text of a device: its model and name, or the name alone.
std::string DeviceLabel(const BlockDevice& device);
// The row key of a device in the upper list: "disk:sda", "volume:sda1".
std::string DeviceKey(const BlockDevice& device);

// The details table; rows with empty values are left out, blank rows only after a row with text.
PageTable StorageDetail(BlockDevice device);
// The upper list and the details of its first disk; the status says when sysfs lists no block device.
PageContent StorageContent(const std::vector<BlockDevice>& devices);

} // namespace viewer
