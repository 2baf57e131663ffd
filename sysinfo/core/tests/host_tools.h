#pragma once

// Outside tools the live tests compare with.

#include <cstdio>
#include <string>

namespace sysinfo_test {

// The standard output of a shell command; empty when it could not run.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

} // namespace sysinfo_test
