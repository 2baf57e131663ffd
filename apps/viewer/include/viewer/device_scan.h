#pragma once

// The device scan: the PCI devices the system information library finds, grouped in four passes
// (graphics cards, network adapters, sound cards, the rest), their eleven identity fields, and the saved
// report page.
//
//     auto scan = viewer::ScanDevices();                       // on a worker: the library's scan
//     auto rows = viewer::GroupDevices(scan.records);
//     PageTable table = viewer::DeviceScanTable(rows);
//     viewer::BuildDeviceScanReport(page, os_table, rows, now); page.SaveToFile(path);

#include "common/html_builder.h"
#include "sysinfo/records.h"
#include "viewer/page_table.h"

#include <ctime>
#include <string>
#include <vector>

namespace viewer {

// The eleven fields in the order of the details' labels: Bus, Device, Function, Vendor ID, Device ID,
// Revision, Vendor Name, Device Name, Device Type, Class ID, Sub System ID.
inline constexpr int kDeviceFieldCount = 11;
const std::vector<std::string>& DeviceFieldLabels();

struct ScannedDevice {
    std::vector<std::string> fields; // kDeviceFieldCount texts, as the record holds them
    std::string group;               // the type column
    int image = 5;
};

struct DeviceScan {
    bool scanned = false; // StartDeviceScan answered 1
    std::vector<DeviceInfoRecord> records;
};

// StartDeviceScan, GetDeviceCount and GetDeviceInfo of the library.
DeviceScan ScanDevices();

// The four passes; a device that matches two groups is listed once in each; in the last pass an empty
// name, type or vendor reads "알수없음".
std::vector<ScannedDevice> GroupDevices(const std::vector<DeviceInfoRecord>& records);
PageTable DeviceScanTable(const std::vector<ScannedDevice>& devices);

// "2026-12-13 오전 12:30" (hours 0 to 12 as they stand, 13 to 23 less twelve with 오후).
std::string ReportDateText(const std::tm& local);

// The saved page: the header table (home page, computer name, user, system and version from the
// operating-system page's table, the date) and the device table.
void BuildDeviceScanReport(common::CHtmlBuilder& page, const PageTable& os_table,
                           const std::vector<ScannedDevice>& devices, const std::tm& local);

} // namespace viewer
