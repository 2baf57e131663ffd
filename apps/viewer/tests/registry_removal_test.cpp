// Registry removals on throw-away targets: each removal's registry, as text, must equal the registry
// targetgen makes when the same removal is written in its description ("[-key]", "name = -").

#include "../../../platform/tests/test_files.h"
#include "common/registry_removal.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace common;
namespace registry = qv::platform::registry;
using registry::Root;
namespace stdfs = std::filesystem;

// Compares registry hives as text: one target is changed by the removal code, a second gets the
// same change from targetgen through extra description lines. The fixture builds the base target
// once per test and copies it where a fresh one is needed, and it keeps the expected targets by
// their extra lines, so cases that change nothing share one. Other tests cover the returned codes,
// the refusal while a wineserver runs and the reading of DWORD values.
constexpr const char* kDescription = R"(
[HKCU\Software\Microsoft\Windows\CurrentVersion\Run]
Adware = sz:C:\Program Files\Adware\adware.exe /tray
Keep = sz:C:\keep.exe
[HKLM\Software\Adware]
@ = sz:default
Count = dword:42
[HKLM\Software\Adware\Sub\Deeper]
x = hex:01,02
[HKLM\Software\Adware\Other]
[HKLM\Software\AdwareKeep]
y = sz:stays
[HKLM\Software\Classes\CLSID\{11111111-2222-3333-4444-555555555555}\InprocServer32]
@ = sz:C:\bar.dll
[HKLM\Software\Numbers]
Dword = dword:0x12345678
Four = hex:78,56,34,12
Long = hex:01,02,03,04,05
Text = sz:abc
)";

// The three hives without the times that change on every write.
std::string HiveText(const stdfs::path& prefix) {
    // A key line ends in a decimal time: "[Software\\Adware] 1700000000" becomes
    // "[Software\\Adware]". The "#time=" lines are dropped whole below.
    static const std::regex keyTime(R"(^(\[.*\]) \d+$)");
    std::string out;
    // The hive's name goes before each kept line, so an entry that lands in the wrong hive shows
    // up as a difference.
    for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
        std::istringstream text(platform_test::read_text(prefix / hive));
        for (std::string line; std::getline(text, line);)
            if (!line.starts_with("#time="))
                out += std::string(hive) + ": " + std::regex_replace(line, keyTime, "$1") + "\n";
    }
    return out;
}

class RegistryRemovalTest : public testing::Test {
protected:
    // A target from the description and more lines after it.
    stdfs::path Build(const std::string& name, const std::string& more = "") {
        // The extra lines come last, so a section that repeats a key, such as Run with "Adware =
        // -", edits what the base lines have set up.
        auto description = targetgen::parse_description(std::string(kDescription) + more);
        EXPECT_TRUE(description) << description.error().message();
        const stdfs::path prefix = m_folder / name;
        targetgen::Options options;
        options.bare = true;
        auto built = targetgen::build_target(*description, prefix.string(), options);
        EXPECT_TRUE(built) << built.error().message();
        return prefix;
    }
    static registry::Registry Open(const stdfs::path& prefix) {
        auto reg = registry::Registry::open({(prefix / "system.reg").string(), (prefix / "user.reg").string(),
                                             (prefix / "userdef.reg").string()});
        EXPECT_TRUE(reg) << reg.error().message();
        return std::move(*reg);
    }

