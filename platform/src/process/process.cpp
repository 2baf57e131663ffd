// WARNING: system headers (/proc, signals, pidfd). Only the platform layer includes them.

#include "platform/process.h"

#include "host_file.h"
#include "platform/path.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace qv::platform::process {

namespace {

namespace stdfs = std::filesystem;
using qv::platform::path::Limit;
using qv::platform::path::Resolver;
using Clock = std::chrono::steady_clock;
using internal::is_within;
using internal::read_host_file;

std::string proc_path(int pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

std::optional<std::string> read_link(const std::string& path) {
    // One readlink, no lstat before it: a process's link is read once for each process of a snapshot.
    std::string s(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), s.data(), s.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<size_t>(n) < s.size()) {
            s.resize(static_cast<size_t>(n));
            break;
        }
        s.resize(s.size() * 2);
    }
    constexpr std::string_view deleted = " (deleted)";
    if (s.ends_with(deleted))
        s.resize(s.size() - deleted.size());
    return s;
}

// host_path is the kernel's spelling (maps, the image link): no links to resolve.
std::string windows_path(Resolver& resolver, const std::string& host_path) {
    auto win = resolver.to_windows_resolved(host_path, Limit::None);
    return win ? *win : host_path;
}

// Wine shows its builtin modules in the system folder of the prefix; 32-bit ones of a 64-bit prefix in
// syswow64.
std::string builtin_windows_path(Resolver& resolver, std::string_view host_path) {
    std::string folder = "C:\\windows\\system32\\";
    if (host_path.find("/i386-windows/") != std::string_view::npos) {
        const auto* c = resolver.target().drive('C');
        std::error_code ec;
        if (c && stdfs::is_directory(c->root + "/windows/syswow64", ec))
            folder = "C:\\windows\\syswow64\\";
    }
    return folder + qv::platform::text::utf8_to_cp949_lossy(file_name(host_path));
}

std::string module_windows_path(Resolver& resolver, bool wine, const std::string& host_path) {
    if (wine && is_wine_builtin(host_path))
        return builtin_windows_path(resolver, host_path);
    return windows_path(resolver, host_path);
}

// The prefix a Wine process runs in: WINEPREFIX from its environment (else ~/.wine), or, when the
// environment cannot be read, the wineserver it maps files from.
bool wine_process_in_prefix(int pid, const std::string& prefix_folder) {
    if (auto environ = read_host_file(proc_path(pid, "environ"))) {
        std::string prefix, home;
        for (const auto& var : parse_cmdline(*environ)) {
            if (var.starts_with("WINEPREFIX="))
                prefix = var.substr(11);
            else if (var.starts_with("HOME="))
                home = var.substr(5);
        }
        if (prefix.empty() && !home.empty())
            prefix = home + "/.wine";
        if (!prefix.empty()) {
            std::error_code ec;
            auto real = stdfs::canonical(prefix, ec);
            return !ec && real.string() == prefix_folder;
        }
    }
    auto maps = read_host_file(proc_path(pid, "maps"));
    if (!maps)
        return false;
    auto server = wine_server_from_maps(parse_maps(*maps));
    struct stat st {};
    if (!server || ::stat(prefix_folder.c_str(), &st) != 0)
        return false;
    return server->device == static_cast<std::uint64_t>(st.st_dev) &&
           server->inode == static_cast<std::uint64_t>(st.st_ino);
}

bool windows_path_in_target(const Resolver& resolver, std::string_view windows_path) {
    if (windows_path.size() < 3 || windows_path[1] != ':')
        return false;
    const auto* drive = resolver.target().drive(windows_path[0]);
    return drive && drive->in_prefix;
}

