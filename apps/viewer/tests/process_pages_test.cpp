// The process page on real processes: copies of sleep started inside a throw-away target, checked against
// ps, /proc/<pid>/exe and /proc/<pid>/maps; ending one through a scripted asker.

#include "scripted_asker.h"
#include "viewer/process_pages.h"
#include "viewer_target.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

using namespace viewer;
using qv_viewer_test::CommandOutput;
using qv_viewer_test::Running;
using qv_viewer_test::ScriptedAsker;
using qv_viewer_test::ViewerTarget;
namespace process = qv::platform::process;
namespace stdfs = std::filesystem;

// Tests the process and module tables in two ways: with made-up process records, which need no
// running program, and with live processes listed through the target's resolver. The fixture
// plants a copy of sleep in the target; a test starts it, builds the table from the process list,
// finds the row by its pid and passes that row to the code that ends processes. A table is a
// snapshot, so a row can outlive its process, and the ending tests rely on that.
process::ProcessInfo Info(int pid, std::string image) {
    process::ProcessInfo info;
    info.pid = pid;
    info.image_path = std::move(image);
    return info;
}

TEST(ProcessTable, PathsAreShownAsWindowsShowsThemAndEmptyOnesGetNoRow) {
    struct Case {
        const char* image;
        const char* shown;
    };
    const Case cases[] = {
        {"\\??\\C:\\Apps\\a.exe", "C:\\Apps\\a.exe"},
        {"\\SystemRoot\\System32\\smss.exe", "C:\\windows\\System32\\smss.exe"},
        {"\\Device\\HarddiskVolume2\\Tools\\c.exe", "C:\\Tools\\c.exe"},
        {"C:\\windows\\system32\\winedevice.exe", "C:\\windows\\system32\\winedevice.exe"},
    };
    std::vector<process::ProcessInfo> processes;
    // Pids count up from 100 in case order, so row i must show 100 + i; this also checks that the
    // rows keep the order of the input.
    int pid = 100;
    for (const auto& c : cases)
        processes.push_back(Info(pid++, c.image));
    // The row count and the callback count both stay at four only if this process is dropped
    // before its file is looked up.
    processes.push_back(Info(999, ""));
    int asked = 0;
    const PageTable t = ProcessTable(processes, "C:\\windows", [&](const std::string&) {
        ++asked;
        return FileCells{"1 KB", "desc", "date"};
    });
    ASSERT_EQ(t.rows.size(), std::size(cases));
    EXPECT_EQ(asked, static_cast<int>(std::size(cases)));
    ASSERT_EQ(t.columns.size(), 6u);
    EXPECT_EQ(t.columns[5].title, "PID");
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(t.Text(static_cast<int>(i), 1), cases[i].shown);
        // The name comes from the path as shown, not from the raw one: "C:\Tools\c.exe" gives
        // "c.exe".
        EXPECT_EQ(t.Text(static_cast<int>(i), 0), std::string(process::file_name(cases[i].shown)));
        EXPECT_EQ(t.Text(static_cast<int>(i), 5), std::to_string(100 + i));
    }
    // An empty module list still gives a table with its column titles. The trailing space is part
    // of the title.
    EXPECT_EQ(ModuleTable({}, "C:\\windows", nullptr).columns[3].title, Cp949("파일 설명 "));
}

class ProcessPageTest : public testing::Test {
protected:
    void SetUp() override { m_copy = m_target.Copy("C:\\windows\\testcopy.exe", "/bin/sleep"); }
    PageTable Processes() {
        // A failed listing marks the test as failed but still gives an empty table, so the caller
        // stops at its row check.
        auto all = process::list_processes(m_target.Resolver());
        EXPECT_TRUE(all);
        return ProcessTable(all ? *all : std::vector<process::ProcessInfo>{}, "C:\\windows", nullptr);
    }
    static int RowOf(const PageTable& t, int pid) { return t.Find("pid:" + std::to_string(pid)); }

    ViewerTarget m_target;
    stdfs::path m_copy;
};

