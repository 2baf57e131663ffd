// "The computer" is the target: its system locale chooses the language file and its registry tells the
// Windows version and folder; a prefix made by wineboot is the outside oracle where the fixture has one.

#include "common/files.h"
#include "common/settings.h"
#include "common/system.h"
#include "platform/registry.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;

// Checks how the country code, language file, Windows version and Windows drive are derived from a
// target's registry. Build parses a small text description, lays out a prefix from it in a
// temporary folder and passes that folder to OpenPrefix, which opens the three hive files as one
// Registry; the tests then query that Registry through the common functions. The last test skips
// the generator and hands OpenPrefix a prefix named by an environment variable. Cases share a
// temporary folder within a test, so each needs its own prefix name.
registry::Registry OpenPrefix(const stdfs::path& prefix) {
    auto reg = registry::Registry::open({(prefix / "system.reg").string(), (prefix / "user.reg").string(),
                                         (prefix / "userdef.reg").string()});
    EXPECT_TRUE(reg) << reg.error().message();
    // The dereferenced result is an lvalue, so a plain return would ask for a copy; the move hands
    // the Registry itself to the caller.
    return std::move(*reg);
}

// A target from a description; bare unless skeleton.
registry::Registry Build(const qv_test::TempFolder& folder, const std::string& name, const std::string& text,
                         bool skeleton = false) {
    auto description = targetgen::parse_description(text);
    EXPECT_TRUE(description) << description.error().message();
    targetgen::Options options;
    options.bare = !skeleton;
    const stdfs::path prefix = folder.path() / name;
    auto built = targetgen::build_target(*description, prefix.string(), options);
    EXPECT_TRUE(built) << built.error().message();
    return OpenPrefix(prefix);
}

// Each row becomes a target of its own and is asked both questions, so the number and the file
// chosen from it are checked together. Only 81 and 86 lead to JP.INI and CN.INI; any other number
// here, 0 for an undetermined country included, falls back to KR.INI.
TEST(SystemCountryCode, ComesFromTheSystemLocaleAndChoosesTheLanguageFile) {
    struct Row {
        const char* description;
        int country;
        const char* file;
    };
    // Put before rows that start with a value line, so that their "@" becomes the default value of
    // this key.
    const char* nls = "[HKLM\\System\\CurrentControlSet\\Control\\Nls\\Locale]\n";
    // The locale is hexadecimal text while the country is a decimal number: 00000411 gives 81.
    // Country text is read up to its first non-digit, so "86abc" gives 86 and "not a number" gives
    // 0. With system locale 00000c0c, the user's "81" is ignored when it belongs to 00000411, and
    // the result is 0.
    const Row rows[] = {
        {"@ = sz:00000411\n", 81, "Lang/JP.INI"},
        {"@ = sz:00000804\n", 86, "Lang/CN.INI"},
        {"@ = sz:00000412\n", 82, "Lang/KR.INI"},
        {"@ = sz:00000404\n", 886, "Lang/KR.INI"}, // Chinese of Taiwan is not the PRC's file
        {"@ = sz:00000409\n", 1, "Lang/KR.INI"},
        // The system's locale wins over the user's.
        {"@ = sz:00000412\n[HKCU\\Control Panel\\International]\nLocale = sz:00000411\niCountry = sz:81\n",
         82, "Lang/KR.INI"},
        // A locale the table lacks: the user's country text when the user has that locale.
        {"@ = sz:00000c0c\n[HKCU\\Control Panel\\International]\nLocale = sz:00000c0c\niCountry = sz:2\n", 2,
         "Lang/KR.INI"},
        {"@ = sz:00000c0c\n[HKCU\\Control Panel\\International]\nLocale = sz:00000411\niCountry = sz:81\n", 0,
         "Lang/KR.INI"},
        // No system locale at all: the user's.
        {"[HKCU\\Control Panel\\International]\nLocale = sz:00000411\niCountry = sz:81\n", 81, "Lang/JP.INI"},
        {"[HKCU\\Control Panel\\International]\nLocale = sz:00000804\niCountry = sz:86abc\n", 86,
         "Lang/CN.INI"},
        {"[HKCU\\Control Panel\\International]\nLocale = sz:00000c0c\niCountry = sz:not a number\n", 0,
         "Lang/KR.INI"},
        {"@ = sz:garbage\n", 0, "Lang/KR.INI"},
        {"", 0, "Lang/KR.INI"},
    };
    qv_test::TempFolder folder("qv-common-locale");
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        // A row opening with "[" names its own keys and must not get the Nls header, or it would
        // no longer stand for a target without that key. The empty row is kept empty for the same
        // reason.
        const std::string text = std::string(row.description).starts_with("[") || !*row.description
                                     ? std::string(row.description)
                                     : nls + std::string(row.description);
        // The counter gives every row a fresh prefix (t0, t1, ...), so no value from an earlier
        // row can reach a later one.
        const auto reg = Build(folder, "t" + std::to_string(n++), text);
        EXPECT_EQ(common::SystemCountryCode(reg), row.country);
        // The expected path is plain concatenation: the program folder carries its own trailing
        // slash.
        EXPECT_EQ(common::GetLanguageFilePath(reg, "/opt/qv/"), std::string("/opt/qv/") + row.file);
    }
}

