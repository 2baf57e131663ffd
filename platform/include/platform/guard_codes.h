#pragma once

// The control codes of the two real-time guard devices, the file filter "zaraz" and the registry guard
// "dezizize", shared by the stand-ins (platform/guard.h) and the monitor controller that drives them.
//
// A get request that returns no bytes has nothing to report.

#include <cstddef>
#include <cstdint>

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
// Ours: the tables the verdicts came from changed; every file is judged again (clean verdicts the
// filter kept are dropped).
inline constexpr std::uint32_t IOCTL_ZARAZ_FORGET_VERDICTS = 0x80050058;
// Ours: in: the listed files that exist, by identity (guard::encode_listed_files). The filter judges every
// open of one of them by whatever name it is opened, a hard link outside the drive folders too, and hands
// such an open out under the listed path. Replaces the list given before.
inline constexpr std::uint32_t IOCTL_ZARAZ_SET_LISTED = 0x8005005C;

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
inline constexpr std::size_t kDriverRecordSize = 1125; // name 100, path 1,024, flag 1

// The names of the services and devices.
inline constexpr const char* kFilterServiceName = "zaraz";
inline constexpr const char* kFilterDriverFile = "ZARAZ.SYS";
inline constexpr const char* kRegistryGuardServiceName = "dezizize";
inline constexpr const char* kRegistryGuardDriverFile = "DEZIZIZE.SYS";