// Sends SIGKILL to the process that had start_time (not to a newer one that got its pid) and waits
// until it has ended; a child of ours counts as ended once it is a zombie.
qv::Result<void> kill_and_wait(int pid, std::uint64_t start_time, std::chrono::milliseconds wait) {
    auto deadline = Clock::now() + wait;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno == ESRCH)
        return qv::Error(qv::ErrorCode::NotFound, "process " + std::to_string(pid) + " has ended");

    // Once the pidfd is held, the pid names this process for good; check it is still the one we saw.
    auto stat_text = read_host_file(proc_path(pid, "stat"));
    auto stat = stat_text ? parse_stat(*stat_text) : std::nullopt;
    if (!stat || stat->start_time != start_time || stat->state == 'Z') {
        if (pidfd >= 0)
            ::close(pidfd);
        return qv::Error(qv::ErrorCode::NotFound, "process " + std::to_string(pid) + " has ended");
    }

    int sent = pidfd >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0))
                          : ::kill(pid, SIGKILL);
    if (sent != 0) {
        int err = errno;
        if (pidfd >= 0)
            ::close(pidfd);
        return qv::Error::from_errno(err, "kill process " + std::to_string(pid));
    }

    bool ended = false;
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        ended = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) > 0;
        ::close(pidfd);
    } else {
        // Without pidfds (kernels before 5.3), watch /proc until the process is gone or a zombie.
        for (;;) {
            auto now_text = read_host_file(proc_path(pid, "stat"));
            auto now = now_text ? parse_stat(*now_text) : std::nullopt;
            if (!now || now->start_time != start_time || now->state == 'Z') {
                ended = true;
                break;
            }
            if (Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!ended)
        return qv::Error(qv::ErrorCode::Busy, "process " + std::to_string(pid) + " still runs after SIGKILL");
    return {};
}

} // namespace

int current_pid() {
    return static_cast<int>(::getpid());
}

