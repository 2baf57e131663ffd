#pragma once

// INI files with the behaviour of the Windows profile-string functions: section and key names compared
// without regard to case (as text::equal_ignoring_case_cp949 compares them), whitespace around
// names and values ignored, one pair of matching quotes around a value removed, the first of duplicate
// sections and keys used, CRLF or LF line ends kept as the file has them.
//
//     std::string skin = ini::get_string(dir + "/QvCfg.ini", "BASE", "SKIN", "Default", 260);
//     int days = ini::get_int(dir + "/QvCfg.ini", "CFG", "QUARANTIN_KEEP_DAY", 30);
//     QV_TRY(ini::write_string(dir + "/QvCfg.ini", "VER", "DB", "2024.01.01"));
//
// Reads take the file as it is at each call; a missing or unreadable file gives the defaults. Writes
// re-read the file under an flock on its folder, change only the lines concerned, and replace the file
// atomically (temp file + rename), creating it when missing.

#include "support/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform::ini {

// The text of one INI file, parsed; unchanged lines are written back byte for byte.
class Document {
public:
    static Document parse(std::string_view text);
    // The file as each read below takes it: an empty document when the file is missing or unreadable.
    static Document read(const std::string& file);
    std::string text() const;

    // The value as written after '=', trimmed and unquoted; nullopt when the section or key is missing
    // (a key line without '=' reads as "").
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    std::vector<std::string> section_names() const;
    std::vector<std::string> key_names(std::string_view section) const;
    // key=value pairs of a section, in file order, values as get() gives them.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    void set(std::string_view section, std::string_view key, std::string_view value);
    bool remove_key(std::string_view section, std::string_view key);
    bool remove_section(std::string_view section);

    struct Line {
        enum class Kind { Other, Section, Entry } kind = Kind::Other;
        std::string text;  // the line without its end
        std::string end;   // "\r\n", "\n" or "" (the last line of a file without a final line end)
        std::string name;  // section name or key, trimmed
        std::string value; // after '=', trimmed, quotes kept; empty without '='
    };

private:
    size_t find_section(std::string_view section) const; // index of its header, or npos
    size_t find_key(size_t section_line, std::string_view key) const;
    std::string newline() const;

    std::vector<Line> m_lines;
};

// GetPrivateProfileString: the value, else `default_value` (trailing spaces removed), cut to
// buffer_size - 1 bytes without splitting a double-byte character; "" when buffer_size is 0.
std::string get_string(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view default_value, size_t buffer_size = 4096);
// The same of a document read once, for a caller that asks many keys of one file.
std::string get_string(const Document& doc, std::string_view section, std::string_view key,
                       std::string_view default_value, size_t buffer_size = 4096);
// GetPrivateProfileInt: decimal, or 0x hexadecimal, with optional sign and leading blanks, up to the
// first other character; the default when the key is missing or empty.
int get_int(const std::string& file, std::string_view section, std::string_view key, int default_value);

std::vector<std::string> section_names(const std::string& file);
std::vector<std::string> key_names(const std::string& file, std::string_view section);
std::vector<std::pair<std::string, std::string>> read_section(const std::string& file,
                                                              std::string_view section);

// WritePrivateProfileString with a key and a value: creates the file, section and key as needed.
qv::Result<void> write_string(const std::string& file, std::string_view section, std::string_view key,
                              std::string_view value);
// WritePrivateProfileString with no value. A key or section that is not there is no failure.
qv::Result<void> delete_key(const std::string& file, std::string_view section, std::string_view key);
// WritePrivateProfileString with no key.
qv::Result<void> delete_section(const std::string& file, std::string_view section);

} // namespace qv::platform::ini
