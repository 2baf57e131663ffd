#pragma once

// A new file written into a folder of the tree under a temporary name, then put in place. Everything after
// the exclusive create goes through the file's own descriptor and the folder's: the folder is opened
// beneath the drive's root (beneath.h), the bytes and the mode go through the file's descriptor, and the
// rename is made from the folder's descriptor only while the temporary name still leads to the file
// written. A process of the target that swaps the temporary name for a link (symbolic or hard) to a file
// elsewhere changes nothing there: the file is refused, and the other file's bytes and mode stay.
//
//     auto file = QV_TRY(fs::PendingFile::create(resolver, "C:\\Program Files\\App", "~qvrestore", ".tmp"));
//     QV_TRY(file.write(bytes));
//     QV_TRY(file.finish(0644));
//     QV_TRY(file.place("app.exe"));      // never over an existing name
//
// While a PendingFile lives, its temporary file is locked (flock). A process killed before place() leaves
// the temporary file unlocked; the next create() of the same prefix and extension in that folder removes
// it. A PendingFile that is never placed removes its temporary file when it ends.

#include "platform/path.h"
#include "support/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv::platform::fs {

class PendingFile {
public:
    // The temporary file prefix + 16 random hex digits + extension in a folder of the tree. Denied for a
    // folder outside the prefix's drives or reached through a link; NotFound for a missing folder.
    static Result<PendingFile> create(path::Resolver& resolver, std::string_view windows_folder,
                                      std::string_view prefix, std::string_view extension);
    ~PendingFile();
    PendingFile(PendingFile&&) noexcept;
    PendingFile& operator=(PendingFile&&) noexcept;

    Result<void> write(std::string_view bytes);
    // Sets the permissions (the low 12 bits of mode) and flushes the file to the disk.
    Result<void> finish(uint32_t mode);
    // Whether the file written holds the same bytes as the regular file at a host path. False for anything
    // else there (a folder, a link, a FIFO, a device: never opened so that it could block).
    bool same_content_as(const std::string& host_path) const;
    // Renames the temporary file to name in the same folder; Exists when the name is taken, Denied when the
    // temporary name no longer leads to the file written (the name is then left to whoever took it).
    Result<void> place(std::string_view name);

    const std::string& windows_path() const; // the temporary file's, for messages

private:
    struct State;
    explicit PendingFile(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace qv::platform::fs
