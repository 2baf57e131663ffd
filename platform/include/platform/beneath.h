#pragma once

// Changing the tree beneath a drive folder without trusting a path. A folder is reached by descriptors
// opened one component at a time from the drive's root, refusing every link and ".." on the way
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, O_NOFOLLOW per component
// otherwise); names are then removed relative to that descriptor. A folder swapped for a link after it was
// looked up or listed leads nowhere: the change fails instead of reaching through the link.
//
//     beneath::EmptyOptions options;
//     options.keep_names = {"desktop.ini"};
//     options.own_folder = shell::Folder::Cookies;
//     auto report = QV_TRY(beneath::empty_folder(resolver, "C:\\users\\u\\Cookies", options));
//     if (report.first_failure) ...   // something stayed; the rest went
//
// Walks descend by descriptor too: an entry is examined, opened and removed relative to its folder's
// descriptor, never by a path taken before. A file with more than one link only loses this name; its
// inode (shared with a file elsewhere) is never changed.

#include "platform/path.h"
#include "platform/protection.h"
#include "support/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::beneath {

struct EmptyOptions {
    // Only the entries of the folder itself whose names match (a Windows wildcard); sub-folders that match
    // are emptied whole and removed.
    std::string mask = "*.*";
    // Names kept at every level, without regard to case (code page 949); a folder keeping one stays.
    std::vector<std::string> keep_names;
    // The special folder the caller means to empty: the protection rule lets its contents go (a cookie
    // cleaner empties the cookies folder), never the folder itself.
    std::optional<shell::Folder> own_folder;
};

struct EmptyReport {
    size_t removed = 0;
    bool kept = false; // something stays below the folder (a kept name, a failure, a protected folder)
    // The first entry that should have gone and did not: Denied for a protected folder, a swapped folder
    // or a refused removal; OutOfRange for an entry whose Windows path does not fit MAX_PATH.
    std::optional<Error> first_failure;
};

// Empties a folder of the tree by descriptors. Refused (Denied) before anything is removed: a folder that
// is protected (protection::Places, Use::Empty), that lies outside the prefix's drives, or whose path holds
// a link; NotFound when it is missing or not a folder. Links inside are removed as links when they stay
// on the drive, and left alone when they lead out of it; nothing behind a link is ever touched.
Result<EmptyReport> empty_folder(path::Resolver& resolver, std::string_view windows_folder,
                                 const EmptyOptions& options = {});

// Removes one file, link or folder (with everything in it, read-only files too) named by a Windows path,
// by descriptors. Denied for a drive root, for a folder protection::Places keeps (Use::Remove), and for a
// path that holds a link before its last component.
Result<void> remove_tree(path::Resolver& resolver, std::string_view windows_path);

// For tests: called by every walk after it listed a folder and before it removes anything in it, and by
// fs::PendingFile::place before it renames, with the host path the folder had when it was opened. A test
// swaps the folder for a link here to show that the walk stays in the folder it opened. Null switches the
// hook off.
using WalkHook = void (*)(const std::string& host_folder, void* context);
void set_walk_hook(WalkHook hook, void* context);

} // namespace qv::platform::beneath