bool may_signal(int pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

namespace {

// process_info with the image link read already, when it is (host_image empty when it cannot be read).
qv::Result<ProcessInfo> process_info_of(Resolver& resolver, int pid, std::optional<std::string> host_image) {
    auto stat_text = read_host_file(proc_path(pid, "stat"));
    if (!stat_text)
        return qv::Error(qv::ErrorCode::NotFound, "no process " + std::to_string(pid));
    auto stat = parse_stat(*stat_text);
    if (!stat)
        return qv::Error(qv::ErrorCode::Format, "unreadable stat of process " + std::to_string(pid));

    ProcessInfo info;
    info.pid = pid;
    info.parent_pid = stat->parent_pid;
    info.start_time = stat->start_time;
    info.host_image = host_image ? std::move(*host_image) : read_link(proc_path(pid, "exe")).value_or("");
    const std::string& prefix = resolver.target().folder();

    if (!info.host_image.empty() && is_wine_loader(info.host_image)) {
        info.wine = true;
        auto args = parse_cmdline(read_host_file(proc_path(pid, "cmdline")).value_or(""));
        if (auto image = wine_image_from_cmdline(args)) {
            info.image_path = *image;
        } else if (!args.empty()) {
            // A bare name ("start.exe"): the module of that name tells where it came from.
            info.image_path = args[0];
            if (auto maps = read_host_file(proc_path(pid, "maps"))) {
                for (const auto& m : modules_from_maps(parse_maps(*maps))) {
                    if (same_image(file_name(m.host_path), args[0])) {
                        info.image_path = module_windows_path(resolver, true, m.host_path);
                        break;
                    }
                }
            }
        } else {
            info.image_path = stat->comm;
        }
        info.in_target =
            windows_path_in_target(resolver, info.image_path) && wine_process_in_prefix(pid, prefix);
        return info;
    }

    if (is_anonymous_file(info.host_image)) {
        // A program that runs from a sealed copy of itself in memory: its image is the file it was started
        // as, when its first argument names one; the memory file's own name is no path to show.
        info.anonymous_image = true;
        info.host_image.clear();
        const auto args = parse_cmdline(read_host_file(proc_path(pid, "cmdline")).value_or(""));
        if (!args.empty() && args[0].find('/') != std::string::npos) {
            std::string started = args[0].starts_with('/')
                                      ? args[0]
                                      : read_link(proc_path(pid, "cwd")).value_or("/") + "/" + args[0];
            std::error_code ec;
            if (stdfs::is_regular_file(started, ec))
                if (char* real = ::realpath(started.c_str(), nullptr)) {
                    info.host_image = real;
                    std::free(real);
                }
        }
        info.image_path = info.host_image.empty() ? stat->comm : windows_path(resolver, info.host_image);
        return info;
    }
    if (info.host_image.empty()) {
        // Kernel threads and processes of other users show only their short name.
        info.image_path = stat->comm;
        return info;
    }
    info.image_path = windows_path(resolver, info.host_image);
    const auto* drive = resolver.target().drive_holding(info.host_image);
    info.in_target = drive && drive->in_prefix;
    return info;
}

// The beginning of /proc/<pid>/maps, through the mapping that holds `address` (the kernel lists mappings in
// address order): up to the first whole line of a mapping that starts above it, or all of it. A Wine
// process maps its shared user data some 5 KB into a text of 30 KB.
std::optional<std::string> read_maps_through(int pid, std::uint64_t address) {
    internal::UniqueFd fd(::open(proc_path(pid, "maps").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    constexpr std::size_t kStep = 8192;
    std::string text;
    std::size_t checked = 0; // the lines before it start at or below the address
    for (;;) {
        const std::size_t size = text.size();
        text.resize(size + kStep);
        const ssize_t n = ::read(fd.get(), text.data() + size, kStep);
        if (n < 0) {
            text.resize(size);
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        text.resize(size + static_cast<std::size_t>(n));
        if (n == 0)
            return text;
        // "7ffe0000-7ffe1000 r--s ...": each whole line's start, in order.
        for (std::size_t end = text.find('\n', checked); end != std::string::npos;
             checked = end + 1, end = text.find('\n', checked)) {
            std::uint64_t start = 0;
            const auto [last, error] = std::from_chars(text.data() + checked, text.data() + end, start, 16);
            if (error == std::errc() && last != text.data() + end && *last == '-' && start > address)
                return text;
        }
    }
}

// The ids of the processes /proc shows, in order.
qv::Result<std::vector<int>> process_ids() {
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return qv::Error::from_errno(errno, "open /proc");
    std::vector<int> pids;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && pid > 0)
            pids.push_back(static_cast<int>(pid));
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

qv::Result<ProcessInfo> process_info(Resolver& resolver, int pid) {
    return process_info_of(resolver, pid, std::nullopt);
}

qv::Result<std::vector<ProcessInfo>> list_target_processes(Resolver& resolver) {
    const std::vector<int> pids = QV_TRY(process_ids());
    // Wine names its server's folder by the device and inode of the prefix folder, as stat gives them.
    std::optional<WineServerId> server;
    struct stat prefix {};
    if (::stat(resolver.target().folder().c_str(), &prefix) == 0)
        server = WineServerId{static_cast<std::uint64_t>(prefix.st_dev),
                              static_cast<std::uint64_t>(prefix.st_ino)};
    std::vector<ProcessInfo> out;
    for (int pid : pids) {
        // Kernel threads, ended processes and (unless root) other users' show no image: their maps are
        // unreadable too, so nothing of them could be examined.
        auto image = read_link(proc_path(pid, "exe"));
        if (!image || image->empty())
            continue;
        if (is_wine_loader(*image)) {
            if (server)
                if (auto maps = read_maps_through(pid, kSharedUserData);
                    maps && match_wine_server(*maps, *server) == WineServerMatch::Other)
                    continue;
        } else {
            const auto* drive = resolver.target().drive_holding(*image);
            if (drive == nullptr || !drive->in_prefix)
                continue;
        }
        // A process that ends meanwhile is simply not in the snapshot.
        if (auto info = process_info_of(resolver, pid, std::move(image)))
            out.push_back(std::move(*info));
    }
    return out;
}

qv::Result<std::vector<ProcessInfo>> list_processes(Resolver& resolver) {
    const std::vector<int> pids = QV_TRY(process_ids());
    std::vector<ProcessInfo> out;
    out.reserve(pids.size());
    for (int pid : pids) {
        // A process that ends meanwhile is simply not in the snapshot.
        if (auto info = process_info(resolver, pid))
            out.push_back(std::move(*info));
    }
    return out;
}

qv::Result<std::vector<ModuleInfo>> list_modules(Resolver& resolver, int pid) {
    return list_modules(resolver, QV_TRY(process_info(resolver, pid)));
}

qv::Result<std::vector<ModuleInfo>> list_modules(Resolver& resolver, const ProcessInfo& info) {
    const int pid = info.pid;
    auto maps = read_host_file(proc_path(pid, "maps"));
    if (!maps)
        return qv::Error(qv::ErrorCode::Denied, "cannot read the modules of process " + std::to_string(pid));

    std::vector<ModuleInfo> out;
    for (auto& span : modules_from_maps(parse_maps(*maps))) {
        ModuleInfo m;
        m.path = module_windows_path(resolver, info.wine, span.host_path);
        m.host_path = std::move(span.host_path);
        m.base = span.base;
        m.size = span.size;
        out.push_back(std::move(m));
    }
    // The image comes first, as in a module snapshot.
    auto image = std::find_if(out.begin(), out.end(), [&](const ModuleInfo& m) {
        return info.wine ? same_image(m.path, info.image_path) : m.host_path == info.host_image;
    });
    if (image != out.end())
        std::rotate(out.begin(), image, image + 1);
    return out;
}

namespace {

// The process, when the suite may end it: a process of the target, not pid 1, this program or one of the
// suite's programs.
qv::Result<ProcessInfo> endable_process(Resolver& resolver, int pid) {
    if (pid <= 1 || pid == current_pid())
        return qv::Error(qv::ErrorCode::Denied, "process " + std::to_string(pid) + " may not be ended");
    auto info = QV_TRY(process_info(resolver, pid));
    if (!info.in_target)
        return qv::Error(qv::ErrorCode::Denied, "process " + std::to_string(pid) + " (" + info.image_path +
                                                    ") is not part of the target");
    // The suite's programs live beside this one, and a target may hold the suite's folder: whatever a
    // database names, they are not ended here. They are never Wine processes.
    auto self = program_folder();
    if (!info.wine && (!self || is_within(info.host_image, *self)))
        return qv::Error(qv::ErrorCode::Denied, "process " + std::to_string(pid) + " (" + info.image_path +
                                                    ") is one of the suite's programs");
    return info;
}

} // namespace

qv::Result<void> terminate(Resolver& resolver, int pid, std::chrono::milliseconds wait) {
    const ProcessInfo info = QV_TRY(endable_process(resolver, pid));
    return kill_and_wait(pid, info.start_time, wait);
}

qv::Result<int> open_handle(Resolver& resolver, int pid) {
    const ProcessInfo info = QV_TRY(endable_process(resolver, pid));
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        if (errno == ESRCH)
            return qv::Error(qv::ErrorCode::NotFound, "process " + std::to_string(pid) + " has ended");
        return qv::Error::from_errno(errno, "open process " + std::to_string(pid));
    }
    // Held now: the pid cannot pass to another process. Was it still the one examined above?
    auto stat_text = read_host_file(proc_path(pid, "stat"));
    auto stat = stat_text ? parse_stat(*stat_text) : std::nullopt;
    if (!stat || stat->start_time != info.start_time || stat->state == 'Z') {
        ::close(pidfd);
        return qv::Error(qv::ErrorCode::NotFound, "process " + std::to_string(pid) + " has ended");
    }
    return pidfd;
}

qv::Result<void> terminate_handle(int handle, std::chrono::milliseconds wait) {
    if (::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        return qv::Error::from_errno(errno, "kill a held process");
    // A pidfd turns readable once its process has exited (a zombie of ours included).
    pollfd p{handle, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return qv::Error(qv::ErrorCode::Busy, "a held process still runs after SIGKILL");
    return {};
}

qv::Result<void> close_handle(int handle) {
    if (::close(handle) != 0)
        return qv::Error::from_errno(errno, "close a process handle");
    return {};
}

qv::Result<void> terminate_program(int pid, std::string_view program_folder, std::chrono::milliseconds wait) {
    if (pid <= 1 || pid == current_pid())
        return qv::Error(qv::ErrorCode::Denied, "process " + std::to_string(pid) + " may not be ended");
    std::error_code ec;
    auto folder = stdfs::canonical(stdfs::path(program_folder), ec);
    if (ec)
        return qv::Error::from_errno(ec.value(), "program folder " + std::string(program_folder));
    auto stat_text = read_host_file(proc_path(pid, "stat"));
    auto stat = stat_text ? parse_stat(*stat_text) : std::nullopt;
    if (!stat)
        return qv::Error(qv::ErrorCode::NotFound, "no process " + std::to_string(pid));
    auto image = read_link(proc_path(pid, "exe"));
    if (!image || !is_within(*image, folder.string()))
        return qv::Error(qv::ErrorCode::Denied,
                         "process " + std::to_string(pid) + " is not a program of the suite");
    return kill_and_wait(pid, stat->start_time, wait);
}

bool is_anonymous_file(std::string_view host_path) {
    return host_path.starts_with("/memfd:");
}

std::optional<std::int64_t> parse_boot_time(std::string_view proc_stat) {
    // "btime 1765557201": the boot time in seconds since the epoch (proc(5)).
    const size_t at = proc_stat.find("\nbtime ");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::int64_t boot = 0;
    if (std::from_chars(proc_stat.data() + at + 7, proc_stat.data() + proc_stat.size(), boot).ec !=
        std::errc())
        return std::nullopt;
    return boot;
}

std::optional<std::int64_t> started_at(const ProcessInfo& info) {
    const auto text = read_host_file("/proc/stat");
    const auto boot = text ? parse_boot_time(*text) : std::nullopt;
    if (!boot)
        return std::nullopt;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return *boot +
           static_cast<std::int64_t>(info.start_time / static_cast<std::uint64_t>(ticks > 0 ? ticks : 100));
}

std::string image_name(std::string_view image_path, bool host_executable) {
    std::string name(file_name(image_path));
    if (host_executable && name.find('.') == std::string::npos)
        name += ".exe";
    return name;
}

qv::Result<int> end_first_process(Resolver& resolver, const std::function<bool(const ProcessInfo&)>& matches,
                                  std::string_view program_folder, std::chrono::milliseconds wait) {
    const std::vector<ProcessInfo> processes = QV_TRY(list_processes(resolver));
    for (const ProcessInfo& p : processes) {
        if (!matches(p))
            continue;
        // The Windows system is the target: a host process outside it is none of its processes unless it
        // is one of the suite's programs, and is passed over like a process that ended meanwhile.
        qv::Result<void> ended =
            p.in_target ? terminate(resolver, p.pid, wait) : terminate_program(p.pid, program_folder, wait);
        // A program folder inside the target: terminate refuses the suite's programs there, which are
        // ended as programs of the suite.
        if (!ended && p.in_target && ended.error().code() == qv::ErrorCode::Denied) {
            qv::Result<void> as_program = terminate_program(p.pid, program_folder, wait);
            if (as_program || as_program.error().code() != qv::ErrorCode::Denied)
                ended = std::move(as_program);
        }
        if (!ended && (ended.error().code() == qv::ErrorCode::NotFound ||
                       (!p.in_target && ended.error().code() == qv::ErrorCode::Denied)))
            continue;
        if (ended || ended.error().code() == qv::ErrorCode::Busy)
            return p.pid;
        return std::move(ended).error();
    }
    return qv::Error(qv::ErrorCode::NotFound, "no process to end");
}

qv::Result<int> end_first_named(Resolver& resolver, std::string_view name, std::string_view program_folder,
                                std::chrono::milliseconds wait) {
    return end_first_process(
        resolver,
        [name](const ProcessInfo& p) { return text::equal_ignoring_case_cp949(image_name(p), name); },
        program_folder, wait);
}

} // namespace qv::platform::process
