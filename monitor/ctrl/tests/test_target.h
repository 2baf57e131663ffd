#pragma once

// A small target for the monitor's tests: the registry files of the Wine prefix the build made (so the
// shell folders are Wine's own), a drive_c with the folders those name, in a temporary folder.

#include "../../../support/tests/temp_folder.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qvmon_test {

class TestTarget {
public:
    // Skips the test (GTEST_SKIP in the caller when !Ready()) when the build's Wine prefix is missing.
    TestTarget();
    // The same in a folder of base (a file system of the test's own); without wineHives the registry
    // files are left out (empty hives, quick to read and write, even under the sanitizers).
    explicit TestTarget(const std::filesystem::path& base, bool wineHives = true);
    ~TestTarget();
    TestTarget(const TestTarget&) = delete;
    TestTarget& operator=(const TestTarget&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Why() const { return m_why; }
    const std::filesystem::path& Folder() const { return m_folder; }
    // Writes a file at a Windows path of drive C ("C:\x\y.exe"); returns its host path.
    std::string WriteFile(std::string_view windowsPath, std::string_view bytes) const;
    std::string HostPath(std::string_view windowsPath) const;
    // Makes the target runnable by Wine: drive_c\windows becomes a link to the build prefix's Windows
    // folder (read only, nothing of it is copied), with its update stamp so Wine does not rebuild the
    // prefix. Why it cannot ("" when done): Wine or the build's prefix is missing.
    std::string LinkWineWindows() const;

private:
    qv_test::TempFolder m_temp;
    std::filesystem::path m_folder;
    bool m_ready = false;
    std::string m_why;
};

// A file of a temporary folder, for databases.
std::string WriteTemp(const std::filesystem::path& folder, const std::string& name, std::string_view bytes);
// Runs the project's database builder: qvdb pack [options] text out; the packed file's path.
std::string PackWithQvdb(const std::filesystem::path& folder, const std::string& name, std::string_view text,
                         const std::string& options = {});
// Output of a shell command (standard output only).
std::string Run(const std::string& command);

} // namespace qvmon_test
