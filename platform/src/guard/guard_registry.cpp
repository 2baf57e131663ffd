// The registry guard "dezizize": inotify on the prefix folder, a snapshot of the watched keys, a diff at
// each save of system.reg or user.reg.

#include "guard_internal.h"
#include "host_file.h"
#include "platform/guard.h"
#include "platform/guard_codes.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace qv::platform::guard {

namespace {

using registry::Root;

constexpr std::size_t kEventLimit = 4096;

// The value's type and data as one text.
std::string value_text(const registry::Value& value) {
    std::string text = std::to_string(static_cast<std::uint32_t>(value.type)) + ":";
    text.append(value.data.begin(), value.data.end());
    return text;
}

void add_tree(const registry::Key& key, const std::string& path, Snapshot& out, int depth) {
    out[path] = "";
    for (std::uint32_t i = 0;; ++i) {
        auto value = key.enum_value(i);
        if (!value || !*value)
            break;
        out[path + "\\" + (*value)->name] = value_text((*value)->value);
    }
    if (depth > 64)
        return;
    auto names = key.subkey_names();
    if (!names)
        return;
    for (const auto& name : *names)
        if (auto sub = key.open(name))
            add_tree(*sub, path + "\\" + name, out, depth + 1);
}

// The key's path as the hive spells it: lookups ignore case, notices show the stored names.
std::optional<std::string> stored_path(const registry::Registry& reg, Root root, std::string_view path) {
    registry::Key key = reg.root(root);
    std::string spelled;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        const std::string part = text::fold_case_cp949(path.substr(start, end - start));
        auto names = key.subkey_names();
        if (!names)
            return std::nullopt;
        auto found = std::find_if(names->begin(), names->end(), [&](const std::string& name) {
            return text::fold_case_cp949(name) == part;
        });
        if (found == names->end())
            return std::nullopt;
        auto next = key.open(*found);
        if (!next)
            return std::nullopt;
        spelled += (spelled.empty() ? "" : "\\") + *found;
        key = *next;
        start = end + 1;
    }
    return spelled;
}

// Everything under one root whose path begins with prefix: the parent key's subkeys and values whose
// name begins with the prefix's last part.
void add_prefix(const registry::Registry& reg, Root root, std::string_view rootName, std::string_view prefix,
                Snapshot& out) {
    const auto cut = prefix.find_last_of('\\');
    const std::string parentPath(cut == std::string_view::npos ? std::string_view() : prefix.substr(0, cut));
    const std::string stem(cut == std::string_view::npos ? prefix : prefix.substr(cut + 1));
    auto spelled = stored_path(reg, root, parentPath);
    if (!spelled)
        return;
    auto parent = reg.open_key(root, *spelled);
    if (!parent)
        return;
    const std::string base = std::string(rootName) + (spelled->empty() ? "" : "\\" + *spelled);
    if (auto names = parent->subkey_names())
        for (const auto& name : *names)
            if (text::fold_case_cp949(name).starts_with(stem))
                if (auto sub = parent->open(name))
                    add_tree(*sub, base + "\\" + name, out, 0);
    for (std::uint32_t i = 0;; ++i) {
        auto value = parent->enum_value(i);
        if (!value || !*value)
            break;
        if (text::fold_case_cp949((*value)->name).starts_with(stem))
            out[base + "\\" + (*value)->name] = value_text((*value)->value);
    }
}

std::string last_part(std::string_view path) {
    const auto cut = path.find_last_of('\\');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Who a change is put down to: a process id (0: not known) and, when known, its program's Windows path.
struct EventWriter {
    std::uint32_t pid = 0;
    std::string image;
};

std::string event_text(std::string_view change, const std::string& path, const EventWriter& writer) {
    std::string head(change);
    if (!writer.image.empty())
        head += ";" + writer.image;
    return head + "|" + last_part(path) + "|" + std::to_string(writer.pid) + "|" + path;
}

} // namespace

Snapshot take_snapshot(const registry::Registry& reg, const std::vector<std::string>& prefixes) {
    Snapshot out;
    for (const auto& prefix : prefixes) {
        add_prefix(reg, Root::LocalMachine, registry::root_short_name(Root::LocalMachine), prefix, out);
        add_prefix(reg, Root::CurrentUser, registry::root_short_name(Root::CurrentUser), prefix, out);
    }
    return out;
}

