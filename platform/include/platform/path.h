#pragma once

// Windows paths of a target and the host paths they stand for.
//
// A Windows path is data: parse() and normalize() take code page 949 text and touch no file. The Resolver
// maps such a path onto the host, finding each component without regard to case (directory listings are
// cached), and maps host paths back. A path never resolves outside its drive's root: ".." stops at the
// root as on Windows, and a link inside the tree whose target lies outside the drive is not followed.
//
//     path::Resolver resolver(QV_TRY(target::Target::open_default()));
//     auto host = QV_TRY(resolver.to_host("C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL"));
//         // "/home/u/.wine/drive_c/windows/system32/kernel32.dll"
//     auto win = QV_TRY(resolver.to_windows("/usr/bin/ls"));          // "Z:\usr\bin\ls"

#include "platform/target.h"
#include "support/result.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::path {

// MAX_PATH: the buffers of the suite hold paths of at most 259 bytes and their NUL.
inline constexpr size_t kMaxPath = 260;

// Limit::MaxPath refuses (ErrorCode::OutOfRange) a path that does not fit a kMaxPath buffer.
enum class Limit { MaxPath, None };

struct WindowsPath {
    char drive = 'C';                    // upper case
    std::vector<std::string> components; // as written (case kept), never empty, ".", ".." or with a separator

    // "C:\Windows\System32"; "C:\" for the root of a drive.
    std::string str() const;
};

// Parses a drive-rooted path: "C:\a\b", "c:/a/b", "C:" (the root), "\\?\C:\a" and "\??\C:\a".
// Separators may be "\" or "/" and repeat; "." is dropped and ".." removes the component before it but
// never the drive's root. As Windows does, a component loses one trailing ".", and the last component
// all its trailing dots and spaces. Refused: relative and drive-relative paths ("a\b", "\a", "C:a")
// (Invalid), UNC and device paths ("\\server\share", "\\.\pipe") (Unsupported), and components with a
// character Windows forbids in a name: control characters and < > : " | ? * (Invalid).
Result<WindowsPath> parse(std::string_view windows_path);

// parse(windows_path).str(), within the limit.
Result<std::string> normalize(std::string_view windows_path, Limit limit = Limit::MaxPath);

// Text helpers on normalised or plain Windows paths ("\" or "/" separators):
// "C:\a\b.txt" -> "b.txt"; "C:\a\b.txt" -> "C:\a"; ("C:\a", "b") -> "C:\a\b".
std::string_view file_name(std::string_view windows_path);
std::string_view parent(std::string_view windows_path);
std::string join(std::string_view folder, std::string_view name);

class Resolver {
public:
    explicit Resolver(target::Target target);
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    const target::Target& target() const;

    // What this copy of the resolver code is: the digest of its sources and the size of its state. A
    // program and a library that each link the platform code may share one Resolver only when both give
    // the same token.
    static std::string_view build_token();

    // The host path of a Windows path. Each component that exists is taken as the directory spells it
    // (an exact spelling wins over another case); the rest are appended as written, so the result also
    // names files still to be made. The last component is not resolved further when it is a link (deleting
    // the path deletes the link), but it must lead inside the drive as well. The answer is a name for
    // reading: the file functions that change the tree never trust it, they open its folders again by
    // descriptors beneath the drive (see beneath.h).
    // Errors: those of parse(); NotFound for a drive the target lacks; Denied for a link that leads out of
    // the drive; OutOfRange beyond the limit; Format for a name code page 949 cannot hold.
    Result<std::string> to_host(std::string_view windows_path, Limit limit = Limit::MaxPath);

    // The Windows path of a host path: a file under a drive's root maps to that drive (the longest root
    // wins, so drive_c beats Z:), any other through "Z:" as Wine shows it. host_path must be absolute;
    // links in its existing part are resolved first. Characters code page 949 lacks become '?'.
    Result<std::string> to_windows(std::string_view host_path, Limit limit = Limit::MaxPath);
    // As to_windows, for a path the kernel spelled (a process's maps or image link): it names no link
    // and no "." or "..", so it maps as it stands, without a look at each of its folders.
    Result<std::string> to_windows_resolved(std::string_view host_path, Limit limit = Limit::MaxPath);

    // The long form of a Windows path of the target, as GetLongPathName gives it: each component spelled
    // as its folder lists it. A short name ("PROGRA~1") that is no entry's own name is matched against the
    // short names Windows makes (the first six letters, "~1" and the extension's first three); it is
    // resolved only when exactly one entry of the folder has that short name, and otherwise stays as
    // written, with the rest of the path after it. Errors: those of parse(); NotFound for a drive the
    // target lacks or a component that does not exist; OutOfRange beyond the limit.
    //
    //     resolver.long_path("c:\\GLIMME~1\\glimbar.EXE")
    //         // "C:\Glimmer Bar\glimbar.exe"
    Result<std::string> long_path(std::string_view windows_path, Limit limit = Limit::MaxPath);

    // A folder's long form, found once for the long forms of many names in it (long_name).
    struct LongFolder {
        std::string written;     // the folder as asked
        std::string windows;     // its long form
        std::string host;        // the host folder it leads to
        char drive = 'C';        // upper case
        bool as_written = false; // a short name stopped the walk: the names below it stay as written
    };
    // The folder is read as one with a name after it (its last name loses one trailing '.', as a folder's
    // does); errors are those of long_path.
    Result<LongFolder> long_folder(std::string_view windows_folder);
    // long_path(folder.written + "\" + name) for a folder from long_folder(), without a walk to the folder:
    //
    //     auto system = QV_TRY(resolver.long_folder("C:\\WINDOWS\\SYSTEM32"));
    //     resolver.long_name(system, "KERNEL32.DLL")   // "C:\windows\system32\kernel32.dll"
    Result<std::string> long_name(const LongFolder& folder, std::string_view name,
                                  Limit limit = Limit::MaxPath);

    // Drop the cached listing of a host folder (after creating, renaming or removing entries in it).
    // Listings also refresh themselves when a name is missed and the folder's modification time changed.
    void forget(std::string_view host_folder);
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qv::platform::path
