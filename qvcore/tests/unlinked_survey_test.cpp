// The survey of autostart and registration points: what it records, what it hands over as unlinked, on a
// made-up target and on a prefix made by wineboot with a planted family.

#include "platform/registry.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "survey/trace_places.h"
#include "target_engine.h"
#include "wine_prefix_copy.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using registry::Root;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The entries of the survey's stores whose keys or values hold `word`, one a line, sorted:
// "<store>\t<key>\t<mark>\t<value>", line ends in values shown as "|".
std::string Dump(CScanEngine& engine, std::string_view word) {
    std::vector<std::string> lines;
    engine.Refs().ForEachStore([&](const char* name, CKeyedStringStore& store) {
        store.ForEachEntry([&](std::string_view first, std::string_view second, std::string_view value) {
            const std::string lowerValue(CScanEngine::ToLower(value).View());
            if (first.find(word) == std::string_view::npos && lowerValue.find(word) == std::string::npos)
                return;
            std::string shown(value);
            for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at))
                shown.replace(at, 2, "|");
            lines.push_back(std::string(name) + "\t" + std::string(first) + "\t" + std::string(second) +
                            "\t" + shown);
        });
    });
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class SurveyTest : public ::testing::Test {
protected:
    void Build(const std::string& description) {
        ASSERT_NO_FATAL_FAILURE(m_target.Build(description));
        m_engine.Init();
        ASSERT_TRUE(CollectUnlinkedObjects(m_engine));
    }
    std::string Prefix() const { return m_target.Prefix(); }
    std::string Unlinked() {
        return std::string(
            m_engine.Results().table.GetEntry(kUnlinkedObjectsItem, ResultKind::kRegistry).View());
    }
    std::string MissingUserinit() {
        return std::string(
            m_engine.Results().table.GetEntry(kUnlinkedObjectsItem, ResultKind::kWinlogonUserinit).View());
    }

    qvcore_test::TargetEngine m_target;
    CScanEngine& m_engine = m_target.engine;
};