namespace {

// The events of a diff, each with the EventWriter writer gives its path.
template <typename Writer>
std::vector<std::string> diff_by_writer(const Snapshot& before, const Snapshot& after, const Writer& writer) {
    std::vector<std::string> events;
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
        if (a == after.end() || (b != before.end() && b->first < a->first)) {
            events.push_back(event_text("removed", b->first, writer(b->first)));
            ++b;
        } else if (b == before.end() || a->first < b->first) {
            events.push_back(event_text("added", a->first, writer(a->first)));
            ++a;
        } else {
            if (a->second != b->second)
                events.push_back(event_text("changed", a->first, writer(a->first)));
            ++a;
            ++b;
        }
    }
    return events;
}

} // namespace

namespace {

// One root of a snapshot ("HKLM\\" or "HKCU\\" entries) as a hive text holds it: HKLM from a system.reg text,
// HKCU from a user.reg text. Read through a registry over a private copy; empty when none can be made.
Snapshot root_snapshot_of_text(const std::string& text, bool machine,
                               const std::vector<std::string>& prefixes) {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base ? base : "/tmp") + "/qv-own-hive-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        return {};
    const registry::HivePaths hives = registry::hive_paths(folder);
    const std::string file = machine ? hives.system : hives.user;
    Snapshot out;
    if (qv::platform::internal::replace_host_file(file, text)) {
        auto reg = registry::Registry::open(hives);
        if (reg) {
            const std::string root = machine ? "HKLM\\" : "HKCU\\";
            for (auto& [path, value] : take_snapshot(*reg, prefixes))
                if (path.starts_with(root))
                    out.emplace(path, std::move(value));
        }
    }
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    return out;
}

} // namespace

std::vector<std::string> diff_snapshots(const Snapshot& before, const Snapshot& after, std::uint32_t pid,
                                        std::string_view writer_image) {
    const EventWriter writer{pid, std::string(writer_image)};
    return diff_by_writer(before, after, [&writer](const std::string&) { return writer; });
}

bool is_wine_session_program(std::string_view image) {
    static constexpr std::string_view kSession[] = {
        "services.exe", "winedevice.exe", "plugplay.exe", "explorer.exe", "rpcss.exe",
        "svchost.exe",  "conhost.exe",    "start.exe",    "wineboot.exe", "winemenubuilder.exe"};
    const std::string name = text::fold_case_cp949(process::file_name(image));
    return std::any_of(std::begin(kSession), std::end(kSession),
                       [&](std::string_view session) { return name == session; });
}

std::optional<SeenProgram> sole_writer(const std::vector<SeenProgram>& seen) {
    std::optional<SeenProgram> sole;
    for (const SeenProgram& program : seen) {
        if (program.image.empty() || is_wine_session_program(program.image))
            continue;
        if (sole && text::fold_case_cp949(sole->image) != text::fold_case_cp949(program.image))
            return std::nullopt;
        sole = program;
    }
    return sole;
}

namespace {

// The programs of the target that run or ran while the watch runs. A Wine program may live for a few
// milliseconds (regedit importing a file with its server already up), too short for any steady look at
// /proc, but every Wine process opens files of the target's system folder while it starts: an open there
// (inotify) makes the sampler look at /proc at once and then every kHotEvery for kHotFor, and otherwise
// every kIdleEvery for the programs that started unseen. A process is looked at again while it is not yet a
// Wine program of the target (a launcher that execs Wine keeps its pid; the loader rewrites its command
// line to the Windows image early).
class ProgramSampler {
public:
    static constexpr std::chrono::milliseconds kIdleEvery{250};
    static constexpr std::chrono::milliseconds kHotEvery{2};
    static constexpr std::chrono::milliseconds kHotFor{500};

    explicit ProgramSampler(const std::string& folder) {
        auto target = target::Target::open(folder);
        if (!target)
            return;
        m_resolver = std::make_unique<path::Resolver>(std::move(*target));
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify < 0)
            return;
        for (const char* windowsFolder : {"C:\\windows\\system32", "C:\\windows"})
            if (auto host = m_resolver->to_host(windowsFolder))
                (void)::inotify_add_watch(m_inotify, host->c_str(), IN_OPEN | IN_ONLYDIR);
    }
    ~ProgramSampler() {
        if (m_inotify >= 0)
            ::close(m_inotify);
    }
    ProgramSampler(const ProgramSampler&) = delete;
    ProgramSampler& operator=(const ProgramSampler&) = delete;

