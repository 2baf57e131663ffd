// WARNING: system headers live in the platform layer only.
#include "platform/fs.h"

#include "beneath_internal.h"
#include "host_file.h"
#include "platform/beneath.h"
#include "platform/protection.h"
#include "platform/text.h"
#include "support/ascii.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qv::platform::fs {

namespace {

namespace stdfs = std::filesystem;
using internal::create_unique_file;
using internal::folder_of;
using internal::is_within;
using internal::write_all;

// Wine and Samba keep DOS attributes here, as text: "0x22".
constexpr const char* kDosAttribXattr = "user.DOSATTRIB";
// The bits set_attributes takes from a caller; it ignores the others, and attributes_of works out
// the folder and archive bits from the file type.
constexpr uint32_t kKeptBits = kReadOnly | kHidden | kSystem;

using Fd = internal::UniqueFd;
using internal::locate;
using internal::Place;

// A path anchored on the descriptor of the folder that holds the name: the path calls made with it never
// walk the folder's path again, so nothing swapped on that path since it was opened is reached.
std::string anchored(const Place& place) {
    // The text holds only the descriptor's number, so place must stay alive as long as the string
    // is in use: once the folder is closed, the same number may name something else. With the
    // folder open as 7 and the name "a.txt" the result is "/proc/self/fd/7/a.txt".
    std::string folder = internal::fd_path(place.folder.get());
    return place.name.empty() ? folder : folder + "/" + place.name;
}

// "/a/b" gives "b", and a string without a slash comes back whole.
std::string host_name(const std::string& host) {
    size_t cut = host.find_last_of('/');
    return cut == std::string::npos ? host : host.substr(cut + 1);
}

// "0x22" -> 0x22; Samba's binary forms are not read.
std::optional<uint32_t> parse_dos_attrib(std::string_view v) {
    // A value stored with its terminating NUL parses like one stored without it.
    while (!v.empty() && v.back() == '\0')
        v.remove_suffix(1);
    // At least one digit and at most eight may follow the "0x", so the value built below fits 32
    // bits and the loop cannot overflow.
    if (v.size() < 3 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X') || v.size() > 10)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : v.substr(2)) {
        int d = ascii::HexDigit(c);
        if (d < 0)
            return std::nullopt;
        // For "0x22": 0 * 16 + 2 = 2, then 2 * 16 + 2 = 34, which is 0x22.
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return value;
}

std::optional<uint32_t> read_dos_attrib(const std::string& host) {
    char buf[64];
    ssize_t n = getxattr(host.c_str(), kDosAttribXattr, buf, sizeof buf);
    // A missing attribute, a file system without extended attributes and a value longer than buf
    // (ERANGE) all read as "nothing stored".
    if (n <= 0)
        return std::nullopt;
    return parse_dos_attrib(std::string_view(buf, static_cast<size_t>(n)));
}

// Merges three sources: the file type, the permission bits and the stored DOS value. The name is
// passed apart from host because host may be a /proc path, and because a drive's root passes an
// empty name to stay clear of the dot rule.
uint32_t attributes_of(const std::string& host, const std::string& name, mode_t mode) {
    bool dir = S_ISDIR(mode);
    uint32_t a = dir ? kDirectory : kArchive;
    // One write bit for anyone is enough to count as writable: 0200 is not read-only, 0444 is.
    if (!dir && !(mode & 0222))
        a |= kReadOnly;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        a |= kHidden;
    if (auto kept = read_dos_attrib(host)) {
        // For a file the stored read-only bit is ignored and the mode decides, so a chmod made on
        // the host shows at once.
        a |= *kept & (kHidden | kSystem);
        if (dir)
            a |= *kept & kReadOnly; // a folder's permissions say nothing about its read-only bit
    }
    return a;
}

Result<FileInfo> info_of(const std::string& host, std::string name_utf8) {
    struct statx sx {};
    // The zero flags make statx follow a link, so the size, times and type are those of its
    // target. Callers that must not follow links have to check for them first, as find does.
    if (statx(AT_FDCWD, host.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return Error::from_errno(errno, "stat " + host);
    FileInfo info;
    info.attributes = attributes_of(host, name_utf8, sx.stx_mode);
    // Lossy on purpose of the listing: a name with characters CP949 lacks still gets an entry
    // instead of failing the call.
    info.name = text::utf8_to_cp949_lossy(name_utf8);
    info.size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
    info.last_write_time = to_filetime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    info.last_access_time = to_filetime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    // Some file systems answer STATX_BTIME with a birth of 0 for files whose birth they never recorded (files
    // unpacked from an image): that is no date, and shown as one it reads 1970-01-01.
    const bool born = (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
    info.creation_time = born ? to_filetime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : info.last_write_time;
    return info;
}

// Matching works on code points, not bytes, so that "?" stands for one Hangul syllable although
// CP949 stores it in two bytes.
std::u32string folded_code_points(std::string_view cp949) {
    auto utf8 = text::cp949_to_utf8(cp949);
    std::u32string cps;
    if (utf8) {
        cps = text::decode_utf8(*utf8);
    } else {
        // Text that is not valid CP949 is taken byte by byte; mask and name can then still be
        // compared, each bad byte counting as one character.
        for (unsigned char c : cp949)
            cps += c;
    }
    for (auto& c : cps)
        c = text::fold_case(c);
    return cps;
}

// Matches without recursion by remembering just the last "*". On a mismatch that star swallows one
// more character and matching restarts behind it. Going back to an earlier star is never needed,
// since the later one can absorb whatever the earlier would have.
bool glob(std::u32string_view m, std::u32string_view n) {
    size_t mi = 0, ni = 0, star = std::u32string_view::npos, resume = 0;
    while (ni < n.size()) {
        if (mi < m.size() && (m[mi] == U'?' || m[mi] == n[ni])) {
            ++mi;
            ++ni;
        } else if (mi < m.size() && m[mi] == U'*') {
            star = mi++;
            resume = ni;
        } else if (star != std::u32string_view::npos) {
            // "*.txt" against "a.txt.txt": the first ".txt" matches but the name goes on, so the
            // star is widened one character at a time until the mask's ".txt" lines up with the
            // last four characters.
            mi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the mask match the empty rest, anything else left means
    // no match.
    while (mi < m.size() && m[mi] == U'*')
        ++mi;
    return mi == m.size();
}

Result<void> copy_bytes(int from, int to, const std::string& what) {
    char buf[1 << 16];
    while (true) {
        ssize_t r = ::read(from, buf, sizeof buf);
        // A signal that interrupts the read before any data came is no error; the read is simply
        // repeated.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Error::from_errno(errno, "read " + what);
        if (r == 0)
            return {};
        QV_TRY(write_all(to, std::string_view(buf, static_cast<size_t>(r)), what));
    }
}

// Puts a finished temporary file in place of dest: over it, or only when dest does not exist.
Result<void> commit(const std::string& temp, const std::string& dest, Overwrite overwrite) {
    // The temporary file must be on the same file system as dest, which the callers ensure by
    // creating it in dest's folder. With Overwrite::No the kernel itself refuses an existing dest,
    // so a file that appeared after check_destination is not replaced.
    int rc = overwrite == Overwrite::Yes
                 ? rename(temp.c_str(), dest.c_str())
                 : renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && overwrite == Overwrite::No && errno == EINVAL) {
        // The file system cannot rename without replacing: link(2) never replaces either.
        rc = link(temp.c_str(), dest.c_str());
        if (rc == 0)
            unlink(temp.c_str());
    }
    if (rc != 0) {
        // Kept first because unlink may change errno. The temporary file is removed here on
        // failure, so callers have nothing left to clean up once they have called commit.
        int err = errno;
        unlink(temp.c_str());
        return Error::from_errno(err, "rename to " + dest);
    }
    return {};
}

// Refuses a destination that Windows would not replace: a folder, or a read-only file.
Result<bool> check_destination(const std::string& dest, Overwrite overwrite) {
    struct stat st {};
    // The value says whether there is something to replace: false when dest is missing, true when
    // it may be replaced. Any other case is an error.
    if (stat(dest.c_str(), &st) != 0)
        return errno == ENOENT ? Result<bool>(false) : Result<bool>(Error::from_errno(errno, "stat " + dest));
    if (overwrite == Overwrite::No)
        return Error(ErrorCode::Exists, "already exists: " + dest);
    if (S_ISDIR(st.st_mode))
        return Error(ErrorCode::Denied, "a folder is in the way: " + dest);
    // rename asks for write permission on the folder, not on the file it replaces, so without this
    // test a read-only file would be overwritten.
    if (!(st.st_mode & 0222))
        return Error(ErrorCode::Denied, "read-only file: " + dest);
    return true;
}

// The data goes to a temporary file beside dest, which then gets the attributes, times and mode
// and is renamed by commit. A failure on the way leaves an existing dest as it was.
Result<void> copy_host(const std::string& src, const std::string& dest, Overwrite overwrite) {
    // O_NONBLOCK: opening a FIFO planted in the tree must not wait for a writer.
    Fd in(open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0)
        return Error::from_errno(errno, "open " + src);
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the type, mode and times belong to the
    // very file that is read below.
    if (fstat(in.get(), &st) != 0)
        return Error::from_errno(errno, "stat " + src);
    if (S_ISDIR(st.st_mode))
        return Error(ErrorCode::Denied, "cannot copy a folder as a file: " + src);
    if (!S_ISREG(st.st_mode))
        return Error(ErrorCode::Denied, "cannot copy a device or pipe: " + src);
    // Device and inode are compared, not paths, so a hard link or a second spelling of the source
    // is recognised too.
    struct stat dst {};
    if (stat(dest.c_str(), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino)
        return Error(ErrorCode::Invalid, "source and destination are the same file: " + dest);
    QV_TRY(check_destination(dest, overwrite));

    // Made in dest's folder, because a rename cannot cross file systems.
    auto made = QV_TRY(create_unique_file(folder_of(dest), ".qv-", ".tmp"));
    Fd out(made.first);
    const std::string temp = made.second;
    auto fail = [&](Error e) -> Result<void> {
        unlink(temp.c_str());
        return e;
    };
    if (auto r = copy_bytes(in.get(), out.get(), src); !r)
        return fail(std::move(r).error());
    // Best effort: without a stored value, or when the target cannot hold one, the copy still
    // succeeds. It comes before fchmod because writing a user attribute needs write permission on
    // the file, which the source's mode may take away.
    char attrib[64];
    ssize_t n = fgetxattr(in.get(), kDosAttribXattr, attrib, sizeof attrib);
    if (n > 0)
        fsetxattr(out.get(), kDosAttribXattr, attrib, static_cast<size_t>(n), 0);
    // Set after the last write, which would otherwise stamp the copy with the current time. st was
    // filled before the source was read, so the access time is the one from before this copy.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (fchmod(out.get(), st.st_mode & 07777) != 0 || futimens(out.get(), times) != 0 ||
        fdatasync(out.get()) != 0)
        return fail(Error::from_errno(errno, "finish " + temp));
    return commit(temp, dest, overwrite);
}

bool is_drive_root(std::string_view windows_path) {
    // A last name holding anything but dots and blanks is a component of its own (or makes the path
    // invalid), so no root: the answer for most paths, without parsing them.
    const std::string_view last = path::file_name(windows_path);
    // "C:\dir\a.txt" ends here, while "C:\dir\.." goes on to the parser, as does a last name that
    // holds a colon.
    if (last.find_first_not_of(". ") != std::string_view::npos && last.find(':') == std::string_view::npos)
        return false;
    auto p = path::parse(windows_path);
    // A path that does not parse counts as no root; callers go on to look it up and report the
    // error from there.
    return p && p->components.empty();
}

} // namespace

uint64_t to_filetime(int64_t seconds, int64_t nanoseconds) {
    constexpr int64_t kEpochDelta = 11644473600; // seconds from 1601-01-01 to 1970-01-01
    // Times before 1601 cannot be expressed and become 0; the test also keeps the sum below from
    // going negative before the cast to unsigned.
    if (seconds < -kEpochDelta)
        return 0;
    // Counts in units of 100 ns: 1970-01-01 becomes 11644473600 * 10000000 = 116444736000000000,
    // and 250 ns add 2.
    return static_cast<uint64_t>(seconds + kEpochDelta) * 10000000u +
           static_cast<uint64_t>(nanoseconds / 100);
}

// Ignores case. Windows gives two mask endings a meaning of their own, ".*" and a trailing dot,
// and these are handled before the plain match.
bool matches_wildcard(std::string_view mask, std::string_view name) {
    std::u32string m = folded_code_points(mask);
    std::u32string n = folded_code_points(name);
    bool has_dot = n.find(U'.') != std::u32string::npos;
    if (m.size() >= 2 && m.ends_with(U".*")) {
        // "*.*" and "name.*" also match a name without any dot.
        if (glob(m, n))
            return true;
        // "*.*" against "readme": the full mask fails for want of a dot, then "*" alone matches.
        // "a.b.*" does not match "a.b" this way, since that name has a dot.
        return !has_dot && glob(std::u32string_view(m).substr(0, m.size() - 2), n);
    }
    // A trailing dot asks for names without an extension: "*." becomes "*" and matches "readme"
    // but not "a.txt". A mask of nothing but dots is left to the plain match below.
    if (!m.empty() && m.back() == U'.' && m.find_first_not_of(U'.') != std::u32string::npos) {
        while (!m.empty() && m.back() == U'.')
            m.pop_back();
        return !has_dot && glob(m, n);
    }
    return glob(m, n);
}

// Sorted without regard to case, the exact spelling breaking ties, as find lists.
static void sort_listing(std::vector<FileInfo>& out) {
    // "A.txt" and "a.txt" may both exist on the host and fold to the same text; the second
    // comparison gives them a fixed order, independent of what readdir returned.
    std::sort(out.begin(), out.end(), [](const FileInfo& a, const FileInfo& b) {
        std::string fa = text::fold_case_cp949(a.name), fb = text::fold_case_cp949(b.name);
        return fa != fb ? fa < fb : a.name < b.name;
    });
}

// Only the last component may hold wildcards; the folder before it is resolved as an ordinary
// path. No match is not an error but an empty list.
Result<std::vector<FileInfo>> find(path::Resolver& resolver, std::string_view pattern) {
    std::string_view mask = path::file_name(pattern);
    std::string_view folder = path::parent(pattern);
    if (mask.empty() || folder.empty())
        return Error(ErrorCode::NotFound, "no file name to match in " + std::string(pattern));
    auto parsed = QV_TRY(path::parse(folder));
    std::string host = QV_TRY(resolver.to_host(folder));
    std::string root = resolver.target().drive(parsed.drive)->root;

    DIR* dir = opendir(host.c_str());
    if (!dir)
        return Error::from_errno(errno, "list " + host);
    std::vector<FileInfo> out;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The mask is tried on the CP949 form of the name, the same text the caller gets back in
        // FileInfo.
        if (name == "." || name == ".." || !matches_wildcard(mask, text::utf8_to_cp949_lossy(name)))
            continue;
        // Avoids "//name" when the folder is the host's root.
        std::string full = host == "/" ? "/" + name : host + "/" + name;
        // readdir usually tells the type, which spares an lstat for each entry; some file systems
        // answer DT_UNKNOWN and have to be asked.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat lst {};
            if (lstat(full.c_str(), &lst) != 0)
                continue;
            if (S_ISLNK(lst.st_mode)) {
                // A link is listed only if its final target lies within the drive's root. realpath
                // returns null for a dangling link, which is therefore left out as well.
                char* real = realpath(full.c_str(), nullptr);
                bool inside = real && is_within(real, root);
                std::free(real);
                if (!inside)
                    continue;
            }
        }
        auto info = info_of(full, name);
        if (info) // a file removed meanwhile is not listed
            out.push_back(std::move(info).value());
    }
    closedir(dir);
    sort_listing(out);
    return out;
}

// Unlike find, this lists links too, marked as such and described without following them, and it
// reaches the entries through an open descriptor instead of the folder's path.
Result<std::vector<FileInfo>> list_folder_beneath(path::Resolver& resolver, std::string_view windows_folder) {
    std::string normalized = QV_TRY(path::normalize(windows_folder));
    Place place = QV_TRY(locate(resolver, normalized));
    if (!place.in_prefix)
        return Error(ErrorCode::Denied, "a drive outside the prefix is the host's: " + normalized);
    // An empty name means the drive's root, already open as place.folder; that is an O_PATH
    // descriptor, which cannot be read, so "." is opened anew for reading.
    Fd fd(place.name.empty() ? openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : openat(place.folder.get(), place.name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        // The open fails for a link as it does for a plain file, and the lookup below tells them
        // apart. errno is kept first because fstatat overwrites it.
        int err = errno;
        struct stat st {};
        if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return Error(ErrorCode::Denied, "a link, not a folder of the tree: " + place.host);
        if (err == ENOTDIR || err == ENOENT)
            return Error(ErrorCode::NotFound, "no such folder: " + place.host);
        return Error::from_errno(err, "open " + place.host);
    }
    // fdopendir takes over the descriptor it is given and closedir closes it. A duplicate is
    // handed over so that fd remains usable for fstatat and for the /proc name, and keeps its
    // single owner.
    int listed = fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
    if (dir == nullptr) {
        int err = errno;
        // When fdopendir fails it has not taken the duplicate, so it is closed here.
        if (listed >= 0)
            ::close(listed);
        return Error::from_errno(err, "list " + place.host);
    }
    // Names are examined relative to the open folder; its /proc name reaches the extended attributes.
    const std::string base = internal::fd_path(fd.get());
    std::vector<FileInfo> out;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // removed meanwhile
        FileInfo info;
        info.name = text::utf8_to_cp949_lossy(name);
        info.link = S_ISLNK(st.st_mode);
        if (info.link) {
            // Reading the stored attributes would follow the link, so only the name counts, and
            // size keeps its default.
            info.attributes = kArchive | (name.size() > 1 && name[0] == '.' ? kHidden : 0);
        } else {
            info.attributes = attributes_of(base + "/" + name, name, st.st_mode);
            info.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        }
        info.last_write_time = to_filetime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        info.last_access_time = to_filetime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        // fstatat reports no birth time, so the last write stands in for it; stat and find may
        // give another creation time for the same file.
        info.creation_time = info.last_write_time;
        out.push_back(std::move(info));
    }
    closedir(dir);
    sort_listing(out);
    return out;
}

Result<FileInfo> stat(path::Resolver& resolver, std::string_view windows_path) {
    std::string host = QV_TRY(resolver.to_host(windows_path));
    // A drive's root gets an empty name, so a root whose host folder begins with a dot is not
    // reported as hidden.
    auto info = QV_TRY(info_of(host, is_drive_root(windows_path) ? std::string() : host_name(host)));
    return info;
}

// Device and inode tell files apart while they exist; the birth time tells a new file from a
// deleted one whose inode number it reuses.
Result<FileIdentity> identity(path::Resolver& resolver, std::string_view windows_path) {
    std::string host = QV_TRY(resolver.to_host(windows_path, path::Limit::None));
    struct statx sx {};
    if (statx(AT_FDCWD, host.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0)
        return Error::from_errno(errno, "stat " + host);
    if (!S_ISREG(sx.stx_mode))
        return Error(ErrorCode::Invalid, host + " is not a regular file");
    FileIdentity id;
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    // In nanoseconds: 2 s and 5 ns give 2000000005. Where the file system reports no birth, the
    // field keeps its default.
    if (sx.stx_mask & STATX_BTIME)
        id.birth = static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec;
    return id;
}

Result<uint32_t> attributes(path::Resolver& resolver, std::string_view windows_path) {
    auto info = QV_TRY(stat(resolver, windows_path));
    return info.attributes;
}

bool exists(path::Resolver& resolver, std::string_view windows_path) {
    // What stat would answer, without the attributes and names it would make.
    auto host = resolver.to_host(windows_path);
    struct statx sx {};
    // Any failure gives false, a path that does not resolve or a folder that may not be searched
    // just as much as a missing name.
    return host && statx(AT_FDCWD, host->c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
}

// The file is pinned with one descriptor, checked through it and then changed through its /proc
// name, so the checks and the changes concern the same inode even if the name is replaced
// meanwhile. Read-only lives in a file's mode; hidden, system and a folder's read-only bit live in
// the extended attribute.
Result<void> set_attributes(path::Resolver& resolver, std::string_view windows_path, uint32_t attrs) {
    Place place = QV_TRY(locate(resolver, windows_path));
    const std::string& host = place.host;
    // The root has no name to open, so its descriptor is duplicated, and fd can close its copy
    // without touching place.folder. For the rest, O_PATH with O_NOFOLLOW opens a link itself
    // instead of failing, which lets the test below recognise it.
    Fd fd(place.name.empty()
              ? fcntl(place.folder.get(), F_DUPFD_CLOEXEC, 0)
              : openat(place.folder.get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return Error::from_errno(errno, "open " + host);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return Error::from_errno(errno, "stat " + host);
    if (S_ISLNK(st.st_mode))
        return Error(ErrorCode::Denied, "a link has no attributes of its own: " + host);
    bool dir = S_ISDIR(st.st_mode);
    // Another name shares the inode (a hard link from anywhere, the host's files included): changing it
    // would change that file too.
    if (!dir && st.st_nlink > 1)
        return Error(ErrorCode::Denied, "the file has other names; its attributes are left alone: " + host);
    std::string target = internal::fd_path(fd.get());
    // kNormal wins over any bit given with it and clears them all.
    uint32_t keep = (attrs & kNormal) ? 0 : attrs & kKeptBits;
    if (!dir) {
        mode_t mode = st.st_mode & 07777;
        // Setting read-only turns 0664 into 0444. Clearing it gives back the owner's write bit
        // alone, 0444 becoming 0644, and a mode that already has some write bit stays as it is.
        mode_t wanted = (keep & kReadOnly) ? mode & ~mode_t{0222} : (mode & 0222) ? mode : mode | S_IWUSR;
        if (wanted != mode && chmod(target.c_str(), wanted) != 0)
            return Error::from_errno(errno, "chmod " + host);
    }
    if (keep) {
        char value[16];
        // The form parse_dos_attrib reads back: a keep of 3 is stored as "0x3". Even eight digits
        // make ten characters, well within value.
        int n = std::snprintf(value, sizeof value, "0x%x", keep);
        if (setxattr(target.c_str(), kDosAttribXattr, value, static_cast<size_t>(n), 0) != 0) {
            int err = errno;
            // A failed write matters only if the attribute is the sole place for a bit. A file's
            // read-only bit is already in its mode, so that alone is let pass.
            bool needed = (keep & (kHidden | kSystem)) || dir;
            if (needed)
                return err == ENOTSUP ? Error(ErrorCode::Unsupported, "no extended attributes for " + host)
                                      : Error::from_errno(err, "set attributes of " + host);
        }
    } else if (removexattr(target.c_str(), kDosAttribXattr) != 0 && errno != ENODATA && errno != ENOTSUP) {
        // Reached only for real failures: ENODATA means nothing was stored, ENOTSUP that nothing
        // could be.
        return Error::from_errno(errno, "clear attributes of " + host);
    }
    return {};
}

Result<void> copy_file(path::Resolver& resolver, std::string_view from, std::string_view to,
                       Overwrite overwrite) {
    Place src = QV_TRY(locate(resolver, from));
    Place dest = QV_TRY(locate(resolver, to));
    if (dest.name.empty())
        return Error(ErrorCode::Denied, "a folder is in the way: " + dest.host);
    // copy_host sees only /proc names, so its temporary file too is made in the folder pinned by
    // dest. A source that is a drive's root is refused there as a folder.
    auto r = copy_host(anchored(src), anchored(dest), overwrite);
    // Done with the real host path, which the cache uses, and before the result is looked at.
    resolver.forget(folder_of(dest.host));
    if (!r)
        return Error(r.error().code(), "copy " + src.host + " to " + dest.host + ": " + r.error().message());
    return r;
}

// Renames between two pinned folders. Apart from the plain rename it handles a change of case
// only, a move to another file system by copy and delete, and two names that are hard links of one
// file.
Result<void> move(path::Resolver& resolver, std::string_view from, std::string_view to, Overwrite overwrite) {
    if (is_drive_root(from))
        return Error(ErrorCode::Denied, "cannot move the root of a drive: " + std::string(from));
    Place src_place = QV_TRY(locate(resolver, from));
    Place dest_place = QV_TRY(locate(resolver, to));
    if (dest_place.name.empty())
        return Error(ErrorCode::Denied, "cannot replace the root of a drive: " + std::string(to));
    const int src_dir = src_place.folder.get();
    const int dest_dir = dest_place.folder.get();
    const std::string& src = src_place.host;
    std::string dest_name = dest_place.name;
    std::string dest = dest_place.host;
    // Remembers the source as it was before the rename; it is needed for the same-file test, the
    // choice after EXDEV and the search for a leftover name.
    struct stat sst {};
    if (fstatat(src_dir, src_place.name.c_str(), &sst, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::from_errno(errno, "stat " + src);
    struct stat dst {};
    if (fstatat(dest_dir, dest_name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0) {
        bool same_file = dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino;
        // The inode alone does not prove a change of case, as hard links share it; the folder and
        // the folded name must agree too.
        if (same_file && folder_of(dest) == folder_of(src) &&
            text::fold_case_utf8(dest_name) == text::fold_case_utf8(src_place.name)) {
            // The destination resolved to the source itself: a change of case, or nothing to do.
            std::string normal = QV_TRY(path::normalize(to));
            // locate gave the spelling found on disk, so the wanted one is taken from the request.
            // Moving "a.txt" to "A.txt" finds "a.txt" as the destination, and dest_name becomes
            // "A.txt" here; were it still equal to the source's name, nothing would be left to do.
            dest_name = QV_TRY(text::cp949_to_utf8(path::file_name(normal)));
            dest = folder_of(dest) == "/" ? "/" + dest_name : folder_of(dest) + "/" + dest_name;
            if (dest_name == src_place.name)
                return {};
            // What was found at the destination is the source itself, so there is no other file
            // for Overwrite::No to protect.
            overwrite = Overwrite::Yes;
        } else {
            QV_TRY(check_destination(anchored(dest_place), overwrite));
        }
    }
    int rc = renameat2(src_dir, src_place.name.c_str(), dest_dir, dest_name.c_str(),
                       overwrite == Overwrite::Yes ? 0 : RENAME_NOREPLACE);
    // Falls back to the plain call only when replacing is allowed, since renameat cannot be told
    // to spare an existing file.
    if (rc != 0 && errno == EINVAL && overwrite == Overwrite::Yes)
        rc = renameat(src_dir, src_place.name.c_str(), dest_dir, dest_name.c_str());
    if (rc != 0 && errno == EXDEV) {
        if (!S_ISREG(sst.st_mode))
            // FIXME: folders are not moved between file systems.
            return Error(ErrorCode::Unsupported, "cannot move a folder to another file system: " + src);
        // anchored builds the path from this field, so it must carry the name chosen above.
        dest_place.name = dest_name;
        QV_TRY(copy_host(anchored(src_place), anchored(dest_place), overwrite));
        // The source goes only after the copy has been committed: a failure here leaves two files,
        // never none.
        if (unlinkat(src_dir, src_place.name.c_str(), 0) != 0)
            return Error::from_errno(errno, "remove " + src + " after copying it");
        rc = 0;
    }
    if (rc != 0)
        return Error::from_errno(errno, "rename " + src + " to " + dest);
    // rename(2) leaves both names when they are hard links of one file.
    struct stat left {};
    // With "a.txt" and "b.txt" as links of one file, rename reports success and does nothing, so
    // the old name is removed here. After a copy across file systems the source is already gone
    // and the lookup fails.
    if (fstatat(src_dir, src_place.name.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
        left.st_dev == sst.st_dev && left.st_ino == sst.st_ino && src != dest && !S_ISDIR(left.st_mode) &&
        unlinkat(src_dir, src_place.name.c_str(), 0) != 0)
        return Error::from_errno(errno, "remove " + src);
    if (S_ISDIR(sst.st_mode))
        resolver.clear(); // every cached listing below the old name is gone
    resolver.forget(folder_of(src));
    resolver.forget(folder_of(dest));
    return {};
}

// Links are not followed, so deleting one removes the link and leaves its target alone.
Result<void> remove_file(path::Resolver& resolver, std::string_view windows_path) {
    Place place = QV_TRY(locate(resolver, windows_path));
    const std::string& host = place.host;
    if (place.name.empty())
        return Error(ErrorCode::Denied, "a folder is not deleted as a file: " + host);
    struct stat st {};
    if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::from_errno(errno, "stat " + host);
    if (S_ISDIR(st.st_mode))
        return Error(ErrorCode::Denied, "a folder is not deleted as a file: " + host);
    // unlink needs permission on the folder only, so the read-only rule of Windows has to be
    // enforced by hand.
    if (S_ISREG(st.st_mode) && !(st.st_mode & 0222))
        return Error(ErrorCode::Denied, "read-only file: " + host);
    if (unlinkat(place.folder.get(), place.name.c_str(), 0) != 0)
        return Error::from_errno(errno, "delete " + host);
    resolver.forget(folder_of(host));
    return {};
}

Result<void> remove_directory(path::Resolver& resolver, std::string_view windows_path) {
    if (is_drive_root(windows_path))
        return Error(ErrorCode::Denied, "cannot remove the root of a drive: " + std::string(windows_path));
    Place place = QV_TRY(locate(resolver, windows_path));
    const std::string& host = place.host;
    auto places = QV_TRY(protection::Places::collect(resolver));
    if (QV_TRY(places.protects(resolver, windows_path, protection::Use::Remove)))
        return Error(ErrorCode::Denied, host + " is never removed");
    // AT_REMOVEDIR removes empty folders only; a folder with content fails here and keeps
    // everything in it.
    if (unlinkat(place.folder.get(), place.name.c_str(), AT_REMOVEDIR) != 0)
        return Error::from_errno(errno, "remove folder " + host);
    // Both the folder's own cached listing and the one of its parent would be stale.
    resolver.forget(host);
    resolver.forget(folder_of(host));
    return {};
}

Result<void> remove_tree(path::Resolver& resolver, std::string_view windows_path) {
    return beneath::remove_tree(resolver, windows_path);
}

Result<void> create_directory(path::Resolver& resolver, std::string_view windows_path, Parents parents) {
    auto parsed = QV_TRY(path::parse(windows_path));
    // For "C:\a\b\c" Parents::Yes tries depths 1, 2 and 3; Parents::No tries depth 3 alone, so a
    // missing parent is an error.
    size_t first = parents == Parents::Yes ? 1 : parsed.components.size();
    if (parsed.components.empty())
        return Error(ErrorCode::Exists, "the root of a drive is there: " + std::string(windows_path));
    for (size_t depth = first; depth <= parsed.components.size(); ++depth) {
        path::WindowsPath step = parsed;
        step.components.resize(depth);
        // Looked up afresh at each depth, since the folder that holds this step may have been made
        // by the previous one; the forget below keeps a cached listing from hiding it.
        Place place = QV_TRY(locate(resolver, step.str()));
        bool last = depth == parsed.components.size();
        if (mkdirat(place.folder.get(), place.name.c_str(), 0777) == 0) {
            resolver.forget(folder_of(place.host));
            continue;
        }
        int err = errno;
        // With Parents::Yes a folder already there is accepted at each depth, the last included;
        // with Parents::No it is an error.
        if (err != EEXIST || (!last && parents == Parents::No) || parents == Parents::No)
            return Error::from_errno(err, "create folder " + place.host);
        struct stat st {};
        if (fstatat(place.folder.get(), place.name.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode))
            return Error(ErrorCode::Exists, "a file is in the way: " + place.host);
    }
    return {};
}

Result<std::string> read_file(path::Resolver& resolver, std::string_view windows_path, uint64_t max_size) {
    Place place = QV_TRY(locate(resolver, windows_path));
    if (place.name.empty())
        return Error(ErrorCode::Denied, "a folder, not a file: " + place.host);
    return internal::read_regular_file(anchored(place), max_size);
}

// Writes to a temporary file in the same folder and renames it, so a reader sees the old content
// or the whole new one, never a part.
Result<void> write_file(path::Resolver& resolver, std::string_view windows_path, std::string_view data,
                        Overwrite overwrite, path::Limit limit) {
    Place place = QV_TRY(locate(resolver, windows_path, limit));
    const std::string& host = place.host;
    if (place.name.empty())
        return Error(ErrorCode::Denied, "a folder is in the way: " + host);
    const std::string dest = anchored(place);
    bool replacing = QV_TRY(check_destination(dest, overwrite));
    mode_t mode = 0644;
    struct stat st {};
    // The rename puts a new inode in place, so the replaced file's permissions have to be carried
    // over by hand; a new file gets 0644.
    if (replacing && ::stat(dest.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    auto [fd, temp] = QV_TRY(create_unique_file(internal::fd_path(place.folder.get()), ".qv-", ".tmp"));
    Fd out(fd);
    auto written = write_all(out.get(), data, host);
    // fsync comes before the rename, so that after a crash the name does not stand for data that
    // had not reached the disk.
    if (!written || fchmod(out.get(), mode) != 0 || fsync(out.get()) != 0) {
        unlink(temp.c_str());
        return written ? Error::from_errno(errno, "finish " + host) : std::move(written).error();
    }
    if (auto committed = commit(temp, dest, overwrite); !committed)
        return Error(committed.error().code(), "write " + host + ": " + committed.error().message());
    resolver.forget(folder_of(host));
    return {};
}

Result<std::string> create_temp_file(path::Resolver& resolver, std::string_view folder,
                                     std::string_view prefix, std::string_view extension) {
    std::string win_folder = QV_TRY(path::normalize(folder));
    std::string host = QV_TRY(resolver.to_host(win_folder));
    // Sixteen zeros take the place of the unique part, so the length is checked before any file is
    // made and a refusal leaves nothing behind.
    std::string win =
        path::join(win_folder, std::string(prefix) + std::string(16, '0') + std::string(extension));
    if (win.size() >= path::kMaxPath)
        return Error(ErrorCode::OutOfRange, "temporary name too long in " + win_folder);
    std::string host_prefix = QV_TRY(text::cp949_to_utf8(prefix));
    std::string host_ext = QV_TRY(text::cp949_to_utf8(extension));
    // A separator in either part would move the file out of the requested folder.
    if (host_prefix.find('/') != std::string::npos || host_ext.find('/') != std::string::npos ||
        std::string_view(prefix).find('\\') != std::string_view::npos ||
        std::string_view(extension).find('\\') != std::string_view::npos)
        return Error(ErrorCode::Invalid, "a temporary name's prefix and extension hold no separator");
    auto [fd, made] = QV_TRY(create_unique_file(host, host_prefix, host_ext));
    ::close(fd);
    // The name is new on disk, so a cached listing of the folder would not know it when the caller
    // opens the returned path. The file stays, empty, and is the caller's to remove.
    resolver.forget(host);
    std::string name = host_name(made);
    return path::join(win_folder, text::utf8_to_cp949_lossy(name));
}

Result<pe_version::VersionInfo> read_version_info(path::Resolver& resolver, std::string_view windows_path) {
    std::string host = QV_TRY(resolver.to_host(windows_path));
    return pe_version::read_file(host);
}

Result<std::string> read_version_string(path::Resolver& resolver, std::string_view windows_path,
                                        std::string_view name) {
    auto info = QV_TRY(read_version_info(resolver, windows_path));
    auto s = pe_version::query(info, name);
    // A file whose version data could be read but lacks this name gives NotFound; failures to
    // resolve or read it were passed on above.
    if (!s)
        return Error(ErrorCode::NotFound,
                     "no version string " + std::string(name) + " in " + std::string(windows_path));
    return std::move(*s);
}

} // namespace qv::platform::fs
