#pragma once

// What the report sender's mail tests share: Debian's aiosmtpd on loopback as the analysts' server, and
// Python's email package as their mail reader.

#include "../../../platform/tests/test_files.h"
#include "qv_paths.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace report_test {

namespace stdfs = std::filesystem;

// Debian's own interpreter, where python3-aiosmtpd is installed (a python3 earlier on PATH may lack it).
inline constexpr const char* kPython = "/usr/bin/python3";

inline bool HaveAiosmtpd() {
    return std::system((std::string(kPython) + " -c 'import aiosmtpd' >/dev/null 2>&1").c_str()) == 0;
}

// One of the test servers of tests/data, started with its output folder; stopped (and waited for) when the
// object goes.
class TestServer {
public:
    TestServer(const std::string& script, const stdfs::path& out, const std::string& mode = "") : m_out(out) {
        const std::string command = std::string(kPython) + " '" QV_TEST_DATA_DIR "/" + script + "' '" +
                                    out.string() + "' " + mode + " </dev/null";
        m_pipe = popen(command.c_str(), "r");
        char line[32] = {};
        if (m_pipe != nullptr && std::fgets(line, sizeof line, m_pipe) != nullptr)
            m_port = static_cast<std::uint16_t>(std::atoi(line));
    }
    ~TestServer() {
        std::ofstream(m_out / "stop").put('\n');
        if (m_pipe != nullptr)
            pclose(m_pipe);
    }
    std::uint16_t port() const { return m_port; }
    // Stops the server and waits for it, so that what it wrote is complete.
    void Stop() {
        std::ofstream(m_out / "stop").put('\n');
        if (m_pipe != nullptr)
            pclose(m_pipe);
        m_pipe = nullptr;
    }

private:
    stdfs::path m_out;
    FILE* m_pipe = nullptr;
    std::uint16_t m_port = 0;
};

// Runs decode_mail.py on a received message; the decoded parts land in `out`.
inline bool Decode(const stdfs::path& message, const stdfs::path& out) {
    const std::string command = std::string(kPython) + " '" QV_TEST_DATA_DIR "/decode_mail.py' '" +
                                message.string() + "' '" + out.string() + "'";
    return std::system(command.c_str()) == 0;
}

} // namespace report_test
