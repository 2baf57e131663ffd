#pragma once

// The program-wide tables behind the service module: registered stand-ins and the drivers that run.

#include "platform/service.h"

#include <optional>

namespace qv::platform::service::internal {

// The table key of a service or device name (case folded).
std::string key_of(std::string_view name);

// Runs the stand-in of a service; Busy when it runs, Unsupported when none is registered.
qv::Result<void> start_driver(const DriverStart& start);
// Destroys the running stand-in; false when it did not run.
bool stop_driver(std::string_view service_name);
bool driver_running(std::string_view service_name);

// Services kept by this program alone, while the target's hive refuses writes (keyed by key_of).
std::optional<ServiceConfig> volatile_service(std::string_view name);
void set_volatile_service(std::string_view name, std::optional<ServiceConfig> config);

} // namespace qv::platform::service::internal
