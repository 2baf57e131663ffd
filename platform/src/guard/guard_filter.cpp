// The file filter "zaraz": fanotify permission events on the folders of the prefix's fixed drives.

#include "guard_internal.h"
#include "platform/guard_codes.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"
#include "platform/text.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace qv::platform::guard {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kPermissionEvents = FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM;
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr std::size_t kCacheLimit = 65536;
// More than any one event the group reads (permission events carry no information records).
constexpr std::size_t kRoomForMore = 4096;
// Openers whose being Wine or not the event thread remembers.
constexpr std::size_t kOpenerLimit = 4096;

struct SharedSettings {
    std::mutex mutex;
    Settings settings;
};

SharedSettings& shared() {
    static SharedSettings s;
    return s;
}

std::string read_link(const std::string& link) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool names_program(std::string_view host) {
    return host.size() >= 4 && text::fold_case_cp949(host.substr(host.size() - 4)) == ".exe";
}

bool is_wine_process(int pid) {
    return process::is_wine_loader(read_link("/proc/" + std::to_string(pid) + "/exe"));
}

void close_all(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

enum Kind { kOpen = 0, kStart = 1 };

struct Pending {
    int fd = -1;      // the event's file, answered and closed exactly once
    std::string path; // the Windows path handed to the controller
    std::string host; // the host path
    Clock::time_point deadline;
    bool cacheable = false; // a clean verdict may be kept by the kernel
    bool program = false;   // a plain open of a program: a clean verdict may be kept by the filter
};

// A program's file as it was when its plain open was judged clean, and the one name it was judged under.
struct KeptProgram {
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    std::string host;

    static KeptProgram Of(const struct stat& file, std::string host) {
        return {file.st_size, file.st_mtim, file.st_ctim, std::move(host)};
    }
    // The same bytes under the same one name: a write changes the times, a rename or a link the change
    // time (and a link the count); the folder watch drops the name as well, a moment later.
    bool SameAs(const struct stat& file) const {
        return size == file.st_size && modified.tv_sec == file.st_mtim.tv_sec &&
               modified.tv_nsec == file.st_mtim.tv_nsec && changed.tv_sec == file.st_ctim.tv_sec &&
               changed.tv_nsec == file.st_ctim.tv_nsec && file.st_nlink == 1 && S_ISREG(file.st_mode);
    }
};

// The key of a kept program: its device and inode, what fstat of an event's descriptor gives at once.
fs::FileIdentity key_of(const struct stat& file) {
    return {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino), 0};
}

struct DriveFolder {
    char letter = 0;
    std::string root; // resolved host folder
};

// The identity of the file a descriptor holds (an O_PATH one too), as fs::identity gives it for a name;
// nullopt for anything but a regular file.
std::optional<fs::FileIdentity> identity_of(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0 ||
        !S_ISREG(sx.stx_mode))
        return std::nullopt;
    fs::FileIdentity id;
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME)
        id.birth = static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec;
    return id;
}

class FilterDevice final : public service::Device {
public:
    FilterDevice(std::string prefix, Settings settings, int fan, int inotify, int wake)
        : m_prefix(std::move(prefix)), m_settings(std::move(settings)), m_fan(fan), m_inotify(inotify),
          m_wake(wake), m_self(::getpid()), m_execWatch(internal::ExecWatch::open()) {
        m_thread = std::thread([this] { Run(); });
    }

    ~FilterDevice() override { Shutdown(); }

