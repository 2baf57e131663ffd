#pragma once

// The records and exports of libQvSysInfoCore.so: what the computer is, for the system-information viewer.
//
// Texts are code page 949, NUL-terminated, at fixed offsets; numbers are 32-bit little-endian. A field the
// library has nothing for keeps what the caller put there, so callers zero-fill a record before the call.
//
//     OsInfoRecord os{};
//     if (GetOperatingSystem(&os) == 1)  ... os.version ...
//     StartDeviceScan();
//     for (int i = 0; i < GetDeviceCount(); ++i) {
//         DeviceInfoRecord device{};
//         GetDeviceInfo(i, &device);
//     }

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {

struct OsInfoRecord {
    char name[50];         // "Microsoft Windows XP Professional"
    char version[50];      // "5.1.2600"
    char language[20];     // "English", "Japanese" or "Korean"
    char install_date[10]; // yyyymmdd
    char windows_folder[260];
    char product_key[50]; // "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB"
    char computer_name[30];
    char user_name[30];
    char last_boot[15];    // yyyymmddhhmmss
    char service_pack[30]; // "Service Pack 2", "Service Pack 1.1"
    char registered_user[40];
    char build_type[50]; // "Uniprocessor Free(32bit)"
    char manufacturer[237];
};

struct ProcessorInfoRecord {
    char maker[50];
    char type[30];
    char model[5];
    char family[5];
    char stepping[5];
    char stepping_name[5];
    char extended_family[5];
    char extended_model[15];
    char code_name[30];
    char socket[30];
    char trace_cache[30];
    char l1_data_cache[15];
    char l1_instruction_cache[15];
    char l2_cache[15];
    char l3_cache[15];
    char serial_number[50];
    char brand_table_name[50];
    char name[65];
    char clock[85];
    char extensions[100];
    char process[20];
    char hyper_threading[10];
    char reserved[45];
    char multiplier[15];
    char bus_clock[15];
    char fsb_clock[15];
    char voltage[20];
};

struct MemoryInfoRecord {
    std::int32_t physical_total;
    std::int32_t physical_available;
    std::int32_t physical_used;
    std::int32_t page_file_total;
    std::int32_t page_file_available;
    std::int32_t page_file_used;
    std::int32_t virtual_total;
    std::int32_t virtual_available;
    std::int32_t virtual_used;
};

struct VideoInfoRecord {
    char description[50];
    char chip_type[50];
    char dac_type[50];
    char manufacturer[30];
    char memory[20];
    char display_mode[50];
    char description2[50];
    char driver_name[50];
    char driver_date[50];
    char driver_version[30];
    char driver_sign_date[50];
};

struct DeviceInfoRecord {
    char bus[5];
    char device[5];
    char function[5];
    char vendor_id[5];
    char device_id[5];
    char revision_id[5];
    char name[256];
    char vendor_name[100];
    char class_id[7];
    char subsystem_id[9];
    char device_type[50];
};

// 1 when the target's registry could be read, 0 when not (fields filled before the failure stay).
int GetOperatingSystem(OsInfoRecord* record);
// Always 1.
int GetProcessor(ProcessorInfoRecord* record);
// The system-wide processor load in percent, averaged over the last five samples.
int GetCpuUsage();
// Always 1.
int GetMemory(MemoryInfoRecord* record);
// 1 when the display devices could be listed (none listed: only the first four bytes are set to 0).
int GetVideoController(VideoInfoRecord* record);
// 1 when the PCI device list was read; 0 keeps the last list.
int StartDeviceScan();
int GetDeviceCount();
// Always 1; an index without a device gives a record of zero bytes.
int GetDeviceInfo(int index, DeviceInfoRecord* record);

} // extern "C"

static_assert(sizeof(OsInfoRecord) == 872);
static_assert(offsetof(OsInfoRecord, version) == 50 && offsetof(OsInfoRecord, language) == 100 &&
              offsetof(OsInfoRecord, install_date) == 120 && offsetof(OsInfoRecord, windows_folder) == 130 &&
              offsetof(OsInfoRecord, product_key) == 390 && offsetof(OsInfoRecord, computer_name) == 440 &&
              offsetof(OsInfoRecord, user_name) == 470 && offsetof(OsInfoRecord, last_boot) == 500 &&
              offsetof(OsInfoRecord, service_pack) == 515 && offsetof(OsInfoRecord, registered_user) == 545 &&
              offsetof(OsInfoRecord, build_type) == 585 && offsetof(OsInfoRecord, manufacturer) == 635);

