#pragma once

// The program-wide tables behind the service module: registered stand-ins and the drivers that run.

#include "platform/service.h"

namespace qv::platform::service::internal {

// The table key of a service or device name (case folded).
std::string key_of(std::string_view name);

// Runs the stand-in of a service; Busy when it runs, Unsupported when none is registered.
qv::Result<void> start_driver(std::string_view service_name);
// Destroys the running stand-in; false when it did not run.
bool stop_driver(std::string_view service_name);
bool driver_running(std::string_view service_name);

} // namespace qv::platform::service::internal