    // The driver stops: no folder stays marked, no event stays waiting, the event thread ends. Closing the
    // descriptor lets through any event the kernel still holds for it.
    void Shutdown() {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return;
            Unmark();
            m_watching = false;
            Drain("the filter stops");
            m_quit = true;
        }
        m_ready.notify_all();
        Wake();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        close_all({m_fan, m_inotify, m_wake});
        m_fan = m_inotify = m_wake = -1;
    }

    qv::Result<std::string> control(std::uint32_t code, std::string_view input,
                                    std::size_t output_size) override {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return qv::Error(qv::ErrorCode::Invalid, "zaraz: the filter has stopped");
        }
        switch (code) {
        case IOCTL_ZARAZ_INIT:
        case IOCTL_ZARAZ_GET_NOTICE:    // this filter reports nothing by itself
        case IOCTL_ZARAZ_ADD_EXCEPTION: // the controller's own tables hold the exceptions
            return std::string();
        case IOCTL_ZARAZ_SET_HOST_NAME: {
            std::lock_guard lock(m_mutex);
            m_hostName = std::string(input.substr(0, input.find('\0')));
            return std::string();
        }
        case IOCTL_ZARAZ_SET_DRIVES: {
            if (input.size() < kDriveMaskSize)
                return qv::Error(qv::ErrorCode::Invalid, "zaraz: a drive mask has 4 bytes");
            std::uint32_t mask = 0;
            std::memcpy(&mask, input.data(), sizeof mask);
            std::lock_guard lock(m_mutex);
            m_mask = mask;
            if (m_watching) {
                Unmark();
                QV_TRY(Mark());
            }
            return std::string(input.substr(0, kDriveMaskSize));
        }
        case IOCTL_ZARAZ_START: {
            std::lock_guard lock(m_mutex);
            if (!m_watching) {
                QV_TRY(Mark());
                m_watching = true;
            }
            return std::string();
        }
        case IOCTL_ZARAZ_PAUSE:
        case IOCTL_ZARAZ_STOP: {
            {
                std::lock_guard lock(m_mutex);
                Unmark();
                m_watching = false;
                Drain(code == IOCTL_ZARAZ_PAUSE ? "the filter pauses" : "the filter stops");
            }
            m_ready.notify_all();
            return std::string();
        }
        case IOCTL_ZARAZ_GET_OPEN_EVENT:
            return HandOut(kOpen, output_size);
        case IOCTL_ZARAZ_GET_START_EVENT:
            return HandOut(kStart, output_size);
        case IOCTL_ZARAZ_ALLOW:
        case IOCTL_ZARAZ_DENY:
            return Answer(input.empty() ? kOpen : kStart, code == IOCTL_ZARAZ_ALLOW);
        case IOCTL_ZARAZ_FORGET_VERDICTS: {
            std::lock_guard lock(m_mutex);
            Forget();
            return std::string();
        }
        case IOCTL_ZARAZ_SET_LISTED: {
            auto files = decode_listed_files(input);
            if (!files)
                return qv::Error(qv::ErrorCode::Invalid, "zaraz: a list of listed files is damaged");
            std::lock_guard lock(m_mutex);
            m_listedFiles = std::move(*files);
            if (m_watching) {
                UnmarkListed();
                MarkListed();
            }
            return std::string();
        }
        default:
            return qv::Error(qv::ErrorCode::Invalid, "zaraz: unknown control code " + std::to_string(code));
        }
    }

