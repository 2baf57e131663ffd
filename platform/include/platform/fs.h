#pragma once

// Files and folders of a target, with Windows semantics, named by Windows paths (code page 949) that a
// path::Resolver maps onto the host.
//
//     for (const auto& e : QV_TRY(fs::find(resolver, "C:\\Windows\\Temp\\*.*")))
//         if (!(e.attributes & fs::kDirectory))
//             QV_TRY(fs::remove_file(resolver, path::join("C:\\Windows\\Temp", e.name)));
//
// Attributes are Wine's: a folder is kDirectory, any other file kArchive; kReadOnly when no one may write the
// file; kHidden for names that begin with "."; hidden, system and read-only bits set by a program are kept
// in the file's extended attribute "user.DOSATTRIB" ("0x" and hex digits), as Wine keeps them.
// Times are FILETIME values: 100-nanosecond intervals since 1601-01-01 UTC.
//
// Every function that changes the tree reaches its file by descriptors opened beneath the drive's root
// (see beneath.h): a path that holds a link before its last component, or lies on a drive outside the
// prefix (Wine's Z:), is refused with Denied. set_attributes never changes a file with more than one name.

#include "platform/path.h"
#include "platform/pe_version.h"
#include "support/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::fs {

inline constexpr uint32_t kReadOnly = 0x01;
inline constexpr uint32_t kHidden = 0x02;
inline constexpr uint32_t kSystem = 0x04;
inline constexpr uint32_t kDirectory = 0x10;
inline constexpr uint32_t kArchive = 0x20;
inline constexpr uint32_t kNormal = 0x80;

struct FileInfo {
    std::string name; // the file-name part as the folder spells it, code page 949 ('?' where it lacks one)
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t creation_time = 0; // the birth time where the file system keeps one, else the last write
    uint64_t last_access_time = 0;
    uint64_t last_write_time = 0;
    bool link = false; // list_folder_beneath only: a link, listed as itself and never followed
};

enum class Overwrite { No, Yes };
enum class Parents { No, Yes };

// True when a code page 949 name matches a Windows wildcard mask, without regard to case: "*" any run of
// characters, "?" one character (a two-byte character is one); "*.*" matches every name, with or without a
// dot, and a mask ending in ".*" also matches the name without its dot ("readme.*" matches "readme").
// A mask ending in "." matches only names without a dot ("*." lists names without an extension).
bool matches_wildcard(std::string_view mask, std::string_view name);

// The entries of a folder whose names match the mask after the last separator ("C:\dir\*.*",
// "C:\dir\*.exe", "C:\dir\file.txt"), sorted without regard to case. "." and ".." are never listed, nor
// are links that lead out of the drive. An existing folder without matches gives an empty list; a missing
// folder NotFound.
Result<std::vector<FileInfo>> find(path::Resolver& resolver, std::string_view pattern);

// The entries of a folder of the tree, as find gives them for "folder\*.*", read through a descriptor opened
// from the drive's root without following any link: a folder swapped for a link since the resolver looked
// it up is Denied, never listed through the link. Links inside are listed as themselves (link set, the
// attributes of a file, size 0). Denied for a drive outside the prefix; NotFound for a missing folder.
Result<std::vector<FileInfo>> list_folder_beneath(path::Resolver& resolver, std::string_view windows_folder);

// What makes a regular file the same file under every name it has (hard links, a rename): its device and
// inode, and its birth time where the file system keeps one (0 elsewhere), so that a later file given a freed
// inode number is another file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t birth = 0; // nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};
struct FileIdentityHash {
    size_t operator()(const FileIdentity& id) const noexcept {
        return static_cast<size_t>(id.inode * 0x9E3779B97F4A7C15ull ^ id.device ^ (id.birth << 1));
    }
};
// The identity of the regular file a path names (a last-component link is followed, as an open would);
// Invalid for anything but a regular file, NotFound when nothing is there.
Result<FileIdentity> identity(path::Resolver& resolver, std::string_view windows_path);

// Size, times and attributes of one file or folder (name: the last component as the folder spells it).
Result<FileInfo> stat(path::Resolver& resolver, std::string_view windows_path);
Result<uint32_t> attributes(path::Resolver& resolver, std::string_view windows_path);
bool exists(path::Resolver& resolver, std::string_view windows_path);

// Sets kReadOnly, kHidden and kSystem to what attributes holds (kNormal or 0 clears them; other bits are
// ignored). Read-only files lose every write permission, and get the owner's back when it is cleared.
// Unsupported when hidden or system must be kept and the file system has no extended attributes.
Result<void> set_attributes(path::Resolver& resolver, std::string_view windows_path, uint32_t attributes);

// Copies a file with its permissions, attributes and last write time. The copy is written under a temporary
// name beside the destination and renamed over it, so the destination is never half written. Exists when the
// destination is there and overwrite is No; Denied when the destination is read-only or a folder.
Result<void> copy_file(path::Resolver& resolver, std::string_view from, std::string_view to,
                       Overwrite overwrite);

// Moves (renames) a file or folder; between file systems a file is copied and its source removed.
// Renaming to another case of the same name renames it.
Result<void> move(path::Resolver& resolver, std::string_view from, std::string_view to, Overwrite overwrite);

// Deletes a file (a link: the link). Denied for a read-only file and for a folder, as on Windows.
Result<void> remove_file(path::Resolver& resolver, std::string_view windows_path);
// Deletes an empty folder.
Result<void> remove_directory(path::Resolver& resolver, std::string_view windows_path);
// Deletes a folder with everything in it, read-only files too; links inside are removed, never followed.
// Denied for the root of a drive.
Result<void> remove_tree(path::Resolver& resolver, std::string_view windows_path);

Result<void> create_directory(path::Resolver& resolver, std::string_view windows_path,
                              Parents parents = Parents::No);

// The whole content of a regular file of the tree, reached beneath its drive's root as the writers reach
// it (Denied on a drive outside the prefix, for a link before the last component, or for anything but a
// regular file); OutOfRange beyond max_size bytes.
Result<std::string> read_file(path::Resolver& resolver, std::string_view windows_path,
                              uint64_t max_size = uint64_t{1} << 30);

// Writes data as the whole content of a file: under a temporary name, flushed, then renamed over it.
// Limit::None lets a tool make the paths longer than MAX_PATH that the suite must cope with.
Result<void> write_file(path::Resolver& resolver, std::string_view windows_path, std::string_view data,
                        Overwrite overwrite = Overwrite::Yes, path::Limit limit = path::Limit::MaxPath);

// Creates a new empty file prefix + 16 random hex digits + extension in folder (owner-only permissions,
// made with O_EXCL so that no other file is ever taken over) and returns its Windows path. The name is
// drawn from the kernel's random source: it cannot be guessed.
Result<std::string> create_temp_file(path::Resolver& resolver, std::string_view folder,
                                     std::string_view prefix, std::string_view extension);

// The version information of a PE file, and one of its strings as pe_version::query finds it
// ("CompanyName", "FileDescription", ...). NotFound when the file has no such string.
Result<pe_version::VersionInfo> read_version_info(path::Resolver& resolver, std::string_view windows_path);
Result<std::string> read_version_string(path::Resolver& resolver, std::string_view windows_path,
                                        std::string_view name);

// FILETIME from Unix seconds and nanoseconds (0 for times before 1601).
uint64_t to_filetime(int64_t seconds, int64_t nanoseconds);

} // namespace qv::platform::fs
