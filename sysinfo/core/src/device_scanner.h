#pragma once

// DeviceScanner: the PCI devices of the computer, listed by the device-scan driver (ZaRizareViro) as one
// text and named from the three tables of the archive report.dll beside the program.
//
//     DeviceScanner scanner;
//     if (scanner.Scan(program_folder))                 // 1: listed and named
//         for (int i = 0; i < scanner.Count(); ++i) { DeviceInfoRecord r{}; scanner.FillRecord(i, r); }

#include "support/result.h"
#include "sysinfo/records.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace sysinfo {

// The 10-character seed of the report.dll password (docs/formats.md).
inline constexpr std::string_view kReportPasswordSeed = "QvPciNames";

// The archive password: digest character i, then seed character i, for i = 1..10, the digest being the
// MD5 of the seed as 32 upper-case hexadecimal characters.
std::string ReportArchivePassword(std::string_view seed = kReportPasswordSeed);

class DeviceScanner {
public:
    // StartDeviceScan. 1 when the driver listed the devices (named as far as report.dll allows); 0 when the
    // driver file is missing, the driver cannot be run or asked, or it lists nothing: the last list stays.
    // No service is left behind either way.
    int Scan(const std::string& program_folder);

    // The driver's answer: records joined by "^", fields by "|". Replaces the list.
    void Parse(std::string_view answer);
    // Names the devices from the archive's P.DLL, V.DLL and C.DLL (in their stored order). Fails when the
    // archive cannot be opened or a member cannot be read; devices named before keep their names.
    qv::Result<void> NameFromArchive(std::span<const std::uint8_t> archive, std::string_view password);
    // One table: member is "P.DLL", "V.DLL" or "C.DLL"; others are ignored.
    void NameFromTable(std::string_view member, std::string_view text);

    int Count() const { return m_count; }
    // A field of a device; empty when never set.
    std::string Field(int index, std::string_view name) const;
    // The record of device index; all zero bytes for an index without a device.
    void FillRecord(int index, DeviceInfoRecord& record) const;

private:
    int FindFirst(std::string_view field, std::string_view text) const;
    void SetForAll(std::string_view match_field, std::string_view text, std::string_view field,
                   const std::string& value);

    std::map<std::pair<int, std::string>, std::string> m_fields;
    std::map<int, std::string> m_records;
    int m_count = 0;
};

} // namespace sysinfo