private:
    void Log(const std::string& line) const {
        if (m_settings.log)
            m_settings.log("zaraz: " + line);
        else
            std::fprintf(stderr, "zaraz: %s\n", line.c_str());
    }

    void Wake() {
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

    // ---- Marks (m_mutex held)

    std::vector<DriveFolder> WatchedDrives() const {
        std::vector<DriveFolder> drives;
        auto target = target::Target::open(m_prefix);
        if (!target)
            return drives;
        const std::string inside = target->folder() + "/";
        for (const auto& drive : target->drives()) {
            const int bit = drive.letter - 'A';
            if (bit < 0 || bit >= 32 || (m_mask & (std::uint32_t{1} << bit)) == 0)
                continue;
            // Never the host's root, never a drive that leads out of the prefix (Wine's Z:).
            if (!drive.in_prefix || drive.root == "/" || !drive.root.starts_with(inside))
                continue;
            drives.push_back({drive.letter, drive.root});
        }
        return drives;
    }

    void MarkFolder(const std::string& folder) {
        if (::fanotify_mark(m_fan, FAN_MARK_ADD | FAN_MARK_DONT_FOLLOW | FAN_MARK_ONLYDIR,
                            kPermissionEvents | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0)
            return;
        const int wd = ::inotify_add_watch(m_inotify, folder.c_str(), kFolderEvents);
        if (wd >= 0)
            m_folders[wd] = folder;
    }

    void MarkTree(const std::string& root) {
        MarkFolder(root);
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            root, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                MarkFolder(it->path().string());
    }

    qv::Result<void> Mark() {
        m_drives = WatchedDrives();
        for (const auto& drive : m_drives)
            MarkTree(drive.root);
        MarkListed();
        return {};
    }

    // Marks each listed file itself, so that its opens by any name come here: a hard link in a folder the
    // drive marks do not cover is the same inode. Only a file that is still the one listed (same identity)
    // and lies in a watched drive folder: a listed name that leads to a file of the host elsewhere never
    // makes the filter hold that file's opens.
    void MarkListed() {
        m_listed.clear();
        if (m_listedFiles.empty())
            return;
        auto target = target::Target::open(m_prefix);
        if (!target)
            return;
        path::Resolver resolver(std::move(*target));
        std::size_t unmarked = 0;
        int markError = 0;
        for (const auto& file : m_listedFiles) {
            auto host = resolver.to_host(file.path, path::Limit::None);
            if (!host)
                continue;
            // O_PATH: no open event of its own, and the descriptor is the file the mark goes on.
            const int fd = ::open(host->c_str(), O_PATH | O_CLOEXEC);
            if (fd < 0)
                continue;
            const auto id = identity_of(fd);
            const std::string real = read_link("/proc/self/fd/" + std::to_string(fd));
            auto spelled = ToWindows(real);
            if (id && *id == file.identity && spelled) {
                // The descriptor's magic link names exactly the file checked, whatever its name does now.
                if (::fanotify_mark(m_fan, FAN_MARK_ADD, kPermissionEvents, AT_FDCWD,
                                    ("/proc/self/fd/" + std::to_string(fd)).c_str()) == 0) {
                    m_listedMarks.insert(real);
                } else {
                    ++unmarked;
                    markError = errno;
                }
                // Handed out as the drive spells it: the notice names the file as its folder lists it.
                m_listed.emplace(*id, std::move(*spelled));
            }
            ::close(fd);
        }
        if (unmarked > 0)
            Log(std::to_string(unmarked) + " listed file(s) could not be marked (" +
                std::strerror(markError) +
                "): opens of them through names outside the drive folders are not judged");
    }

    // Takes the marks of the listed files off again (their names as marked; a file renamed since keeps its
    // mark until the filter pauses or stops, and its opens outside the drive folders are then let through
    // at once, as it is no longer listed).
    void UnmarkListed() {
        for (const auto& host : m_listedMarks) {
            struct stat file {};
            // Only a regular file: a folder put under the name would lose its own mark.
            if (::lstat(host.c_str(), &file) == 0 && S_ISREG(file.st_mode))
                (void)::fanotify_mark(m_fan, FAN_MARK_REMOVE | FAN_MARK_DONT_FOLLOW, kPermissionEvents,
                                      AT_FDCWD, host.c_str());
        }
        m_listedMarks.clear();
        m_listed.clear();
    }

    // The listed path of the file an event's descriptor holds; nullopt when it is not listed.
    std::optional<std::string> ListedPathOf(int fd) const {
        if (m_listed.empty())
            return std::nullopt;
        const auto id = identity_of(fd);
        if (!id)
            return std::nullopt;
        const auto found = m_listed.find(*id);
        return found == m_listed.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    void Unmark() {
        (void)::fanotify_mark(m_fan, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
        m_listedMarks.clear();
        m_listed.clear();
        for (const auto& [wd, folder] : m_folders)
            (void)::inotify_rm_watch(m_inotify, wd);
        m_folders.clear();
        m_cached.clear();
        m_keptPrograms.clear();
        m_keptNames.clear();
    }

    // Drops every clean verdict the kernel keeps.
    void Forget() {
        for (const auto& host : m_cached)
            (void)::fanotify_mark(m_fan, FAN_MARK_REMOVE | FAN_MARK_IGNORED_MASK | FAN_MARK_DONT_FOLLOW,
                                  FAN_OPEN_PERM, AT_FDCWD, host.c_str());
        m_cached.clear();
        m_keptPrograms.clear();
        m_keptNames.clear();
    }

    void ForgetOne(const std::string& host) {
        (void)::fanotify_mark(m_fan, FAN_MARK_REMOVE | FAN_MARK_IGNORED_MASK | FAN_MARK_DONT_FOLLOW,
                              FAN_OPEN_PERM, AT_FDCWD, host.c_str());
        m_cached.erase(host);
        ForgetKeptProgram(host);
    }

    // Drops the verdicts of every file in a folder that arrived: the kernel's marks are taken off through
    // the files' new names.
    void ForgetTree(const std::string& root) {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            root, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec))
                ForgetOne(it->path().string());
    }

    // Drops what is known by name of the files beneath a folder that left.
    void ForgetNamesUnder(const std::string& folder) {
        const std::string beneath = folder + "/";
        for (auto it = m_cached.lower_bound(beneath); it != m_cached.end() && it->starts_with(beneath);)
            it = m_cached.erase(it);
        for (auto it = m_keptNames.lower_bound(beneath);
             it != m_keptNames.end() && it->first.starts_with(beneath);) {
            m_keptPrograms.erase(it->second);
            it = m_keptNames.erase(it);
        }
    }

    void KeepProgram(const struct stat& file, const std::string& host) {
        ForgetKeptProgram(host);
        const fs::FileIdentity key = key_of(file);
        if (auto old = m_keptPrograms.find(key); old != m_keptPrograms.end())
            m_keptNames.erase(old->second.host);
        m_keptPrograms[key] = KeptProgram::Of(file, host);
        m_keptNames[host] = key;
    }

    void ForgetKeptProgram(const std::string& host) {
        const auto name = m_keptNames.find(host);
        if (name == m_keptNames.end())
            return;
        m_keptPrograms.erase(name->second);
        m_keptNames.erase(name);
    }

    std::optional<std::string> ToWindows(const std::string& host) const {
        const DriveFolder* best = nullptr;
        for (const auto& drive : m_drives)
            if ((host == drive.root || host.starts_with(drive.root + "/")) &&
                (best == nullptr || drive.root.size() > best->root.size()))
                best = &drive;
        if (best == nullptr)
            return std::nullopt;
        std::string path = std::string(1, best->letter) + ":\\";
        std::string rest = host.substr(std::min(host.size(), best->root.size() + 1));
        for (char& c : rest)
            if (c == '/')
                c = '\\';
        return path + rest;
    }

    // ---- Answers (m_mutex held)

    void Respond(int fd, bool allow) {
        fanotify_response response{};
        response.fd = fd;
        response.response = allow ? FAN_ALLOW : FAN_DENY;
        if (::write(m_fan, &response, sizeof response) != static_cast<ssize_t>(sizeof response))
            Log(std::string("an answer was not taken: ") + std::strerror(errno));
        ::close(fd);
    }

    void Drain(const char* why) {
        std::size_t count = 0;
        for (auto* list : {&m_queue[kOpen], &m_queue[kStart], &m_handed[kOpen], &m_handed[kStart]}) {
            for (auto& pending : *list)
                Respond(pending.fd, true);
            count += list->size();
            list->clear();
        }
        if (count > 0)
            Log(std::to_string(count) + " waiting event(s) allowed: " + why);
    }

    void Expire() {
        const auto now = Clock::now();
        for (auto* list : {&m_queue[kOpen], &m_queue[kStart], &m_handed[kOpen], &m_handed[kStart]}) {
            for (auto it = list->begin(); it != list->end();) {
                if (it->deadline > now) {
                    ++it;
                    continue;
                }
                Respond(it->fd, true);
                Log("no verdict for " + it->path + " within " + std::to_string(m_settings.deadline.count()) +
                    " ms: allowed");
                it = list->erase(it);
            }
        }
    }

    int NextTimeout() {
        std::lock_guard lock(m_mutex);
        std::optional<Clock::time_point> first;
        for (auto* list : {&m_queue[kOpen], &m_queue[kStart], &m_handed[kOpen], &m_handed[kStart]})
            for (const auto& pending : *list)
                if (!first || pending.deadline < *first)
                    first = pending.deadline;
        if (!first)
            return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*first - Clock::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60000));
    }

    qv::Result<std::string> HandOut(Kind kind, std::size_t output_size) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, m_settings.getWait, [&] { return m_quit || !m_queue[kind].empty(); });
        if (m_queue[kind].empty())
            return std::string();
        Pending pending = std::move(m_queue[kind].front());
        m_queue[kind].pop_front();
        std::string out = pending.path;
        out.resize(std::max(out.size() + 1, std::min(output_size, kDriverPathSize)), '\0');
        m_handed[kind].push_back(std::move(pending));
        return out;
    }

    qv::Result<std::string> Answer(Kind kind, bool allow) {
        std::lock_guard lock(m_mutex);
        if (m_handed[kind].empty())
            return qv::Error(qv::ErrorCode::Cancelled,
                             "zaraz: no event waits for this answer (it was allowed at "
                             "its deadline, or at a pause)");
        Pending pending = std::move(m_handed[kind].front());
        m_handed[kind].pop_front();
        if (allow && pending.cacheable && m_watching && m_cached.size() < kCacheLimit &&
            StillNamed(pending) &&
            ::fanotify_mark(m_fan, FAN_MARK_ADD | FAN_MARK_IGNORED_MASK, FAN_OPEN_PERM, pending.fd,
                            nullptr) == 0)
            m_cached.insert(pending.host);
        struct stat file {};
        if (allow && pending.program && m_watching && m_keptPrograms.size() < kCacheLimit &&
            StillNamed(pending) && ::fstat(pending.fd, &file) == 0)
            KeepProgram(file, pending.host);
        Respond(pending.fd, allow);
        return std::string();
    }

    // The file judged still has its one name: nothing was renamed or linked onto it meanwhile (a later
    // rename is seen by the folder watch, which needs the lock held here).
    static bool StillNamed(const Pending& pending) {
        struct stat byName {};
        struct stat byFd {};
        return ::lstat(pending.host.c_str(), &byName) == 0 && ::fstat(pending.fd, &byFd) == 0 &&
               byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino && byFd.st_nlink == 1 &&
               S_ISREG(byFd.st_mode);
    }

    // ---- The event thread

    void Run() {
        for (;;) {
            pollfd fds[3] = {{m_fan, POLLIN, 0}, {m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
            const int timeout = NextTimeout();
            if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
                Log(std::string("the event thread ends: ") + std::strerror(errno));
                return;
            }
            if (fds[2].revents != 0) {
                std::uint64_t ignored = 0;
                (void)!::read(m_wake, &ignored, sizeof ignored);
                std::lock_guard lock(m_mutex);
                if (m_quit)
                    return;
            }
            if (fds[0].revents != 0)
                ReadEvents();
            if (fds[1].revents != 0)
                ReadFolderChanges();
            std::lock_guard lock(m_mutex);
            Expire();
        }
    }

    void ReadEvents() {
        alignas(fanotify_event_metadata) char buffer[16384];
        for (;;) {
            ssize_t n = ::read(m_fan, buffer, sizeof buffer);
            if (n <= 0)
                return;
            // These events may come from processes that started another program since the openers were
            // last looked at.
            m_openersFresh = false;
            bool queued = false;
            // Each record copied out of the buffer: the kernel keeps them 8-byte aligned, the compiler
            // cannot know it.
            for (std::size_t at = 0; at + sizeof(fanotify_event_metadata) <= static_cast<std::size_t>(n);) {
                fanotify_event_metadata meta{};
                std::memcpy(&meta, buffer + at, sizeof meta);
                if (meta.event_len < sizeof meta || at + meta.event_len > static_cast<std::size_t>(n))
                    break;
                at += meta.event_len;
                if (meta.fd < 0)
                    continue;
                if (meta.vers != FANOTIFY_METADATA_VERSION || (meta.mask & kPermissionEvents) == 0) {
                    if ((meta.mask & kPermissionEvents) != 0) {
                        std::lock_guard lock(m_mutex);
                        Respond(meta.fd, true);
                    } else {
                        ::close(meta.fd);
                    }
                    continue;
                }
                queued = Take(meta) || queued;
            }
            if (queued)
                m_ready.notify_all();
            // A read that left room for more took every event waiting: the poll says when the next comes,
            // without a read that finds nothing on each open.
            if (static_cast<std::size_t>(n) + kRoomForMore <= sizeof buffer)
                return;
        }
    }

    // Answers the event at once or queues it for the controller; true when queued.
    bool Take(const fanotify_event_metadata& meta) {
        // A verdict never waits on the guard's own process (its scans open the files it judges).
        if (meta.pid == m_self) {
            std::lock_guard lock(m_mutex);
            Respond(meta.fd, true);
            return false;
        }
        // A kept program's plain open is answered before anything else is learnt of the event: one fstat
        // and one look at the opener's image, no name resolved.
        std::optional<bool> wine;
        if ((meta.mask & FAN_OPEN_EXEC_PERM) == 0 && AnswerFromKept(meta, wine))
            return false;
        const std::string host = read_link("/proc/self/fd/" + std::to_string(meta.fd));
        const bool program = names_program(host);
        const bool start =
            (meta.mask & FAN_OPEN_EXEC_PERM) != 0 || (program && (wine ? *wine : OpenerIsWine(meta.pid)));
        std::lock_guard lock(m_mutex);
        auto path = m_watching && !host.empty() ? ToWindows(host) : std::nullopt;
        // Outside the drive folders only a listed file comes here (its own mark), known by its identity.
        bool outside = false;
        if (!path && m_watching) {
            path = ListedPathOf(meta.fd);
            outside = path.has_value();
            if (outside)
                Log("the listed " + *path + " is opened through " + (host.empty() ? "a name" : host) +
                    ", outside the drive folders");
        }
        if (!path || path->size() >= kDriverPathSize) {
            Respond(meta.fd, true);
            return false;
        }
        const Kind kind = start ? kStart : kOpen;
        if (m_queue[kind].size() + m_handed[kind].size() >= m_settings.queueLimit) {
            Respond(meta.fd, true);
            Log("more than " + std::to_string(m_settings.queueLimit) + " events wait: " + *path + " allowed");
            return false;
        }
        Pending pending;
        pending.fd = meta.fd;
        pending.path = std::move(*path);
        pending.host = host;
        pending.deadline = Clock::now() + m_settings.deadline;
        // A program may be started through a plain open (Wine maps it): the kernel never keeps its open as
        // clean, as it would let Wine's open through too; the filter keeps it for plain opens alone.
        // A name outside the drive folders is not watched for renames: no verdict of it is kept.
        pending.cacheable = kind == kOpen && !program && !outside;
        pending.program = kind == kOpen && program && !outside;
        m_queue[kind].push_back(std::move(pending));
        return true;
    }

    // Allows a plain open of a program whose clean verdict the filter keeps: the same file (nothing
    // written, renamed or linked onto it since) under its one name, opened by anything but Wine's loader
    // (whose open is a start, judged each time). A verdict of an open depends on the name and the file's
    // identity alone. wine is set when the opener had to be looked at.
    bool AnswerFromKept(const fanotify_event_metadata& meta, std::optional<bool>& wine) {
        struct stat file {};
        if (::fstat(meta.fd, &file) != 0)
            return false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_watching || m_keptPrograms.empty())
                return false;
            const auto kept = m_keptPrograms.find(key_of(file));
            if (kept == m_keptPrograms.end())
                return false;
            if (!kept->second.SameAs(file)) {
                m_keptNames.erase(kept->second.host);
                m_keptPrograms.erase(kept);
                return false;
            }
        }
        // Read outside the lock: the controller's answers need it meanwhile.
        wine = OpenerIsWine(meta.pid);
        if (*wine)
            return false;
        std::lock_guard lock(m_mutex);
        Respond(meta.fd, true);
        return true;
    }

    // Whether the opener of an event just read is Wine's loader. What was learnt of a process holds until
    // it execs, ends or its pid is given to a new one: the kernel's process events, read after the
    // fanotify events (so an exec before an open is always seen), say when. Without them, every event
    // looks at its opener.
    bool OpenerIsWine(int pid) {
        if (!m_execWatch)
            return is_wine_process(pid);
        if (!m_openersFresh) {
            if (!m_execWatch->Drain([this](int changed) { m_openers.erase(changed); }))
                m_openers.clear();
            m_openersFresh = true;
        }
        if (const auto known = m_openers.find(pid); known != m_openers.end())
            return known->second;
        const bool wine = is_wine_process(pid);
        if (m_openers.size() >= kOpenerLimit)
            m_openers.clear();
        m_openers.emplace(pid, wine);
        return wine;
    }

    void ReadFolderChanges() {
        std::lock_guard lock(m_mutex);
        internal::read_inotify_records(m_inotify, [&](const internal::InotifyRecord& event) {
            if (event.mask & IN_Q_OVERFLOW) {
                // Renames may have been missed: judge everything again, mark new folders.
                Forget();
                if (m_watching)
                    (void)Mark();
                return;
            }
            auto folder = m_folders.find(event.wd);
            if (folder == m_folders.end())
                return;
            if (event.mask & IN_IGNORED) {
                m_folders.erase(folder);
                return;
            }
            if (event.name.empty())
                return;
            const std::string host = folder->second + "/" + std::string(event.name);
            const bool arrived = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
            if (event.mask & IN_ISDIR) {
                // A folder's files change names with it while their identities and times stay: a verdict
                // kept under the old names must not follow them to the new.
                if (arrived) {
                    if (m_watching)
                        MarkTree(host);
                    ForgetTree(host);
                } else if (event.mask & IN_MOVED_FROM) {
                    ForgetNamesUnder(host);
                }
            } else if (arrived) {
                // A file renamed or linked onto this name is judged under it again.
                ForgetOne(host);
            } else {
                m_cached.erase(host);
                ForgetKeptProgram(host);
            }
        });
    }

    const std::string m_prefix;
    const Settings m_settings;
    int m_fan;
    int m_inotify;
    int m_wake;
    const int m_self;

    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_quit = false;
    bool m_watching = false;
    std::uint32_t m_mask = 0;
    std::string m_hostName;
    std::vector<DriveFolder> m_drives;
    std::map<int, std::string> m_folders; // inotify watch -> host folder
    std::set<std::string> m_cached;       // host paths the kernel keeps a clean verdict for
    // Programs' host paths whose plain opens the filter allows itself: Wine's opens and execs of them are
    // still judged, each a start.
    // Keyed by the file's identity, so that the event thread finds one without resolving the descriptor's
    // name; m_keptNames leads from the name to it, for the folder watch.
    std::unordered_map<fs::FileIdentity, KeptProgram, fs::FileIdentityHash> m_keptPrograms;
    std::map<std::string, fs::FileIdentity> m_keptNames;
    // The listed files as the controller gave them, those of them marked by identity (to their listed
    // path), and the host names their marks were put on.
    std::vector<ListedFile> m_listedFiles;
    std::unordered_map<fs::FileIdentity, std::string, fs::FileIdentityHash> m_listed;
    std::set<std::string> m_listedMarks;
    // The event thread's own: whether each recent opener is Wine's loader, and the process events that
    // say when that may have changed.
    const std::unique_ptr<internal::ExecWatch> m_execWatch;
    std::unordered_map<int, bool> m_openers;
    bool m_openersFresh = false;
    std::deque<Pending> m_queue[2];
    std::deque<Pending> m_handed[2];
    std::thread m_thread;
};

