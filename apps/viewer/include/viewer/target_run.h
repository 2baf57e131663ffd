#pragma once

// Running a Windows program of the target with Wine in the target's prefix and waiting for it, then for
// the prefix's wineserver, which writes the registry back to the prefix's files the viewer reads.
// Blocks for as long as the program runs: only workers call it.
//
//     int code = QV_TRY(viewer::RunWithWine(resolver, "regsvr32", {"/u", "/s", "C:\\x\\a.ocx"}));

#include "support/result.h"

#include <string>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

// The program's exit code. NotFound with a clear text when Wine is not installed.
qv::Result<int> RunWithWine(qv::platform::path::Resolver& resolver, const std::string& program,
                            const std::vector<std::string>& arguments);

} // namespace viewer
