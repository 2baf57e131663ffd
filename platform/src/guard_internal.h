#pragma once

// What the two guard drivers share: the settings configure() gave.

#include "platform/guard.h"

#include <cstdint>
#include <functional>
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