static_assert(sizeof(ProcessorInfoRecord) == 760);
static_assert(
    offsetof(ProcessorInfoRecord, type) == 50 && offsetof(ProcessorInfoRecord, model) == 80 &&
    offsetof(ProcessorInfoRecord, family) == 85 && offsetof(ProcessorInfoRecord, stepping) == 90 &&
    offsetof(ProcessorInfoRecord, stepping_name) == 95 &&
    offsetof(ProcessorInfoRecord, extended_family) == 100 &&
    offsetof(ProcessorInfoRecord, extended_model) == 105 && offsetof(ProcessorInfoRecord, code_name) == 120 &&
    offsetof(ProcessorInfoRecord, socket) == 150 && offsetof(ProcessorInfoRecord, trace_cache) == 180 &&
    offsetof(ProcessorInfoRecord, l1_data_cache) == 210 &&
    offsetof(ProcessorInfoRecord, l1_instruction_cache) == 225 &&
    offsetof(ProcessorInfoRecord, l2_cache) == 240 && offsetof(ProcessorInfoRecord, l3_cache) == 255 &&
    offsetof(ProcessorInfoRecord, serial_number) == 270 &&
    offsetof(ProcessorInfoRecord, brand_table_name) == 320 && offsetof(ProcessorInfoRecord, name) == 370 &&
    offsetof(ProcessorInfoRecord, clock) == 435 && offsetof(ProcessorInfoRecord, extensions) == 520 &&
    offsetof(ProcessorInfoRecord, process) == 620 && offsetof(ProcessorInfoRecord, hyper_threading) == 640 &&
    offsetof(ProcessorInfoRecord, reserved) == 650 && offsetof(ProcessorInfoRecord, multiplier) == 695 &&
    offsetof(ProcessorInfoRecord, bus_clock) == 710 && offsetof(ProcessorInfoRecord, fsb_clock) == 725 &&
    offsetof(ProcessorInfoRecord, voltage) == 740);

static_assert(sizeof(MemoryInfoRecord) == 36);
static_assert(offsetof(MemoryInfoRecord, physical_available) == 4 &&
              offsetof(MemoryInfoRecord, physical_used) == 8 &&
              offsetof(MemoryInfoRecord, page_file_total) == 12 &&
              offsetof(MemoryInfoRecord, page_file_available) == 16 &&
              offsetof(MemoryInfoRecord, page_file_used) == 20 &&
              offsetof(MemoryInfoRecord, virtual_total) == 24 &&
              offsetof(MemoryInfoRecord, virtual_available) == 28 &&
              offsetof(MemoryInfoRecord, virtual_used) == 32);

static_assert(sizeof(VideoInfoRecord) == 480);
static_assert(offsetof(VideoInfoRecord, chip_type) == 50 && offsetof(VideoInfoRecord, dac_type) == 100 &&
              offsetof(VideoInfoRecord, manufacturer) == 150 && offsetof(VideoInfoRecord, memory) == 180 &&
              offsetof(VideoInfoRecord, display_mode) == 200 &&
              offsetof(VideoInfoRecord, description2) == 250 &&
              offsetof(VideoInfoRecord, driver_name) == 300 &&
              offsetof(VideoInfoRecord, driver_date) == 350 &&
              offsetof(VideoInfoRecord, driver_version) == 400 &&
              offsetof(VideoInfoRecord, driver_sign_date) == 430);

static_assert(sizeof(DeviceInfoRecord) == 452);
static_assert(offsetof(DeviceInfoRecord, device) == 5 && offsetof(DeviceInfoRecord, function) == 10 &&
              offsetof(DeviceInfoRecord, vendor_id) == 15 && offsetof(DeviceInfoRecord, device_id) == 20 &&
              offsetof(DeviceInfoRecord, revision_id) == 25 && offsetof(DeviceInfoRecord, name) == 30 &&
              offsetof(DeviceInfoRecord, vendor_name) == 286 && offsetof(DeviceInfoRecord, class_id) == 386 &&
              offsetof(DeviceInfoRecord, subsystem_id) == 393 &&
              offsetof(DeviceInfoRecord, device_type) == 402);

namespace sysinfo {

// A record's text field as a reader sees it: up to its first NUL, never past its end.
template <std::size_t N>
std::string ReadField(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

} // namespace sysinfo