TEST_F(SurveyTest, AutostartValuesAreRecordedAndMissingOnesHandedOver) {
    Build(R"(
file C:\Glim\glim.exe = MZ
file C:\Glim\hook.dll = MZ
file C:\windows\system32\userinit.exe = MZ
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run]
Empty = sz:
Hook = sz:rundll32.exe "C:\Glim\hook.dll",Start
Gone = sz:"C:\Glim\gone.exe" /tray
Share = sz:\\server\share\glim.exe
Bare = sz:glim.exe
Readme = sz:C:\Glim\readme.txt
First = sz:C:\Glim\glim.exe /one
Second = sz:C:\Glim\glim.exe /two
[HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\policies\Explorer\Run]
Empty = sz:
[HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon]
Userinit = sz:C:\windows\system32\userinit.exe,C:\Glim\gone.exe ,
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{6F1C2A7E-AAAA-4D0A-B5E8-2C71F04D9A13}]
[HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{6F1C2A7E-BBBB-4D0A-B5E8-2C71F04D9A13}]
[HKCR\CLSID\{6F1C2A7E-BBBB-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\Glim\hook.dll
[HKLM\SOFTWARE\Microsoft\Internet Explorer\Toolbar]
{6F1C2A7E-CCCC-4D0A-B5E8-2C71F04D9A13} = sz:
[HKCR\CLSID\{6F1C2A7E-CCCC-4D0A-B5E8-2C71F04D9A13}\InprocServer32]
@ = sz:C:\Glim\gonebar.dll
)");
    const std::string run = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    // Values in the order the registry lists them (sorted, as Wine keeps them).
    EXPECT_EQ(Unlinked(),
              Lines({run + " \"Empty=\"", run + " \"Gone=\"C:\\Glim\\gone.exe\" /tray\"",
                     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper "
                     "Objects\\{6F1C2A7E-AAAA-4D0A-B5E8-2C71F04D9A13}",
                     "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\{6F1C2A7E-CCCC-4D0A-B5E8-"
                     "2C71F04D9A13}"}));
    EXPECT_EQ(MissingUserinit(), "c:\\glim\\gone.exe|");

    // The scan that follows (after the caller's Init) reports them under "Unlinked Objects", with the
    // Winlogon value whose program is missing.
    m_engine.Init();
    char item[kPathBufferSize] = {};
    char current[kPathBufferSize] = {};
    std::string reported;
    for (int step = 0; step < 20; ++step) {
        ScanResultRecord record = m_engine.ScanStep(item, current);
        if (record.status == kScanStatusEnd)
            break;
        if (record.status == kScanStatusDetected && std::string(record.itemName) == kUnlinkedObjectsItem) {
            reported = record.registryList;
            EXPECT_EQ(record.traceCount, 5);
        }
    }
    EXPECT_EQ(reported, Lines({"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon "
                               "\"Userinit=C:\\windows\\system32\\userinit.exe,C:\\Glim\\gone.exe ,\""}) +
                            Unlinked());
    // A share and a bare name are recorded but never unlinked; of two values naming one file the later
    // one stays; a Userinit piece that is there is recorded with the whole value.
    const char* const expected =
        R"(refs.inprocServer	c:\glim\gonebar.dll	VALUE	{6F1C2A7E-CCCC-4D0A-B5E8-2C71F04D9A13}|
refs.inprocServer	c:\glim\hook.dll	VALUE	{6F1C2A7E-BBBB-4D0A-B5E8-2C71F04D9A13}|
refs.runMachine	\\server\share\glim.exe	ORIGINAL	HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run "Share=\\server\share\glim.exe"
refs.runMachine	\\server\share\glim.exe	VALUE	hklm\software\microsoft\windows\currentversion\run "share=\\server\share\glim.exe"
refs.runMachine	\\server\share\glim.exe	VALUE1	hklm\software\microsoft\windows\currentversion\run\share
refs.runMachine	c:\glim\glim.exe	ORIGINAL	HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run "Second=C:\Glim\glim.exe /two"
refs.runMachine	c:\glim\glim.exe	VALUE	hklm\software\microsoft\windows\currentversion\run "second=c:\glim\glim.exe /two"
refs.runMachine	c:\glim\glim.exe	VALUE1	hklm\software\microsoft\windows\currentversion\run\second
refs.runMachine	c:\glim\gone.exe	ORIGINAL	HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run "Gone="C:\Glim\gone.exe" /tray"
refs.runMachine	c:\glim\gone.exe	VALUE	hklm\software\microsoft\windows\currentversion\run "gone="c:\glim\gone.exe" /tray"
refs.runMachine	c:\glim\gone.exe	VALUE1	hklm\software\microsoft\windows\currentversion\run\gone
refs.runMachine	c:\glim\hook.dll	ORIGINAL	HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run "Hook=rundll32.exe "C:\Glim\hook.dll",Start"
refs.runMachine	c:\glim\hook.dll	VALUE	hklm\software\microsoft\windows\currentversion\run "hook=rundll32.exe "c:\glim\hook.dll",start"
refs.runMachine	c:\glim\hook.dll	VALUE1	hklm\software\microsoft\windows\currentversion\run\hook
refs.runMachine	glim.exe	ORIGINAL	HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run "Bare=glim.exe"
refs.runMachine	glim.exe	VALUE	hklm\software\microsoft\windows\currentversion\run "bare=glim.exe"
refs.runMachine	glim.exe	VALUE1	hklm\software\microsoft\windows\currentversion\run\bare
refs.userinit	c:\windows\system32\userinit.exe	R	HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon "Userinit=C:\windows\system32\userinit.exe,C:\Glim\gone.exe ,"
)";
    EXPECT_EQ(Dump(m_engine, "glim"), expected);
}

// Servers are recorded under their long form, lower-cased, or as written when the file is missing. A
// folder found missing answers for the later servers in it; a path whose folder reads otherwise before a
// name ("Gone\.." and "Gone\..\Glim") is still looked up whole. Classes are listed in the order of their
// identifiers, which is the order of the rows here.
TEST_F(SurveyTest, ServerLongFormsInPresentAndMissingFolders) {
    const std::vector<std::pair<std::string, std::string>> servers = {
        {R"(C:\GLIMME~1\gone.dll)", R"(c:\glimme~1\gone.dll)"},              // missing file, folder there
        {R"(C:\GLIMME~1\bar.dll)", R"(c:\glimmer bar\bar.dll)"},             // the same folder, file there
        {R"(C:\Gone\one.dll)", R"(c:\gone\one.dll)"},                        // missing folder
        {R"(C:\Gone\two.dll)", R"(c:\gone\two.dll)"},                        // answered by the folder
        {R"(C:\GONE\Two.dll)", R"(c:\gone\two.dll)"},                        // the same file again
        {R"(C:\Gone\..\GLIMME~1\bar.dll)", R"(c:\glimmer bar\bar.dll)"},     // another folder text
        {R"(C:\Gone\..)", R"(c:\)"},                                         // no name after the folder
        {R"(C:\Gone\..\Glimmer Bar.\bar.dll)", R"(c:\glimmer bar\bar.dll)"}, // a dot dropped inside
        {R"(C:\Glimmer Bar\Sub\x.dll)", R"(c:\glimmer bar\sub\x.dll)"},      // missing below one there
    };
    std::string description = "file C:\\Glimmer Bar\\bar.dll = MZ\n";
    for (std::size_t i = 0; i < servers.size(); ++i)
        description += "[HKCR\\CLSID\\{6F1C2A7E-000" + std::to_string(i) +
                       "-4D0A-B5E8-2C71F04D9A13}\\InprocServer32]\n@ = sz:" + servers[i].first + "\n";
    Build(description);
    for (std::size_t i = 0; i < servers.size(); ++i)
        EXPECT_NE(std::string(m_engine.Refs().inprocServer.GetEntry(servers[i].second, "VALUE").View())
                      .find("{6F1C2A7E-000" + std::to_string(i)),
                  std::string::npos)
            << servers[i].first;
}

