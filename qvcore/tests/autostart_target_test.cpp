/*
 * Checks how raw autostart strings are reduced to one lower-case target (a file path, a bare name
 * or a class ID), and which targets count as present. Each test walks a table of inputs and
 * expected results, and SCOPED_TRACE prints the input of a row that fails while the remaining rows
 * still run. Where a result is optional, std::nullopt says that no target was recognised, which is
 * not the same as an empty target. The tests share nothing but one constant set of folders, so
 * their order does not matter.
 */
#include "survey/autostart_target.h"

#include <gtest/gtest.h>

namespace {

// The folders are given in mixed case on purpose: the expected paths built from them are lower
// case, so the result must be lowered after the folder is put in.
const AutostartFolders kFolders{"C:\\windows", "C:\\windows\\system32", "C:\\Program Files"};

TEST(AutostartTarget, CommandLinesGiveTheFileTheyRun) {
    struct Row {
        const char* data;
        RunList list;
        // The two rows with empty data differ only in their list: Plain expects an empty string,
        // Policy expects no target.
        std::optional<std::string> target;
    };
    const Row rows[] = {
        {"\"C:\\Program Files\\Glim\\glim.exe\" /tray", RunList::Plain, "c:\\program files\\glim\\glim.exe"},
        {"C:\\GLIM\\GLIM.COM -q", RunList::Plain, "c:\\glim\\glim.com"},
        // rundll32 with a quoted DLL and an entry point: the DLL alone.
        {"rundll32.exe \"C:\\Glim\\glimhook.dll\",Start", RunList::Plain, "c:\\glim\\glimhook.dll"},
        {"RUNDLL32 C:\\Glim\\glimhook.dll,Start", RunList::Plain, "c:\\glim\\glimhook.dll"},
        // rundll32 by its full path keeps its folder in front of the DLL: two drive specifications.
        {"C:\\windows\\system32\\rundll32.exe C:\\Glim\\a.dll,Run", RunList::Plain,
         "c:\\windows\\system32\\c:\\glim\\a.dll"},
        // ".exe" wins over ".dll" wherever each stands.
        {"C:\\Glim\\loader.dll C:\\Glim\\host.exe", RunList::Plain,
         "c:\\glim\\loader.dll c:\\glim\\host.exe"},
        {"C:\\Glim\\start.url", RunList::Plain, "c:\\glim\\start.url"},
        {"C:\\Glim\\start.lnk", RunList::Plain, "c:\\glim\\start.lnk"},
        {"", RunList::Plain, ""},
        {"", RunList::Policy, std::nullopt},
        {"C:\\Glim\\readme.txt", RunList::Plain, std::nullopt},
        {"\\\\server\\share\\tool.exe", RunList::Policy, "\\\\server\\share\\tool.exe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data);
        EXPECT_EQ(CommandLineTarget(row.data, row.list), row.target);
    }
}

TEST(AutostartTarget, UninstallAndExtensionValues) {
    // The quotes go and the text is cut after the extension, so the /S switch is lost. The blank
    // inside the quoted folder name must not end the path.
    EXPECT_EQ(UninstallTarget("\"C:\\Program Files\\Glim\\Uninst.EXE\" /S"),
              "c:\\program files\\glim\\uninst.exe");
    // A bare program name stays bare; no folder is put in front of it.
    EXPECT_EQ(UninstallTarget("MsiExec.exe /X{1234}"), "msiexec.exe");
    EXPECT_EQ(UninstallTarget("C:\\Glim\\remove.com"), "c:\\glim\\remove.com");
    // .exe and .com give a target here, .bat gives none.
    EXPECT_EQ(UninstallTarget("C:\\Glim\\remove.bat"), std::nullopt);

    struct Row {
        const char* name;
        const char* data;
        // The value's name decides how its data is read: class IDs keep their braces, Exec takes
        // the .exe and drops the arguments, and the icon values drop the index after the comma.
        std::optional<std::string> key;
    };
    const Row rows[] = {
        {"CLSID", "{1FBA04EE-3024-11D2-8F1F-0000F87ABD16}", "{1fba04ee-3024-11d2-8f1f-0000f87abd16}"},
        {"BandClsid", "{ABC}", "{abc}"},
        {"Exec", "\"C:\\Glim\\glim.exe\" /show", "c:\\glim\\glim.exe"},
        {"Exec", "C:\\Glim\\page.htm", std::nullopt},
        {"Icon", "C:\\Glim\\glim.ico,1", "c:\\glim\\glim.ico"},
        {"HotIcon", "C:\\Glim\\glim.dll,2", "c:\\glim\\glim.dll"},
        {"Icon", "C:\\Glim\\glim.url", std::nullopt},
    };
    for (const Row& row : rows) {
        // The trace needs both parts, because Exec and Icon stand in several rows with different
        // results.
        SCOPED_TRACE(std::string(row.name) + "=" + row.data);
        EXPECT_EQ(ExtensionTarget(row.name, row.data), row.key);
    }
}

TEST(AutostartTarget, SystemPathsBecomeAbsolute) {
    struct Row {
        const char* data;
        // The kind changes the result for equal input: %ProgramFiles% is expanded for AppPaths but
        // left standing for Service. Quotes stay in the AppPaths result and are stripped from the
        // Service one.
        SystemPath kind;
        const char* target;
    };
    const Row rows[] = {
        {"\\??\\C:\\Glim\\glimdrv.sys", SystemPath::Service, "c:\\glim\\glimdrv.sys"},
        {"system32\\drivers\\glim.sys", SystemPath::Service, "c:\\windows\\system32\\drivers\\glim.sys"},
        {"\\SystemRoot\\System32\\drivers\\glim.sys", SystemPath::Service,
         "c:\\windows\\system32\\drivers\\glim.sys"},
        {"%SystemRoot%\\System32\\svchost.exe -k netsvcs", SystemPath::Service,
         "c:\\windows\\system32\\svchost.exe"},
        // %SystemRoot% is the Windows folder, not system32.
        {"%SystemRoot%\\glimsvc.exe", SystemPath::Service, "c:\\windows\\glimsvc.exe"},
        {"SystemRoot\\glimsvc.exe", SystemPath::Service, "c:\\windows\\glimsvc.exe"},
        // Prefixes count only up to a separator.
        {"system32x\\glim.sys", SystemPath::Service, "system32x\\glim.sys"},
        {"systemrootkit.sys", SystemPath::Service, "systemrootkit.sys"},
        {"\"C:\\Program Files\\Glim\\glimsvc.exe\" -service", SystemPath::Service,
         "c:\\program files\\glim\\glimsvc.exe"},
        // A dot in a folder name is not the file's extension.
        {"C:\\Glimmer.Bar\\svc.exe /run", SystemPath::Service, "c:\\glimmer.bar\\svc.exe"},
        {"C:\\Glim\\svchostlike", SystemPath::Service, "c:\\glim\\svchostlike"},
        {"%ProgramFiles%\\Glim\\glim.exe", SystemPath::AppPaths, "c:\\program files\\glim\\glim.exe"},
        {"%ProgramFiles%\\Glim\\glim.exe", SystemPath::Service, "%programfiles%\\glim\\glim.exe"},
        {"\"C:\\Glim\\glim.exe\"", SystemPath::AppPaths, "\"c:\\glim\\glim.exe\""},
        {"", SystemPath::Service, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data);
        EXPECT_EQ(SystemPathTarget(row.data, row.kind, kFolders), row.target);
    }
    // A bare DLL name is placed in system32, while a name that already has a drive is only
    // lowered.
    EXPECT_EQ(NotifyTarget("GlimNotify.dll", kFolders), "c:\\windows\\system32\\glimnotify.dll");
    EXPECT_EQ(NotifyTarget("C:\\Glim\\Notify.DLL", kFolders), "c:\\glim\\notify.dll");
}

TEST(AutostartTarget, OnlyOneDrivePathIsLookedFor) {
    struct Row {
        const char* path;
        // False is the answer for one complete drive path, the first row. The path with two drive
        // specifications is the kind of result the rundll32 row above produces, and it counts as
        // present.
        bool present;
    };
    const Row rows[] = {
        {"c:\\glim\\glim.exe", false},
        {"", true},
        {"glim.exe", true},
        {"\\\\server\\share\\glim.exe", true},
        {"%programfiles%\\glim\\glim.exe", true},
        {"c:\\windows\\system32\\c:\\glim\\a.dll", true},
        {"c:", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(TargetCountsAsPresent(row.path), row.present);
    }
}

} // namespace
