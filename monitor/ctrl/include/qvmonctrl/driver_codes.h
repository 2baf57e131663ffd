#pragma once

// What the monitor controller and the drivers it drives exchange: the control codes of the file-filter
// device "zaraz" and the registry-guard device "dezizize", and the one record that goes both ways.
//
// A get request that returns no bytes has nothing to report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---- zaraz: the file filter
inline constexpr std::uint32_t IOCTL_ZARAZ_SET_DRIVES = 0x80050000;     // in: 4-byte drive mask; out: 4
inline constexpr std::uint32_t IOCTL_ZARAZ_INIT = 0x80050004;           // once after the device opens
inline constexpr std::uint32_t IOCTL_ZARAZ_GET_OPEN_EVENT = 0x8005000B; // out: 1,024-byte path
inline constexpr std::uint32_t IOCTL_ZARAZ_STOP = 0x8005000F;
inline constexpr std::uint32_t IOCTL_ZARAZ_PAUSE = 0x80050010;
inline constexpr std::uint32_t IOCTL_ZARAZ_START = 0x80050014;           // start or resume
inline constexpr std::uint32_t IOCTL_ZARAZ_DENY = 0x80050020;            // in: none (opened file) or record
inline constexpr std::uint32_t IOCTL_ZARAZ_ALLOW = 0x80050024;           // in: as for deny
inline constexpr std::uint32_t IOCTL_ZARAZ_GET_NOTICE = 0x80050043;      // out: record
inline constexpr std::uint32_t IOCTL_ZARAZ_SET_HOST_NAME = 0x80050047;   // in: 15 bytes
inline constexpr std::uint32_t IOCTL_ZARAZ_ADD_EXCEPTION = 0x80050048;   // in: record
inline constexpr std::uint32_t IOCTL_ZARAZ_GET_START_EVENT = 0x8005004F; // out: 1,024-byte path

// ---- dezizize: the registry guard
inline constexpr std::uint32_t IOCTL_DEZIZIZE_STOP = 0x81060004;
inline constexpr std::uint32_t IOCTL_DEZIZIZE_BLOCKED_START = 0x81060010; // in: record
inline constexpr std::uint32_t IOCTL_DEZIZIZE_PAUSE = 0x8106001C;
inline constexpr std::uint32_t IOCTL_DEZIZIZE_GET_EVENT = 0x81060027; // out: 1,024-byte event text
inline constexpr std::uint32_t IOCTL_DEZIZIZE_START = 0x81060040;
inline constexpr std::uint32_t IOCTL_DEZIZIZE_STOP_WATCH = 0x81060044;
inline constexpr std::uint32_t IOCTL_DEZIZIZE_ADD_KEY = 0x81060048; // in: 257-byte key prefix
inline constexpr std::uint32_t IOCTL_DEZIZIZE_CLEAR_KEYS = 0x8106004C;
inline constexpr std::uint32_t IOCTL_DEZIZIZE_ACK = 0x81060054;

inline constexpr std::size_t kDriverPathSize = 1024; // event paths and event texts
inline constexpr std::size_t kHostNameSize = 15;     // IOCTL_ZARAZ_SET_HOST_NAME
inline constexpr std::size_t kWatchedKeySize = 257;  // IOCTL_DEZIZIZE_ADD_KEY
inline constexpr std::size_t kDriveMaskSize = 4;

// The names of the services and devices.
inline constexpr const char* kFilterServiceName = "zaraz";
inline constexpr const char* kFilterDriverFile = "ZARAZ.SYS";
inline constexpr const char* kRegistryGuardServiceName = "dezizize";
inline constexpr const char* kRegistryGuardDriverFile = "DEZIZIZE.SYS";

// The record exchanged with the file filter: exceptions, blocked and allowed program starts, the
// detections it reports by itself.
struct DriverExceptionRecord {
    char name[100];  // NUL-terminated
    char path[1024]; // NUL-terminated
    std::uint8_t flag;
};
static_assert(sizeof(DriverExceptionRecord) == 1125);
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
