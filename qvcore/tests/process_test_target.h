#pragma once

// A throw-away target for the engine's tests: a prefix folder with drive_c, the C: and Z: links Wine makes,
// and programs copied into it from the host and started there (copies of /bin/sleep, which do nothing).

#include "../../support/tests/temp_folder.h"
#include "host_program.h"
#include "platform/path.h"
#include "platform/target.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

namespace stdfs = std::filesystem;

class TempTarget {
public:
    TempTarget() : m_root(stdfs::canonical(m_folder.path())) {
        stdfs::create_directories(m_root / "drive_c" / "windows" / "system32");
        stdfs::create_directories(m_root / "dosdevices");
        stdfs::create_directory_symlink("../drive_c", m_root / "dosdevices" / "c:");
        stdfs::create_directory_symlink("/", m_root / "dosdevices" / "z:");
    }
    ~TempTarget() {
        for (int pid : m_pids)
            std::system(("kill -9 " + std::to_string(pid) + " 2>/dev/null").c_str());
    }
    TempTarget(const TempTarget&) = delete;
    TempTarget& operator=(const TempTarget&) = delete;

    const stdfs::path& Root() const { return m_root; }
    // The host path of a "C:\..." path (the case as written).
    stdfs::path Host(std::string_view windowsPath) const {
        std::string rest(windowsPath.substr(3));
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        return m_root / "drive_c" / rest;
    }

    // Writes a file at a "C:\..." path, making its folders.
    void Write(std::string_view windowsPath, std::string_view data) const {
        stdfs::path host = Host(windowsPath);
        stdfs::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << data;
    }

    void CopyHostProgram(std::string_view windowsPath, const char* program = "/bin/sleep") const {
        stdfs::path host = Host(windowsPath);
        stdfs::create_directories(host.parent_path());
        stdfs::copy_file(program, host, stdfs::copy_options::overwrite_existing);
    }

    // Starts the program at a "C:\..." path (a copy of sleep) and waits until it has loaded and sleeps.
    // The shell that starts it exits at once, so the program belongs to no one here and is never a zombie.
    int Start(std::string_view windowsPath) {
        stdfs::path pidFile = m_root / ("pid-" + std::to_string(m_pids.size()));
        int pid = host_program::Start(Host(windowsPath), "300", pidFile);
        m_pids.push_back(pid);
        return pid;
    }

    static bool Running(int pid) { return host_program::Running(pid); }

    // Waits up to a second for a process to be gone.
    static bool Gone(int pid) {
        for (int i = 0; i < 1000; ++i) {
            if (!Running(pid))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::unique_ptr<qv::platform::path::Resolver> MakeResolver() const {
        auto target = qv::platform::target::Target::open(m_root.string());
        EXPECT_TRUE(target) << target.error().message();
        return std::make_unique<qv::platform::path::Resolver>(std::move(*target));
    }

private:
    qv_test::TempFolder m_folder{"qv-engine-test"}; // removed after the programs are ended
    stdfs::path m_root;
    std::vector<int> m_pids;
};

} // namespace qvtest
