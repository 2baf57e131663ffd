// The trace expansion over a target where one class is registered in every place a class is looked for,
// and one file is named from every place a file is looked for: the survey fills the maps, the expansion
// lists each place in its order and spelling.

#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/rule_file.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "survey/trace_places.h"
#include "target_engine.h"
#include "targetgen/targetgen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kClass = "{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}";
constexpr const char* kBar = "C:\\Program Files\\Glimmer Bar";
constexpr const char* kBarExe = "c:\\program files\\glimmer bar\\glimbar.exe";

// Every place of a class: its own registration, then the browser and shell places.
constexpr const char* kClassPlaces = R"(
dir C:\Program Files\Glimmer Bar
file C:\Program Files\Glimmer Bar\glimbho.dll = MZ
file C:\Program Files\Glimmer Bar\glimbho.tlb = MSFT
file C:\windows\Downloaded Program Files\glimbho.inf = [version]
[HKCR\CLSID\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\Program Files\GLIMME~1\GlimBho.dll
[HKCR\CLSID\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}\ProgID]
@ = sz:Glimmer.Bho.1
[HKCR\CLSID\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}\AppID]
@ = sz:{6F1C2A7E-2222-4D0A-B5E8-2C71F04D9A13}
[HKCR\CLSID\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}\VersionIndependentProgID]
@ = sz:Glimmer.Bho
[HKCR\CLSID\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}\TypeLib]
@ = sz:{6F1C2A7E-3333-4D0A-B5E8-2C71F04D9A13}
[HKCR\Glimmer.Bho.1\CLSID]
@ = sz:{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}
[HKCR\Glimmer.Bho\CLSID]
@ = sz:{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}
[HKCR\{6F1C2A7E-2222-4D0A-B5E8-2C71F04D9A13}]
[HKCR\TypeLib\{6F1C2A7E-3333-4D0A-B5E8-2C71F04D9A13}\1.0\0\win32]
@ = sz:C:\Program Files\Glimmer Bar\glimbho.tlb
[HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\CLSID\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}]
[HKLM\SOFTWARE\Microsoft\Internet Explorer\Extensions\{6F1C2A7E-4444-4D0A-B5E8-2C71F04D9A13}]
CLSID = sz:{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}
[HKCU\Software\Microsoft\Internet Explorer\Extensions\CmdMapping]
{6F1C2A7E-4444-4D0A-B5E8-2C71F04D9A13} = dword:8193
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\ModuleUsage\C:/Program Files/Glimmer Bar/glimbho.dll]
{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13} = dword:1
[HKCU\Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}]
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\policies\Ext\CLSID]
{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13} = sz:1
[HKLM\SOFTWARE\Microsoft\Code Store Database\Distribution Units\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}\DownloadInformation]
INF = sz:C:\windows\Downloaded Program Files\glimbho.inf
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}]
[HKLM\SOFTWARE\Microsoft\Internet Explorer\Toolbar]
{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13} = sz:
[HKCU\Software\Microsoft\Internet Explorer\Toolbar\WebBrowser]
{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13} = hex:01
[HKCU\Software\Microsoft\Internet Explorer\Toolbar\ShellBrowser]
{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13} = hex:01
[HKLM\SOFTWARE\Microsoft\Internet Explorer\Explorer Bars\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}]
[HKCU\Software\Microsoft\Internet Explorer\Explorer Bars\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}]
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Management\ARPCache\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}]
[HKLM\Software\Microsoft\Internet Explorer\URLSearchHooks]
{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13} = sz:
[HKCU\Software\Microsoft\Internet Explorer\URLSearchHooks]
{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13} = sz:
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Shell Extensions\Approved]
{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13} = sz:Glimmer Bar
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\ShellExecuteHooks]
{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13} = sz:
[HKLM\SOFTWARE\Microsoft\Internet Explorer\Extensions\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}]
[HKCU\Software\Microsoft\Internet Explorer\Extensions\{6F1C2A7E-1111-4D0A-B5E8-2C71F04D9A13}]
)";

