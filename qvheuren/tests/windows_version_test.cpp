#include "qvheuren/windows_version.h"

#include <gtest/gtest.h>

namespace qvheuren {
namespace {

TEST(HeuristicWindowsVersion, OnlyNt50And51AreSupported) {
    struct Row {
        const char* name;
        WindowsVersion version;
        int expected;
    };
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

TEST(HeuristicWindowsVersion, TargetVersionDefaultsToXp) {
    EXPECT_EQ(TargetWindowsVersion(), kWindowsXp);
    SetTargetWindowsVersion(WindowsVersion{true, 6, 1});
    EXPECT_EQ(TargetWindowsVersion(), (WindowsVersion{true, 6, 1}));
    SetTargetWindowsVersion(std::nullopt);
    EXPECT_EQ(TargetWindowsVersion(), kWindowsXp);
}

} // namespace
} // namespace qvheuren
