#pragma once

// A throw-away target for tests: a prefix folder with drive_c and the C: and Z: links Wine makes, files
// written or copied into it, and copies of host programs (of /bin/sleep, which do nothing) started there.
//
//     qv_test::TempTarget target;
//     target.Copy("C:\\Program Files\\Bad\\bad.exe");
//     const int pid = target.Start("C:\\Program Files\\Bad\\bad.exe");
//     ... qv_test::TempTarget::Gone(pid) ...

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

namespace qv_test {

class TempTarget {
public:
    TempTarget() : m_root(std::filesystem::canonical(m_folder.path())) {
        namespace stdfs = std::filesystem;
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

    const std::filesystem::path& Root() const { return m_root; }

    // The host path of a "C:\..." path, spelled as written.
    std::filesystem::path Host(std::string_view windowsPath) const {
        std::string rest(windowsPath.substr(3));
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        return m_root / "drive_c" / rest;
    }

    // Writes a file at a "C:\..." path, making its folders; its host path.
    std::filesystem::path Write(std::string_view windowsPath, std::string_view data) const {
        const std::filesystem::path host = Host(windowsPath);
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << data;
        return host;
    }

    // Copies a host file (a program that does nothing, unless told) to a "C:\..." path; its host path.
    std::filesystem::path Copy(std::string_view windowsPath,
                               const std::filesystem::path& from = "/bin/sleep") const {
        const std::filesystem::path host = Host(windowsPath);
        std::filesystem::create_directories(host.parent_path());
        std::filesystem::copy_file(from, host, std::filesystem::copy_options::overwrite_existing);
        return host;
    }

    // Starts the program copied to a "C:\..." path and waits until it sleeps.
    int Start(std::string_view windowsPath) { return StartHost(Host(windowsPath)); }

    // Starts a host program (a copy of sleep) with the libraries of `preload` loaded into it, and waits
    // until it sleeps. It is ended with the target.
    int StartHost(const std::filesystem::path& program,
                  const std::vector<std::filesystem::path>& preload = {}) {
        std::string libraries;
        for (const auto& library : preload)
            libraries += (libraries.empty() ? "" : ":") + library.string();
        const std::filesystem::path pidFile = m_root / ("pid-" + std::to_string(m_pids.size()));
        const int pid = host_program::Start(program, "300", pidFile,
                                            libraries.empty() ? "" : "LD_PRELOAD='" + libraries + "'");
        m_pids.push_back(pid);
        return pid;
    }

    static bool Running(int pid) { return host_program::Running(pid); }

    // Waits for a process to be gone (ended, or a zombie): true at once when it is, false only when it is
    // still running after host_program::kStateBound (a killed process must still be scheduled to die).
    static bool Gone(int pid) {
        const auto deadline = std::chrono::steady_clock::now() + host_program::kStateBound;
        while (Running(pid)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A resolver of the target's paths, of its own.
    std::unique_ptr<qv::platform::path::Resolver> MakeResolver() const {
        auto target = qv::platform::target::Target::open(m_root.string());
        EXPECT_TRUE(target) << target.error().message();
        return std::make_unique<qv::platform::path::Resolver>(std::move(*target));
    }

    // The target's resolver, made at first use and kept.
    qv::platform::path::Resolver& Resolver() {
        if (!m_resolver)
            m_resolver = MakeResolver();
        return *m_resolver;
    }

private:
    qv_test::TempFolder m_folder{"qv-target"}; // removed after the programs are ended
    std::filesystem::path m_root;
    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
    std::vector<int> m_pids;
};

} // namespace qv_test