// Every place that names a file.
constexpr const char* kFilePlaces = R"(
file C:\Program Files\Glimmer Bar\glimbar.exe = MZ
file C:\windows\system32\userinit.exe = MZ
copy C:\users\user\Desktop\Glimmer Bar.lnk = wine-glimbar.lnk
copy C:\users\user\AppData\Roaming\Microsoft\Windows\Start Menu\Glimmer Bar.lnk = wine-glimbar.lnk
file C:\users\user\Favorites\Glimmer\Glimmer Home.url = [InternetShortcut]
line C:\users\user\Favorites\Glimmer\Glimmer Home.url = URL=http://start.glimmer.example/home/index.html
line C:\users\user\Favorites\Glimmer\Glimmer Home.url = IconFile=%ProgramFiles%\GLIMMER BAR\glimbar.exe
dir C:\users\user\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Glimmer Bar
dir C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Glimmer Bar
[HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon]
Userinit = sz:C:\windows\system32\userinit.exe,C:\Program Files\Glimmer Bar\glimbar.exe,
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\glimbar.exe]
@ = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKLM\SOFTWARE\Microsoft\Internet Explorer\Extensions\{6F1C2A7E-5555-4D0A-B5E8-2C71F04D9A13}]
Exec = sz:"C:\Program Files\Glimmer Bar\glimbar.exe" /show
[HKCU\Software\Microsoft\Internet Explorer\Extensions\CmdMapping]
{6F1C2A7E-5555-4D0A-B5E8-2C71F04D9A13} = dword:8194
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\ModuleUsage\C:/Program Files/Glimmer Bar/glimbar.exe]
.Owner = sz:glimbar
[HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon\Notify\glimnotify]
DLLName = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKLM\System\CurrentControlSet\Services\glimsvc]
ImagePath = sz:"C:\Program Files\Glimmer Bar\glimbar.exe" -service
[HKLM\System\CurrentControlSet\Enum\Root\LEGACY_GLIMSVC]
[HKLM\System\ControlSet001\Services\glimsvc]
[HKLM\System\ControlSet002\Enum\Root\LEGACY_GLIMSVC]
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs]
C:\Program Files\Glimmer Bar\glimbar.exe = dword:1
[HKCU\Software\Microsoft\Windows\ShellNoRoam\MUICache]
C:\Program Files\Glimmer Bar\glimbar.exe = sz:Glimmer Bar
[HKU\.DEFAULT\Software\Microsoft\Windows\ShellNoRoam\MUICache]
C:\Program Files\Glimmer Bar\glimbar.exe = sz:Glimmer Bar
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run]
Glimmer = sz:"C:\Program Files\Glimmer Bar\glimbar.exe" /tray
[HKU\.DEFAULT\SOFTWARE\Microsoft\Windows\CurrentVersion\Run]
Glimmer = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce]
Glimmer = sz:C:\Program Files\Glimmer Bar\glimbar.exe /once
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnceEx]
Glimmer = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunServices]
Glimmer = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunServicesOnce]
Glimmer = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run]
Glimmer = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Runonce]
Glimmer = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Glimmer Bar]
UninstallString = sz:"C:\Program Files\Glimmer Bar\glimbar.exe" /uninstall
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Management\ARPCache\Glimmer Bar]
[HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Glimmer Bar]
UninstallString = sz:C:\Program Files\Glimmer Bar\glimbar.exe /uninstall
[HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\App Management\ARPCache\Glimmer Bar]
[HKLM\SYSTEM\CurrentControlSet\Services\WinSock2\Parameters\Protocol_Catalog9\Catalog_Entries\000000000013]
PackedCatalogItem = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\policies\Explorer\Run]
Glimmer = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\policies\Explorer\Run]
Glimmer = sz:C:\Program Files\Glimmer Bar\glimbar.exe
[HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\MenuOrder\Start Menu\Programs\Glimmer Bar]
[HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\MenuOrder\Start Menu2\Programs\Glimmer Bar]
)";

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

class TraceExpansionTest : public ::testing::Test {
protected:
    void Build(const std::string& description) {
        targetgen::Options options;
        options.source_folder = qvcore_test::LinkFixtureFolder();
        ASSERT_NO_FATAL_FAILURE(m_target.Build(description, options));
        m_engine.Init();
        ASSERT_TRUE(CollectUnlinkedObjects(m_engine));
    }

    std::string Prefix() const { return m_target.Prefix(); }

    ScanResultRecord Fresh() {
        ScanResultRecord record{};
        record.status = kScanStatusNothing;
        return record;
    }

    qvcore_test::TargetEngine m_target;
    CScanEngine& m_engine = m_target.engine;
};

