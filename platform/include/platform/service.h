#pragma once

// Kernel-driver services and devices of a target.
//
// A service is a key under HKLM\System\CurrentControlSet\Services, as on Windows. The host loads no
// Windows driver: a driver the suite relies on is a stand-in of ours, registered in the program under the
// service's name. Starting the service creates the stand-in, which registers its devices; stopping it
// destroys it. Which services run is known to this program only (as the SCM's state is to one boot).
//
//     // The stand-in side (once, at start-up of the program that uses the driver):
//     auto reg = service::register_driver("zaraz", [] { return make_filter_driver(); });
//     // Inside make_filter_driver: service::register_device("ZarazFilter", device) for each device.
//
//     // The caller side:
//     service::Manager scm(registry);
//     QV_TRY(scm.create_kernel_driver("zaraz", "C:\\Suite\\ZARAZ.SYS", service::StartType::Demand));
//     QV_TRY(scm.start("zaraz"));
//     auto device = QV_TRY(service::open_device("\\\\.\\Global\\ZarazFilter"));
//     auto answer = QV_TRY(device.control(0x222003, request, 64));

#include "support/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv::platform::registry {
class Registry;
}

namespace qv::platform::service {

// ---- Devices ----

// A device object: answers control codes (DeviceIoControl).
class Device {
public:
    virtual ~Device() = default;
    // Answers code with at most output_size bytes; the failure is the device's own.
    virtual qv::Result<std::string> control(std::uint32_t code, std::string_view input,
                                            std::size_t output_size) = 0;
};

// Keeps a device's name registered for as long as it lives.
class DeviceRegistration {
public:
    DeviceRegistration() = default;
    DeviceRegistration(DeviceRegistration&& other) noexcept;
    DeviceRegistration& operator=(DeviceRegistration&& other) noexcept;
    ~DeviceRegistration();

private:
    friend qv::Result<DeviceRegistration> register_device(std::string_view, std::shared_ptr<Device>);
    explicit DeviceRegistration(std::string key) : m_key(std::move(key)) {}
    std::string m_key;
};

// Makes device openable as "\\.\name" and "\\.\Global\name" (name compared without regard to case).
// Exists when the name is taken; Invalid for an empty name or one holding '\'.
qv::Result<DeviceRegistration> register_device(std::string_view name, std::shared_ptr<Device> device);

// An open device. Keeps the device object alive even when its driver stops meanwhile.
class DeviceHandle {
public:
    qv::Result<std::string> control(std::uint32_t code, std::string_view input,
                                    std::size_t output_size) const {
        return m_device->control(code, input, output_size);
    }

private:
    friend qv::Result<DeviceHandle> open_device(std::string_view);
    explicit DeviceHandle(std::shared_ptr<Device> device) : m_device(std::move(device)) {}
    std::shared_ptr<Device> m_device;
};

// Opens "\\.\name" or "\\.\Global\name" (also "\\?\" forms). NotFound when no device bears the name;
// Invalid for any other path.
qv::Result<DeviceHandle> open_device(std::string_view path);

// ---- Driver stand-ins ----

// A running driver. Its constructor registers its devices, its destructor releases them.
class Driver {
public:
    virtual ~Driver() = default;
};

using DriverFactory = std::function<qv::Result<std::unique_ptr<Driver>>()>;

// What a stand-in is told when its service starts.
struct DriverStart {
    std::string service_name;
    std::string image_path;
    std::string target_folder; // the prefix folder whose registry holds the service
};
using DriverStartFactory = std::function<qv::Result<std::unique_ptr<Driver>>(const DriverStart&)>;

// Keeps a stand-in registered for as long as it lives.
class DriverRegistration {
public:
    DriverRegistration() = default;
    DriverRegistration(DriverRegistration&& other) noexcept;
    DriverRegistration& operator=(DriverRegistration&& other) noexcept;
    ~DriverRegistration();

private:
    friend DriverRegistration register_driver(std::string_view, DriverFactory);
    friend DriverRegistration register_driver_fallback(std::string_view, DriverStartFactory);
    DriverRegistration(std::string key, std::uint64_t number) : m_key(std::move(key)), m_number(number) {}
    std::string m_key;
    std::uint64_t m_number = 0;
};

// The stand-in that starting the service service_name runs (name compared without regard to case);
// a later registration of the same name replaces it.
DriverRegistration register_driver(std::string_view service_name, DriverFactory factory);

// A stand-in that runs only when no register_driver stand-in is registered for the name: the program's
// own driver, which a test or tool replaces with a scripted one. The latest fallback of a name is used.
DriverRegistration register_driver_fallback(std::string_view service_name, DriverStartFactory factory);

// ---- Services ----

enum class StartType : std::uint32_t { Boot = 0, System = 1, Automatic = 2, Demand = 3, Disabled = 4 };

// SERVICE_KERNEL_DRIVER, the Type value of a kernel-driver service.
inline constexpr std::uint32_t kernel_driver_type = 1;

struct ServiceConfig {
    std::uint32_t type = 0;
    StartType start = StartType::Demand;
    std::uint32_t error_control = 0;
    std::string image_path;
    std::string display_name;
    bool marked_for_delete = false;
};

// The service control manager of one target's registry.
class Manager {
public:
    explicit Manager(const registry::Registry& registry);
    ~Manager();
    Manager(Manager&&) noexcept;
    Manager& operator=(Manager&&) noexcept;

    // Writes the service key: Type 1, Start, ErrorControl 1 (normal), ImagePath, DisplayName = name.
    // While the prefix's wineserver runs the hive refuses writes (Busy): the service is then kept by this
    // program alone, for as long as it runs, as a service of one boot. Exists when the service is there;
    // Cancelled when it is marked for deletion and still runs; Invalid for an empty name or one holding '\'
    // or '/'; registry failures as they come.
    qv::Result<void> create_kernel_driver(std::string_view name, std::string_view image_path,
                                          StartType start);

    // Runs the service's stand-in. NotFound: no such service. Busy: it already runs (marked for deletion
    // or not). Denied: its start type is Disabled. Cancelled: it is marked for deletion. Unsupported: no
    // stand-in is registered for it (the host cannot load the driver file); the stand-in's own failure as it
    // comes.
    qv::Result<void> start(std::string_view name);

    // Stops the stand-in; removes the key when the service was marked for deletion.
    // NotFound: no such service. Invalid: it does not run.
    qv::Result<void> stop(std::string_view name);

    // Deletes the service: at once when it does not run, else marks it (DeleteFlag) and deletes it at its
    // stop. NotFound: no such service; Cancelled: already marked.
    qv::Result<void> remove(std::string_view name);

    // NotFound when there is no such service (or only a marked one left by a program that has ended).
    qv::Result<ServiceConfig> config(std::string_view name) const;
    bool exists(std::string_view name) const;

    // True while this program runs the service's stand-in.
    static bool is_running(std::string_view name);

private:
    std::unique_ptr<registry::Registry> m_registry;
};

} // namespace qv::platform::service
