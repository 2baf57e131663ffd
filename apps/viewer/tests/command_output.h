#pragma once

// The output of an outside program, for the viewer's tests that check their pages against it.

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace qv_viewer_test {

// Standard output of a shell command without its last line ends; the test fails when the command does.
inline std::string CommandOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace qv_viewer_test