TEST_F(TraceExpansionTest, AClassIsFollowedToEveryPlaceInOrder) {
    Build(kClassPlaces);
    ScanResultRecord record = Fresh();
    CTextString traces;
    auto added = AddClsidTraces(m_engine, record, CTextString(kClass), traces);
    ASSERT_TRUE(added);
    EXPECT_TRUE(*added);
    const std::string c = kClass;
    const std::string expected = Lines({
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage \"C:/Program Files/Glimmer "
        "Bar/glimbho.dll\"",
        "HKCR\\CLSID\\" + c,
        "HKCR\\Glimmer.Bho.1",
        "HKCR\\{6F1C2A7E-2222-4D0A-B5E8-2C71F04D9A13}",
        "HKCR\\Glimmer.Bho",
        "HKCR\\TypeLib\\{6F1C2A7E-3333-4D0A-B5E8-2C71F04D9A13}",
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CLSID\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\{6F1C2A7E-4444-4D0A-B5E8-2C71F04D9A13}",
        "HKCU\\Software\\Microsoft\\Internet "
        "Explorer\\Extensions\\CmdMapping\\{6F1C2A7E-4444-4D0A-B5E8-2C71F04D9A13}",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage\\C:/Program Files/Glimmer "
        "Bar/glimbho.dll \"" +
            c + "\"",
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Ext\\CLSID\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\" + c,
        "HKCU\\Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser\\" + c,
        "HKCU\\Software\\Microsoft\\Internet Explorer\\Toolbar\\ShellBrowser\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Explorer Bars\\" + c,
        "HKCU\\Software\\Microsoft\\Internet Explorer\\Explorer Bars\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\" + c,
        "HKLM\\Software\\Microsoft\\Internet Explorer\\URLSearchHooks\\" + c,
        "HKCU\\Software\\Microsoft\\Internet Explorer\\URLSearchHooks\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks\\" + c,
        "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\" + c,
        "HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\" + c,
    });
    EXPECT_EQ(std::string(traces.View()), expected);
    // The server found under its short name, and the type library and INF files, in their long forms.
    EXPECT_EQ(
        std::string(m_engine.Repair().serverFiles.View()),
        Lines({"c:\\program files\\glimmer bar\\glimbho.dll", "c:\\program files\\glimmer bar\\glimbho.tlb",
               "c:\\windows\\downloaded program files\\glimbho.inf"}));
    EXPECT_EQ(record.status, kScanStatusDetected);
    EXPECT_EQ(record.traceCount, 29);
    EXPECT_EQ(m_engine.Repair().tracesAdded, 1);

    // A second call lists again only the class key and the places never marked.
    ScanResultRecord again = Fresh();
    CTextString second;
    ASSERT_TRUE(AddClsidTraces(m_engine, again, CTextString(kClass), second));
    EXPECT_EQ(
        std::string(second.View()),
        Lines({"HKCR\\CLSID\\" + c,
               "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage\\C:/Program Files/Glimmer "
               "Bar/glimbho.dll \"" +
                   c + "\"",
               "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\" + c,
               "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Ext\\CLSID\\" + c}));
}

TEST_F(TraceExpansionTest, AFileIsFollowedToEveryPlaceInOrder) {
    Build(kFilePlaces);
    ScanResultRecord record = Fresh();
    CTextString traces;
    auto added = AddRegistryTraces(m_engine, record, CTextString(kBarExe), traces);
    ASSERT_TRUE(added);
    EXPECT_TRUE(*added);
    const std::string run = " \"Glimmer=";
    const std::string exe = "C:\\Program Files\\Glimmer Bar\\glimbar.exe";
    const std::string expected = Lines({
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\glimbar.exe",
        "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\{6F1C2A7E-5555-4D0A-B5E8-2C71F04D9A13}",
        "HKCU\\Software\\Microsoft\\Internet "
        "Explorer\\Extensions\\CmdMapping\\{6F1C2A7E-5555-4D0A-B5E8-2C71F04D9A13}",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage \"C:/Program Files/Glimmer "
        "Bar/glimbar.exe\"",
        "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify\\glimnotify",
        "HKLM\\SYSTEM\\CurrentControlSet\\Services\\glimsvc",
        "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_glimsvc",
        "HKLM\\SYSTEM\\ControlSet001\\Services\\glimsvc",
        "HKLM\\SYSTEM\\ControlSet002\\Enum\\Root\\LEGACY_glimsvc",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs \"" + exe + "\"",
        "HKCU\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache \"" + exe + "\"",
        "HKU\\.DEFAULT\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache \"" + exe + "\"",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run" + run + "\"" + exe + "\" /tray\"",
        "HKU\\.DEFAULT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run" + run + exe + "\"",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce" + run + exe + " /once\"",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx" + run + exe + "\"",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices" + run + exe + "\"",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce" + run + exe + "\"",
        "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run" + run + exe + "\"",
        "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Runonce" + run + exe + "\"",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glimmer Bar",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\Glimmer Bar",
        "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glimmer Bar",
        "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\Glimmer Bar",
        "HKLM\\SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters\\Protocol_Catalog9\\Catalog_"
        "Entries\\"
        "000000000013",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run" + run + exe + "\"",
        "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run" + run + exe + "\"",
    });
    EXPECT_EQ(std::string(traces.View()), expected);
    EXPECT_EQ(record.traceCount, 27);
    EXPECT_EQ(record.status, kScanStatusDetected);
    // The Userinit value names it: taken out by the repair, never counted.
    EXPECT_EQ(std::string(m_engine.Repair().userinitFiles.View()), std::string(kBarExe) + "|");
    // Shortcuts on the desktop, in the start menu and (in a sub-folder) among the favourites.
    EXPECT_EQ(std::string(m_engine.Repair().shortcutFiles.View()),
              Lines({"c:\\users\\user\\desktop\\glimmer bar.lnk",
                     "c:\\users\\user\\appdata\\roaming\\microsoft\\windows\\start menu\\glimmer bar.lnk",
                     "c:\\users\\user\\favorites\\glimmer\\glimmer home.url"}));

    // Reported once a scan: a second detection of the same file lists nothing.
    ScanResultRecord again = Fresh();
    CTextString second;
    ASSERT_TRUE(AddRegistryTraces(m_engine, again, CTextString(kBarExe), second));
    EXPECT_EQ(std::string(second.View()), "");
    EXPECT_EQ(again.traceCount, 0);
}

