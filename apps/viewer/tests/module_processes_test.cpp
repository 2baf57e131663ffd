// The processes holding a module, on real processes: copies of sleep started inside a throw-away target
// with a library of the target loaded into them (LD_PRELOAD of a copy of libm named like a DLL).

#include "temp_target.h"
#include "viewer/module_processes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace viewer;
using qv_test::TempTarget;
namespace stdfs = std::filesystem;

// No blank in the path: LD_PRELOAD splits its list at blanks.
constexpr const char* kModule = "C:\\BarSoftware\\bar.dll";

stdfs::path HostLibrary() {
    for (const char* path : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6"})
        if (stdfs::exists(path))
            return path;
    return {};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class ModuleProcessesTest : public testing::Test {
protected:
    void SetUp() override {
        if (HostLibrary().empty())
            GTEST_SKIP() << "no libm to load";
        m_module = m_target.Copy(kModule, HostLibrary());
        m_bar = m_target.Copy("C:\\BarSoftware\\bar.exe", "/bin/sleep");
        m_browser = m_target.Copy("C:\\Program Files\\Internet Explorer\\iexplore.exe", "/bin/sleep");
        m_other = m_target.Copy("C:\\windows\\other.exe", "/bin/sleep");
    }

    TempTarget m_target;
    stdfs::path m_module, m_bar, m_browser, m_other;
};

TEST_F(ModuleProcessesTest, ProcessesHoldingTheModuleAreFoundByAnyFormOfItsPath) {
    const int bar = m_target.StartHost(m_bar, {m_module});
    const int other = m_target.StartHost(m_other);
    auto& resolver = m_target.Resolver();

    struct Row {
        const char* path;
        int pid;
        bool has;
    };
    const Row rows[] = {
        {kModule, bar, true},
        {"c:\\barsoftware\\Bar.DLL", bar, true},
        {"C:\\BARSOF~1\\bar.dll", bar, true}, // the short form
        {"C:/BarSoftware/./bar.dll", bar, true},
        {"C:\\BarSoftware\\bar.exe", bar, true}, // the image is a module too
        {"C:\\BarSoftware\\other.dll", bar, false},
        {kModule, other, false},
        {kModule, 0x7ffffff0, false}, // no such process
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(ProcessHasModule(resolver, row.path, row.pid), row.has);
    }
    EXPECT_FALSE(IsModuleLoadedInBrowser(resolver, kModule)) << "bar.exe is no browser";

    const int browser = m_target.StartHost(m_browser, {m_module});
    EXPECT_TRUE(IsModuleLoadedInBrowser(resolver, kModule));
    EXPECT_FALSE(IsModuleLoadedInBrowser(resolver, "C:\\windows\\other.exe"));
    EXPECT_EQ(Lines(ListProcessesUsingModule(resolver, kModule)),
              (std::vector<std::string>{"bar.exe", "iexplore.exe"}));
    EXPECT_EQ(ListProcessesUsingModule(resolver, "C:\\BarSoftware\\unused.dll"), "");
    EXPECT_TRUE(FindProcessesUsingModule(resolver, kModule, Terminate::No));
    EXPECT_FALSE(FindProcessesUsingModule(resolver, "C:\\BarSoftware\\unused.dll", Terminate::No));
    EXPECT_TRUE(TempTarget::Running(bar) && TempTarget::Running(browser) && TempTarget::Running(other))
        << "asking ends nothing";
}

TEST_F(ModuleProcessesTest, EndingTheHoldersEndsOnlyThemAndThenDeletesTheModule) {
    const int bar = m_target.StartHost(m_bar, {m_module});
    const int browser = m_target.StartHost(m_browser, {m_module});
    const int other = m_target.StartHost(m_other);
    auto& resolver = m_target.Resolver();

    const auto ended = EndProcessesUsingModule(resolver, "c:\\BARSOF~1\\BAR.dll", DeleteAfter::Yes);
    EXPECT_TRUE(ended) << ended.error().message();
    EXPECT_TRUE(TempTarget::Gone(bar));
    EXPECT_TRUE(TempTarget::Gone(browser));
    EXPECT_TRUE(TempTarget::Running(other));
    EXPECT_FALSE(stdfs::exists(m_module));
}

TEST_F(ModuleProcessesTest, FindingWithTerminateEndsTheHoldersAndKeepsTheModule) {
    const int bar = m_target.StartHost(m_bar, {m_module});
    EXPECT_TRUE(FindProcessesUsingModule(m_target.Resolver(), kModule, Terminate::Yes));
    EXPECT_TRUE(TempTarget::Gone(bar));
    EXPECT_TRUE(stdfs::exists(m_module));
    EXPECT_FALSE(FindProcessesUsingModule(m_target.Resolver(), kModule, Terminate::Yes));
}

// A host program outside the target that loaded the target's library is not the target's to end: the
// request fails, the module stays, and the target's own holder is ended all the same.
TEST_F(ModuleProcessesTest, AHolderOutsideTheTargetIsRefused) {
    const int outside = m_target.StartHost(stdfs::canonical("/bin/sleep"), {m_module});
    const int bar = m_target.StartHost(m_bar, {m_module});

    const auto ended = EndProcessesUsingModule(m_target.Resolver(), kModule, DeleteAfter::Yes);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().code(), qv::ErrorCode::Denied) << ended.error().message();
    EXPECT_TRUE(TempTarget::Running(outside));
    EXPECT_TRUE(TempTarget::Gone(bar));
    EXPECT_TRUE(stdfs::exists(m_module)) << "not deleted while a holder still runs";
}

} // namespace
