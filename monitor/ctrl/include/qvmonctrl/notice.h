#pragma once

// The records the monitor controller sends to the tray program, one definition for both sides.
//
//     MonitorNotice notice = MakeMonitorNotice("Adware.Bad.4096", "C:\\bad.exe");
//     ipc::send_message(title, COPYDATA_NOTICE_PROTECT, NoticeBytes(notice));
//
//     // the tray's side:
//     auto notice = ReadMonitorNotice(message.data);    // nullopt unless exactly 312 bytes
//     std::string name = NoticeText(notice->itemName);
//
// Text fields are 8-bit (code page 949), NUL-terminated and NUL-padded; a longer text is cut to the
// field's width less one byte, never in the middle of a double-byte character.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Codes 201 (an access was blocked) and 202 (a malicious file was found).
struct MonitorNotice {
    char itemName[50]; // the detection name, or the name the driver reported
    char path[262];    // full path of the file
};
static_assert(sizeof(MonitorNotice) == 312);
static_assert(offsetof(MonitorNotice, itemName) == 0);
static_assert(offsetof(MonitorNotice, path) == 50);

// Code 210: a watched registry place changed.
struct RegistryChangeNotice {
    char valueName[50];        // field 1 of the driver's event text
    char programPath[256];     // main module of the process that made the change
    char companyName[150];     // its version string "CompanyName"
    char fileDescription[150]; // its version string "FileDescription"
    char registryPath[250];    // field 3 of the event text: the registry path that changed
    std::uint32_t category;    // RegistryCategory
    std::uint32_t processId;   // the process that made the change (0 when unknown)
    std::uint32_t reserved;    // zero
};
static_assert(sizeof(RegistryChangeNotice) == 868);
static_assert(offsetof(RegistryChangeNotice, programPath) == 50);
static_assert(offsetof(RegistryChangeNotice, companyName) == 306);
static_assert(offsetof(RegistryChangeNotice, fileDescription) == 456);
static_assert(offsetof(RegistryChangeNotice, registryPath) == 606);
static_assert(offsetof(RegistryChangeNotice, category) == 856);
static_assert(offsetof(RegistryChangeNotice, processId) == 860);

enum RegistryCategory : std::uint32_t {
    kRegistryRunEntries = 0,
    kRegistryBrowserHelpers = 1,
    kRegistryToolbars = 2,
    kRegistryStartPage = 3,
    kRegistryOther = 4,
};

// Copies text into a field of `width` bytes: cut to width - 1 bytes at a character boundary, the rest
// NUL. A NUL inside text ends it.
void WriteNoticeText(char* field, std::size_t width, std::string_view text);

template <std::size_t N>
void WriteNoticeText(char (&field)[N], std::string_view text) {
    WriteNoticeText(field, N, text);
}

// The text of a field, up to its first NUL or its width.
template <std::size_t N>
std::string NoticeText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

MonitorNotice MakeMonitorNotice(std::string_view name, std::string_view path);

// The record's bytes, as they travel.
std::string_view NoticeBytes(const MonitorNotice& notice);
std::string_view NoticeBytes(const RegistryChangeNotice& notice);

// A received record; nullopt when the size is not the record's.
std::optional<MonitorNotice> ReadMonitorNotice(std::string_view bytes);
std::optional<RegistryChangeNotice> ReadRegistryChangeNotice(std::string_view bytes);
