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

// How long a test waits for a state a started or ended process must reach: generous, since a loaded machine
// may not run the process for seconds; a state reached returns at once.
inline constexpr std::chrono::seconds kStateBound{120};

// Starts `program` with `arguments` and waits until it has loaded and sleeps (a copy of sleep caught before
// that, inside exec or the loader, has not yet mapped its libraries). The shell that starts it exits at
// once, so the program belongs to no one here and is never a zombie. `pidFile` receives its pid;
// `environment` ("NAME='value' ...") is set for the program alone. A program that never gets there fails
// the test.
inline int Start(const std::filesystem::path& program, const std::string& arguments,
                 const std::filesystem::path& pidFile, const std::string& environment = "") {
    std::string command = environment + " '" + program.string() + "' " + arguments +
                          " </dev/null >/dev/null 2>&1 & echo $! > '" + pidFile.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    EXPECT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + kStateBound;
    while (true) {
        std::error_code ec;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program &&
            State(pid) == 'S')
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << program << " (pid " << pid << ") did not come to sleep";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pid;
}

} // namespace host_program
