#pragma once

// A throw-away copy of the build's Wine prefix (made by wineboot) for tests that change one.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace qvtest {

// A copy of the build's prefix: registry files copied, drive_c hard-linked (nothing here writes into an
// existing file; restores write new files and rename them). The update stamp comes along, or Wine would
// update the prefix, in place, at its first start.
class CPrefixCopy {
public:
    explicit CPrefixCopy(const std::string& source) {
        std::random_device random;
        m_folder = testing::TempDir() + "/qvcore-wine-" + std::to_string(random());
        std::filesystem::create_directories(m_folder);
        EXPECT_EQ(std::system(("cp -al '" + source + "/drive_c' '" + m_folder + "/drive_c' && cp -a '" +
                               source + "/dosdevices' '" + source + "'/*.reg '" + source +
                               "/.update-timestamp' '" + m_folder + "/'")
                                  .c_str()),
                  0);
    }
    ~CPrefixCopy() {
        Wine("wineserver -k");
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    const std::string& Folder() const { return m_folder; }
    // A Wine command line in the copy: its standard output.
    std::string Wine(const std::string& commandLine) const {
        const std::string command =
            "WINEPREFIX='" + m_folder + "' WINEDEBUG=-all " + commandLine + " 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
        return out;
    }
    // Wine's view of the planted keys; the server is stopped afterwards so the suite may write again.
    std::string Query() const {
        // One start of Wine for both keys: each start costs seconds.
        std::string out = Wine("wine cmd /c 'reg query HKCU\\Software\\Glimmer /s & reg query "
                               "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run'");
        Wine("wineserver -w");
        return out;
    }

private:
    std::string m_folder;
};

} // namespace qvtest
