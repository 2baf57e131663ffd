// The registry guard's snapshot and diff, on a small hive of Wine's format.

#include "platform/guard.h"
#include "platform/registry.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace guard = qv::platform::guard;
namespace registry = qv::platform::registry;
using registry::Root;

TEST(GuardSnapshot, CoversThePrefixesUnderBothRootsWithTheHivesSpelling) {
    platform_test::TempDir dir;
    auto reg =
        registry::Registry::open({(dir.path() / "system.reg").string(), (dir.path() / "user.reg").string(),
                                  (dir.path() / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    ASSERT_TRUE(reg->create_key(Root::LocalMachine, run)->set_string("Machine", "m.exe"));
    ASSERT_TRUE(reg->create_key(Root::CurrentUser, run + "Once")->set_string("User", "u.exe"));
    ASSERT_TRUE(reg->create_key(Root::CurrentUser, run + "\\Sub"));
    ASSERT_TRUE(reg->create_key(Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion")
                    ->set_string("Unwatched", "x"));
    const std::vector<std::string> prefixes = {"software\\microsoft\\windows\\currentversion\\run"};
    const guard::Snapshot before = guard::take_snapshot(*reg, prefixes);
    std::vector<std::string> paths;
    for (const auto& [path, value] : before)
        paths.push_back(path);
    // In byte order of the paths ('O' before '\\').
    EXPECT_EQ(paths, (std::vector<std::string>{"HKCU\\" + run, "HKCU\\" + run + "Once",
                                               "HKCU\\" + run + "Once\\User", "HKCU\\" + run + "\\Sub",
                                               "HKLM\\" + run, "HKLM\\" + run + "\\Machine"}));

    ASSERT_TRUE(reg->open_key(Root::LocalMachine, run)->set_string("Machine", "changed.exe"));
    ASSERT_TRUE(reg->open_key(Root::CurrentUser, run + "Once")->delete_value("User"));
    ASSERT_TRUE(reg->open_key(Root::CurrentUser, run)->set_string("", "default"));
    ASSERT_TRUE(reg->open_key(Root::CurrentUser, run)->delete_subkey("Sub"));
    EXPECT_EQ(guard::diff_snapshots(before, guard::take_snapshot(*reg, prefixes), 42),
              (std::vector<std::string>{
                  "removed|User|42|HKCU\\" + run + "Once\\User", "added||42|HKCU\\" + run + "\\",
                  "removed|Sub|42|HKCU\\" + run + "\\Sub", "changed|Machine|42|HKLM\\" + run + "\\Machine"}));
}