// Interfaces are listed under their library, lower-cased, in the order of their identifiers: runs of one
// library, a library written otherwise, and one coming back after another all go to its one entry.
TEST_F(SurveyTest, InterfacesListedUnderTheirLibraryInOrder) {
    const std::vector<std::string> libraries = {"{AAAA}", "{AAAA}", "{BBBB}", "{aaaa}",
                                                "{BBBB}", "{BBBB}", "{CCCC}"};
    std::string description;
    for (std::size_t i = 0; i < libraries.size(); ++i)
        description += "[HKCR\\Interface\\{6F1C2A7E-000" + std::to_string(i) +
                       "-4D0A-B5E8-2C71F04D9A13}\\TypeLib]\n@ = sz:" + libraries[i] + "\n";
    Build(description);
    auto lines = [](std::initializer_list<int> rows) {
        std::string text;
        for (int i : rows)
            text += "{6F1C2A7E-000" + std::to_string(i) + "-4D0A-B5E8-2C71F04D9A13}\r\n";
        return text;
    };
    CKeyedStringStore& store = m_engine.Refs().interfaceTypeLib;
    EXPECT_EQ(store.GetEntry("{aaaa}", "VALUE").View(), lines({0, 1, 3}));
    EXPECT_EQ(store.GetEntry("{bbbb}", "VALUE").View(), lines({2, 4, 5}));
    EXPECT_EQ(store.GetEntry("{cccc}", "VALUE").View(), lines({6}));
    EXPECT_EQ(store.GetEntry("{AAAA}", "VALUE").View(), "");
}

