// WARNING: system headers live in the platform layer only.
#include "platform/beneath.h"

#include "beneath_internal.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_openat2
// The C library's headers may lack the name although the running kernel knows the call. A kernel
// that does not know it answers ENOSYS, which leads to the walk by components below.
#define SYS_openat2 437
#endif

namespace qv::platform {

namespace internal {

namespace {

// Set once openat2 proves unusable and not reset, so later lookups go straight to the walk by
// components. Relaxed order is enough because the flag guards no other data; a thread that sees it
// late merely tries the call once more.
std::atomic<bool> g_no_openat2{false};

// Turns a failed lookup into the error callers tell apart: Denied for a link or an escape,
// NotFound for a missing folder. Opening a link with O_DIRECTORY and O_NOFOLLOW gives ENOTDIR,
// just as a plain file does, so when the parent folder and component are given, the entry is
// examined again to separate the two. openat2 reports links as ELOOP and needs no second look.
Error lookup_error(int err, int folder, std::string_view component, const std::string& what) {
    if (err == ELOOP || err == EXDEV)
        return Error(ErrorCode::Denied, "a link or an escape on the way to " + what);
    if (err == ENOTDIR && folder >= 0) {
        struct stat st {};
        std::string name(component);
        if (!name.empty() && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return Error(ErrorCode::Denied, "a link on the way to " + what);
    }
    if (err == ENOTDIR || err == ENOENT)
        return Error(ErrorCode::NotFound, "no such folder: " + what);
    return Error::from_errno(err, "open " + what);
}

} // namespace

// For calls such as realpath that take only a path: the kernel resolves this name to the folder
// open as fd, wherever that folder has been moved since.
std::string fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Opens a folder below root without following any link, by one openat2 call or, where that is not
// to be had, component by component. The result is an O_PATH descriptor: good as a base for the
// *at calls, but not for listing entries. `what` serves the error texts only.
Result<UniqueFd> open_folder_beneath(int root, std::string_view rel, const std::string& what) {
    std::string relative(rel);
    // RESOLVE_BENEATH refuses an absolute path and an empty path is an error, so leading slashes
    // go and an empty rest becomes ".", the root folder itself.
    while (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    if (relative.empty())
        relative = ".";
    if (!g_no_openat2.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return UniqueFd(static_cast<int>(fd));
        int err = errno;
        // These codes say that the call could not be used here, not that the path is bad, so they
        // fall through to the loop. Any other code is the answer for this path.
        if (err != ENOSYS && err != EPERM && err != EINVAL && err != E2BIG && err != EAGAIN)
            return lookup_error(err, -1, {}, what);
        // Before Linux 5.6, or filtered by a sandbox: one component at a time.
        g_no_openat2.store(true, std::memory_order_relaxed);
    }
    // A duplicate, so that the loop can replace its current folder while the caller's root stays
    // open.
    UniqueFd cur(fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (cur.get() < 0)
        return Error::from_errno(errno, "open " + what);
    std::string_view rest = relative;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string component(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (component.empty() || component == ".")
            continue;
        // Refused outright: openat would climb through ".." past the root, since nothing in this
        // loop confines it as RESOLVE_BENEATH does.
        if (component == "..")
            return Error(ErrorCode::Denied, "an escape on the way to " + what);
        UniqueFd next(openat(cur.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            return lookup_error(errno, cur.get(), component, what);
        // O_PATH with O_NOFOLLOW is able to open a link itself, so the result is confirmed to be a
        // folder before the next component is looked up in it.
        struct stat st {};
        if (fstat(next.get(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Error(ErrorCode::Denied, "a link on the way to " + what);
        cur = std::move(next);
    }
    return cur;
}

// Splits a Windows path into an open parent folder and the last name in it, so that callers act
// through the descriptor and a parent renamed or replaced by a link meanwhile cannot lead them
// elsewhere. The last name is not opened here; remove_tree and open_walked_folder look it up
// themselves without following a link. An empty name means the path is the drive's root.
Result<Place> locate(path::Resolver& resolver, std::string_view windows_path, path::Limit limit) {
    auto parsed = QV_TRY(path::parse(windows_path));
    std::string host = QV_TRY(resolver.to_host(windows_path, limit));
    const target::Drive* drive = resolver.target().drive(parsed.drive);
    if (!drive)
        return Error(ErrorCode::NotFound, std::string("the target has no drive ") + parsed.drive + ":");
    // Must come before the root's length is cut off the host path below, which is meaningful only
    // for a path within the root.
    if (!is_within(host, drive->root))
        return Error(ErrorCode::Denied, "outside drive " + std::string(1, parsed.drive) + ": " + host);
    // Wine's Z: (or a drive linked to any host folder) is the host's file system, not the target's.
    if (!drive->in_prefix)
        return Error(ErrorCode::Denied, std::string("drive ") + parsed.drive + ": lies outside the prefix; " +
                                            host + " is not changed");
    UniqueFd root(::open(drive->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return Error::from_errno(errno, "open drive " + drive->root);
    Place place;
    place.host = host;
    place.drive_root = drive->root;
    place.in_prefix = drive->in_prefix;
    // With root "/home/u/.wine/drive_c" and host "/home/u/.wine/drive_c/Temp/a.txt", rel becomes
    // "Temp/a.txt", the folder "Temp" and the name "a.txt". For a file directly in the root the
    // folder part is empty, and open_folder_beneath gives the root.
    std::string_view rel = std::string_view(host).substr(drive->root == "/" ? 0 : drive->root.size());
    while (!rel.empty() && rel.front() == '/')
        rel.remove_prefix(1);
    if (rel.empty()) {
        place.folder = std::move(root);
        return place;
    }
    size_t slash = rel.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view{} : rel.substr(0, slash);
    place.name = std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
    place.folder = QV_TRY(open_folder_beneath(root.get(), folder, folder_of(host)));
    return place;
}

} // namespace internal

namespace beneath {

namespace {

using internal::is_within;
using internal::Place;
using internal::UniqueFd;

// Called with each folder's host path between listing it and removing from it. Both variables are
// plain globals, so they are to be set while no walk runs in another thread.
WalkHook g_hook = nullptr;
void* g_hook_context = nullptr;

// Device and inode together identify a folder whatever its name, which lets a walk notice that a
// name now leads to a different one.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

// One walk over a folder and everything below it, removing by descriptor.
class Walk {
public:
    // Links that lead out of the drive stay when a folder is emptied (the file layer does not list them);
    // removing a whole tree removes them too.
    enum class OuterLinks { Stay, Go };

    Walk(const protection::Places& places, const EmptyOptions& options, std::string drive_root,
         OuterLinks outer)
        : m_places(places), m_options(options), m_drive_root(std::move(drive_root)), m_outer(outer) {}

    EmptyReport& report() { return m_report; }

    // Empties the folder open as fd (O_RDONLY); windows_length is the length of its Windows path.
    // Returns true when the folder is now empty.
    bool empty(int fd, const std::string& host, size_t windows_length, bool top) {
        // The names are gathered first and the listing closed before anything is removed, so
        // deletions do not disturb readdir and each level of the recursion holds only its own
        // folder open.
        std::vector<std::string> names;
        {
            // Opening "." gives a listing with its own read position, and closedir closes that
            // descriptor while fd stays usable for the removals.
            int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
            if (!dir) {
                if (listing >= 0)
                    ::close(listing);
                fail(Error::from_errno(errno, "list " + host));
                return false;
            }
            while (struct dirent* e = readdir(dir)) {
                std::string_view name = e->d_name;
                if (name != "." && name != "..")
                    names.emplace_back(name);
            }
            closedir(dir);
        }
        if (g_hook)
            g_hook(host, g_hook_context);
        bool emptied = true;
        for (const auto& name : names) {
            std::string cp949 = text::utf8_to_cp949_lossy(name);
            // The mask chooses among the entries of the starting folder only; a chosen subfolder
            // is emptied whole, apart from the kept names, which hold at every depth. An entry the
            // mask passes over does not count as kept in the report.
            if (top && !fs::matches_wildcard(m_options.mask, cp949)) {
                emptied = false;
                continue;
            }
            if (keeps(cp949)) {
                emptied = false;
                m_report.kept = true;
                continue;
            }
            // The length Windows would see: the folder, one separator and the name in code page
            // 949. Below "C:\Temp" (7 bytes), "한.txt" takes 2 + 4 bytes, so 7 + 1 + 6 = 14. As
            // each level adds at least 2, the limit in remove_entry also bounds the recursion.
            if (!remove_entry(fd, host, name, windows_length + 1 + cp949.size()))
                emptied = false;
        }
        return emptied;
    }

    // Records a failure without stopping: the walk goes on with the other entries, and only the
    // first error is kept for the caller.
    void fail(Error error) {
        m_report.kept = true;
        if (!m_report.first_failure)
            m_report.first_failure = std::move(error);
    }

    // Removes the entry name of the folder open as fd; false when it stays.
    bool remove_entry(int fd, const std::string& host, const std::string& name, size_t windows_length) {
        std::string entry_host = host == "/" ? "/" + name : host + "/" + name;
        if (windows_length >= path::kMaxPath) {
            // Windows cannot name it; the caller is told rather than reaching past the limit.
            fail(Error(ErrorCode::OutOfRange,
                       "path longer than " + std::to_string(path::kMaxPath - 1) + " bytes: " + entry_host));
            return false;
        }
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return true; // gone meanwhile
            fail(Error::from_errno(errno, "examine " + entry_host));
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link that leads out of the drive is not the tree's to remove; one that stays on it is
            // removed as a link, never followed.
            bool inside = true;
            // realpath follows the link to its end. A broken link gives null and so counts as
            // leading outside: it stays when a folder is emptied and goes when a whole tree is
            // removed.
            if (m_outer == OuterLinks::Stay) {
                std::string through = internal::fd_path(fd) + "/" + name;
                char* real = realpath(through.c_str(), nullptr);
                inside = real && is_within(real, m_drive_root);
                std::free(real);
            }
            if (!inside) {
                m_report.kept = true;
                return false;
            }
            return unlink_name(fd, name, 0, entry_host);
        }
        if (S_ISDIR(st.st_mode)) {
            // Checked at every level, so a protected folder deep inside an unprotected tree stays,
            // and with it each folder above it, since those are then not empty.
            if (m_places.protects_identity(st.st_dev, st.st_ino, protection::Use::Remove)) {
                fail(Error(ErrorCode::Denied, "a protected folder is never removed: " + entry_host));
                return false;
            }
            // Between the examination and this open the name may have been given to something
            // else. O_NOFOLLOW refuses a link, and comparing identities refuses another folder,
            // which the protection check above has not seen.
            UniqueFd sub(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat opened {};
            if (sub.get() < 0 || fstat(sub.get(), &opened) != 0 || identity_of(opened) != identity_of(st)) {
                fail(Error(ErrorCode::Denied, "folder changed while it was emptied: " + entry_host));
                return false;
            }
            // A folder in which anything stayed is not removed; what kept the entry has already
            // been recorded further down.
            if (!empty(sub.get(), entry_host, windows_length, false))
                return false;
            return unlink_name(fd, name, AT_REMOVEDIR, entry_host);
        }
        // A file with other links loses this name only; nothing of its inode changes.
        return unlink_name(fd, name, 0, entry_host);
    }

    bool unlink_name(int fd, const std::string& name, int flags, const std::string& entry_host) {
        if (unlinkat(fd, name.c_str(), flags) == 0) {
            ++m_report.removed;
            return true;
        }
        // Saved because the calls of the second attempt overwrite errno; if that attempt fails
        // too, the first error is the one reported.
        int err = errno;
        // Someone else removed it: the goal is reached, but it is not counted as removed by this
        // walk.
        if (err == ENOENT)
            return true;
        if (err == EACCES) {
            // A folder without write permission (a read-only folder of a user's tree): the folder's own
            // inode is ours to change, it has no other name.
            struct stat st {};
            // Adds the owner's write and search bits and tries once more: mode 0555 becomes 0755.
            // A folder that already has the write bit was refused for another reason and is left
            // as it is.
            if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR) &&
                fchmod(fd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) == 0 &&
                unlinkat(fd, name.c_str(), flags) == 0) {
                ++m_report.removed;
                return true;
            }
        }
        fail(Error::from_errno(err, "delete " + entry_host));
        return false;
    }

private:
    bool keeps(std::string_view cp949) const {
        for (const auto& keep : m_options.keep_names)
            if (text::equal_ignoring_case_cp949(cp949, keep))
                return true;
        return false;
    }

    // Held by reference, as are the options: both must outlive the walk.
    const protection::Places& m_places;
    const EmptyOptions& m_options;
    std::string m_drive_root;
    OuterLinks m_outer;
    EmptyReport m_report;
};

// Opens the folder at place for reading its entries, refusing a link or anything but a folder.
Result<UniqueFd> open_walked_folder(const Place& place) {
    // An empty name is how locate marks a drive's root.
    if (place.name.empty())
        return Error(ErrorCode::Denied, "the root of a drive is never emptied or removed: " + place.host);
    UniqueFd fd(
        openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0)
        return fd;
    // Saved before fstatat can change errno. The second look is needed because a link and a plain
    // file both fail the open with ENOTDIR.
    int err = errno;
    struct stat st {};
    if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return Error(ErrorCode::Denied, "a link, not a folder of the tree: " + place.host);
    if (err == ENOTDIR || err == ENOENT)
        return Error(ErrorCode::NotFound, "no such folder: " + place.host);
    return Error::from_errno(err, "open " + place.host);
}

} // namespace

} // namespace beneath

namespace internal {

// Lets other code of the layer run the same hook; nothing happens when none is set.
void run_walk_hook(const std::string& host_folder) {
    if (beneath::g_hook)
        beneath::g_hook(host_folder, beneath::g_hook_context);
}

} // namespace internal

namespace beneath {

void set_walk_hook(WalkHook hook, void* context) {
    g_hook = hook;
    g_hook_context = context;
}

Result<EmptyReport> empty_folder(path::Resolver& resolver, std::string_view windows_folder,
                                 const EmptyOptions& options) {
    // The walk adds each entry's length to that of this normalized form, so the form also decides
    // which entries are too long.
    std::string normalized = QV_TRY(path::normalize(windows_folder));
    Place place = QV_TRY(internal::locate(resolver, normalized));
    if (!place.in_prefix)
        return Error(ErrorCode::Denied, "a drive outside the prefix is the host's: " + normalized);
    UniqueFd fd = QV_TRY(open_walked_folder(place));
    auto places = QV_TRY(protection::Places::collect(resolver));
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return Error::from_errno(errno, "stat " + place.host);
    // Judged by the identity of the folder already open, not by its path, so another spelling
    // changes nothing and the folder checked is the one emptied.
    if (places.protects_identity(st.st_dev, st.st_ino, protection::Use::Empty, options.own_folder) ||
        places.below_windows(fd.get(), options.own_folder))
        return Error(ErrorCode::Denied, normalized + " is never emptied");
    Walk walk(places, options, place.drive_root, Walk::OuterLinks::Stay);
    // The result is not needed: entries that stay are no error of this function, and the report
    // tells of kept ones and the first failure.
    walk.empty(fd.get(), place.host, normalized.size(), true);
    resolver.clear();
    return std::move(walk.report());
}

Result<void> remove_tree(path::Resolver& resolver, std::string_view windows_path) {
    std::string normalized = QV_TRY(path::normalize(windows_path));
    Place place = QV_TRY(internal::locate(resolver, normalized));
    if (place.name.empty())
        return Error(ErrorCode::Denied, "cannot remove the root of a drive: " + normalized);
    struct stat st {};
    if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::from_errno(errno, "stat " + place.host);
    // Handled before the protected places are collected, since removing a link touches nothing of
    // the folder it leads to.
    if (S_ISLNK(st.st_mode)) {
        // The link itself, never what it leads to.
        if (unlinkat(place.folder.get(), place.name.c_str(), 0) != 0)
            return Error::from_errno(errno, "delete " + place.host);
        resolver.clear();
        return {};
    }
    auto places = QV_TRY(protection::Places::collect(resolver));
    EmptyOptions options;
    Walk walk(places, options, place.drive_root, Walk::OuterLinks::Go);
    if (S_ISDIR(st.st_mode)) {
        // Opened only for the checks: below_windows needs a descriptor, and remove_entry opens the
        // folder again by its name and compares identities.
        UniqueFd fd = QV_TRY(open_walked_folder(place));
        if (places.protects_identity(st.st_dev, st.st_ino, protection::Use::Remove) ||
            places.below_windows(fd.get()))
            return Error(ErrorCode::Denied, normalized + " is never removed");
    }
    walk.remove_entry(place.folder.get(), internal::folder_of(place.host), place.name, normalized.size());
    // Done before the failure is looked at, because a walk that failed may already have removed
    // part of the tree. Nothing removed is put back.
    resolver.clear();
    if (walk.report().first_failure)
        return std::move(*walk.report().first_failure);
    return {};
}

} // namespace beneath

} // namespace qv::platform
