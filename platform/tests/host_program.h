#pragma once

// Starting copies of host programs inside a test target and watching them through /proc, for the tests
// that end, list or inspect processes (temp_target.h starts them inside a target).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace host_program {

// The state letter of /proc/<pid>/stat ('S' sleeping, 'Z' zombie, ...), or 0 when there is no such process.
inline char State(int pid) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

inline bool Running(int pid) {
    char state = State(pid);
    return state != 0 && state != 'Z';
}

// Starts `program` with `arguments` and waits until it has loaded and sleeps. The shell that starts it exits
// at once, so the program belongs to no one here and is never a zombie. `pidFile` receives its pid;
// `environment` ("NAME='value' ...") is set for the program alone.
inline int Start(const std::filesystem::path& program, const std::string& arguments,
                 const std::filesystem::path& pidFile, const std::string& environment = "") {
    std::string command = environment + " '" + program.string() + "' " + arguments +
                          " </dev/null >/dev/null 2>&1 & echo $! > '" + pidFile.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    EXPECT_GT(pid, 0);
    for (int i = 0; i < 4000; ++i) {
        std::error_code ec;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program &&
            State(pid) == 'S')
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pid;
}

} // namespace host_program
