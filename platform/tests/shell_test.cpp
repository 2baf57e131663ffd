/*
 * Fills registry hives in a temporary folder, opens a Shell on them and compares the folder paths
 * and environment variables it works out. Folder values can name environment variables, and both
 * come from the registry, so the tests write their keys before they open the Shell. A Shell keeps
 * the environment it was opened with, and one test covers how it reports that the hives have moved
 * on. The last test compares the results with those of a real Wine prefix and is skipped when none
 * is given.
 */
#include "platform/registry.h"
#include "platform/shell.h"
#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace shell = qv::platform::shell;
namespace registry = qv::platform::registry;
namespace stdfs = std::filesystem;
using registry::Root;
using registry::ValueType;

namespace {

using namespace platform_test;

constexpr const char* user_shell_folders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const char* shell_folders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The files need not exist: a registry opened on an empty folder is valid and simply holds no
// values of its own.
registry::HivePaths hives_in(const std::string& dir) {
    return {dir + "/system.reg", dir + "/user.reg", dir + "/userdef.reg"};
}

void set(const registry::Registry& reg, Root root, const std::string& path, const std::string& name,
         const std::string& text, ValueType type = ValueType::String) {
    auto key = reg.create_key(root, path);
    ASSERT_TRUE(key) << key.error().message();
    ASSERT_TRUE(key->set_string(name, text, type));
}

} // namespace

TEST(Shell, FoldersAndEnvironmentFromTheRegistry) {
    TempDir dir;
    auto reg = registry::Registry::open(hives_in(dir.path()));
    ASSERT_TRUE(reg);
    // Desktop is set in both user keys with different texts, which shows that User Shell Folders
    // wins. Personal is set only in Shell Folders, which shows that this key is the fallback.
    const auto X = ValueType::ExpandString;
    set(*reg, Root::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot",
        "D:\\WINNT");
    set(*reg, Root::LocalMachine,
        "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + reg->user_sid(),
        "ProfileImagePath", "D:\\Users\\kim");
    set(*reg, Root::CurrentUser, user_shell_folders, "Desktop", "%USERPROFILE%\\Bureau", X);
    set(*reg, Root::CurrentUser, user_shell_folders, "AppData", "E:\\Roam\\"); // plain text is not expanded
    set(*reg, Root::CurrentUser, user_shell_folders, "Favorites", "%UNSET%\\Fav", X);
    set(*reg, Root::CurrentUser, shell_folders, "Personal", "D:\\Docs");
    set(*reg, Root::CurrentUser, shell_folders, "Desktop", "D:\\stale copy");
    set(*reg, Root::LocalMachine, user_shell_folders, "Common Desktop", "%PUBLIC%\\Desk", X);
    const std::string system_env = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
    set(*reg, Root::LocalMachine, system_env, "PATH", "%SystemRoot%\\system32", X);
    set(*reg, Root::LocalMachine, system_env, "A", "%B%a", X); // refers to a later variable
    set(*reg, Root::LocalMachine, system_env, "B", "%SystemRoot%b", X);
    set(*reg, Root::CurrentUser, "Environment", "TEMP", "%USERPROFILE%\\Tmp", X);
    set(*reg, Root::CurrentUser, "Environment", "Path", "%USERPROFILE%\\bin", X);

    // Opened after the last write, because values written later would not reach this object's
    // environment.
    auto sh = shell::Shell::open(*reg);
    ASSERT_TRUE(sh) << sh.error().message();
    // AppData loses its trailing backslash, and Favorites keeps the variable that has no value.
    // Startup is set nowhere, so it gets a default path below the profile folder. PUBLIC has no
    // value in the registry either and stays on C:, although Windows itself is on D: here.
    struct Row {
        shell::Folder folder;
        std::string path;
    } rows[] = {
        {shell::Folder::Desktop, "D:\\Users\\kim\\Bureau"},
        {shell::Folder::DesktopDirectory, "D:\\Users\\kim\\Bureau"},
        {shell::Folder::AppData, "E:\\Roam"},
        {shell::Folder::Favorites, "%UNSET%\\Fav"},
        {shell::Folder::Personal, "D:\\Docs"},
        {shell::Folder::Startup,
         "D:\\Users\\kim\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
        {shell::Folder::InternetCache, "D:\\Users\\kim\\AppData\\Local\\Microsoft\\Windows\\INetCache"},
        {shell::Folder::CommonDesktopDirectory, "C:\\users\\Public\\Desk"},
        {shell::Folder::CommonAppData, "C:\\ProgramData"},
        {shell::Folder::Windows, "D:\\WINNT"},
        {shell::Folder::System, "D:\\WINNT\\system32"},
        {shell::Folder::ProgramFiles, "C:\\Program Files"},
        {shell::Folder::Profile, "D:\\Users\\kim"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.folder));
        auto path = sh->folder(row.folder);
        ASSERT_TRUE(path) << path.error().message();
        EXPECT_EQ(*path, row.path);
    }
    EXPECT_EQ(sh->folder(static_cast<shell::Folder>(99)).error().code(), qv::ErrorCode::Invalid);

    const auto& env = sh->environment();
    // None of these three is written above as a variable. The drive and windir follow from
    // SystemRoot, "D:\WINNT", and "kim" is the last part of ProfileImagePath.
    EXPECT_EQ(env.get("SystemDrive"), "D:");
    EXPECT_EQ(env.get("windir"), "D:\\WINNT");
    EXPECT_EQ(env.get("USERNAME"), "kim");
    // B becomes "D:\WINNTb" first, then "%B%a" becomes "D:\WINNTba". Expanding the values once in
    // the order they were written would leave %B% in A.
    EXPECT_EQ(env.get("A"), "D:\\WINNTba");
    // PATH is the one name set for both machine and user: the two values are expanded and joined
    // with a semicolon, the machine's first, though the user's is spelled "Path".
    EXPECT_EQ(env.get("PATH"), "D:\\WINNT\\system32;D:\\Users\\kim\\bin");
    // The backslash at the end is added by temp_folder; the variable TEMP itself has none, as the
    // next check shows.
    EXPECT_EQ(sh->temp_folder(), "D:\\Users\\kim\\Tmp\\");
    EXPECT_EQ(env.expand("%TEMP%\\x.tmp"), "D:\\Users\\kim\\Tmp\\x.tmp");
}

