// WARNING: host system headers belong in the platform layer only.

#include "platform/pending_file.h"

#include "beneath_internal.h"
#include "host_file.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::platform::fs {

namespace {

using internal::UniqueFd;

// An inode number is unique only within its device, so both must match.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// File operations go through the folder descriptor and the host name; the Windows path and the
// host folder's text serve callers and messages.
struct PendingFile::State {
    UniqueFd folder; // O_PATH, opened beneath the drive's root
    UniqueFd file;
    std::string name; // host spelling
    std::string windows;
    std::string host_folder;
    // Set once the rename has been done; the temporary name is then gone and the destructor has
    // nothing to remove.
    bool placed = false;
};

PendingFile::PendingFile(std::unique_ptr<State> state) : m_state(std::move(state)) {}
PendingFile::PendingFile(PendingFile&&) noexcept = default;
PendingFile& PendingFile::operator=(PendingFile&&) noexcept = default;

PendingFile::~PendingFile() {
    // A moved-from object has no state, which this allows for; the other methods use the state
    // unchecked and must not be called on one.
    if (!m_state || m_state->placed || m_state->file.get() < 0)
        return;
    // Only our own file loses its name: a name someone swapped in stays.
    struct stat ours {
    }, now{};
    if (::fstat(m_state->file.get(), &ours) == 0 &&
        ::fstatat(m_state->folder.get(), m_state->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(ours, now))
        ::unlinkat(m_state->folder.get(), m_state->name.c_str(), 0);
}

Result<PendingFile> PendingFile::create(path::Resolver& resolver, std::string_view windows_folder,
                                        std::string_view prefix, std::string_view extension) {
    const std::string folder = QV_TRY(path::normalize(windows_folder));
    const std::string host_prefix = QV_TRY(text::cp949_to_utf8(prefix));
    const std::string host_ext = QV_TRY(text::cp949_to_utf8(extension));
    // A separator would put the temporary file in another folder than the one opened below.
    if ((host_prefix + host_ext).find_first_of("/\\") != std::string::npos)
        return Error(ErrorCode::Invalid, "a temporary name's prefix and extension hold no separator");
    internal::Place place = QV_TRY(internal::locate(resolver, folder, path::Limit::None));
    auto state = std::make_unique<State>();
    state->host_folder = place.host;
    // With no name left to open, the folder that locate() returned is itself the one wanted.
    if (place.name.empty()) {
        state->folder = std::move(place.folder);
    } else {
        state->folder = UniqueFd(
            ::openat(place.folder.get(), place.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Both codes mean that the last part is not a real folder, a link included, as O_NOFOLLOW
        // and O_DIRECTORY refuse it.
        if (state->folder.get() < 0)
            return Error::from_errno(errno, errno == ENOTDIR || errno == ELOOP
                                                ? "not a folder of the tree: " + place.host
                                                : "open " + place.host);
    }
    // Runs before the new file is made, so our own file cannot be among those it looks at.
    internal::remove_unlocked_temp_files(state->folder.get(), host_prefix, host_ext);
    auto made =
        QV_TRY(internal::create_locked_temp_file(state->folder.get(), host_prefix, host_ext, place.host));
    state->file = std::move(made.first);
    state->name = std::move(made.second);
    // The conversion may lose characters, so this path is not used to find the file again: the
    // host name is kept for that.
    state->windows = path::join(folder, text::utf8_to_cp949_lossy(state->name));
    return PendingFile(std::move(state));
}

Result<void> PendingFile::write(std::string_view bytes) {
    return internal::write_all(m_state->file.get(), bytes, m_state->host_folder + "/" + m_state->name);
}

// Call after the last write and before place(), which does not flush: otherwise a crash could
// leave the final name on incomplete content.
Result<void> PendingFile::finish(uint32_t mode) {
    const std::string what = m_state->host_folder + "/" + m_state->name;
    // Keeps the permission, set-id and sticky bits and drops the rest. fchmod is not narrowed by
    // the umask, so the mode is set exactly.
    if (::fchmod(m_state->file.get(), static_cast<mode_t>(mode & 07777)) != 0)
        return Error::from_errno(errno, "set the mode of " + what);
    if (::fsync(m_state->file.get()) != 0)
        return Error::from_errno(errno, "flush " + what);
    return {};
}

// False also stands for a file that cannot be opened or read, so only true is a finding.
bool PendingFile::same_content_as(const std::string& host_path) const {
    UniqueFd other(::open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat theirs {
    }, ours{};
    // Differing sizes settle it without reading. Two empty files are equal, as the loop below does
    // not run.
    if (other.get() < 0 || ::fstat(other.get(), &theirs) != 0 || !S_ISREG(theirs.st_mode) ||
        ::fstat(m_state->file.get(), &ours) != 0 || theirs.st_size != ours.st_size)
        return false;
    std::vector<char> a(64 * 1024), b(64 * 1024);
    for (off_t at = 0; at < ours.st_size;) {
        // pread leaves the file's write position alone. For 70000 bytes the passes read 65536 and
        // then 4464.
        const ssize_t n = ::pread(m_state->file.get(), a.data(), a.size(), at);
        const ssize_t m = ::pread(other.get(), b.data(), b.size(), at);
        // Unequal or failed reads count as a difference, for instance when a file shrinks during
        // the comparison.
        if (n <= 0 || n != m || !std::equal(a.begin(), a.begin() + n, b.begin()))
            return false;
        at += n;
    }
    return true;
}

// Gives the file its final name within the same folder. On a failure before the rename, the
// destructor still removes the temporary file.
Result<void> PendingFile::place(std::string_view name) {
    const std::string host_name = QV_TRY(text::cp949_to_utf8(name));
    if (host_name.empty() || host_name.find('/') != std::string::npos || host_name == "." ||
        host_name == "..")
        return Error(ErrorCode::Invalid, "not a file name: " + std::string(name));
    const std::string what = m_state->host_folder + "/" + host_name;
    internal::run_walk_hook(m_state->host_folder);
    struct stat ours {
    }, now{};
    if (::fstat(m_state->file.get(), &ours) != 0)
        return Error::from_errno(errno, "stat " + what);
    // The rename goes by name, so the name must still lead to the file held open here.
    if (::fstatat(m_state->folder.get(), m_state->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(ours, now))
        return Error(ErrorCode::Denied,
                     "the temporary file was replaced before it was put in place: " + what);
    // An existing file of the final name is not replaced: the call fails with EEXIST and the
    // temporary file stays pending.
    if (::renameat2(m_state->folder.get(), m_state->name.c_str(), m_state->folder.get(), host_name.c_str(),
                    RENAME_NOREPLACE) != 0)
        return Error::from_errno(errno, "rename to " + what);
    // Set before the check below, since the old name has been used up by then whatever the check
    // finds.
    m_state->placed = true;
    // A swap in the moment between the check and the rename moved another file's name here: that name
    // goes again (the file it names is not changed) and the file is refused.
    if (::fstatat(m_state->folder.get(), host_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(ours, now)) {
        ::unlinkat(m_state->folder.get(), host_name.c_str(), 0);
        return Error(ErrorCode::Denied,
                     "the temporary file was replaced before it was put in place: " + what);
    }
    return {};
}

const std::string& PendingFile::windows_path() const {
    // place() does not change this: it remains the path of the temporary name.
    return m_state->windows;
}

} // namespace qv::platform::fs
