// The registry guard's snapshot and diff, on a small hive of Wine's format.

#include "platform/guard.h"
#include "platform/registry.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace guard = qv::platform::guard;
namespace registry = qv::platform::registry;
using registry::Root;

// Builds a registry on three hive files in a temporary folder, takes a snapshot, alters watched
// keys and checks the exact, ordered event texts of the diff. A second test feeds fixed program
// lists to the choice of writer. The two meet in the event text, whose fields between bars are the
// kind of change, the name, the pid and the full path; a writer's image joins the first field
// after a semicolon.
TEST(GuardSnapshot, CoversThePrefixesUnderBothRootsWithTheHivesSpelling) {
    platform_test::TempDir dir;
    auto reg =
        registry::Registry::open({(dir.path() / "system.reg").string(), (dir.path() / "user.reg").string(),
                                  (dir.path() / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    ASSERT_TRUE(reg->create_key(Root::LocalMachine, run)->set_string("Machine", "m.exe"));
    // The prefix is matched as text, not at a key boundary, so the sibling key RunOnce is covered
    // by a prefix ending in "run".
    ASSERT_TRUE(reg->create_key(Root::CurrentUser, run + "Once")->set_string("User", "u.exe"));
    ASSERT_TRUE(reg->create_key(Root::CurrentUser, run + "\\Sub"));
    // This key's path is shorter than the prefix, so neither it nor its value may show up in the
    // snapshot.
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
    // Only the value goes: the RunOnce key is in both snapshots, so the diff has no event for the
    // key itself.
    ASSERT_TRUE(reg->open_key(Root::CurrentUser, run + "Once")->delete_value("User"));
    // An empty name sets the key's default value, whose path then ends in a backslash and whose
    // name field is empty.
    ASSERT_TRUE(reg->open_key(Root::CurrentUser, run)->set_string("", "default"));
    ASSERT_TRUE(reg->open_key(Root::CurrentUser, run)->delete_subkey("Sub"));
    // Events come in the path order of the snapshots, not in the order the changes were made. The
    // 42 is handed in and copied to each event's pid field.
    EXPECT_EQ(guard::diff_snapshots(before, guard::take_snapshot(*reg, prefixes), 42),
              (std::vector<std::string>{
                  "removed|User|42|HKCU\\" + run + "Once\\User", "added||42|HKCU\\" + run + "\\",
                  "removed|Sub|42|HKCU\\" + run + "\\Sub", "changed|Machine|42|HKLM\\" + run + "\\Machine"}));
}

// Wine's server saves for every program of the prefix: a save is put down to the one program of the
// target seen since the last one, Wine's own session programs aside, and to none when there were several.
TEST(GuardWriter, TheSoleProgramSeenSinceTheLastSave) {
    using Seen = std::vector<guard::SeenProgram>;
    // A missing pid means that no single writer can be named, whether nobody or several were seen.
    const struct {
        const char* name;
        Seen seen;
        std::optional<std::uint32_t> pid;
    } rows[] = {
        {"nothing ran", {}, std::nullopt},
        {"one program", {{7, "C:\\windows\\regedit.exe"}}, 7u},
        {"the session's own programs aside",
         {{2, "C:\\windows\\system32\\services.exe"},
          {3, "C:\\windows\\system32\\Explorer.EXE"},
          {9, "C:\\windows\\regedit.exe"},
          {4, "C:\\windows\\system32\\winedevice.exe"}},
         9u},
        {"one image twice is one program, its latest pid",
         {{5, "C:\\Tools\\w.exe"}, {6, "c:\\tools\\W.EXE"}},
         6u},
        {"two programs: no writer", {{5, "C:\\Tools\\w.exe"}, {6, "C:\\Tools\\v.exe"}}, std::nullopt},
        {"only the session's programs", {{2, "C:\\windows\\system32\\svchost.exe"}}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto writer = guard::sole_writer(row.seen);
        // The pid is read only when there is a writer, so an empty answer compares equal to
        // std::nullopt.
        EXPECT_EQ(writer ? std::optional(writer->pid) : std::nullopt, row.pid);
    }
    // The writer's image rides in field 0 of the event texts.
    guard::Snapshot before;
    // A snapshot maps a path to a text for its value; against an empty one, the single entry must
    // come out as added.
    guard::Snapshot after = {{"HKCU\\Run\\Evil", "1:x"}};
    EXPECT_EQ(guard::diff_snapshots(before, after, 9, "C:\\windows\\regedit.exe"),
              std::vector<std::string>{"added;C:\\windows\\regedit.exe|Evil|9|HKCU\\Run\\Evil"});
}
