// Devices and driver stand-ins: program-wide tables, no system headers.

#include "platform/text.h"
#include "service_internal.h"

#include <map>
#include <mutex>
#include <vector>

namespace qv::platform::service {

namespace {

// Holds the devices and drivers that live inside this program and hands them out by case-folded
// name. Drivers are registered as factories; start_driver runs the matching factory and keeps the
// driver until stop_driver destroys it, while open_device looks a device up by its Windows path.
// Registrations are move-only tokens whose destructors take the entry out again, so whoever
// registers must keep the token. One mutex guards the devices and another everything else, which
// lets a driver register devices while it starts.
struct Tables {
    // Guards devices alone. A starting or stopping driver may take it while drivers_mutex is held,
    // so code that holds this one must not go on to take drivers_mutex, or two threads could block
    // each other.
    std::mutex devices_mutex;
    std::map<std::string, std::shared_ptr<Device>> devices;
    std::mutex drivers_mutex; // held while a stand-in starts or stops
    std::map<std::string, std::pair<std::uint64_t, DriverStartFactory>>
        factories; // with the registration's number
    std::map<std::string, std::vector<std::pair<std::uint64_t, DriverStartFactory>>> fallbacks; // latest last
    std::map<std::string, ServiceConfig> volatile_services;
    // Shared by factories and fallbacks and only ever counted up, so a number names one
    // registration across both maps.
    std::uint64_t next_registration = 1;
    std::map<std::string, std::unique_ptr<Driver>> running;
};

// Never destroyed: a library's global objects may stop their drivers after other statics are gone.
Tables& tables() {
    static Tables* t = new Tables();
    return *t;
}

bool iequals_prefix(std::string_view text, std::string_view prefix) {
    // The comparison is by bytes of the prefix's length; a text shorter than the prefix does not
    // match.
    return text.size() >= prefix.size() &&
           qv::platform::text::equal_ignoring_case_cp949(text.substr(0, prefix.size()), prefix);
}

} // namespace

namespace internal {

std::string key_of(std::string_view name) {
    return qv::platform::text::fold_case_cp949(name);
}

// The factory runs with drivers_mutex held, so it must not call back into driver_running, the
// volatile service functions or driver registration: a std::mutex cannot be locked twice by one
// thread.
qv::Result<void> start_driver(const DriverStart& start) {
    auto& t = tables();
    const std::string& service_name = start.service_name;
    std::string key = key_of(service_name);
    std::lock_guard lock(t.drivers_mutex);
    if (t.running.contains(key))
        return qv::Error(qv::ErrorCode::Busy, "driver " + service_name + " already runs");
    // A direct registration wins over fallbacks, and among fallbacks the latest wins. The list can
    // be empty, as ended registrations leave their vector in the map.
    const DriverStartFactory* factory = nullptr;
    if (auto found = t.factories.find(key); found != t.factories.end())
        factory = &found->second.second;
    else if (auto fallback = t.fallbacks.find(key);
             fallback != t.fallbacks.end() && !fallback->second.empty())
        factory = &fallback->second.back().second;
    if (factory == nullptr)
        return qv::Error(qv::ErrorCode::Unsupported,
                         "no driver stand-in for service " + service_name + " in this program");
    // When the factory fails, its error is returned before anything enters running, so the start
    // can be tried again.
    auto driver = QV_TRY((*factory)(start));
    t.running.emplace(key, std::move(driver));
    return {};
}

bool stop_driver(std::string_view service_name) {
    auto& t = tables();
    std::unique_ptr<Driver> stopping;
    std::lock_guard lock(t.drivers_mutex);
    auto it = t.running.find(key_of(service_name));
    if (it == t.running.end())
        return false;
    stopping = std::move(it->second);
    t.running.erase(it);
    // Destroyed under the lock, so a start of the same service waits until the old driver is gone.
    // The driver's destructor is bound by the same rule as a factory: no calls that take
    // drivers_mutex.
    stopping.reset();
    return true;
}

bool driver_running(std::string_view service_name) {
    auto& t = tables();
    std::lock_guard lock(t.drivers_mutex);
    return t.running.contains(key_of(service_name));
}

// Returns a copy; changes reach the table only through set_volatile_service.
std::optional<ServiceConfig> volatile_service(std::string_view name) {
    auto& t = tables();
    std::lock_guard lock(t.drivers_mutex);
    auto it = t.volatile_services.find(key_of(name));
    if (it == t.volatile_services.end())
        return std::nullopt;
    return it->second;
}

// An empty optional erases the entry, and erasing one that does not exist does nothing.
void set_volatile_service(std::string_view name, std::optional<ServiceConfig> config) {
    auto& t = tables();
    std::lock_guard lock(t.drivers_mutex);
    if (config)
        t.volatile_services[key_of(name)] = std::move(*config);
    else
        t.volatile_services.erase(key_of(name));
}

} // namespace internal

DeviceRegistration::DeviceRegistration(DeviceRegistration&& other) noexcept : m_key(std::move(other.m_key)) {
    // A moved-from string may still hold text, and an empty key is what marks a token that owns
    // nothing. Without this, both destructors would erase the device.
    other.m_key.clear();
}

DeviceRegistration& DeviceRegistration::operator=(DeviceRegistration&& other) noexcept {
    // The registration held before goes to the other token and ends when that one is destroyed or
    // reassigned.
    std::swap(m_key, other.m_key);
    return *this;
}

DeviceRegistration::~DeviceRegistration() {
    if (m_key.empty())
        return;
    auto& t = tables();
    std::lock_guard lock(t.devices_mutex);
    t.devices.erase(m_key);
}

qv::Result<DeviceRegistration> register_device(std::string_view name, std::shared_ptr<Device> device) {
    // A name with a backslash could not be reached, as open_device refuses such names.
    if (name.empty() || name.find('\\') != std::string_view::npos || !device)
        return qv::Error(qv::ErrorCode::Invalid, "not a device name: " + std::string(name));
    auto& t = tables();
    std::string key = internal::key_of(name);
    std::lock_guard lock(t.devices_mutex);
    // emplace leaves an existing entry alone, so the first registration of a name keeps it. Names
    // that differ only in case are the same key.
    if (!t.devices.emplace(key, std::move(device)).second)
        return qv::Error(qv::ErrorCode::Exists, "device " + std::string(name) + " exists");
    return DeviceRegistration(key);
}

qv::Result<DeviceHandle> open_device(std::string_view path) {
    std::string_view name;
    if (path.starts_with("\\\\.\\") || path.starts_with("\\\\?\\"))
        name = path.substr(4);
    else
        return qv::Error(qv::ErrorCode::Invalid, "not a device path: " + std::string(path));
    // Dropped before the backslash check, which would otherwise refuse every Global path:
    // "\\.\Global\Foo" becomes "Global\Foo", then "Foo".
    if (iequals_prefix(name, "Global\\"))
        name.remove_prefix(7);
    if (name.empty() || name.find('\\') != std::string_view::npos)
        return qv::Error(qv::ErrorCode::Invalid, "not a device path: " + std::string(path));
    auto& t = tables();
    std::lock_guard lock(t.devices_mutex);
    auto it = t.devices.find(internal::key_of(name));
    if (it == t.devices.end())
        return qv::Error(qv::ErrorCode::NotFound, "no device " + std::string(path));
    return DeviceHandle(it->second);
}

DriverRegistration::DriverRegistration(DriverRegistration&& other) noexcept
    : m_key(std::move(other.m_key)), m_number(other.m_number) {
    other.m_key.clear();
}

DriverRegistration& DriverRegistration::operator=(DriverRegistration&& other) noexcept {
    std::swap(m_key, other.m_key);
    // Key and number move together, since the destructor needs both to find its own entry.
    std::swap(m_number, other.m_number);
    return *this;
}

// Ends the registration but not a driver it has already started; that one runs on until
// stop_driver.
DriverRegistration::~DriverRegistration() {
    if (m_key.empty())
        return;
    auto& t = tables();
    std::lock_guard lock(t.drivers_mutex);
    // A later registration of the name replaced this one: leave it.
    auto it = t.factories.find(m_key);
    if (it != t.factories.end() && it->second.first == m_number)
        t.factories.erase(it);
    if (auto fallback = t.fallbacks.find(m_key); fallback != t.fallbacks.end())
        std::erase_if(fallback->second, [this](const auto& entry) { return entry.first == m_number; });
}

// Replaces an earlier factory of the same service. The earlier one does not come back when this
// registration ends.
DriverRegistration register_driver(std::string_view service_name, DriverFactory factory) {
    auto& t = tables();
    std::string key = internal::key_of(service_name);
    std::lock_guard lock(t.drivers_mutex);
    std::uint64_t number = t.next_registration++;
    // Wrapped to fit the type of the table: a plain factory takes no arguments, so the DriverStart
    // is dropped.
    t.factories[key] = {number, [factory = std::move(factory)](const DriverStart&) { return factory(); }};
    return DriverRegistration(key, number);
}

// Fallbacks pile up instead of replacing each other: with numbers 1 and 2 registered, a start uses
// 2, and once 2 ends it uses 1 again.
DriverRegistration register_driver_fallback(std::string_view service_name, DriverStartFactory factory) {
    auto& t = tables();
    std::string key = internal::key_of(service_name);
    std::lock_guard lock(t.drivers_mutex);
    std::uint64_t number = t.next_registration++;
    t.fallbacks[key].emplace_back(number, std::move(factory));
    return DriverRegistration(key, number);
}

} // namespace qv::platform::service