// A file no reference store names is answered from an index of their paths; a store that gains the path
// afterwards (the survey run again) is read anew, never answered from the old index.
TEST_F(TraceExpansionTest, AFileNamedAfterAnEarlierLookupIsStillFollowed) {
    Build(kFilePlaces);
    const std::string late = "c:\\program files\\glimmer bar\\glimlate.exe";
    ScanResultRecord first = Fresh();
    CTextString none;
    ASSERT_TRUE(AddRegistryTraces(m_engine, first, CTextString(late), none));
    EXPECT_EQ(std::string(none.View()), "");
    EXPECT_EQ(first.traceCount, 0);

    const std::string appPath = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\glimlate.exe";
    m_engine.Refs().appPaths.SetEntry(late, "VALUE", appPath);
    m_engine.Refs().userinit.SetEntry(late, "R", "HKLM\\x \"Userinit=" + late + "\"");
    ScanResultRecord second = Fresh();
    CTextString traces;
    auto added = AddRegistryTraces(m_engine, second, CTextString(late), traces);
    ASSERT_TRUE(added);
    EXPECT_TRUE(*added);
    EXPECT_EQ(std::string(traces.View()), Lines({appPath}));
    EXPECT_EQ(second.traceCount, 1);
    EXPECT_NE(std::string(m_engine.Repair().userinitFiles.View()).find(late + "|"), std::string::npos);
}

// A store made a copy of another that was filled before the index was read holds keys the index lacks:
// the copy counts as a change of its keys, however old its source.
TEST_F(TraceExpansionTest, AStoreReplacedByAnOlderCopyIsReadAnew) {
    Build(kFilePlaces);
    const std::string late = "c:\\program files\\glimmer bar\\glimcopy.exe";
    const std::string appPath = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\glimcopy.exe";
    CKeyedStringStore older = m_engine.Refs().appPaths;
    older.SetEntry(late, "VALUE", appPath);
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved);
        CKeyedStringStore copy = older;
        ScanResultRecord first = Fresh();
        CTextString none;
        ASSERT_TRUE(AddRegistryTraces(m_engine, first, CTextString(late), none));
        EXPECT_EQ(std::string(none.View()), "");

        if (moved)
            m_engine.Refs().appPaths = std::move(copy);
        else
            m_engine.Refs().appPaths = copy;
        ScanResultRecord second = Fresh();
        CTextString traces;
        ASSERT_TRUE(AddRegistryTraces(m_engine, second, CTextString(late), traces));
        EXPECT_EQ(std::string(traces.View()), Lines({appPath}));
        m_engine.Refs().appPaths.RemoveEntry(late, "VALUE");
        m_engine.Scan().reported.Clear();
    }
}

TEST_F(TraceExpansionTest, AProgramFolderBringsItsStartMenuFoldersAndMenuOrder) {
    Build(kFilePlaces);
    ScanResultRecord record = Fresh();
    CTextString traces;
    CTextString folder(CScanEngine::ToLower(kBar));
    auto added = AddFolderTraces(m_engine, record, folder, traces);
    ASSERT_TRUE(added);
    EXPECT_FALSE(*added);
    EXPECT_EQ(
        std::string(traces.View()),
        Lines(
            {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs\\"
             "glimmer bar",
             "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start "
             "Menu2\\Programs\\"
             "glimmer bar"}));
    EXPECT_EQ(
        std::string(m_engine.Repair().programFolders.View()),
        Lines({"C:\\users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\glimmer bar",
               "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\glimmer bar"}));
    EXPECT_EQ(record.traceCount, 4);

    struct Row {
        const char* folder;
    };
    // Not under a folder of programs, a file rather than a folder (a name with a dot, even a folder's),
    // a path ending in a separator, or a programs folder itself.
    const Row none[] = {{"c:\\glimmer bar"},
                        {"c:\\program files\\glimmer bar\\glimbar.exe"},
                        {"c:\\program files\\glimmer.bar"},
                        {"c:\\program files\\glimmer bar\\"},
                        {"c:\\program files"},
                        {"c:\\users\\user\\appdata\\roaming\\microsoft\\windows\\start menu\\programs"}};
    for (const Row& row : none) {
        SCOPED_TRACE(row.folder);
        ScanResultRecord r = Fresh();
        CTextString list;
        m_engine.Repair().programFolders.Empty();
        ASSERT_TRUE(AddFolderTraces(m_engine, r, CTextString(row.folder), list));
        EXPECT_EQ(std::string(list.View()), "");
        EXPECT_EQ(std::string(m_engine.Repair().programFolders.View()), "");
    }
}

