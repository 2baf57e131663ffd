#pragma once

// The registration tool of in-process servers (the system's regsvr32): loads a server library and calls
// its DllRegisterServer, or DllUnregisterServer with "/u"; the server writes (or removes) its own entries in
// the target's registry. Here a server library is a shared object, whatever its file is called.
//
//     QV_TRY(com::run_registration_tool(resolver, "/s \"Z:\\opt\\qv\\ZoZuzeDa.dll\""));
//     QV_TRY(com::run_registration_tool(resolver, "/u /s \"Z:\\opt\\qv\\ZoZuzeDa.dll\""));

#include "support/result.h"

#include <string_view>

namespace qv::platform::path {
class Resolver;
}

namespace qv::platform::com {

// The tool's parameters as a text (split as a command line is: blanks, double quotes grouping): "/s" (no
// message; there is none here anyway), "/u" (unregister), and one library, a path of the target (or a host
// path, "/..."). Errors: Invalid for other switches or not one library, NotFound for a library that is not
// there, Invalid for a file that is no server library (it cannot be loaded or lacks the entry point),
// Io with the server's result (in hex) when it reports a failure.
qv::Result<void> run_registration_tool(path::Resolver& resolver, std::string_view parameters);

} // namespace qv::platform::com