TEST(Shell, AnEmptyRegistryGivesWinesDefaults) {
    TempDir dir;
    auto reg = registry::Registry::open(hives_in(dir.path()));
    ASSERT_TRUE(reg);
    auto sh = shell::Shell::open(*reg);
    ASSERT_TRUE(sh);
    EXPECT_EQ(sh->folder(shell::Folder::Windows).value_or(""), "C:\\windows");
    EXPECT_EQ(sh->folder(shell::Folder::Profile).value_or(""), "C:\\users\\user");
    EXPECT_EQ(sh->folder(shell::Folder::Cookies).value_or(""),
              "C:\\users\\user\\AppData\\Local\\Microsoft\\Windows\\INetCookies");
    // With neither TEMP nor TMP in the registry, the profile folder serves as the temporary
    // folder.
    EXPECT_EQ(sh->temp_folder(), "C:\\users\\user\\");
}

// A shell's environment stays current until the registry reads a hive file anew or changes one: a write
// through the same registry, or another writer's file put in place of a hive (what Wine does), makes the
// shell say so, and a shell opened then is current again, with the new value.
TEST(Shell, TheEnvironmentIsCurrentUntilAHiveChanges) {
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything and get the
        // registry and the folder as arguments.
        void (*change)(const registry::Registry& reg, const std::string& dir);
        bool current;
    };
    const Row rows[] = {
        {"nothing changed", [](const registry::Registry&, const std::string&) {}, true},
        {"the same registry wrote the user hive",
         [](const registry::Registry& reg, const std::string&) {
             set(reg, Root::CurrentUser, "Environment", "TOOLS", "D:\\new");
         },
         false},
        {"another writer replaced the user hive",
         [](const registry::Registry&, const std::string& dir) {
             // A second Registry on the same files plays the other program. Its write must have
             // reached the hive file by the time this lambda returns and other is destroyed.
             auto other = registry::Registry::open(hives_in(dir));
             ASSERT_TRUE(other);
             set(*other, Root::CurrentUser, "Environment", "TOOLS", "D:\\new");
         },
         false},
        {"another writer replaced the system hive",
         [](const registry::Registry&, const std::string& dir) {
             // The key written here has nothing to do with the environment, yet the shell is
             // expected to be out of date: the test is whether a hive changed, not whether a
             // variable did.
             auto other = registry::Registry::open(hives_in(dir));
             ASSERT_TRUE(other);
             set(*other, Root::LocalMachine, "Software\\Glimmer", "Name", "glim");
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        auto reg = registry::Registry::open(hives_in(dir.path()));
        ASSERT_TRUE(reg);
        set(*reg, Root::CurrentUser, "Environment", "TOOLS", "D:\\old");
        auto sh = shell::Shell::open(*reg);
        ASSERT_TRUE(sh);
        EXPECT_TRUE(sh->environment_current());
        // A failed ASSERT inside change leaves only that function, so the wrapper is needed to end
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(row.change(*reg, dir.path()));
        EXPECT_EQ(sh->environment_current(), row.current);
        // The old shell reports that it is out of date but does not take in the new value.
        EXPECT_EQ(sh->environment().get("TOOLS"), "D:\\old");

        // Uses the same registry object as before, so that object must have picked up a hive file
        // replaced behind its back.
        auto again = shell::Shell::open(*reg);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->environment_current());
        // The expected value hangs on the row's name: only the two rows with "user hive" in it
        // change TOOLS. Renaming a row can therefore change what is checked.
        const bool toolsChanged = std::string(row.name).find("user hive") != std::string::npos;
        EXPECT_EQ(again->environment().get("TOOLS"), toolsChanged ? "D:\\new" : "D:\\old");
    }
}