// Names a class's registration gives that are not its own never put another tree on the list, and a
// service key of the user's hive derives no machine keys.
TEST_F(TraceExpansionTest, NamesThatAreNotTheItemsOwnAreLeftAlone) {
    Build(R"(
[HKCR\CLSID\{6F1C2A7E-6666-4D0A-B5E8-2C71F04D9A13}\ProgID]
@ = sz:exefile
[HKCR\CLSID\{6F1C2A7E-6666-4D0A-B5E8-2C71F04D9A13}\VersionIndependentProgID]
@ = sz:CLSID
[HKCR\CLSID\{6F1C2A7E-6666-4D0A-B5E8-2C71F04D9A13}\AppID]
@ = sz:Interface
[HKCR\CLSID\{6F1C2A7E-6666-4D0A-B5E8-2C71F04D9A13}\TypeLib]
@ = sz:..
[HKCR\exefile\shell\open\command]
@ = sz:"%1" %*
[HKCR\Interface]
file C:\Glim\svc.exe = MZ
[HKCU\System\CurrentControlSet\Services\glimuser]
ImagePath = sz:C:\Glim\svc.exe
[HKLM\System\CurrentControlSet\Enum\Root\LEGACY_]
[HKLM\System\ControlSet001\Services]
)");
    ScanResultRecord record = Fresh();
    CTextString traces;
    ASSERT_TRUE(
        AddClsidTraces(m_engine, record, CTextString("{6F1C2A7E-6666-4D0A-B5E8-2C71F04D9A13}"), traces));
    EXPECT_EQ(std::string(traces.View()), "HKCR\\CLSID\\{6F1C2A7E-6666-4D0A-B5E8-2C71F04D9A13}\r\n");

    ScanResultRecord file = Fresh();
    CTextString fileTraces;
    ASSERT_TRUE(AddRegistryTraces(m_engine, file, CTextString("c:\\glim\\svc.exe"), fileTraces));
    EXPECT_EQ(std::string(fileTraces.View()), "HKCU\\SYSTEM\\CurrentControlSet\\Services\\glimuser\r\n");
}

