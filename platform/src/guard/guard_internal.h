#pragma once

// What the two guard drivers share: the settings configure() gave.

#include "platform/guard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace qv::platform::guard::internal {

// One inotify record: its watch, its mask (IN_CREATE, IN_Q_OVERFLOW, ...) and the name within the watched
// folder (empty for the folder itself and for queue overflows).
struct InotifyRecord {
    int wd = -1;
    std::uint32_t mask = 0;
    std::string_view name;
};

// The one inotify reader of both guards: reads every record waiting on the non-blocking descriptor fd and
// hands each to `each`, until nothing more waits.
void read_inotify_records(int fd, const std::function<void(const InotifyRecord&)>& each);

// The kernel's process events (the proc connector, netlink), read without waiting: which processes started
// another program, ended or were made since the last read. The file filter keeps what it learnt of an
// opener (whether it is Wine's loader) until then.
class ExecWatch {
public:
    // nullptr where the kernel gives this process no such events (no CAP_NET_ADMIN, a pid or network
    // namespace of its own, a kernel without them), or gives them with pids of another namespace than the
    // ones fanotify reports: checked on an event of this thread's own.
    static std::unique_ptr<ExecWatch> open();
    ~ExecWatch();
    ExecWatch(const ExecWatch&) = delete;
    ExecWatch& operator=(const ExecWatch&) = delete;

    // Hands each process (its thread-group id) that exec'd, ended or was made since the last call to
    // `changed`; false when the kernel dropped events meanwhile (what was learnt of any process may be
    // stale).
    bool Drain(const std::function<void(int)>& changed);

private:
    explicit ExecWatch(int fd) : m_fd(fd) {}
    int m_fd;
};

// The processes one buffer of process-event messages names as changed (exec, exit of the process, a new
// process); messages too short for what they claim end the reading.
void parse_process_events(std::string_view bytes, const std::function<void(int)>& changed);

// A copy of the settings in force.
Settings settings();

// A running guard: keeps its device registered; its end shuts the device down, though handles may keep
// the object.
template <typename GuardDevice>
class GuardDriver final : public service::Driver {
public:
    GuardDriver(std::shared_ptr<GuardDevice> device, service::DeviceRegistration registration)
        : m_device(std::move(device)), m_registration(std::move(registration)) {}
    ~GuardDriver() override { m_device->Shutdown(); }

private:
    std::shared_ptr<GuardDevice> m_device;
    service::DeviceRegistration m_registration;
};

} // namespace qv::platform::guard::internal