TEST(WindowsVersion, NT5OrLaterIsTheTargetsVersion) {
    struct Row {
        const char* description;
        bool nt5;
    };
    const char* nt = "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n";
    // The rows stand on both sides of the boundary: 5.0 is the lowest accepted version and 4.0 is
    // refused. Text that is no version counts as older.
    const Row rows[] = {
        {"CurrentVersion = sz:5.1\n", true},   {"CurrentVersion = sz:5.0\n", true},
        {"CurrentVersion = sz:6.1\n", true},   {"CurrentVersion = sz:4.0\n", false},
        {"CurrentVersion = sz:3.51\n", false}, {"CurrentVersion = sz:garbage\n", false},
    };
    qv_test::TempFolder folder("qv-common-version");
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(
            common::IsNT5OrLater(Build(folder, "v" + std::to_string(n++), nt + std::string(row.description))),
            row.nt5);
    }
    // A Windows 98 registry, and one that names no version.
    EXPECT_FALSE(common::IsNT5OrLater(
        Build(folder, "w98",
              "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion]\nVersionNumber = sz:4.10.2222\n")));
    EXPECT_FALSE(common::IsNT5OrLater(Build(folder, "none", "")));
    // The skeleton is Windows XP with its Windows folder on C:.
    const auto xp = Build(folder, "xp", "", true);
    EXPECT_TRUE(common::IsNT5OrLater(xp));
    // The drive is the letter and colon alone, without a backslash.
    EXPECT_EQ(common::GetWindowsDrive(xp), "C:");
}

TEST(WindowsFolder, DriveFollowsTheTargetsSystemRoot) {
    qv_test::TempFolder folder("qv-common-drive");
    // The skeleton alone would answer C:, so D: can only come from these overrides. The
    // description also maps drive D: to a folder, and SystemRoot and windir are moved together so
    // that they agree.
    const auto reg = Build(folder, "d",
                           "drive D: = d\n"
                           "[HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment]\n"
                           "SystemRoot = sz:D:\\WINNT\n"
                           "windir = sz:D:\\WINNT\n",
                           true);
    EXPECT_EQ(common::GetWindowsDrive(reg), "D:");
}

// Wine's own prefix: the country code is the one Wine wrote for the user's locale when it matches.
TEST(WinePrefix, CountryCodeAndVersionOfARealPrefix) {
    const char* prefix = std::getenv("QV_WINE_PREFIX");
    // The null test must come first, since a path cannot be built from a null pointer. Without a
    // system.reg the test is skipped, not failed, so machines without Wine still pass.
    if (prefix == nullptr || !stdfs::exists(stdfs::path(prefix) / "system.reg"))
        GTEST_SKIP() << "no wineboot prefix (QV_WINE_PREFIX)";
    const auto reg = OpenPrefix(prefix);
    EXPECT_TRUE(common::IsNT5OrLater(reg));
    EXPECT_EQ(common::GetWindowsDrive(reg), "C:");
    // The empty value name reads the key's default value, the one written as "@" in the
    // descriptions above.
    auto system = common::ReadRegistryText(reg, registry::Root::LocalMachine,
                                           "System\\CurrentControlSet\\Control\\Nls\\Locale", "");
    auto user =
        common::ReadRegistryText(reg, registry::Root::CurrentUser, "Control Panel\\International", "Locale");
    auto country = common::ReadRegistryText(reg, registry::Root::CurrentUser, "Control Panel\\International",
                                            "iCountry");
    // Fatal on purpose: the lines below dereference all three results.
    ASSERT_TRUE(system && user && country);
    // iCountry describes the user's locale, while SystemCountryCode goes by the system's first, so
    // the two numbers are comparable only when both locale texts are equal.
    if (*system != *user)
        GTEST_SKIP() << "the prefix's user locale differs from its system locale";
    EXPECT_EQ(common::SystemCountryCode(reg), std::atoi(country->c_str())) << *system;
}

} // namespace
