#pragma once

// One use of an information driver: installed as a demand-start kernel service from its file beside the
// program, its device opened, and the service stopped and deleted again when the session ends, so no
// service key stays behind.

#include "platform/service.h"

#include <optional>
#include <string>

namespace sysinfo {

class DriverSession {
public:
    // nullopt when the driver file is missing, or the service cannot be made, started or its device opened
    // (the service is removed again).
    static std::optional<DriverSession> Open(const std::string& name, const std::string& driver_file);

    DriverSession(DriverSession&& other) noexcept;
    DriverSession& operator=(DriverSession&&) = delete;
    ~DriverSession();

    const qv::platform::service::DeviceHandle& Device() const { return *m_device; }

private:
    DriverSession(std::string name, qv::platform::service::DeviceHandle device)
        : m_name(std::move(name)), m_device(std::move(device)) {}

    std::string m_name;
    std::optional<qv::platform::service::DeviceHandle> m_device;
};

} // namespace sysinfo