    // A copy of the target the description alone makes (built once): quicker than building it again.
    stdfs::path Original(const std::string& name) {
        // The fixture is new for each test, so the base target is shared between the cases of one
        // test but not between tests.
        if (m_original.empty())
            m_original = Build("original");
        const stdfs::path copy = m_folder / name;
        // With copy_symlinks a link stays a link; otherwise the copy would follow it and take in
        // what it points at.
        stdfs::copy(m_original, copy, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
        return copy;
    }
    // What targetgen makes of the description and more lines, built once for each text.
    stdfs::path Expected(const std::string& more) {
        // The entry is in the map before its folder is made, so size() already counts it and the
        // names start at "expected1". Empty text means an unchanged registry, for which a copy of
        // the base target is enough.
        auto [at, added] = m_expected.try_emplace(more);
        if (added)
            at->second = more.empty() ? Original("expected" + std::to_string(m_expected.size()))
                                      : Build("expected" + std::to_string(m_expected.size()), more);
        return at->second;
    }

    qv_test::TempFolder m_folder{"qv-viewer-reg"};
    stdfs::path m_original;
    std::map<std::string, stdfs::path> m_expected;
};

TEST_F(RegistryRemovalTest, RemovalsLeaveWhatTargetgenMakesWithoutTheEntry) {
    struct Row {
        const char* what;
        Root root;
        const char* key;
        // nullopt removes the key with its tree, while "" names the key's default value; the two
        // must not be mixed up.
        std::optional<std::string_view> value;
        qv::ErrorCode error; // Io for success
        const char* same_as; // targetgen lines for the expected registry ("" = unchanged)
    };
    // Io doubles as the success mark, so no row can expect a real Io failure.
    constexpr auto kOk = qv::ErrorCode::Io;
    const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // A missing value in an existing key is NotFound, but a value of a missing key counts as
    // success; neither changes the registry. A lone separator is refused like the empty root key.
    // The ClassesRoot key must vanish from HKLM\Software\Classes, where the description puts it.
    const Row rows[] = {
        {"a value", Root::CurrentUser, run, "Adware", kOk,
         "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\nAdware = -\n"},
        {"a value in another case", Root::CurrentUser, run, "ADWARE", kOk,
         "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\nAdware = -\n"},
        {"the default value", Root::LocalMachine, "Software\\Adware", "", kOk,
         "[HKLM\\Software\\Adware]\n@ = -\n"},
        {"a key with its tree", Root::LocalMachine, "Software\\Adware", std::nullopt, kOk,
         "[-HKLM\\Software\\Adware]\n"},
        {"a key through the classes root", Root::ClassesRoot, "CLSID\\{11111111-2222-3333-4444-555555555555}",
         std::nullopt, kOk, "[-HKLM\\Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n"},
        {"a missing value", Root::CurrentUser, run, "Nothing", qv::ErrorCode::NotFound, ""},
        {"a value of a missing key", Root::CurrentUser, "Software\\Nothing", "Adware", kOk, ""},
        {"a missing key", Root::LocalMachine, "Software\\Nothing", std::nullopt, qv::ErrorCode::NotFound, ""},
        {"the whole root", Root::LocalMachine, "", std::nullopt, qv::ErrorCode::Invalid, ""},
        {"the root by a separator", Root::CurrentUser, "\\", std::nullopt, qv::ErrorCode::Invalid, ""},
        {"a value of the root", Root::CurrentUser, "", "Adware", qv::ErrorCode::Invalid, ""},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string id = std::to_string(n++);
        // A fresh copy for each row, so no removal can affect the next case.
        const stdfs::path removed = Original("removed" + id);
        // The registry object is a temporary and is gone before the hives are read below, so the
        // change must have reached the files by then.
        const auto result = common::DeleteRegistryEntry(Open(removed), row.root, row.key, row.value);
        if (row.error == kOk)
            EXPECT_TRUE(result) << result.error().message();
        else
            EXPECT_TRUE(!result && result.error().code() == row.error);
        // Checked for refused removals too: an error must leave the files unchanged.
        EXPECT_EQ(HiveText(removed), HiveText(Expected(row.same_as)));
    }
}

TEST_F(RegistryRemovalTest, TreeDeletionGivesTheRegistryCode) {
    const stdfs::path prefix = Build("tree");
    const auto reg = Open(prefix);
    // This form returns a registry error number, with 0 for success. Sub has no section of its own
    // in the description; it exists as the parent of Deeper and must go together with it.
    EXPECT_EQ(common::DeleteRegistryTree(reg, Root::LocalMachine, "Software\\Adware\\Sub"), 0);
    EXPECT_FALSE(reg.key_exists(Root::LocalMachine, "Software\\Adware\\Sub\\Deeper"));
    EXPECT_TRUE(reg.key_exists(Root::LocalMachine, "Software\\Adware\\Other"));
    EXPECT_EQ(common::DeleteRegistryTree(reg, Root::LocalMachine, "Software\\Adware\\Sub"),
              registry::kErrorFileNotFound);
    // An empty key would mean the whole root, so it is refused; the next check shows that other
    // keys are still there.
    EXPECT_EQ(common::DeleteRegistryTree(reg, Root::LocalMachine, ""), registry::kErrorInvalidParameter);
    EXPECT_TRUE(reg.key_exists(Root::LocalMachine, "Software\\AdwareKeep"));
    // Read after the two failed calls as well, so it also shows that they changed nothing.
    EXPECT_EQ(HiveText(prefix), HiveText(Build("tree-expected", "[-HKLM\\Software\\Adware\\Sub]\n")));
}

// While the target's own wineserver runs it would save its copy of the registry over ours: every removal
// is refused with a clear failure and the registry stays as it was.
TEST_F(RegistryRemovalTest, RefusedWhileTheTargetsWineserverRuns) {
    if (std::system("command -v wineserver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Wine is not installed";
    const stdfs::path prefix = Original("running");
    const std::string before = HiveText(prefix);
    // Opened before the server starts, so the refusal must come from a check made at removal time,
    // not at opening.
    const auto reg = Open(prefix);
    // A shell assignment in front of a command holds for that command alone, which is why the stop
    // line below repeats it before "wineserver -w".
    const std::string env = "WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all ";
    ASSERT_EQ(std::system((env + "wineserver -p").c_str()), 0); // returns once the server listens

    // Results are only collected here and checked after the server is stopped: a failed ASSERT
    // leaves the test at once and would leave the server running.
    const auto value = common::DeleteRegistryEntry(
        reg, Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Adware");
    const auto key = common::DeleteRegistryEntry(reg, Root::LocalMachine, "Software\\Adware", std::nullopt);
    const int tree = common::DeleteRegistryTree(reg, Root::LocalMachine, "Software\\Adware");
    // Read while the server still runs, because a stopping server may write its own copy of the
    // registry.
    const std::string during = HiveText(prefix);
    // -k stops the server and -w waits until it has ended, so nothing still uses the prefix when
    // the temporary folder is removed.
    std::system((env + "wineserver -k; " + env + "wineserver -w").c_str());

    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().code(), qv::ErrorCode::Busy);
    EXPECT_NE(value.error().message().find("wineserver"), std::string::npos) << value.error().message();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().code(), qv::ErrorCode::Busy);
    // The tree form can only return a registry number, so the busy state appears as access denied.
    EXPECT_EQ(tree, registry::kErrorAccessDenied);
    EXPECT_EQ(during, before);
}

TEST_F(RegistryRemovalTest, DwordValues) {
    const auto reg = Open(Build("numbers"));
    struct Row {
        const char* key;
        const char* name;
        std::optional<std::uint32_t> value;
    };
    // The size decides, not the type, and the low byte comes first: 78,56,34,12 reads as
    // 0x12345678 and 61,62,63,00 as 0x00636261. Long has five bytes and gives no value.
    const Row rows[] = {
        {"Software\\Numbers", "Dword", 0x12345678},
        {"Software\\Numbers", "Four", 0x12345678}, // any 4-byte value
        {"Software\\Numbers", "Long", std::nullopt},
        {"Software\\Numbers", "Text", 0x00636261}, // "abc" and its NUL
        {"Software\\Numbers", "Missing", std::nullopt},
        {"Software\\Missing", "Dword", std::nullopt},
        {"Software\\Adware", "Count", 42},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A missing key, a missing value and a wrong size all give the same empty result, so a
        // caller cannot tell them apart.
        EXPECT_EQ(common::ReadRegistryDword(reg, Root::LocalMachine, row.key, row.name), row.value);
    }
}

} // namespace
