#pragma once

// Shortcut files of a target: shell links (".lnk") and internet shortcuts (".url"), read by our own
// parsers. Both are untrusted input: every size and offset read from a link is checked against the bytes
// that are there, and a damaged part yields an error, never a read past the end.
//
//     auto link = QV_TRY(shortcut::read_lnk(host_path));
//     std::string target = link.target_path();          // "C:\Program Files\Glimmer Bar\glimbar.exe"
//     auto url = shortcut::parse_url(text);              // url.url, url.icon_file
//
// Text comes back as code page 949: Unicode strings are converted ('?' where the code page lacks a
// character), strings of a link written without the Unicode flag are taken as the system code page's
// bytes, as the shell takes them.

#include "support/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::shortcut {

// Link flags of the header.
inline constexpr uint32_t kHasTargetIdList = 0x00000001;
inline constexpr uint32_t kHasLinkInfo = 0x00000002;
inline constexpr uint32_t kHasName = 0x00000004;
inline constexpr uint32_t kHasRelativePath = 0x00000008;
inline constexpr uint32_t kHasWorkingDir = 0x00000010;
inline constexpr uint32_t kHasArguments = 0x00000020;
inline constexpr uint32_t kHasIconLocation = 0x00000040;
inline constexpr uint32_t kIsUnicode = 0x00000080;
inline constexpr uint32_t kForceNoLinkInfo = 0x00000100;
inline constexpr uint32_t kHasExpString = 0x00000200;

// One item of the target ID list. Items the shell's file system does not name (control panel entries,
// network places, ...) keep only their class type.
struct ShellItem {
    enum class Kind { Other, RootFolder, Volume, FileEntry };
    Kind kind = Kind::Other;
    uint8_t class_type = 0;
    std::string name;       // the volume ("C:\") or the entry's name; the long name when the item holds one
    std::string root_clsid; // RootFolder: "20d04fe0-3aea-1069-a2d8-08002b30309d"
    uint32_t file_size = 0;
    uint16_t file_attributes = 0;
};

struct VolumeId {
    uint32_t drive_type = 0;
    uint32_t serial_number = 0;
    std::string label;
};

struct NetworkLink {
    uint32_t flags = 0;
    std::string net_name;    // "\\server\share"
    std::string device_name; // "Z:" when the share was mapped
    uint32_t provider_type = 0;
};

struct LinkInfo {
    uint32_t flags = 0; // 1: volume and local base path, 2: network link and path suffix
    std::optional<VolumeId> volume;
    std::string local_base_path;
    std::optional<NetworkLink> network;
    std::string common_path_suffix;
};

struct Link {
    uint32_t flags = 0;
    uint32_t file_attributes = 0;
    uint64_t creation_time = 0; // FILETIME
    uint64_t access_time = 0;
    uint64_t write_time = 0;
    uint32_t file_size = 0;
    int32_t icon_index = 0;
    uint32_t show_command = 0;
    uint16_t hot_key = 0;

    std::vector<ShellItem> id_list;
    std::optional<LinkInfo> link_info;
    std::optional<std::string> name; // the description
    std::optional<std::string> relative_path;
    std::optional<std::string> working_dir;
    std::optional<std::string> arguments;
    std::optional<std::string> icon_location;
    // The target as written with environment variables ("%ProgramFiles%\..."), when the link keeps one.
    std::optional<std::string> environment_target;

    // The path the ID list spells: a volume followed by file entries ("C:\a\b.exe"); empty when the list
    // holds anything else.
    std::string id_list_path() const;
    // The target as the shell's link object gives it, network names first: the network share and path
    // suffix, else the local base path and path suffix, else the ID list's path, else the target with
    // environment variables as written. Empty when the link names none.
    std::string target_path() const;
};

// Parses a shell link. Format for a file that is no link (wrong header size or class), or whose ID list,
// link information or strings run past the end of the data or past their own declared sizes. Extra data
// blocks after the strings are read only as far as they are whole; a damaged block ends them, silently.
Result<Link> parse_lnk(std::span<const uint8_t> bytes);
// Reads a regular file of at most 1 MiB and parses it.
Result<Link> read_lnk(const std::string& host_path);

// An internet shortcut: the values of its "InternetShortcut" section, as the profile-string functions
// read them (empty when missing).
struct InternetShortcut {
    std::string url;
    std::string icon_file;
};

InternetShortcut parse_url(std::string_view text);
// Reads a regular file of at most 1 MiB and parses it.
Result<InternetShortcut> read_url(const std::string& host_path);

} // namespace qv::platform::shortcut
