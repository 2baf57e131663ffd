/*
 * Checks which Windows versions count as supported, how a version is parsed from registry values,
 * and how the target's version is found. The parsing and support tests are plain tables, while the
 * others read prefixes on disk. TargetWindowsVersion depends on state shared by the process,
 * namely WINEPREFIX and the version set by SetTargetWindowsVersion, so each test that changes
 * either must put it back for those that follow.
 */
#include "qv_paths.h"
#include "qvheuren/windows_version.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace qvheuren {
namespace {

TEST(HeuristicWindowsVersion, OnlyNt50And51AreSupported) {
    struct Row {
        const char* name;
        WindowsVersion version;
        int expected;
    };
    // The number alone does not decide: 5.1 with the NT flag off gives 0, so the flag must be
    // tested as well.
    const Row rows[] = {
        {"Windows 2000", {true, 5, 0}, 1},
        {"Windows XP", {true, 5, 1}, 1},
        {"Server 2003", {true, 5, 2}, 0},
        {"NT 4", {true, 4, 0}, 0},
        {"Vista", {true, 6, 0}, 0},
        {"Windows 10", {true, 10, 0}, 0},
        {"Windows 98 numbered 5.1", {false, 5, 1}, 0},
        {"Windows 98", {false, 4, 10}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsSupportedWindows(row.version), row.expected);
    }
}

TEST(HeuristicWindowsVersion, ParsesTheRegistryValues) {
    struct Row {
        const char* text;
        std::optional<std::uint32_t> major;
        std::optional<std::uint32_t> minor;
        std::optional<WindowsVersion> expected;
    };
    // Numeric major and minor values win over the text: "6.3" with 10 and 0 gives 10.0, and a
    // major without a minor takes minor 0. Without them the text must be exactly two decimal
    // numbers around one dot, and 99999999999 is refused because it exceeds the 32-bit maximum of
    // 4294967295.
    const Row rows[] = {
        {"5.1", {}, {}, WindowsVersion{true, 5, 1}},
        {"5.0", {}, {}, WindowsVersion{true, 5, 0}},
        {"6.3", 10u, 0u, WindowsVersion{true, 10, 0}},
        {"", 10u, {}, WindowsVersion{true, 10, 0}},
        {"4.0", {}, {}, WindowsVersion{true, 4, 0}},
        {"5", {}, {}, std::nullopt},
        {"", {}, {}, std::nullopt},
        {"5.", {}, {}, std::nullopt},
        {".1", {}, {}, std::nullopt},
        {"5.1.2600", {}, {}, std::nullopt},
        {"five.one", {}, {}, std::nullopt},
        {"-5.1", {}, {}, std::nullopt},
        {"99999999999.1", {}, {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParseNtCurrentVersion(row.text, row.major, row.minor), row.expected);
    }
}

// The version recorded in a target's registry: the tests' small XP prefix (also the default target of this
// test binary), a prefix made by Wine's own wineboot, and targets whose version cannot be read.
TEST(HeuristicWindowsVersion, ReadsTheTargetsRegistry) {
    const std::string xp = std::string(QV_TEST_DATA_DIR) + "/xp-prefix";
    EXPECT_EQ(ReadTargetWindowsVersion(xp), kWindowsXp);
    EXPECT_EQ(ReadTargetWindowsVersion(std::string(QV_TEST_DATA_DIR) + "/no-such-prefix"), std::nullopt);
    EXPECT_EQ(ReadTargetWindowsVersion(QV_TEST_DATA_DIR), std::nullopt); // no drive_c: not a prefix

    const char* wine = QV_WINE_PREFIX_DIR;
    auto version = ReadTargetWindowsVersion(wine);
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(version->nt_family);
    EXPECT_EQ(IsSupportedWindows(*version), 0) << "wineboot's default is newer than NT 5.1";

    const char* saved = std::getenv("WINEPREFIX");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    const std::string restore = saved ? saved : "";
    setenv("WINEPREFIX", (std::string(QV_TEST_DATA_DIR) + "/no-such-prefix").c_str(), 1);
    EXPECT_FALSE(TargetWindowsVersion().nt_family) << "an unreadable target is outside the NT line";
    // Changing the variable between calls must change the answer, so a result remembered from the
    // first call would not do.
    setenv("WINEPREFIX", wine, 1);
    EXPECT_EQ(IsSupportedWindows(TargetWindowsVersion()), 0);
    setenv("WINEPREFIX", restore.c_str(), 1);
}

TEST(HeuristicWindowsVersion, ASetVersionStandsForTheTargets) {
    EXPECT_EQ(TargetWindowsVersion(), kWindowsXp);
    SetTargetWindowsVersion(WindowsVersion{true, 6, 1});
    EXPECT_EQ(TargetWindowsVersion(), (WindowsVersion{true, 6, 1}));
    // Passing nullopt drops the set version, and the answer comes from the target again. Without
    // this step, 6.1 would leak into any test run later in the same process.
    SetTargetWindowsVersion(std::nullopt);
    EXPECT_EQ(TargetWindowsVersion(), kWindowsXp);
}

} // namespace
} // namespace qvheuren