// Wine wrote both the unexpanded folders and their expanded copies: ours must expand to Wine's.
TEST(ShellWine, FoldersExpandAsWineExpandedThem) {
    const char* prefix = std::getenv("QV_WINE_PREFIX");
    // An unset variable, an empty one and a folder without system.reg all lead to the skip.
    if (!prefix || !*prefix || !stdfs::exists(stdfs::path(prefix) / "system.reg"))
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    // The hives are copied first, so the registry opened below works on files other than the
    // prefix's own.
    TempDir dir;
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
        stdfs::copy_file(stdfs::path(prefix) / name, stdfs::path(dir.path()) / name);
    auto reg = registry::Registry::open(hives_in(dir.path()));
    ASSERT_TRUE(reg);
    auto sh = shell::Shell::open(*reg);
    ASSERT_TRUE(sh);

    struct Row {
        shell::Folder folder;
        Root root;
        const char* value;
    } rows[] = {
        {shell::Folder::Desktop, Root::CurrentUser, "Desktop"},
        {shell::Folder::AppData, Root::CurrentUser, "AppData"},
        {shell::Folder::LocalAppData, Root::CurrentUser, "Local AppData"},
        {shell::Folder::Startup, Root::CurrentUser, "StartUp"},
        {shell::Folder::Programs, Root::CurrentUser, "Programs"},
        {shell::Folder::StartMenu, Root::CurrentUser, "Start Menu"},
        {shell::Folder::Recent, Root::CurrentUser, "Recent"},
        {shell::Folder::Personal, Root::CurrentUser, "Personal"},
        {shell::Folder::Favorites, Root::CurrentUser, "Favorites"},
        {shell::Folder::InternetCache, Root::CurrentUser, "Cache"},
        {shell::Folder::Cookies, Root::CurrentUser, "Cookies"},
        {shell::Folder::History, Root::CurrentUser, "History"},
        {shell::Folder::CommonAppData, Root::LocalMachine, "Common AppData"},
        {shell::Folder::CommonDesktopDirectory, Root::LocalMachine, "Common Desktop"},
        {shell::Folder::CommonPrograms, Root::LocalMachine, "Common Programs"},
        {shell::Folder::CommonStartup, Root::LocalMachine, "Common StartUp"},
        {shell::Folder::CommonStartMenu, Root::LocalMachine, "Common Start Menu"},
        {shell::Folder::CommonFavorites, Root::LocalMachine, "Common Favorites"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // The expected path is read straight from Shell Folders, where Wine keeps the expanded
        // copies, while the shell prefers User Shell Folders and expands it itself. The comparison
        // would prove little if both sides came from one key.
        auto wine = reg->open_key(row.root, shell_folders);
        ASSERT_TRUE(wine);
        auto expected = wine->query_string(row.value);
        ASSERT_TRUE(expected);
        EXPECT_EQ(sh->folder(row.folder).value_or(""), *expected);
    }
    // Wine's logon variables agree with ours.
    auto logon = reg->open_key(Root::CurrentUser, "Volatile Environment");
    ASSERT_TRUE(logon);
    for (const char* name : {"USERPROFILE", "APPDATA", "LOCALAPPDATA", "USERNAME"}) {
        SCOPED_TRACE(name);
        // The "?" stands in for a logon value that Wine did not write, so a missing name shows up
        // as a mismatch.
        EXPECT_EQ(sh->environment().get(name), logon->query_string(name).value_or("?"));
    }
    auto user_env = reg->open_key(Root::CurrentUser, "Environment");
    ASSERT_TRUE(user_env);
    // Where a prefix has different values for TMP and TEMP, this holds only if TMP is preferred.
    EXPECT_EQ(sh->temp_folder(), user_env->query_string("TMP").value_or("?") + "\\");
}