qv::Result<int> open_fanotify() {
    const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_QUEUE,
                                    O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (fan < 0)
        return qv::Error::from_errno(errno,
                                     errno == EPERM ? "fanotify needs CAP_SYS_ADMIN" : "fanotify_init");
    return fan;
}

} // namespace

namespace internal {

Settings settings() {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    return s.settings;
}

} // namespace internal

namespace {

void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_u64(std::string_view bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]))
                 << (8 * i);
    return value;
}

} // namespace

std::string encode_listed_files(const std::vector<ListedFile>& files) {
    std::string out;
    for (const auto& file : files) {
        put_u64(out, file.identity.device);
        put_u64(out, file.identity.inode);
        put_u64(out, file.identity.birth);
        out += file.path.substr(0, file.path.find('\0'));
        out.push_back('\0');
    }
    return out;
}

std::optional<std::vector<ListedFile>> decode_listed_files(std::string_view bytes) {
    std::vector<ListedFile> files;
    while (!bytes.empty()) {
        if (bytes.size() < 24)
            return std::nullopt;
        ListedFile file;
        file.identity.device = get_u64(bytes.substr(0, 8));
        file.identity.inode = get_u64(bytes.substr(8, 8));
        file.identity.birth = get_u64(bytes.substr(16, 8));
        bytes.remove_prefix(24);
        const auto end = bytes.find('\0');
        if (end == std::string_view::npos || end == 0)
            return std::nullopt;
        file.path = std::string(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        files.push_back(std::move(file));
    }
    return files;
}

void configure(Settings settings) {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    s.settings = std::move(settings);
}

std::string filter_unavailable() {
    auto fan = open_fanotify();
    if (!fan)
        return fan.error().message();
    std::string why;
    if (::fanotify_mark(*fan, FAN_MARK_ADD | FAN_MARK_ONLYDIR, FAN_OPEN_PERM, AT_FDCWD, "/tmp") != 0)
        why = std::string("fanotify permission events: ") + std::strerror(errno);
    ::close(*fan);
    return why;
}

qv::Result<std::unique_ptr<service::Driver>> start_filter(const service::DriverStart& start) {
    Settings settings = internal::settings();
    auto fan = open_fanotify();
    if (!fan) {
        const std::string line = "zaraz: the filter cannot run: " + fan.error().message();
        if (settings.log)
            settings.log(line);
        return std::move(fan).error();
    }
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify < 0 || wake < 0) {
        const int err = errno;
        close_all({*fan, inotify, wake});
        return qv::Error::from_errno(err, "zaraz: inotify");
    }
    auto device =
        std::make_shared<FilterDevice>(start.target_folder, std::move(settings), *fan, inotify, wake);
    auto registration = service::register_device(kFilterServiceName, device);
    if (!registration) {
        device->Shutdown();
        return std::move(registration).error();
    }
    return std::unique_ptr<service::Driver>(
        std::make_unique<internal::GuardDriver<FilterDevice>>(device, std::move(*registration)));
}

std::vector<service::DriverRegistration> register_guards() {
    std::vector<service::DriverRegistration> registrations;
    registrations.push_back(service::register_driver_fallback(kFilterServiceName, start_filter));
    registrations.push_back(
        service::register_driver_fallback(kRegistryGuardServiceName, start_registry_guard));
    return registrations;
}

} // namespace qv::platform::guard
