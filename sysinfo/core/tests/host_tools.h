#pragma once

// Outside tools the live tests compare with.

#include "test_files.h"

#include <string>

namespace sysinfo_test {

// The standard output of a shell command; empty when it could not run.
inline std::string RunCommand(const std::string& command) {
    return platform_test::run_command(command);
}

} // namespace sysinfo_test
