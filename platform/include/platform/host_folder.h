#pragma once

// HostFolder: a host folder held open, so that its names are listed and stat'ed as find does, one name in
// an open folder, instead of walking the folder's whole path again for each.
//
//     auto folder = QV_TRY(host_folder::HostFolder::open("/home/u/.wine/drive_c/windows"));
//     for (const auto& entry : QV_TRY(folder.list()))
//         if (!entry.folder && !entry.link)
//             uint64_t size = QV_TRY(folder.file_size(entry.name));
//
// Names are host names, byte for byte. Links in the folder are never followed: list() marks them, and
// file_size() refuses one (Denied), so a name replaced by a link after the listing leads nowhere.

#include "support/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::host_folder {

struct Entry {
    std::string name;
    bool folder = false; // a folder itself, not a link to one
    bool link = false;
};

class HostFolder {
public:
    // Opens the folder (a link on its path is followed, as a path lookup does). Errors: NotFound when
    // nothing is there or it is not a folder, others as the system reports them.
    static Result<HostFolder> open(const std::string& host_path);

    HostFolder(HostFolder&& other) noexcept;
    HostFolder& operator=(HostFolder&& other) noexcept;
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;
    ~HostFolder();

    // The folder's entries, without "." and "..", in the order the system gives them.
    Result<std::vector<Entry>> list() const;
    // The size of the named plain file of the folder; Denied for a link, Invalid for a name with a "/" or
    // anything but a plain file.
    Result<uint64_t> file_size(std::string_view name) const;

private:
    explicit HostFolder(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace qv::platform::host_folder
