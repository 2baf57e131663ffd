#pragma once

// targetgen: a throw-away Windows system tree (a Wine prefix) made from a short text description:
// drives, folders, files, registry keys and values. Tests build their targets with it in-process; the
// targetgen program does the same for scripts and the demo. The format is in docs/targetgen.md and in
// description_help().
//
//     auto description = QV_TRY(targetgen::parse_description(
//         "file C:\\Program Files\\Adware\\adware.exe = MZ\n"
//         "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
//         "Adware = sz:C:\\Program Files\\Adware\\adware.exe\n"));
//     QV_TRY(targetgen::build_target(description, "/tmp/t1", {}));

#include "platform/registry.h"
#include "support/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace targetgen {

// "drive D: = cdrom": the drive's folder, relative to the prefix.
struct DriveItem {
    char letter = 'C';
    std::string folder;
};

// "dir C:\a\b"
struct FolderItem {
    std::string path;
};

// "file", "line", "bytes" and "copy" lines.
struct FileItem {
    enum class Kind { Write, AppendLine, Copy };
    Kind kind = Kind::Write;
    std::string path;
    std::string data; // the bytes to write or append; for Copy the host file
};

// "[HKLM\Software\x]" (delete = false) or "[-HKLM\Software\x]".
struct KeyItem {
    qv::platform::registry::Root root = qv::platform::registry::Root::LocalMachine;
    std::string path;
    bool remove = false;
};

// "name = type:data" below a key line; "name = -" deletes the value.
struct ValueItem {
    qv::platform::registry::Root root = qv::platform::registry::Root::LocalMachine;
    std::string key;
    std::string name; // "" for the default value ("@")
    qv::platform::registry::ValueType type = qv::platform::registry::ValueType::String;
    std::vector<std::string> strings; // String / ExpandString: one; MultiString: each
    std::vector<std::uint8_t> bytes;  // Dword, Qword, Binary: the stored bytes
    bool remove = false;
};

using Item = std::variant<DriveItem, FolderItem, FileItem, KeyItem, ValueItem>;

struct Line {
    int number = 0;
    Item item;
};

struct Description {
    std::vector<Line> lines;
};

// Parses a description (UTF-8). Format errors name their line: "line 3: unknown value type \"str\"".
// Text meant for the target (paths, names, data) is converted to code page 949 here.
qv::Result<Description> parse_description(std::string_view text);

struct Options {
    // The user whose profile the skeleton makes ("C:\users\<user>").
    std::string user = "user";
    // Without the skeleton: only what the description says.
    bool bare = false;
    // The folder that relative "copy" sources are taken from.
    std::string source_folder = ".";
};

// The Windows skeleton written before every description unless Options::bare: an XP-era 32-bit system
// (version 5.1) laid out as Wine lays out a prefix, with the profile of user.
std::string skeleton_description(std::string_view user);

// Makes the prefix (or adds to one targetgen made before) and applies the skeleton and the description.
// Refused (Denied): a folder that exists, is not empty and was not made by targetgen, and any path that
// leaves the target's drives inside the prefix.
qv::Result<void> build_target(const Description& description, std::string_view prefix,
                              const Options& options);

// The format, as the program's --help prints it.
std::string_view description_help();

} // namespace targetgen
