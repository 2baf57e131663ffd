#pragma once

// The places of a target that no cleaner, repair or restore may empty or remove, whatever a setting, a
// database or an archive names: the drive roots, the Windows folder and every folder below it except its
// temporary folder, Program Files (and its (x86) twin and Common Files), the profiles folder and each
// profile, Public, every shell and special folder itself, and the suite's program folder. The rule is
// applied after resolution: a folder is compared by identity (device and inode), so no spelling, short
// name or link reaches one of them.
//
//     auto places = QV_TRY(protection::Places::collect(resolver));
//     if (QV_TRY(places.protects(resolver, "C:\\Program Files", protection::Use::Empty)))
//         return Error(ErrorCode::Denied, "never emptied");

#include "platform/path.h"
#include "platform/shell.h"
#include "support/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qv::platform::protection {

// Emptying a folder spares the trace folders the suite exists to empty (recent documents, cookies,
// Internet cache, history): their contents may go, when the caller names the folder as its own.
// Removing protects every place.
enum class Use { Empty, Remove };

class Places {
public:
    // The places of the resolver's target: its drives, and the folders its registry names (a missing or
    // damaged registry leaves the drives, Wine's default folders and the program folder).
    static Result<Places> collect(path::Resolver& resolver);
    ~Places();
    Places(Places&&) noexcept;
    Places& operator=(Places&&) noexcept;

    // Whether the folder a Windows path resolves to is protected for that use; own names the special
    // folder the caller empties (Use::Empty only). A missing folder is not protected; one reached through
    // a link out of its drive always is.
    Result<bool> protects(path::Resolver& resolver, std::string_view windows_folder, Use use,
                          std::optional<shell::Folder> own = std::nullopt) const;

    // Whether the folder is protected for a reason besides being the special folder own itself: another
    // special folder, a place of the system's (a drive root, a profile, Program Files) or a folder at or
    // below the Windows folder. A start-up folder the registry points at the system folder is; Wine's own
    // start-up folder is not. A missing folder is not; one reached through a link out of its drive is.
    Result<bool> protects_besides(path::Resolver& resolver, std::string_view windows_folder,
                                  shell::Folder own) const;

    // The same for a folder already open (device and inode from fstat), below the folder open as fd.
    // For the platform's walks.
    bool protects_identity(uint64_t device, uint64_t inode, Use use,
                           std::optional<shell::Folder> own = std::nullopt) const;
    // True when the folder open as fd lies at or below the Windows folder, outside its temporary folder
    // (and outside its History folder of the old profile layout when own is History).
    bool below_windows(int fd, std::optional<shell::Folder> own = std::nullopt) const;

private:
    struct Impl;
    explicit Places(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace qv::platform::protection
