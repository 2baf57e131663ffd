#pragma once

// Descriptor lookups beneath a drive's root, shared by the file functions and the walks.

#include "host_file.h"
#include "platform/path.h"

#include <string>
#include <string_view>

namespace qv::platform::internal {

// Opens the folder at rel (host names separated by "/", relative to the folder open as root) without
// leaving root and without following any link; an empty rel opens root again. Denied for a link or an
// escape on the way, NotFound for a missing component or one that is not a folder.
Result<UniqueFd> open_folder_beneath(int root, std::string_view rel, const std::string& what);

// A name of the tree: the folder that holds it, open as an O_PATH descriptor, and the name in it as the
// host spells it (empty for a drive's root, whose descriptor is then folder).
struct Place {
    UniqueFd folder;
    std::string name;
    std::string host; // the host path, for messages and cached listings only
    std::string drive_root;
    bool in_prefix = false;
};

// The place of a Windows path: the resolver spells each component, then the folder is opened by
// descriptors from the drive's root, so a folder swapped for a link since it was looked up or listed
// leads nowhere (Denied) instead of out of the tree. Denied as well on a drive outside the prefix.
Result<Place> locate(path::Resolver& resolver, std::string_view windows_path,
                     path::Limit limit = path::Limit::MaxPath);

// Calls the walk hook of beneath::set_walk_hook, when one is set, with a host folder about to be changed.
void run_walk_hook(const std::string& host_folder);

// "/proc/self/fd/N": names the file open as fd for the calls that have no descriptor form (chmod and the
// extended attributes of a file open with O_PATH).
std::string fd_path(int fd);

} // namespace qv::platform::internal
