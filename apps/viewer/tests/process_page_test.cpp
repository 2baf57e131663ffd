// The process page: a started copy of a host program inside a target shows its pid and Windows path, and
// its modules are the executable mappings of /proc/<pid>/maps.

#include "command_output.h"
#include "temp_target.h"
#include "viewer/process_page.h"
#include "viewer/text_forms.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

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
    EXPECT_EQ(processes.Text(row, 2), FormatSize(stdfs::file_size(copy)));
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

} // namespace
