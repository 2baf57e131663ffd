// Ending a process of the process page on real processes: copies of sleep started inside a throw-away
// target, ended (or not) through a scripted asker.

#include "scripted_asker.h"
#include "temp_target.h"
#include "viewer/end_process.h"
#include "viewer/process_page.h"

#include <gtest/gtest.h>

namespace {

using namespace viewer;
using qv_test::TempTarget;
using qv_viewer_test::ScriptedAsker;
namespace stdfs = std::filesystem;

class EndProcessTest : public testing::Test {
protected:
    void SetUp() override { m_copy = m_target.Copy("C:\\windows\\testcopy.exe", "/bin/sleep"); }
    PageTable Processes() { return ProcessContent(m_target.Resolver()).lists.at(0); }
    static int RowOf(const PageTable& t, int pid) { return t.Find("pid:" + std::to_string(pid)); }

    TempTarget m_target;
    stdfs::path m_copy;
};

TEST_F(EndProcessTest, EndingAsksAndEndsOnlyAfterYes) {
    const int pid = m_target.StartHost(m_copy);
    PageTable t = Processes();
    const int row = RowOf(t, pid);
    ASSERT_GE(row, 0);

    ScriptedAsker no({false});
    EXPECT_EQ(EndSelectedProcess(no, m_target.Resolver(), t, row), EndOutcome::Declined);
    ASSERT_EQ(no.asked.size(), 1u);
    EXPECT_EQ(no.asked[0], cp949("프로세스 끝내기|testcopy.exe을(를) 프로세스에서 강제종료 하시겠습니까?"));
    EXPECT_TRUE(TempTarget::Running(pid));

    ScriptedAsker none;
    EXPECT_EQ(EndSelectedProcess(none, m_target.Resolver(), t, -1), EndOutcome::NoSelection);
    EXPECT_EQ(none.told, std::vector<std::string>{cp949("프로세스 끝내기|종료할 대상을 선택하십시요.")});

    ScriptedAsker yes({true});
    EXPECT_EQ(EndSelectedProcess(yes, m_target.Resolver(), t, row), EndOutcome::Ended);
    EXPECT_TRUE(TempTarget::Gone(pid));

    // Ended already: the failure text names it.
    ScriptedAsker again({true});
    EXPECT_EQ(EndSelectedProcess(again, m_target.Resolver(), t, row), EndOutcome::Failed);
    EXPECT_EQ(again.told, std::vector<std::string>{cp949("프로세스 끝내기|(testcopy.exe) 종료실패.")});
}

TEST_F(EndProcessTest, AProcessOutsideTheTargetOrOfAnotherImageIsNotEnded) {
    const int outside = m_target.StartHost(stdfs::canonical("/bin/sleep"));
    PageTable t = Processes();
    const int row = RowOf(t, outside);
    ASSERT_GE(row, 0);
    ScriptedAsker yes({true});
    EXPECT_EQ(EndSelectedProcess(yes, m_target.Resolver(), t, row), EndOutcome::Failed);
    ASSERT_EQ(yes.told.size(), 1u);
    EXPECT_TRUE(TempTarget::Running(outside));

    // A pid that now runs another image than the row showed (a reused pid) is left alone.
    const int inside = m_target.StartHost(m_copy);
    auto gone = EndProcess(m_target.Resolver(), {inside, "other.exe", "C:\\windows\\other.exe"});
    EXPECT_FALSE(gone);
    EXPECT_TRUE(TempTarget::Running(inside));
}

} // namespace
