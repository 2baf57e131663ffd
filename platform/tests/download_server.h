#pragma once

// The download tests' HTTP server (tests/data/download_server.py) on a free loopback port, serving the files
// of its own temporary folder; tests of other libraries include this header by its relative path.

#include "../../support/tests/temp_folder.h"
#include "qv_paths.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The script's path: the tests of another library define it, the platform's find it among their own data.
#ifndef QV_DOWNLOAD_SERVER_SCRIPT
#define QV_DOWNLOAD_SERVER_SCRIPT QV_TEST_DATA_DIR "/download_server.py"
#endif

namespace qv_test {

class DownloadServer {
public:
    DownloadServer() {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = QV_DOWNLOAD_SERVER_SCRIPT;
        const std::string folder = m_files.path().string();
        char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(folder.c_str()), nullptr};
        const int rc = ::posix_spawnp(&m_pid, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0)
            throw std::runtime_error("cannot start python3");
        FILE* from = ::fdopen(out[0], "r");
        char line[32] = {};
        if (from == nullptr || std::fgets(line, sizeof line, from) == nullptr)
            throw std::runtime_error("the test server did not start");
        std::fclose(from);
        m_base = "http://127.0.0.1:" + std::to_string(std::stoi(line));
    }
    ~DownloadServer() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    // Serves bytes under name; returns them.
    std::string Serve(const std::string& name, std::size_t size) const {
        std::mt19937 random(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        m_files.Write(name, bytes);
        return bytes;
    }
    std::string Url(const std::string& route) const { return m_base + route; }
    std::filesystem::path File(const std::string& name) const { return m_files / name; }

private:
    qv_test::TempFolder m_files{"qv-download-served"};
    pid_t m_pid = 0;
    std::string m_base;
};

} // namespace qv_test
