/*
 * Ties a kernel driver's service to the life of one object: Open replaces any old service and
 * opens the device, and the destructor undoes both.
 */
#include "driver_session.h"

#include "platform/service_driver.h"

#include <filesystem>

namespace sysinfo {

std::optional<DriverSession> DriverSession::Open(const std::string& name, const std::string& driver_file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(driver_file, ec))
        return std::nullopt;
    // A service of that name left over from an earlier run goes first.
    qv::RemoveDriverService(name.c_str());
    if (qv::DriverServiceManager* manager = qv::OpenDriverServiceManager()) {
        qv::CreateDriverService(manager, name.c_str(), driver_file.c_str(),
                                qv::platform::service::StartType::Demand);
        qv::StartDriverService(manager, name.c_str());
        qv::CloseDriverServiceManager(manager);
    }
    std::optional<qv::platform::service::DeviceHandle> device;
    // The results of creating and starting are not looked at; whether the device opens decides.
    if (!qv::OpenDriverDevice(name.c_str(), device)) {
        qv::RemoveDriverService(name.c_str());
        return std::nullopt;
    }
    return DriverSession(name, std::move(*device));
}

DriverSession::DriverSession(DriverSession&& other) noexcept
    : m_name(std::move(other.m_name)), m_device(std::move(other.m_device)) {
    // An empty name marks a moved-from session, whose destructor must leave the service to the new
    // owner.
    other.m_name.clear();
    other.m_device.reset();
}

DriverSession::~DriverSession() {
    if (m_name.empty())
        return;
    // The handle is closed before the service is removed; left to member destruction, it would
    // close afterwards.
    m_device.reset();
    qv::RemoveDriverService(m_name.c_str());
}

} // namespace sysinfo
