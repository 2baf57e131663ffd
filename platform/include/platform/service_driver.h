#pragma once

// The engines' kernel-driver service functions: install, start, stop and remove a driver service and
// open its device, with the results the engines test. They work on the service manager of the target
// (see platform/service.h); "the local computer" is the target chosen with UseDriverServiceTarget, else
// the default one ($WINEPREFIX, else ~/.wine).
//
//     unsigned long error = 0;
//     InstallDriverService("zaraz", "C:\\Suite\\ZARAZ.SYS", 0, &error);   // error 1056: already running
//     std::optional<::qv::platform::service::DeviceHandle> device;
//     if (OpenDriverDevice("zaraz", device)) { ... device->control(...) ... }
//     RemoveDriverService("zaraz");
//
// Each function records the Win32 error code of its last step, readable with GetDriverServiceLastError
// on the same thread.

#include "platform/service.h"

#include <optional>

namespace qv::platform::registry {
class Registry;
}

namespace qv {

// Win32 codes these functions report.
inline constexpr unsigned long kErrorServiceSuccess = 0;
inline constexpr unsigned long kErrorServiceFileNotFound = 2;  // no stand-in can run the driver file
inline constexpr unsigned long kErrorServiceAccessDenied = 5;  // the registry refused the change
inline constexpr unsigned long kErrorServiceInvalidName = 123; // empty name, or one holding '\' or '/'
inline constexpr unsigned long kErrorServiceAlreadyRunning = 1056;
inline constexpr unsigned long kErrorServiceDisabled = 1058;
inline constexpr unsigned long kErrorServiceDoesNotExist = 1060;
inline constexpr unsigned long kErrorServiceNotActive = 1062;
inline constexpr unsigned long kErrorServiceMarkedForDelete = 1072;
inline constexpr unsigned long kErrorServiceExists = 1073;
inline constexpr unsigned long kErrorServiceInvalidHandle = 6;

// The service-manager handle.
using DriverServiceManager = ::qv::platform::service::Manager;

// Makes registry the local computer's for every later call in this program (tests and tools pick their
// target so); without a call the default target is opened at each use.
void UseDriverServiceTarget(const ::qv::platform::registry::Registry& registry);

// Opens the local computer's service manager; null when its registry cannot be opened. The caller
// closes it with CloseDriverServiceManager.
DriverServiceManager* OpenDriverServiceManager();
void CloseDriverServiceManager(DriverServiceManager* manager);

// 1 created, 0 failed: a kernel-driver service, start type system start unless told otherwise, normal
// error control, display name = service name.
int CreateDriverService(
    DriverServiceManager* manager, const char* service_name, const char* driver_path,
    ::qv::platform::service::StartType start = ::qv::platform::service::StartType::System);

// Non-zero when the driver was started; 0 also when it already runs (error 1056).
int StartDriverService(DriverServiceManager* manager, const char* service_name);

// Non-zero when the stop control was accepted.
int StopDriverService(DriverServiceManager* manager, const char* service_name);

// Non-zero when the service was deleted or marked for deletion.
int DeleteDriverService(DriverServiceManager* manager, const char* service_name);

// Stops, then deletes, on the local computer; always 1.
int RemoveDriverService(const char* service_name);

// Deletes an old service of that name, creates it, starts it; *error gets the code after the start
// (0, or 1056 when the driver already ran). Always 1; the third argument is not used.
int InstallDriverService(const char* service_name, const char* driver_path, int unused, unsigned long* error);

// Opens "\\.\Global\<name>" when the target's Windows major version is 5 or more, else "\\.\<name>";
// 1 and the handle in device when it opens, 0 and device unchanged when not. A name that does not fit the
// 64-byte name buffer with its prefix is refused.
int OpenDriverDevice(const char* device_name, std::optional<::qv::platform::service::DeviceHandle>& device);

// The Win32 code the calling thread's last driver-service call recorded.
unsigned long GetDriverServiceLastError();

} // namespace qv
