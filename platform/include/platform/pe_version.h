#pragma once

// The version information of a PE file (its RT_VERSION resource): the fixed version numbers and the
// strings of each StringFileInfo table ("CompanyName", "FileDescription", "FileVersion", ...).
// The file is untrusted input: every offset and size read from it is checked against what is there.
//
//     auto info = QV_TRY(pe_version::read_file("/home/u/.wine/drive_c/windows/system32/kernel32.dll"));
//     std::string company = pe_version::query(info, "CompanyName").value_or("");

#include "support/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform::pe_version {

// VS_FIXEDFILEINFO, when the resource has one with its signature 0xFEEF04BD.
struct FixedInfo {
    uint32_t file_version_ms = 0; // major << 16 | minor
    uint32_t file_version_ls = 0; // build << 16 | revision
    uint32_t product_version_ms = 0;
    uint32_t product_version_ls = 0;
    uint32_t file_flags = 0;
    uint32_t file_os = 0;
    uint32_t file_type = 0;
};

struct StringTable {
    std::string key; // language and code page as eight hex digits, e.g. "040904b0"
    std::vector<std::pair<std::string, std::string>>
        strings; // name, value; code page 949 ('?' where it lacks one)
};

struct VersionInfo {
    std::optional<FixedInfo> fixed;
    std::vector<std::pair<uint16_t, uint16_t>> translations; // \VarFileInfo\Translation: language, code page
    std::vector<StringTable> tables;

    // "\StringFileInfo\<table>\<name>": table and name compared without regard to case.
    std::optional<std::string> string(std::string_view table, std::string_view name) const;
};

// Parses a VS_VERSIONINFO block (the resource's bytes).
Result<VersionInfo> parse(std::span<const uint8_t> block);

// Language identifiers of resources.
inline constexpr uint16_t kEnglishUs = 0x409;
inline constexpr uint16_t kKorean = 0x412;

// Finds the version resource of a whole PE file in memory and parses it. Of a resource in several languages
// the language-neutral one is read, else the one in language, else US English, else the first.
// Errors: Format for a file that is no PE image or a broken resource tree, NotFound for an image without
// version information.
Result<VersionInfo> read(std::span<const uint8_t> file, uint16_t language = kEnglishUs);

// The same for a host file, reading only the headers and the resource's own bytes.
Result<VersionInfo> read_file(const std::string& host_path, uint16_t language = kEnglishUs);

// A version string as programs of the suite ask for it: from the table of the first translation, else from
// table "040904E4"; nothing when neither has a non-empty value.
std::optional<std::string> query(const VersionInfo& info, std::string_view name);

} // namespace qv::platform::pe_version
