// The process page: a started copy of a host program inside a target shows its pid and Windows path, and
// its modules are the executable mappings of /proc/<pid>/maps.

#include "command_output.h"
#include "common/text_forms.h"
#include "date_oracle.h"
#include "temp_target.h"
#include "viewer/process_page.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace viewer;
namespace stdfs = std::filesystem;

// The Windows spelling of a host path as the platform shows it: the target's drive C:, else Z:.
std::string WindowsPath(const std::string& host, const stdfs::path& drive_c) {
    std::string out;
    const std::string c = drive_c.string() + "/";
    if (host.starts_with(c))
        out = "C:\\" + host.substr(c.size());
    else
        out = "Z:" + host;
    for (char& ch : out)
        if (ch == '/')
            ch = '\\';
    return out;
}

TEST(ProcessPage, AStartedCopyShowsItsPidPathAndModules) {
    qv_test::TempTarget target;
    const stdfs::path copy = target.Copy("C:\\windows\\system32\\qvsleep.exe", "/bin/sleep");
    const int pid = target.StartHost(copy);
    ASSERT_GT(pid, 0);

    const PageContent page = ProcessContent(target.Resolver());
    ASSERT_EQ(page.lists.size(), 2u);
    const PageTable& processes = page.lists[0];
    const int row = processes.Find("pid:" + std::to_string(pid));
    ASSERT_GE(row, 0);
    EXPECT_EQ(processes.Text(row, 0), "qvsleep.exe");
    EXPECT_EQ(processes.Text(row, 1), "C:\\windows\\system32\\qvsleep.exe");
    EXPECT_EQ(processes.Text(row, kPidColumn), std::to_string(pid));
    EXPECT_EQ(processes.Text(row, 2), common::FormatFileSize(stdfs::file_size(copy)));
    // The creation date is when the process started, as ps tells it (its lstart read back by GNU date).
    {
        const char* zone = "KST-9";
        qv_viewer_test::TimeZone tz(zone);
        const std::string lstart =
            qv_viewer_test::CommandOutput("LC_ALL=C ps -o lstart= -p " + std::to_string(pid));
        const std::int64_t started =
            std::stoll(qv_viewer_test::CommandOutput("LC_ALL=C date -d '" + lstart + "' +%s"));
        const PageContent again = ProcessContent(target.Resolver());
        const int at = again.lists[0].Find("pid:" + std::to_string(pid));
        ASSERT_GE(at, 0);
        EXPECT_EQ(again.lists[0].Text(at, 4), qv_viewer_test::DateOracle(zone, started));
    }
    // Kernel threads (children of kthreadd, pid 2) are no programs: none is listed.
    EXPECT_EQ(processes.Find("pid:2"), -1);

    // ps names the same process by its host path.
    const std::string ps = qv_viewer_test::CommandOutput("ps -o args= -p " + std::to_string(pid));
    EXPECT_TRUE(ps.starts_with(copy.string())) << ps;

    const stdfs::path drive_c = target.Host("C:\\").parent_path();
    std::set<std::string> expected;
    for (const std::string& host : [&] {
             std::vector<std::string> paths;
             std::istringstream maps(qv_viewer_test::CommandOutput(
                 "awk '$2 ~ /x/ && $6 ~ /^\\// {print $6}' /proc/" + std::to_string(pid) + "/maps"));
             for (std::string line; std::getline(maps, line);)
                 paths.push_back(line);
             return paths;
         }())
        expected.insert(WindowsPath(host, drive_c));
    EXPECT_GE(expected.size(), 3u); // the program, the C library and the loader at least
    const PageContent modules = ModuleContent(target.Resolver(), pid);
    std::set<std::string> listed;
    for (int i = 0; i < static_cast<int>(modules.lists[0].rows.size()); ++i)
        listed.insert(modules.lists[0].Text(i, 1));
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(modules.lists[0].Text(0, 1), "C:\\windows\\system32\\qvsleep.exe"); // the image first
}

// A program that runs from a sealed copy of itself in memory (as some runtimes start themselves): Python
// copies sleep into a memfd and executes it from there, its first argument the file it came from. The row
// names that file, not "Z:\memfd:..."; its size is the file's; no module is the memory file.
TEST(ProcessPage, AProgramRunningFromAMemoryFileShowsTheFileItWasStartedAs) {
    if (qv_viewer_test::CommandOutput("command -v python3 || true").empty())
        GTEST_SKIP() << "python3 is not installed";
    qv_test::TempTarget target;
    const stdfs::path copy = target.Copy("C:\\tools\\qvmem.exe", "/bin/sleep");
    const stdfs::path pid_file = target.Root() / "memfd.pid";
    const std::string script = "import os\n"
                               "fd = os.memfd_create('sealed-qvtest', 0)\n"
                               "os.write(fd, open('" +
                               copy.string() +
                               "', 'rb').read())\n"
                               "os.execv('/proc/self/fd/%d' % fd, ['" +
                               copy.string() + "', '300'])\n";
    const stdfs::path script_file = target.Root() / "memfd.py";
    std::ofstream(script_file) << script;
    ASSERT_EQ(std::system(("python3 '" + script_file.string() + "' </dev/null >/dev/null 2>&1 & echo $! > '" +
                           pid_file.string() + "'")
                              .c_str()),
              0);
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    struct Ender {
        int pid;
        ~Ender() { ::kill(pid, SIGKILL); }
    } ender{pid};
    // Wait for the state the test needs: the process runs the memory file, and its arguments are in place
    // (the kernel switches the image link before the new program's loader lays out its arguments).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    const auto arguments = [&] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    while (
        !stdfs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string().starts_with("/memfd:") ||
        arguments().find(copy.string()) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "python did not run the memory file";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    const PageContent page = ProcessContent(target.Resolver());
    const int row = page.lists[0].Find("pid:" + std::to_string(pid));
    ASSERT_GE(row, 0);
    EXPECT_EQ(page.lists[0].Text(row, 0), "qvmem.exe");
    EXPECT_EQ(page.lists[0].Text(row, 1), "C:\\tools\\qvmem.exe");
    EXPECT_EQ(page.lists[0].Text(row, 2), common::FormatFileSize(stdfs::file_size(copy)));
    EXPECT_FALSE(page.lists[0].Text(row, 4).starts_with("1970")) << page.lists[0].Text(row, 4);
    const PageContent modules = ModuleContent(target.Resolver(), pid);
    ASSERT_FALSE(modules.lists.empty());
    EXPECT_GE(modules.lists[0].rows.size(), 2u); // the C library and the loader
    for (size_t i = 0; i < modules.lists[0].rows.size(); ++i)
        EXPECT_EQ(modules.lists[0].Text(static_cast<int>(i), 1).find("memfd"), std::string::npos)
            << modules.lists[0].Text(static_cast<int>(i), 1);
}

} // namespace
