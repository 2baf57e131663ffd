#pragma once

// A throw-away target for the viewer's tests: a prefix folder with drive_c and the C: and Z: links Wine
// makes, files written or copied into it, and copies of host programs started inside it.

#include "platform/path.h"
#include "platform/target.h"
#include "temp_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv_viewer_test {

namespace stdfs = std::filesystem;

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

// The state letter of /proc/<pid>/stat, or 0 when there is no such process.
inline char ProcessState(int pid) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

inline bool Running(int pid) {
    const char state = ProcessState(pid);
    return state != 0 && state != 'Z';
}

class ViewerTarget {
public:
    ViewerTarget() : m_root(stdfs::canonical(m_folder.path())) {
        stdfs::create_directories(m_root / "drive_c" / "windows" / "system32");
        stdfs::create_directories(m_root / "dosdevices");
        stdfs::create_directory_symlink("../drive_c", m_root / "dosdevices" / "c:");
        stdfs::create_directory_symlink("/", m_root / "dosdevices" / "z:");
        auto target = qv::platform::target::Target::open(m_root.string());
        EXPECT_TRUE(target) << target.error().message();
        m_resolver = std::make_unique<qv::platform::path::Resolver>(std::move(*target));
    }
    ~ViewerTarget() {
        for (int pid : m_pids)
            std::system(("kill -9 " + std::to_string(pid) + " 2>/dev/null").c_str());
    }
    ViewerTarget(const ViewerTarget&) = delete;
    ViewerTarget& operator=(const ViewerTarget&) = delete;

    qv::platform::path::Resolver& Resolver() { return *m_resolver; }

    // The host path of a "C:\..." path, spelled as written.
    stdfs::path Host(std::string_view windowsPath) const {
        std::string rest(windowsPath.substr(3));
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        return m_root / "drive_c" / rest;
    }

    stdfs::path Write(std::string_view windowsPath, std::string_view data) const {
        const stdfs::path host = Host(windowsPath);
        stdfs::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << data;
        return host;
    }

    stdfs::path Copy(std::string_view windowsPath, const stdfs::path& from) const {
        const stdfs::path host = Host(windowsPath);
        stdfs::create_directories(host.parent_path());
        stdfs::copy_file(from, host, stdfs::copy_options::overwrite_existing);
        return host;
    }

    // Starts a host program (a copy of sleep) with the libraries of `preload` loaded into it, and waits
    // until it sleeps. The shell that starts it exits at once, so the program is never a zombie of ours.
    int Start(const stdfs::path& program, const std::vector<stdfs::path>& preload = {}) {
        std::string libraries;
        for (const auto& library : preload)
            libraries += (libraries.empty() ? "" : ":") + library.string();
        const stdfs::path pidFile = m_root / ("pid-" + std::to_string(m_pids.size()));
        const std::string command = "LD_PRELOAD='" + libraries + "' '" + program.string() +
                                    "' 300 </dev/null >/dev/null 2>&1 & echo $! > '" + pidFile.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        int pid = 0;
        std::ifstream(pidFile) >> pid;
        EXPECT_GT(pid, 0);
        m_pids.push_back(pid);
        for (int i = 0; i < 4000; ++i) {
            std::error_code ec;
            if (stdfs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program &&
                ProcessState(pid) == 'S')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pid;
    }

    // Waits up to a second for a process to be gone.
    static bool Gone(int pid) {
        for (int i = 0; i < 1000; ++i) {
            if (!Running(pid))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    qv_test::TempFolder m_folder{"qv-viewer"}; // removed after the programs are ended
    stdfs::path m_root;
    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
    std::vector<int> m_pids;
};

} // namespace qv_viewer_test