// Wine's own prefix with a family planted beside Wine's registrations: the stores hold the family where
// expected, the unlinked entries are the family's alone, and the registry files are not touched.
TEST(SurveyWine, FindsThePlantedFamilyAndNothingOfWinesOwn) {
    const char* wine = std::getenv("QV_WINE_PREFIX");
    if (wine == nullptr || *wine == '\0')
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    CPrefixCopy copy(wine);
    const std::string prefix = copy.Folder();

    CScanEngine engine;
    engine.Target().folder = prefix;
    InitSpecialFolders(engine);
    // The host folder of a special folder of the copy; Wine links the desktop to the host's home, so the
    // copy gets a folder of its own there.
    auto host = [&](SpecialFolder folder) {
        std::string path = engine.Target().specialFolders[folder];
        EXPECT_EQ(path.substr(0, 3), "C:\\");
        std::replace(path.begin(), path.end(), '\\', '/');
        return prefix + "/drive_c/" + path.substr(3);
    };
    auto write = [](const std::string& file, const std::string& data) {
        stdfs::create_directories(stdfs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << data;
    };
    const std::string desktop = host(kFolderDesktop);
    if (stdfs::is_symlink(desktop))
        stdfs::remove(desktop);
    stdfs::create_directories(desktop);
    const std::string lnk = qvcore_test::LinkFixtureFolder() + "/wine-glimbar.lnk";
    stdfs::copy_file(lnk, desktop + "/Glimmer Bar.lnk");
    stdfs::copy_file(lnk, host(kFolderStartMenu) + "/Glimmer Bar.lnk");
    write(prefix + "/drive_c/Program Files/Glimmer Bar/glimbar.exe", "MZ");
    write(prefix + "/drive_c/Program Files/Glimmer Bar/glimbho.dll", "MZ");
    write(prefix + "/drive_c/windows/system32/drivers/glimdrv.sys", "MZ");
    {
        auto reg =
            registry::Registry::open({prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
        ASSERT_TRUE(reg);
        auto set = [&](Root root, const std::string& key, const std::string& name, const std::string& data) {
            auto k = reg->create_key(root, key);
            ASSERT_TRUE(k) << k.error().message();
            ASSERT_TRUE(k->set_string(name, data));
        };
        set(Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Glimmer",
            "\"C:\\Program Files\\Glimmer Bar\\glimbar.exe\" /tray");
        set(Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Glimmer Update",
            "C:\\Program Files\\Glimmer Bar\\glimupd.exe");
        set(Root::LocalMachine, "System\\CurrentControlSet\\Services\\glimdrv", "ImagePath",
            "system32\\drivers\\glimdrv.sys");
        set(Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glimmer Bar",
            "UninstallString", "\"C:\\Program Files\\Glimmer Bar\\uninst.exe\" /S");
        const std::string bho =
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
        set(Root::LocalMachine, bho + "{6F1C2A7E-AAAA-4D0A-B5E8-2C71F04D9A13}", "", "Glimmer Bar");
        set(Root::LocalMachine, bho + "{6F1C2A7E-BBBB-4D0A-B5E8-2C71F04D9A13}", "", "Glimmer Helper");
        set(Root::LocalMachine,
            "Software\\Classes\\CLSID\\{6F1C2A7E-AAAA-4D0A-B5E8-2C71F04D9A13}\\InprocServer32", "",
            "C:\\Program Files\\Glimmer Bar\\glimbho.dll");
    }
    const std::string system = ReadWhole(prefix + "/system.reg");
    const std::string user = ReadWhole(prefix + "/user.reg");
    const std::string userdef = ReadWhole(prefix + "/userdef.reg");

    engine.Init();
    ASSERT_TRUE(CollectUnlinkedObjects(engine));

    EXPECT_EQ(
        std::string(engine.Results().table.GetEntry(kUnlinkedObjectsItem, ResultKind::kRegistry).View()),
        Lines({"HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run \"Glimmer Update=C:\\Program "
               "Files\\Glimmer Bar\\glimupd.exe\"",
               "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper "
               "Objects\\{6F1C2A7E-BBBB-4D0A-B5E8-2C71F04D9A13}"}));
    EXPECT_EQ(
        std::string(
            engine.Results().table.GetEntry(kUnlinkedObjectsItem, ResultKind::kWinlogonUserinit).View()),
        "");
    // The user's folder is named after whoever made the prefix.
    std::string dump = Dump(engine, "glim");
    const std::string profile(CScanEngine::ToLower(engine.Target().specialFolders[kFolderProfile]).View());
    ASSERT_FALSE(profile.empty());
    for (std::size_t at = dump.find(profile); at != std::string::npos; at = dump.find(profile, at))
        dump.replace(at, profile.size(), "<profile>");
    EXPECT_EQ(
        dump,
        R"(refs.desktopShortcut	c:\program files\glimmer bar\glimbar.exe	F	<profile>\desktop\glimmer bar.lnk
refs.inprocServer	c:\program files\glimmer bar\glimbho.dll	VALUE	{6F1C2A7E-AAAA-4D0A-B5E8-2C71F04D9A13}|
refs.runMachine	c:\program files\glimmer bar\glimbar.exe	ORIGINAL	HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run "Glimmer="C:\Program Files\Glimmer Bar\glimbar.exe" /tray"
refs.runMachine	c:\program files\glimmer bar\glimbar.exe	VALUE	hklm\software\microsoft\windows\currentversion\run "glimmer="c:\program files\glimmer bar\glimbar.exe" /tray"
refs.runMachine	c:\program files\glimmer bar\glimbar.exe	VALUE1	hklm\software\microsoft\windows\currentversion\run\glimmer
refs.runUser	c:\program files\glimmer bar\glimupd.exe	ORIGINAL	HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run "Glimmer Update=C:\Program Files\Glimmer Bar\glimupd.exe"
refs.runUser	c:\program files\glimmer bar\glimupd.exe	VALUE	hkcu\software\microsoft\windows\currentversion\run "glimmer update=c:\program files\glimmer bar\glimupd.exe"
refs.runUser	c:\program files\glimmer bar\glimupd.exe	VALUE1	hkcu\software\microsoft\windows\currentversion\run\glimmer update
refs.service	c:\windows\system32\drivers\glimdrv.sys	VALUE	HKLM\SYSTEM\CurrentControlSet\Services\glimdrv
refs.startMenuShortcut	c:\program files\glimmer bar\glimbar.exe	F	<profile>\appdata\roaming\microsoft\windows\start menu\glimmer bar.lnk
refs.uninstallMachine	c:\program files\glimmer bar\uninst.exe	ORIGINAL	HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Glimmer Bar
refs.uninstallMachine	c:\program files\glimmer bar\uninst.exe	VALUE	hklm\software\microsoft\windows\currentversion\uninstall\glimmer bar
)");

    // Wine's own classes, services and type libraries are recorded too.
    EXPECT_FALSE(
        engine.Refs().inprocServer.GetEntry("c:\\windows\\system32\\shell32.dll", "VALUE").IsEmpty());

    EXPECT_EQ(ReadWhole(prefix + "/system.reg"), system);
    EXPECT_EQ(ReadWhole(prefix + "/user.reg"), user);
    EXPECT_EQ(ReadWhole(prefix + "/userdef.reg"), userdef);
}

} // namespace