    // The descriptor whose readiness means "a program of the target opens files"; -1 when none.
    int Trigger() const { return m_inotify; }
    // How long the watch may wait before the next look, in milliseconds.
    int WaitMs() const {
        return static_cast<int>(
            (std::chrono::steady_clock::now() < m_hotUntil ? kHotEvery : kIdleEvery).count());
    }

    // After a wake: the trigger drained, /proc looked at when it is time.
    void Wake() {
        const auto now = std::chrono::steady_clock::now();
        if (m_inotify >= 0) {
            bool opened = false;
            internal::read_inotify_records(m_inotify, [&](const internal::InotifyRecord&) { opened = true; });
            if (opened)
                m_hotUntil = now + kHotFor;
        }
        if (now >= m_next || now < m_hotUntil) {
            Sample();
            m_next = now + kIdleEvery;
        }
    }

    // The programs seen since ForgetEnded, running or ended.
    std::vector<SeenProgram> Seen() const {
        std::vector<SeenProgram> seen = m_ended;
        for (const auto& [pid, state] : m_pids)
            if (state.program)
                seen.push_back(*state.program);
        return seen;
    }
    // Another writer's changes were put down: the programs that ended before are done with. (Wine saves
    // its hives one after the other, and a save without changes must not use them up.)
    void ForgetEnded() { m_ended.clear(); }

    void Sample() {
        if (!m_resolver)
            return;
        std::unordered_map<int, Pid> next;
        DIR* dir = ::opendir("/proc");
        if (dir == nullptr)
            return;
        while (const dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            Pid state;
            if (auto known = m_pids.find(static_cast<int>(pid)); known != m_pids.end())
                state = known->second;
            if (!state.settled && state.looks++ < kLooks)
                Look(static_cast<int>(pid), state);
            next.emplace(static_cast<int>(pid), state);
        }
        ::closedir(dir);
        // Programs that ended stay among the seen until the next save.
        for (const auto& [pid, state] : m_pids)
            if (state.program && !next.contains(pid))
                m_ended.push_back(*state.program);
        m_pids = std::move(next);
    }

private:
    // Looks at a process that is not yet a Wine program of the target before it is left alone.
    static constexpr int kLooks = 400;

    struct Pid {
        bool settled = false;
        int looks = 0;
        std::optional<SeenProgram> program;
    };

    void Look(int pid, Pid& state) {
        // Most processes are no Wine process: their executable says so for one read of a link.
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (ec || !process::is_wine_loader(exe.string()))
            return;
        auto info = process::process_info(*m_resolver, pid);
        if (!info || !info->wine)
            return;
        if (info->in_target) {
            state.settled = true;
            state.program = SeenProgram{static_cast<std::uint32_t>(pid), info->image_path};
            return;
        }
        // A drive path outside the target: a program of another prefix or of the host's own drive.
        if (info->image_path.size() > 2 && info->image_path[1] == ':')
            state.settled = true;
    }

    std::unique_ptr<path::Resolver> m_resolver;
    int m_inotify = -1;
    std::chrono::steady_clock::time_point m_hotUntil{};
    std::chrono::steady_clock::time_point m_next{};
    std::unordered_map<int, Pid> m_pids;
    std::vector<SeenProgram> m_ended;
};

} // namespace

namespace {

class RegistryGuardDevice final : public service::Device {
public:
    RegistryGuardDevice(std::string folder, Settings settings)
        : m_folder(std::move(folder)), m_settings(std::move(settings)) {}
    ~RegistryGuardDevice() override { Halt(); }

    // The driver stops: the watch ends even while a handle keeps the device.
    void Shutdown() { Halt(); }

