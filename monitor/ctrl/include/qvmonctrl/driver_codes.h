#pragma once

// What the monitor controller and the drivers it drives exchange: the control codes of the file-filter
// device "zaraz" and the registry-guard device "dezizize", and the one record that goes both ways.
//
// A get request that returns no bytes has nothing to report.

#include "platform/guard_codes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The record exchanged with the file filter: exceptions, blocked and allowed program starts, the
// detections it reports by itself.
struct DriverExceptionRecord {
    char name[100];  // NUL-terminated
    char path[1024]; // NUL-terminated
    std::uint8_t flag;
};
static_assert(sizeof(DriverExceptionRecord) == kDriverRecordSize);
static_assert(offsetof(DriverExceptionRecord, path) == 100);
static_assert(offsetof(DriverExceptionRecord, flag) == 1124);

// The record's bytes as they go to the driver.
inline std::string_view RecordBytes(const DriverExceptionRecord& record) {
    return {reinterpret_cast<const char*>(&record), sizeof record};
}

// A record made of name, path and flag; texts cut to their fields less one byte.
DriverExceptionRecord MakeDriverRecord(std::string_view name, std::string_view path, std::uint8_t flag);
// The record in bytes returned by the driver (missing bytes read as zero).
DriverExceptionRecord ReadDriverRecord(std::string_view bytes);
// A text returned by the driver: up to its first NUL.
std::string DriverText(std::string_view bytes);
