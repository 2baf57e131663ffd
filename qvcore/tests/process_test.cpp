/*
 * Runs real programs inside temporary targets and checks how processes are found by their modules
 * and ended. Each test copies programs to Windows paths, starts them, and makes a resolver for the
 * target, through which the tested functions see its processes. The outcome is read from the
 * return value and from which process ids are still running, so sparing the wrong process counts
 * as much as ending the right one.
 */
#include "../../platform/tests/temp_target.h"
#include "qvcore/process.h"

#include <gtest/gtest.h>

namespace {

using qv_test::TempTarget;

constexpr const char* kAdware = "C:\\Program Files\\Glimmerbar\\glimbar.exe";

TEST(ProcessTest, KillProcessByImageEndsOnlyTheFirstProcessRunningThatFile) {
    TempTarget target;
    target.Copy(kAdware);
    target.Copy("C:\\Other\\glimbar.exe");
    int first = target.Start(kAdware);
    int second = target.Start(kAdware);
    int namesake = target.Start("C:\\Other\\glimbar.exe");
    auto resolver = target.MakeResolver();
    // KillProcessByImage is expected to end the lower id, and a later start need not get the
    // higher one.
    if (second < first)
        std::swap(first, second); // the process list is in process-id order

    // Written in another case and with forward slashes: the same file.
    EXPECT_TRUE(KillProcessByImage(*resolver, "c:/program files/GLIMMERBAR/glimbar.exe"));
    EXPECT_TRUE(TempTarget::Gone(first));
    EXPECT_TRUE(TempTarget::Running(second));
    EXPECT_TRUE(TempTarget::Running(namesake)) << "a program of the same name in another folder";

    // Each call ends one process at most, so the second copy takes a second call.
    EXPECT_TRUE(KillProcessByImage(*resolver, kAdware));
    EXPECT_TRUE(TempTarget::Gone(second));
    EXPECT_TRUE(TempTarget::Running(namesake));

    // Nothing runs it any more: still a success, nothing ended.
    EXPECT_TRUE(KillProcessByImage(*resolver, kAdware));
    EXPECT_TRUE(TempTarget::Running(namesake));
    EXPECT_FALSE(KillProcessByImage(*resolver, nullptr));
}

TEST(ProcessTest, FindModulePathComparesWithoutRegardToCase) {
    TempTarget target;
    target.Copy(kAdware);
    int pid = target.Start(kAdware);
    auto resolver = target.MakeResolver();

    // The result is spelled as the file was copied, not as the caller wrote it.
    EXPECT_EQ(FindModulePath(*resolver, pid, "c:\\program files\\glimmerbar\\GLIMBAR.EXE").View(), kAdware);
    EXPECT_TRUE(FindModulePath(*resolver, pid, "C:\\Program Files\\Glimmerbar\\other.exe").IsEmpty());
    EXPECT_TRUE(FindModulePath(*resolver, 0x7ffffff0, kAdware).IsEmpty()) << "no such process";
}

TEST(ProcessTest, ProcessHasDetectedModuleNamesWhatTheKillListMustEnd) {
    TempTarget target;
    target.Copy(kAdware);
    target.Copy("C:\\Tools\\host.exe");
    int adware = target.Start(kAdware);
    int host = target.Start("C:\\Tools\\host.exe");
    auto resolver = target.MakeResolver();

    CFoldedTextSet detected;
    detected.Insert("c:\\program files\\glimmerbar\\glimbar.exe");
    CTextString killList;
    EXPECT_EQ(ProcessHasDetectedModule(*resolver, adware, "GLIMBAR.EXE", detected, killList), 1);
    // Each entry of the kill list is a full path closed by "\r\n".
    EXPECT_EQ(killList.View(), std::string(kAdware) + "\r\n") << "the detected image itself";

    // No detected module in the host program.
    killList.Empty();
    EXPECT_EQ(ProcessHasDetectedModule(*resolver, host, "host.exe", detected, killList), 0);
    EXPECT_TRUE(killList.IsEmpty());

    // A detected library loaded by the host program: the program's executable is to be ended.
    auto modules = FindModulePath(*resolver, host, "C:\\Tools\\host.exe");
    ASSERT_FALSE(modules.IsEmpty());
    int marked = 0;
    // The link "z:" stands for the root of the host, so libraries from outside the prefix have
    // paths too. The folder differs between hosts, and only a path the program has really loaded
    // is marked as detected.
    for (const char* libc :
         {"z:\\usr\\lib\\x86_64-linux-gnu\\libc.so.6", "z:\\lib\\x86_64-linux-gnu\\libc.so.6",
          "z:\\usr\\lib\\aarch64-linux-gnu\\libc.so.6"}) {
        if (!FindModulePath(*resolver, host, libc).IsEmpty()) {
            detected.Insert(libc);
            ++marked;
        }
    }
    if (marked == 0)
        GTEST_SKIP() << "the C library of this host is loaded from an unexpected folder";
    // The entry names the executable and not the library, as a loaded library goes away only with
    // its process.
    EXPECT_EQ(ProcessHasDetectedModule(*resolver, host, "host.exe", detected, killList), 1);
    EXPECT_EQ(killList.View(), "C:\\Tools\\host.exe\r\n");
}

TEST(ProcessTest, TerminateProcessByIdEndsOnlyProcessesOfTheTarget) {
    TempTarget target;
    TempTarget other;
    target.Copy(kAdware);
    other.Copy(kAdware);
    int inside = target.Start(kAdware);
    // Both programs have the same Windows path, so only the prefix they run in can tell them
    // apart.
    int outside = other.Start(kAdware);
    auto resolver = target.MakeResolver();

    EXPECT_FALSE(TerminateProcessById(*resolver, outside)) << "another prefix's program";
    EXPECT_TRUE(TempTarget::Running(outside));
    // Process 1 is the host's first process and belongs to no prefix, so it must be refused.
    EXPECT_FALSE(TerminateProcessById(*resolver, 1));
    EXPECT_TRUE(TerminateProcessById(*resolver, inside));
    EXPECT_TRUE(TempTarget::Gone(inside));
}

} // namespace