    qv::Result<std::string> control(std::uint32_t code, std::string_view input,
                                    std::size_t output_size) override {
        switch (code) {
        case IOCTL_DEZIZIZE_CLEAR_KEYS: {
            std::lock_guard lock(m_mutex);
            m_prefixes.clear();
            return std::string();
        }
        case IOCTL_DEZIZIZE_ADD_KEY: {
            const std::string prefix = text::fold_case_cp949(input.substr(0, input.find('\0')));
            if (prefix.empty())
                return qv::Error(qv::ErrorCode::Invalid, "an empty key prefix");
            std::lock_guard lock(m_mutex);
            m_prefixes.push_back(prefix);
            return std::string();
        }
        case IOCTL_DEZIZIZE_START:
            return Start();
        case IOCTL_DEZIZIZE_STOP_WATCH:
        case IOCTL_DEZIZIZE_STOP:
            Halt();
            return std::string();
        case IOCTL_DEZIZIZE_PAUSE:
        case IOCTL_DEZIZIZE_ACK:
        case IOCTL_DEZIZIZE_BLOCKED_START:
            return std::string();
        case IOCTL_DEZIZIZE_GET_EVENT:
            return NextEvent(output_size);
        default:
            return qv::Error(qv::ErrorCode::Invalid,
                             "dezizize: unknown control code " + std::to_string(code));
        }
    }

private:
    qv::Result<std::string> Start() {
        std::lock_guard life(m_lifeMutex);
        HaltLocked();
        const registry::HivePaths hives = registry::hive_paths(m_folder);
        auto reg = QV_TRY(registry::Registry::open(hives));
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch < 0)
            return qv::Error::from_errno(errno, "inotify");
        if (::inotify_add_watch(watch, m_folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
            const int err = errno;
            ::close(watch);
            return qv::Error::from_errno(err, "watch " + m_folder);
        }
        const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0) {
            const int err = errno;
            ::close(watch);
            return qv::Error::from_errno(err, "eventfd");
        }
        std::vector<std::string> prefixes;
        {
            std::lock_guard lock(m_mutex);
            prefixes = m_prefixes;
            m_events.clear();
        }
        m_inotify = watch;
        m_wake = wake;
        // The first snapshot is taken before Start returns: a save made while the thread was still starting
        // would otherwise be part of it and never reported.
        std::array<std::uint64_t, 2> seen{};
        for (int i = 0; i < 2; ++i)
            if (auto own = registry::Registry::last_own_write(i == 0 ? hives.system : hives.user))
                seen[i] = own->number;
        Snapshot first = take_snapshot(reg, prefixes);
        m_thread =
            std::thread([this, reg = std::move(reg), prefixes = std::move(prefixes), first = std::move(first),
                         seen]() mutable { Watch(std::move(reg), prefixes, std::move(first), seen); });
        return std::string();
    }

    void Halt() {
        std::lock_guard life(m_lifeMutex);
        HaltLocked();
    }

    void HaltLocked() {
        if (!m_thread.joinable())
            return;
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_thread.join();
        ::close(m_inotify);
        ::close(m_wake);
        m_inotify = m_wake = -1;
        std::lock_guard lock(m_mutex);
        m_events.clear();
        m_ready.notify_all();
    }