// A class's registration read where it lies: a class without a server (no key, or a key without a
// default value) still lists its names; the user's classes stand over the machine's, their server and
// ProgID taken from the user's hive; names in code page 949 (one with a trail byte that is an ASCII
// capital) are found and listed as the registry spells them.
TEST_F(TraceExpansionTest, AClassRegistrationIsReadWhereItLies) {
    Build(R"(
file C:\Glim\user.dll = MZ
file C:\Glim\machine.dll = MZ
[HKCR\CLSID\{6F1C2A7E-A001-4D0A-B5E8-2C71F04D9A13}\ProgID]
@ = sz:Glim.NoServer
[HKCR\Glim.NoServer\CLSID]
@ = sz:{6F1C2A7E-A001-4D0A-B5E8-2C71F04D9A13}
[HKCR\CLSID\{6F1C2A7E-A002-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
ThreadingModel = sz:Both
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{6F1C2A7E-A002-4D0A-B5E8-2C71F04D9A13}]
[HKCU\Software\Classes\CLSID\{6F1C2A7E-A003-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\Glim\user.dll
[HKCU\Software\Classes\CLSID\{6F1C2A7E-A003-4D0A-B5E8-2C71F04D9A13}\ProgID]
@ = sz:Glim.User
[HKCU\Software\Classes\Glim.User\CLSID]
@ = sz:{6F1C2A7E-A003-4D0A-B5E8-2C71F04D9A13}
[HKLM\Software\Classes\CLSID\{6F1C2A7E-A003-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\Glim\machine.dll
[HKLM\Software\Classes\CLSID\{6F1C2A7E-A003-4D0A-B5E8-2C71F04D9A13}\ProgID]
@ = sz:Glim.Machine
[HKLM\Software\Classes\Glim.Machine\CLSID]
@ = sz:{6F1C2A7E-A003-4D0A-B5E8-2C71F04D9A13}
[HKCR\CLSID\{6F1C2A7E-A004-4D0A-B5E8-2C71F04D9A13}\ProgID]
@ = sz:갂글.Bho
[HKCR\갂글.Bho\CLSID]
@ = sz:{6F1C2A7E-A004-4D0A-B5E8-2C71F04D9A13}
[HKCU\Software\Microsoft\Internet Explorer\Explorer Bars\갂글]
)");
    const std::string bho =
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
    struct Case {
        const char* clsid;
        std::vector<std::string> traces;
        const char* serverFiles;
    };
    const Case cases[] = {
        {"{6F1C2A7E-A001-4D0A-B5E8-2C71F04D9A13}",
         {"HKCR\\CLSID\\{6F1C2A7E-A001-4D0A-B5E8-2C71F04D9A13}", "HKCR\\Glim.NoServer"},
         ""},
        {"{6F1C2A7E-A002-4D0A-B5E8-2C71F04D9A13}",
         {"HKCR\\CLSID\\{6F1C2A7E-A002-4D0A-B5E8-2C71F04D9A13}",
          bho + "{6F1C2A7E-A002-4D0A-B5E8-2C71F04D9A13}"},
         ""},
        {"{6F1C2A7E-A003-4D0A-B5E8-2C71F04D9A13}",
         {"HKCR\\CLSID\\{6F1C2A7E-A003-4D0A-B5E8-2C71F04D9A13}", "HKCR\\Glim.User"},
         "c:\\glim\\user.dll\r\n"},
        {"{6F1C2A7E-A004-4D0A-B5E8-2C71F04D9A13}",
         {"HKCR\\CLSID\\{6F1C2A7E-A004-4D0A-B5E8-2C71F04D9A13}", "HKCR\\\x81\x41\xB1\xDB.Bho"},
         ""},
        // A class text that is no identifier, in code page 949: its places are asked as they are spelt.
        {"\x81\x41\xB1\xDB",
         {"HKCU\\Software\\Microsoft\\Internet Explorer\\Explorer Bars\\\x81\x41\xB1\xDB"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clsid);
        m_engine.Repair().serverFiles.Empty();
        ScanResultRecord record = Fresh();
        CTextString traces;
        auto added = AddClsidTraces(m_engine, record, CTextString(c.clsid), traces);
        ASSERT_TRUE(added);
        EXPECT_TRUE(*added);
        EXPECT_EQ(std::string(traces.View()), Lines(c.traces));
        EXPECT_EQ(std::string(m_engine.Repair().serverFiles.View()), c.serverFiles);
    }
}

// A class's server is listed in its long form, lower-cased, as the folders spell its names: registered
// under a short folder name, in another case (of ASCII and of Greek letters), with a Hangul name; a
// server that is no file (a folder, a missing file) is not listed, and a server of two classes once.
TEST_F(TraceExpansionTest, AServerIsListedInItsLongFormAsTheFoldersSpellIt) {
    Build(R"(
file C:\Glim Long Folder\glimbho.dll = MZ
file C:\Glim Long Folder\ωbho.dll = MZ
file C:\Glim Long Folder\글.dll = MZ
dir C:\Glim Long Folder\folder.dll
[HKCR\CLSID\{6F1C2A7E-C001-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\GLIMLO~1\GLIMBHO.DLL
[HKCR\CLSID\{6F1C2A7E-C002-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:c:\glim long folder\ΩBHO.dll
[HKCR\CLSID\{6F1C2A7E-C003-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\glimlo~1\글.DLL
[HKCR\CLSID\{6F1C2A7E-C004-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\Glim Long Folder\folder.dll
[HKCR\CLSID\{6F1C2A7E-C005-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\GLIMLO~1\gone.dll
[HKCR\CLSID\{6F1C2A7E-C006-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\Glim Long Folder\GlimBho.dll
)");
    const struct {
        const char* clsid;
        const char* serverFiles;
    } cases[] = {
        {"{6F1C2A7E-C001-4D0A-B5E8-2C71F04D9A13}", "c:\\glim long folder\\glimbho.dll\r\n"},
        {"{6F1C2A7E-C002-4D0A-B5E8-2C71F04D9A13}", "c:\\glim long folder\\\xa5\xf8"
                                                   "bho.dll\r\n"},
        {"{6F1C2A7E-C003-4D0A-B5E8-2C71F04D9A13}", "c:\\glim long folder\\\xb1\xdb.dll\r\n"},
        {"{6F1C2A7E-C004-4D0A-B5E8-2C71F04D9A13}", ""},
        {"{6F1C2A7E-C005-4D0A-B5E8-2C71F04D9A13}", ""},
        {"{6F1C2A7E-C006-4D0A-B5E8-2C71F04D9A13}", ""}, // listed with the first class
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clsid);
        m_engine.Repair().serverFiles.Empty();
        ScanResultRecord record = Fresh();
        CTextString traces;
        ASSERT_TRUE(AddClsidTraces(m_engine, record, CTextString(c.clsid), traces));
        EXPECT_EQ(std::string(m_engine.Repair().serverFiles.View()), c.serverFiles);
    }
}

// The browser and shell places of a class are first looked for in the scan's registry listings, as the
// registry rules look: a place added after they were read is found by the next scan. A class is opened
// below the HKCR\CLSID key its machine keeps: a class the user's hive gains after that key was opened
// (the user had no classes of their own then) is found at once.
TEST_F(TraceExpansionTest, APlaceAddedBeforeAScanIsFound) {
    Build(kClassPlaces);
    const std::string late = "{6F1C2A7E-B001-4D0A-B5E8-2C71F04D9A13}";
    ScanResultRecord first = Fresh();
    CTextString none;
    ASSERT_TRUE(AddClsidTraces(m_engine, first, CTextString(late), none));
    EXPECT_EQ(std::string(none.View()), "");
    auto registry = EngineRegistry(m_engine);
    ASSERT_TRUE(registry) << registry.error().message();
    using qv::platform::registry::Root;
    auto progId =
        (*registry)->create_key(Root::CurrentUser, "Software\\Classes\\CLSID\\" + late + "\\ProgID");
    ASSERT_TRUE(progId);
    ASSERT_TRUE(progId->set_string("", "Glim.Late"));
    auto back = (*registry)->create_key(Root::CurrentUser, "Software\\Classes\\Glim.Late\\CLSID");
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->set_string("", late));
    ScanResultRecord user = Fresh();
    CTextString classTraces;
    ASSERT_TRUE(AddClsidTraces(m_engine, user, CTextString(late), classTraces));
    EXPECT_EQ(std::string(classTraces.View()), Lines({"HKCR\\CLSID\\" + late, "HKCR\\Glim.Late"}));
    const std::string bho = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
    ASSERT_TRUE((*registry)->create_key(Root::LocalMachine, bho + "\\" + late));
    auto approved = (*registry)->create_key(
        Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved");
    ASSERT_TRUE(approved);
    ASSERT_TRUE(approved->set_string(late, "Late"));
    m_engine.Context().EndScan();
    m_engine.Scan().reported.Clear();

    ScanResultRecord second = Fresh();
    CTextString traces;
    auto added = AddClsidTraces(m_engine, second, CTextString(late), traces);
    ASSERT_TRUE(added);
    EXPECT_TRUE(*added);
    EXPECT_EQ(
        std::string(traces.View()),
        Lines({"HKCR\\CLSID\\" + late, "HKCR\\Glim.Late", "HKLM\\" + bho + "\\" + late,
               "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved\\" + late}));
}

// A class served by a file of the system's vendor in the system folder is the system's: nothing of it is
// listed, whatever browser places name it. The server is a DLL of Wine's own prefix. Its answer stands for
// the scan, for every class it serves; a library of the system folder by another maker is the item's, and
// a new scan reads the library again.
TEST_F(TraceExpansionTest, AClassOfTheSystemGivesNothing) {
    const char* wine = std::getenv("QV_WINE_PREFIX");
    if (wine == nullptr || *wine == '\0')
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    const std::string dll = std::string(wine) + "/drive_c/windows/system32/shdocvw.dll";
    ASSERT_TRUE(std::filesystem::exists(dll));
    Build("copy C:\\windows\\system32\\shdocvw.dll = " + dll + R"(
file C:\windows\system32\glimhook.dll = MZ
[HKCR\CLSID\{6F1C2A7E-7777-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\windows\system32\shdocvw.dll
[HKCR\CLSID\{6F1C2A7E-8888-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\WINDOWS\SYSTEM32\SHDOCVW.DLL
[HKCR\CLSID\{6F1C2A7E-9999-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\windows\system32\glimhook.dll
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{6F1C2A7E-7777-4D0A-B5E8-2C71F04D9A13}]
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{6F1C2A7E-8888-4D0A-B5E8-2C71F04D9A13}]
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{6F1C2A7E-9999-4D0A-B5E8-2C71F04D9A13}]
[HKLM\SOFTWARE\Microsoft\Internet Explorer\Toolbar]
{6F1C2A7E-7777-4D0A-B5E8-2C71F04D9A13} = sz:
)");
    const std::string bho =
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
    struct Case {
        const char* clsid;
        bool listed;
    };
    const Case cases[] = {
        {"{6F1C2A7E-7777-4D0A-B5E8-2C71F04D9A13}", false},
        // Asked again in the same scan (another section naming the same library), the answer stands.
        {"{6f1c2a7e-7777-4d0a-b5e8-2c71f04d9a13}", false},
        {"{6F1C2A7E-8888-4D0A-B5E8-2C71F04D9A13}", false}, // the same library, spelt otherwise
        {"{6F1C2A7E-9999-4D0A-B5E8-2C71F04D9A13}", true},  // the system folder, another maker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clsid);
        ScanResultRecord record = Fresh();
        CTextString traces;
        auto added = AddClsidTraces(m_engine, record, CTextString(c.clsid), traces);
        ASSERT_TRUE(added);
        EXPECT_EQ(*added, c.listed);
        if (c.listed)
            EXPECT_EQ(std::string(traces.View()),
                      Lines({"HKCR\\CLSID\\" + std::string(c.clsid), bho + std::string(c.clsid)}));
        else
            EXPECT_EQ(std::string(traces.View()), "");
    }
    EXPECT_EQ(std::string(m_engine.Repair().serverFiles.View()),
              Lines({"c:\\windows\\system32\\glimhook.dll"}));

    // The library replaced by one of another maker: the next scan reads it again.
    const std::string host = Prefix() + "/drive_c/windows/system32/shdocvw.dll";
    std::filesystem::remove(host);
    std::FILE* file = std::fopen(host.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("MZ", file);
    std::fclose(file);
    m_engine.Init();
    ScanResultRecord record = Fresh();
    CTextString traces;
    auto added =
        AddClsidTraces(m_engine, record, CTextString("{6F1C2A7E-8888-4D0A-B5E8-2C71F04D9A13}"), traces);
    ASSERT_TRUE(added);
    EXPECT_TRUE(*added);
    EXPECT_EQ(std::string(traces.View()), Lines({"HKCR\\CLSID\\{6F1C2A7E-8888-4D0A-B5E8-2C71F04D9A13}",
                                                 bho + "{6F1C2A7E-8888-4D0A-B5E8-2C71F04D9A13}"}));
}

// The one question for both sets of stores answers as the two questions together, for a path put into any
// one store of the engine after all three were asked (and missed) once: a store either question reads that
// the joint index lacks would let its file go unexpanded.
TEST(MayHaveRegistrationsOrTraces, AnswersAsEitherQuestionForAPathInAnyOneStore) {
    CScanEngine engine;
    int index = 0;
    int askedByEither = 0;
    engine.Refs().ForEachStore([&](std::string_view name, CKeyedStringStore& store) {
        SCOPED_TRACE(std::string(name));
        const std::string path = "c:\\windows\\glimmer" + std::to_string(index++) + ".exe";
        const FoldedKey key = FoldedKey::OfWholeFolded(path);
        EXPECT_FALSE(MayHaveRegistrations(engine, key));
        EXPECT_FALSE(MayHaveRegistryTraces(engine, key));
        EXPECT_FALSE(MayHaveRegistrationsOrTraces(engine, key));
        store.SetEntry(path, "VALUE", "HKLM\\x");
        const bool either = MayHaveRegistrations(engine, key) || MayHaveRegistryTraces(engine, key);
        EXPECT_EQ(MayHaveRegistrationsOrTraces(engine, key), either);
        askedByEither += either ? 1 : 0;
    });
    // The COM-class and type-library stores, Userinit's, the 21 file maps' and the 5 shortcut stores'.
    EXPECT_EQ(askedByEither, 29);
}

// Whether a path may name a program folder, against the plain reading (no dot in its last name, after the
// last backslash or slash): every last four bytes drawn from letters, dots, both separators and bytes next to
// a separator's (one more or less, its high bit set, a NUL), where a test of several bytes at once could err,
// after a few leading parts.
TEST(MayBeProgramFolder, MatchesTheLastNameHavingNoDot) {
    const std::string bytes = std::string("a.\\/\x5d\x5b\xdc\x30\xaf", 9) + '\0';
    auto plain = [](std::string_view path) {
        const std::size_t separator = path.find_last_of("\\/");
        const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
        return name.find('.') == std::string_view::npos;
    };
    std::vector<std::string> tails = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& tail : tails)
            for (char c : bytes)
                longer.push_back(tail + c);
        tails.insert(tails.end(), longer.begin(), longer.end());
    }
    for (std::string_view lead : {"", "a", ".", "\\", "/", "c:\\a.b\\", "c:\\program files\\glimmer bar"})
        for (const std::string& tail : tails) {
            const std::string path = std::string(lead) + tail;
            ASSERT_EQ(MayBeProgramFolder(path), plain(path)) << "path of " << path.size() << " bytes";
        }
}

} // namespace
