/*
 * Checks how a target's Windows version turns into two answers: whether it counts as NT 5 or
 * later, and whether the boot-time repair driver supports it. The first test puts hand-built
 * versions straight to the two predicates. The second writes a small registry for each case and
 * asks ReadTargetWindows, which gives both answers in one struct. The last asks the same of an
 * existing Wine prefix.
 */
#include "qv_paths.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"
#include "repair/boot_repair.h"
#include "scan/target_version.h"
#include "steps.h"
#include "target_engine.h"
#include "targetgen/targetgen.h"

#include <gtest/gtest.h>
#include <string>

namespace {

namespace wv = qv::platform::windows_version;

TEST(TargetVersion, TheTwoTestsOfTheEngine) {
    using P = wv::ProductType;
    using A = wv::Architecture;
    struct Row {
        const char* name;
        // An empty optional stands for a version that could not be told, which differs from a
        // version whose later fields are left at their defaults, as in the 98, Me and NT 4 rows.
        std::optional<wv::WindowsVersion> version;
        bool nt5;
        bool bootDriver;
    };
    // Some rows differ from a neighbour by little, to pin down what decides the driver. 5.1 build
    // 2600 on x86 has it as a workstation but not as a server, while an unknown product type and
    // architecture do not rule it out. 5.2 build 3790 has it as an x86 server but not as an x64
    // workstation.
    const Row rows[] = {
        {"unknown version", std::nullopt, true, false},
        {"Windows 98", wv::WindowsVersion{false, 4, 10}, false, false},
        {"Me", wv::WindowsVersion{false, 4, 90}, false, false},
        {"NT 4", wv::WindowsVersion{true, 4, 0}, false, false},
        {"2000", wv::WindowsVersion{true, 5, 0, 2195, P::Server, A::X86}, true, true},
        {"XP workstation", wv::WindowsVersion{true, 5, 1, 2600, P::Workstation, A::X86}, true, true},
        {"XP without product type", wv::WindowsVersion{true, 5, 1, 2600, P::Unknown, A::Unknown}, true, true},
        {"5.1 as a server", wv::WindowsVersion{true, 5, 1, 2600, P::Server, A::X86}, true, false},
        {"Server 2003", wv::WindowsVersion{true, 5, 2, 3790, P::Server, A::X86}, true, true},
        {"XP x64", wv::WindowsVersion{true, 5, 2, 3790, P::Workstation, A::X64}, true, false},
        {"Windows 7", wv::WindowsVersion{true, 6, 1, 7601, P::Workstation, A::X86}, true, false},
        {"Windows 10", wv::WindowsVersion{true, 10, 0, 19045, P::Workstation, A::X64}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsNt5OrLater(row.version), row.nt5);
        EXPECT_EQ(SupportsBootRepairDriver(row.version), row.bootDriver);
    }
}

// The hand-over's two answers come from the target's registry, whichever target the engine works on; a
// target that names no version is taken for NT 5 or later without a driver, and says nothing in the log.
TEST(TargetVersion, ReadTargetWindowsReadsTheTarget) {
    struct Row {
        const char* name;
        const char* description;
        bool nt5;
        bool bootDriver;
    };
    const Row rows[] = {
        {"XP on x86",
         "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\nCurrentVersion = sz:5.1\n"
         "[HKLM\\System\\CurrentControlSet\\Control\\ProductOptions]\nProductType = sz:WinNT\n"
         "[HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment]\n"
         "PROCESSOR_ARCHITECTURE = sz:x86\n",
         true, true},
        {"Windows 7 on x86",
         "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\nCurrentVersion = sz:6.1\n"
         "[HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment]\n"
         "PROCESSOR_ARCHITECTURE = sz:x86\n",
         true, false},
        {"Windows 98", "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion]\nVersionNumber = sz:4.10.2222\n",
         false, false},
        {"no version", "[HKLM\\Software\\Other]\n", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so no registry key of an earlier row can answer for a later
        // one.
        qvcore_test::TargetEngine target;
        targetgen::Options bare;
        bare.bare = true;
        // A fatal failure inside Build only leaves Build; the wrapper ends the test too, before a
        // half-built target is read.
        ASSERT_NO_FATAL_FAILURE(target.Build(row.description, bare));
        CScanEngine& engine = target.engine;
        const TargetWindows windows = ReadTargetWindows(engine);
        EXPECT_EQ(windows.nt5OrLater, row.nt5);
        EXPECT_EQ(windows.bootDriverSupported, row.bootDriver);
        EXPECT_EQ(std::string(engine.ScanLog().GetString()).find("boot-time repair"), std::string::npos);
    }
}

// A prefix made by wineboot stands in for a recent Windows: NT 5 or later, no boot-time repair driver.
TEST(TargetVersion, WinebootPrefix) {
    CScanEngine engine;
    engine.Target().folder = QV_WINE_PREFIX_DIR;
    // A target without a version gives the same two answers as those expected below, so without
    // this check a prefix that could not be read would pass unnoticed.
    ASSERT_TRUE(TargetWindowsVersion(engine));
    const TargetWindows windows = ReadTargetWindows(engine);
    EXPECT_TRUE(windows.nt5OrLater);
    EXPECT_FALSE(windows.bootDriverSupported);
}

} // namespace