    qv::Result<std::string> NextEvent(std::size_t output_size) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, m_settings.getWait, [this] { return !m_events.empty(); });
        if (m_events.empty())
            return std::string();
        std::string text = std::move(m_events.front());
        m_events.pop_front();
        const std::size_t room = std::min(output_size, kDriverPathSize);
        if (room == 0)
            return std::string();
        if (text.size() >= room)
            text.resize(room - 1);
        text.resize(room, '\0');
        return text;
    }

    void Log(const std::string& line) const {
        if (m_settings.log)
            m_settings.log("dezizize: " + line);
        else
            std::fprintf(stderr, "dezizize: %s\n", line.c_str());
    }

    // seen: the number of this process's last write of system.reg and of user.reg that current holds.
    void Watch(registry::Registry reg, const std::vector<std::string>& prefixes, Snapshot current,
               std::array<std::uint64_t, 2> seen) {
        const registry::HivePaths paths = registry::hive_paths(m_folder);
        const std::string hives[2] = {paths.system, paths.user};
        ProgramSampler programs(m_folder);
        programs.Sample();
        for (;;) {
            pollfd fds[3] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}, {programs.Trigger(), POLLIN, 0}};
            if (::poll(fds, programs.Trigger() >= 0 ? 3 : 2, programs.WaitMs()) < 0) {
                if (errno == EINTR)
                    continue;
                Log(std::string("watch ended: ") + std::strerror(errno));
                return;
            }
            if (fds[1].revents != 0)
                return;
            programs.Wake();
            bool saved = false;
            internal::read_inotify_records(m_inotify, [&](const internal::InotifyRecord& event) {
                if (event.mask & IN_Q_OVERFLOW)
                    saved = true;
                for (const auto& hive : hives)
                    if (hive.ends_with("/" + std::string(event.name)))
                        saved = true;
            });
            if (!saved)
                continue;
            Snapshot next = take_snapshot(reg, prefixes);
            // A hive replaced while it was read holds either writer's text: read it again once it settled.
            for (int again = 0; again < 10 && !(reg.read_settled(hives[0]) && reg.read_settled(hives[1]));
                 ++again)
                next = take_snapshot(reg, prefixes);
            // Whose the changes are is told by the files the snapshot was read from, each root by its own
            // hive. The hives as they stood when the events came may have been replaced since: Wine opens
            // each hive for writing (an event) before it renames its save over it.
            const auto self = static_cast<std::uint32_t>(::getpid());
            // What another writer saved is put down to the one program of the target seen since the last
            // save, when there was one (Wine's server saves for all of them).
            EventWriter other;
            if (auto sole = sole_writer(programs.Seen()))
                other = {sole->pid, sole->image};
            EventWriter writer[2] = {other, other};
            // A hive this process saved and another writer saved over before it was read: the changes up to
            // this process's text are its own, the rest the other writer's.
            Snapshot between = next;
            bool overwritten = false;
            for (int i = 0; i < 2; ++i) {
                const bool own = reg.read_from_own_write(hives[i]);
                if (own)
                    writer[i] = {self, {}};
                if (own) {
                    // Its last write is seen only when that is the file read; an older one of its own may
                    // have been read while the last was being put in place.
                    seen[i] = std::max(seen[i], reg.last_own_write_read(hives[i]));
                    continue;
                }
                auto last = registry::Registry::last_own_write(hives[i]);
                if (!last || last->number <= seen[i] || !reg.read_settled(hives[i]))
                    continue;
                seen[i] = last->number;
                const std::string root = i == 0 ? "HKLM\\" : "HKCU\\";
                std::erase_if(between, [&](const auto& entry) { return entry.first.starts_with(root); });
                between.merge(root_snapshot_of_text(last->text, i == 0, prefixes));
                writer[i] = {self, {}};
                overwritten = true;
            }
            auto events = diff_by_writer(current, between, [&](const std::string& path) {
                return path.starts_with("HKLM\\") ? writer[0] : writer[1];
            });
            if (overwritten) {
                auto theirs = diff_by_writer(between, next, [&other](const std::string&) { return other; });
                events.insert(events.end(), theirs.begin(), theirs.end());
            }
            current = std::move(next);
            if (events.empty())
                continue;
            if (std::any_of(events.begin(), events.end(), [&](const std::string& event) {
                    return event.find("|" + std::to_string(self) + "|") == std::string::npos;
                })) {
                if (other.image.empty()) {
                    std::string ran;
                    for (const SeenProgram& program : programs.Seen())
                        if (!is_wine_session_program(program.image))
                            ran += " " + program.image;
                    Log("a change saved by another program, whose writer is not known (programs seen:" +
                        (ran.empty() ? std::string(" none") : ran) + ")");
                }
                programs.ForgetEnded();
            }
            std::lock_guard lock(m_mutex);
            for (auto& event : events) {
                if (m_events.size() >= kEventLimit) {
                    m_events.pop_front();
                    if (!m_dropNoted)
                        Log("more than " + std::to_string(kEventLimit) +
                            " changes wait: the oldest are dropped");
                    m_dropNoted = true;
                }
                m_events.push_back(std::move(event));
            }
            m_ready.notify_all();
        }
    }

    const std::string m_folder;
    const Settings m_settings;
    std::mutex m_lifeMutex; // starts and halts, one at a time
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::string> m_prefixes;
    std::deque<std::string> m_events;
    bool m_dropNoted = false;
    std::thread m_thread;
    int m_inotify = -1;
    int m_wake = -1;
};

} // namespace

qv::Result<std::unique_ptr<service::Driver>> start_registry_guard(const service::DriverStart& start) {
    auto device = std::make_shared<RegistryGuardDevice>(start.target_folder, internal::settings());
    auto registration = QV_TRY(service::register_device(kRegistryGuardServiceName, device));
    return std::unique_ptr<service::Driver>(std::make_unique<internal::GuardDriver<RegistryGuardDevice>>(
        std::move(device), std::move(registration)));
}

} // namespace qv::platform::guard
