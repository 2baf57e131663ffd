#pragma once

// What the two guard drivers share: the settings configure() gave.

#include "platform/guard.h"

namespace qv::platform::guard::internal {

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