TEST_F(ProcessPageTest, AStartedCopyShowsItsPidPathAndTheModulesOfItsMaps) {
    const int pid = m_target.Start(m_copy);
    const PageTable t = Processes();
    const int row = RowOf(t, pid);
    ASSERT_GE(row, 0);
    EXPECT_EQ(t.Text(row, 1), "C:\\windows\\testcopy.exe");
    // ps and /proc name the same program.
    const std::string ps = CommandOutput("ps -o args= -p " + std::to_string(pid));
    // ps prints the whole command line, so only the text before the first space is compared. This
    // needs a target path without spaces.
    EXPECT_EQ(ps.substr(0, ps.find(' ')), m_copy.string());
    EXPECT_EQ(stdfs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), m_copy);

    // Every file with an executable mapping, as awk reads the maps file.
    const std::string mapped = CommandOutput("awk '$2 ~ /x/ && $6 ~ /^\\// {print $6}' /proc/" +
                                             std::to_string(pid) + "/maps | sort -u");
    // Special mappings such as [vdso] have no leading slash and drop out in awk. Both sides become
    // sets of bare file names, so order and repeats do not count.
    std::set<std::string> expected;
    std::istringstream lines(mapped);
    for (std::string line; std::getline(lines, line);)
        expected.insert(stdfs::path(line).filename().string());
    auto modules = process::list_modules(m_target.Resolver(), pid);
    ASSERT_TRUE(modules);
    const PageTable m = ModuleTable(*modules, "C:\\windows", nullptr);
    std::set<std::string> shown;
    for (int i = 0; i < static_cast<int>(m.rows.size()); ++i)
        shown.insert(m.Text(i, 0));
    EXPECT_EQ(shown, expected);
    // The sets say nothing about order, so this checks that the program itself is the first
    // module.
    EXPECT_EQ(m.Text(0, 1), "C:\\windows\\testcopy.exe");
}

TEST_F(ProcessPageTest, EndingAsksAndEndsOnlyAfterYes) {
    const int pid = m_target.Start(m_copy);
    // Read once and used for all the attempts below, so the last one works on a row whose process
    // is gone.
    PageTable t = Processes();
    const int row = RowOf(t, pid);
    ASSERT_GE(row, 0);

    ScriptedAsker no({false});
    EXPECT_EQ(EndSelectedProcess(no, m_target.Resolver(), t, row), EndOutcome::Declined);
    ASSERT_EQ(no.asked.size(), 1u);
    EXPECT_EQ(no.asked[0], Cp949("프로세스 끝내기|testcopy.exe을(를) 프로세스에서 강제종료 하시겠습니까?"));
    EXPECT_TRUE(Running(pid));

    // Row -1 means nothing is selected. No answer is scripted, and the message arrives in told,
    // not asked.
    ScriptedAsker none;
    EXPECT_EQ(EndSelectedProcess(none, m_target.Resolver(), t, -1), EndOutcome::NoSelection);
    EXPECT_EQ(none.told, std::vector<std::string>{Cp949("프로세스 끝내기|종료할 대상을 선택하십시요.")});

    ScriptedAsker yes({true});
    EXPECT_EQ(EndSelectedProcess(yes, m_target.Resolver(), t, row), EndOutcome::Ended);
    EXPECT_TRUE(ViewerTarget::Gone(pid));

    // Ended already: the failure text names it.
    ScriptedAsker again({true});
    EXPECT_EQ(EndSelectedProcess(again, m_target.Resolver(), t, row), EndOutcome::Failed);
    EXPECT_EQ(again.told, std::vector<std::string>{Cp949("프로세스 끝내기|(testcopy.exe) 종료실패.")});
}

TEST_F(ProcessPageTest, AProcessOutsideTheTargetOrOfAnotherImageIsNotEnded) {
    // This runs sleep from its own host path. It is still listed, so the refusal below comes from
    // the ending step and not from a missing row.
    const int outside = m_target.Start(stdfs::canonical("/bin/sleep"));
    PageTable t = Processes();
    const int row = RowOf(t, outside);
    ASSERT_GE(row, 0);
    ScriptedAsker yes({true});
    EXPECT_EQ(EndSelectedProcess(yes, m_target.Resolver(), t, row), EndOutcome::Failed);
    ASSERT_EQ(yes.told.size(), 1u);
    EXPECT_TRUE(Running(outside));

    // A pid that now runs another image than the row showed (a reused pid) is left alone.
    const int inside = m_target.Start(m_copy);
    // Called directly, without a question: a live pid of the target paired with the name and path
    // of another program.
    auto gone = EndProcess(m_target.Resolver(), {inside, "other.exe", "C:\\windows\\other.exe"});
    EXPECT_FALSE(gone);
    EXPECT_TRUE(Running(inside));
}

} // namespace
