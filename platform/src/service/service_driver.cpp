// The engines' driver-service functions over the service module: no system headers.

#include "platform/service_driver.h"

#include "platform/registry.h"
#include "platform/target.h"
#include "platform/windows_version.h"

#include <cstring>
#include <mutex>

namespace qv {

namespace {

using ::qv::platform::service::StartType;

// Offers the driver services and devices as C-style functions that return 1 or 0 and leave a
// Windows error code behind. The code is kept per thread, so it must be read on the thread that
// made the call, before the next call replaces it. A manager is opened on the registry chosen by
// UseDriverServiceTarget, or else on the default one, and each service call passes its result
// through record, which translates it. The one-step install and remove functions are built from
// those same calls.
thread_local unsigned long t_last_error = 0;

// The registry chosen for the whole program; the mutex guards the optional, which is empty until
// UseDriverServiceTarget is called.
struct ChosenTarget {
    std::mutex mutex;
    std::optional<::qv::platform::registry::Registry> registry;
};

ChosenTarget& chosen() {
    // Built on first use, so global objects of other files may call in here before this file's own
    // globals are set up.
    static ChosenTarget c;
    return c;
}

std::optional<::qv::platform::registry::Registry> local_registry() {
    {
        // The copy is made under the lock and the lock ends with this block, so opening the
        // default registry below does not hold up other threads.
        auto& c = chosen();
        std::lock_guard lock(c.mutex);
        if (c.registry)
            return c.registry;
    }
    auto reg = ::qv::platform::registry::Registry::open_default();
    if (!reg)
        return std::nullopt;
    return std::move(*reg);
}

// The code of a failure that no case of the caller named: the registry's own.
unsigned long registry_code(const Error& e) {
    return static_cast<unsigned long>(::qv::platform::registry::win32_error(e));
}

// Turns a result into the 1 or 0 of the C-style functions. Each caller passes its own pairs
// because one ErrorCode means different things: Invalid is a bad name for a create but a service
// that is not running for a stop.
int record(const Result<void>& r, std::initializer_list<std::pair<ErrorCode, unsigned long>> codes) {
    if (r) {
        t_last_error = kErrorServiceSuccess;
        return 1;
    }
    // The general registry code is set first and stays when no pair matches. For a start that
    // fails with NotFound, the loop then replaces it with kErrorServiceDoesNotExist.
    t_last_error = registry_code(r.error());
    for (auto [code, win32] : codes)
        if (r.error().code() == code)
            t_last_error = win32;
    return 0;
}

// The major number of the target's Windows: "6.1" -> 6; 5 when the registry does not say.
int windows_major_version(const ::qv::platform::registry::Registry& reg) {
    // A version that cannot be read, or one outside the NT family, counts as 5, which puts
    // OpenDriverDevice on the Global path.
    auto version = ::qv::platform::windows_version::read(reg);
    return version && version->nt_family ? static_cast<int>(version->major) : 5;
}

} // namespace

// Takes effect for managers and devices opened afterwards, since local_registry looks here at each
// open; call it before the first of them.
void UseDriverServiceTarget(const ::qv::platform::registry::Registry& registry) {
    auto& c = chosen();
    std::lock_guard lock(c.mutex);
    c.registry = registry;
}

// The caller owns the manager and gives it back through CloseDriverServiceManager. A null return
// sets the access-denied code; success leaves the last error as it was.
DriverServiceManager* OpenDriverServiceManager() {
    auto reg = local_registry();
    if (!reg) {
        t_last_error = kErrorServiceAccessDenied;
        return nullptr;
    }
    return new DriverServiceManager(*reg);
}

// Null is accepted, as delete ignores it; the functions below rely on this when the open failed.
void CloseDriverServiceManager(DriverServiceManager* manager) {
    delete manager;
}

int CreateDriverService(DriverServiceManager* manager, const char* service_name, const char* driver_path,
                        StartType start) {
    // Null is caught before the call, because building a string view from a null pointer is
    // undefined.
    if (!manager || !service_name || !driver_path) {
        t_last_error = kErrorServiceInvalidHandle;
        return 0;
    }
    return record(manager->create_kernel_driver(service_name, driver_path, start),
                  {{ErrorCode::Exists, kErrorServiceExists},
                   {ErrorCode::Cancelled, kErrorServiceMarkedForDelete},
                   {ErrorCode::Invalid, kErrorServiceInvalidName}});
}

int StartDriverService(DriverServiceManager* manager, const char* service_name) {
    if (!manager || !service_name) {
        t_last_error = kErrorServiceInvalidHandle;
        return 0;
    }
    // Unsupported comes from start_driver when no driver is registered for the service; callers
    // see it as a missing driver file.
    return record(manager->start(service_name), {{ErrorCode::NotFound, kErrorServiceDoesNotExist},
                                                 {ErrorCode::Invalid, kErrorServiceInvalidName},
                                                 {ErrorCode::Busy, kErrorServiceAlreadyRunning},
                                                 {ErrorCode::Denied, kErrorServiceDisabled},
                                                 {ErrorCode::Cancelled, kErrorServiceMarkedForDelete},
                                                 {ErrorCode::Unsupported, kErrorServiceFileNotFound}});
}

int StopDriverService(DriverServiceManager* manager, const char* service_name) {
    if (!manager || !service_name) {
        t_last_error = kErrorServiceInvalidHandle;
        return 0;
    }
    return record(manager->stop(service_name), {{ErrorCode::NotFound, kErrorServiceDoesNotExist},
                                                {ErrorCode::Invalid, kErrorServiceNotActive}});
}

int DeleteDriverService(DriverServiceManager* manager, const char* service_name) {
    if (!manager || !service_name) {
        t_last_error = kErrorServiceInvalidHandle;
        return 0;
    }
    return record(manager->remove(service_name), {{ErrorCode::NotFound, kErrorServiceDoesNotExist},
                                                  {ErrorCode::Invalid, kErrorServiceInvalidName},
                                                  {ErrorCode::Cancelled, kErrorServiceMarkedForDelete}});
}

// Returns 1 whatever happened. A failed open needs no check, since the calls below answer a null
// manager with 0. The last error left behind is that of the delete.
int RemoveDriverService(const char* service_name) {
    DriverServiceManager* manager = OpenDriverServiceManager();
    // Stopping first lets the delete remove the service at once instead of only marking it.
    StopDriverService(manager, service_name);
    DeleteDriverService(manager, service_name);
    CloseDriverServiceManager(manager);
    return 1;
}

// Also returns 1 whatever happened; the outcome is in *error, which holds the code of the start,
// the last step. If the driver still runs, the delete only marks the service, the create is
// refused, and the start reports kErrorServiceAlreadyRunning.
int InstallDriverService(const char* service_name, const char* driver_path, int /*unused*/,
                         unsigned long* error) {
    DriverServiceManager* manager = OpenDriverServiceManager();
    DeleteDriverService(manager, service_name);
    CreateDriverService(manager, service_name, driver_path);
    StartDriverService(manager, service_name);
    if (error)
        *error = t_last_error;
    CloseDriverServiceManager(manager);
    return 1;
}

// The device is assigned only on success; after a failure the caller's optional holds what it held
// before.
int OpenDriverDevice(const char* device_name, std::optional<::qv::platform::service::DeviceHandle>& device) {
    if (!device_name) {
        t_last_error = kErrorServiceInvalidName;
        return 0;
    }
    auto reg = local_registry();
    // With no registry at all the Global form is used too. open_device drops that prefix, so both
    // forms lead to the same device; the choice matters for the length check below.
    bool global = !reg || windows_major_version(*reg) >= 5;
    std::string path = global ? "\\\\.\\Global\\" : "\\\\.\\";
    // The Global prefix takes 11 bytes, so a device name may have up to 52: 11 + 52 = 63, plus the
    // NUL makes 64. Without Global the prefix is 4 bytes and 59 fit.
    path += device_name;
    // The name buffer holds 64 bytes with its NUL; a longer name is refused rather than overrun.
    if (path.size() >= 64) {
        t_last_error = kErrorServiceInvalidName;
        return 0;
    }
    auto handle = ::qv::platform::service::open_device(path);
    if (!handle) {
        t_last_error = handle.error().code() == ErrorCode::NotFound ? kErrorServiceFileNotFound
                                                                    : kErrorServiceInvalidName;
        return 0;
    }
    device = std::move(*handle);
    t_last_error = kErrorServiceSuccess;
    return 1;
}

unsigned long GetDriverServiceLastError() {
    return t_last_error;
}

} // namespace qv
