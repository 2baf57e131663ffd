// The ActiveX and plug-in pages: the rows of a control and its files, and on a copy of the build's Wine
// prefix the removal of controls planted with `wine reg add`, checked with `wine reg query`.

#include "platform/path.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "reg_import.h"
#include "scripted_asker.h"
#include "temp_folder.h"
#include "temp_target.h"
#include "viewer/activex_pages.h"
#include "viewer/page_fill.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace viewer;
namespace registry = qv::platform::registry;
using registry::Root;

TEST(ActiveXTable, AControlIsFollowedByItsFilesAndAFileRowNamesItsControl) {
    std::vector<ActiveXControl> controls{{"{A}",
                                          "",
                                          "C:\\x\\a.ocx",
                                          "",
                                          {"C:\\x\\a.ocx", "C:\\x\\b.dll", "C:\\x\\c.dat", "C:\\x\\a.inf"},
                                          "3 KB",
                                          "",
                                          "1,0"},
                                         {"{B}", "Bee", "", "", {}, "", "", ""}};
    const PageTable t = ActiveXTable(controls);
    ASSERT_EQ(t.rows.size(), 6u);
    EXPECT_EQ(t.Text(0, 0), "{A}"); // no name: the CLSID
    EXPECT_EQ(t.Text(0, 5), "{A}");
    EXPECT_EQ(t.Text(4, 0), "C:\\x\\a.inf");
    EXPECT_EQ(t.Text(5, 0), "Bee");
    const int expected[] = {0, 0, 0, 0, 0, 5};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(ControlRowOf(t, row), expected[row]) << row;
    EXPECT_EQ(ControlRowOf(t, -1), -1);
    EXPECT_EQ(ControlRowOf(t, 6), -1);
}

// A target with nothing installed: the installed programs, ActiveX and plug-in pages are empty and say why,
// as the other pages do; an installed program fills its page without a word.
TEST(ComponentPages, AnEmptyListSaysWhy) {
    qv_test::TempTarget target;
    const std::string folder = target.Root().string();
    for (const char* hive : {"/system.reg", "/user.reg", "/userdef.reg"})
        std::ofstream(folder + hive) << "WINE REGISTRY Version 2\n";
    const char* saved = std::getenv("WINEPREFIX");
    const std::string saved_value = saved ? saved : "";
    setenv("WINEPREFIX", folder.c_str(), 1);
    const HardwareSources sources = LibrarySources();
    ASSERT_TRUE(sources.registry);
    for (int page : {12, 15, 16}) {
        SCOPED_TRACE(page);
        PageContent content;
        ASSERT_TRUE(FillPage(page, sources, content));
        ASSERT_FALSE(content.lists.empty());
        EXPECT_TRUE(content.lists[0].rows.empty());
        EXPECT_FALSE(content.status.empty());
    }
    std::ofstream(folder + "/system.reg", std::ios::app)
        << "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\App]\n"
           "\"DisplayName\"=\"App\"\n\"UninstallString\"=\"C:\\\\app\\\\uninstall.exe\"\n";
    PageContent installed;
    ASSERT_TRUE(FillPage(12, sources, installed));
    EXPECT_EQ(installed.lists[0].rows.size(), 1u);
    EXPECT_EQ(installed.status, "");
    if (saved)
        setenv("WINEPREFIX", saved_value.c_str(), 1);
    else
        unsetenv("WINEPREFIX");
}

TEST(ComponentPlan, AnEmptyOrCompositeClassIdIsRefusedAndSystemFilesAreKept) {
    qv_test::TempTarget target;
    const std::string folder = target.Root().string();
    const std::string hives[] = {folder + "/system.reg", folder + "/user.reg", folder + "/userdef.reg"};
    for (const auto& hive : hives)
        std::ofstream(hive) << "WINE REGISTRY Version 2\n";
    auto reg = registry::Registry::open({hives[0], hives[1], hives[2]});
    ASSERT_TRUE(reg) << reg.error().message();
    auto rule = qv::platform::removal_rule::Rule::open(target.Resolver(), *reg);
    ASSERT_TRUE(rule) << rule.error().message();
    for (const char* clsid : {"", "{A}\\..", "a\\b"}) {
        ActiveXControl c;
        c.clsid = clsid;
        EXPECT_FALSE(PlanActiveXRemoval(*reg, *rule, c, nullptr)) << clsid;
        EXPECT_FALSE(PlanPluginRemoval(*reg, *rule, Plugin{clsid, "", "BHO", "", ""})) << clsid;
    }
    ActiveXControl c;
    c.clsid = "{A}";
    c.files = {"C:\\x\\mine.dll", "C:\\x\\theirs.dll"};
    auto plan = PlanActiveXRemoval(*reg, *rule, c, [](const std::string& f) -> std::optional<std::string> {
        if (f.find("theirs") != std::string::npos)
            return "microsoft corporation";
        return "Microsoft"; // shorter than the maker's full name: not the system's
    });
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->files, std::vector<std::string>{"C:\\x\\mine.dll"});
    ASSERT_EQ(plan->kept.size(), 1u);
    EXPECT_EQ(plan->kept[0].what, "C:\\x\\theirs.dll");

    // A toolbar goes by its value, a helper object by its key; an entry that is not there is not named.
    auto bar = reg->create_key(Root::LocalMachine, qv::platform::windows_keys::kBrowserToolbar);
    ASSERT_TRUE(bar && bar->set_string("{T}", ""));
    auto toolbar = PlanPluginRemoval(*reg, *rule, Plugin{"{T}", "", "x", "", ""});
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->deletions,
              (std::vector<RegistryDeletion>{
                  {Root::LocalMachine, std::string(qv::platform::windows_keys::kBrowserToolbar), "{T}"}}));
}

TEST(ActiveXWine, AControlWhoseProgIdPointsBackIsRemovedWholeAndNothingElse) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    if (source == nullptr || *source == '\0')
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    CPrefixCopy copy(source);
    const std::string store = "HKLM\\Software\\Microsoft\\Code Store Database\\Distribution Units\\";
    const std::string c1 = "{11111111-0000-0000-0000-000000000001}";
    const std::string c2 = "{11111111-0000-0000-0000-000000000002}";
    const std::string c3 = "{11111111-0000-0000-0000-000000000003}";
    using qv_viewer_test::RegText;
    const std::string lm =
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Code Store Database\\Distribution Units\\";
    const std::string cr = "[HKEY_CLASSES_ROOT\\";
    std::string plant;
    // c1: three files, an INF, a ProgID (its class key's default, the old way) pointing back.
    plant += lm + c1 + "\\Contains\\Files]\n";
    for (const char* f : {"a.ocx", "b.dll", "c.dat"})
        plant += RegText(std::string("C:\\QvCtl\\") + f) + "=\"\"\n";
    plant += "\n" + lm + c1 + "\\DownloadInformation]\n\"INF\"=" + RegText("C:\\QvCtl\\a.inf") + "\n\n";
    plant += cr + "CLSID\\" + c1 + "]\n@=\"Qv.Control\"\n\n";
    plant += cr + "CLSID\\" + c1 + "\\InprocServer32]\n@=" + RegText("C:\\QvCtl\\a.ocx") + "\n\n";
    plant += cr + "Qv.Control\\CLSID]\n@=\"" + c1 + "\"\n\n";
    // c2: its class key names "exefile" and a ProgID of another class.
    plant += lm + c2 + "]\n\"x\"=\"y\"\n\n";
    plant += cr + "CLSID\\" + c2 + "]\n@=\"exefile\"\n\n";
    plant += cr + "CLSID\\" + c2 + "\\ProgID]\n@=\"Qv.Other\"\n\n";
    plant += cr + "Qv.Other\\CLSID]\n@=\"{99999999-0000-0000-0000-000000000000}\"\n\n";
    // c3: a class key without a default value.
    plant += lm + c3 + "]\n\"x\"=\"y\"\n\n";
    plant += cr + "CLSID\\" + c3 + "\\Dummy]\n@=\"z\"\n\n";
    qv_viewer_test::ImportReg(copy, plant);
    const std::string folder = copy.Folder();
    std::filesystem::create_directories(folder + "/drive_c/QvCtl");
    for (const char* f : {"a.ocx", "b.dll", "c.dat", "a.inf"})
        std::ofstream(folder + "/drive_c/QvCtl/" + f) << "not a library";

    auto open = [&] {
        return registry::Registry::open(
            {folder + "/system.reg", folder + "/user.reg", folder + "/userdef.reg"});
    };
    auto reg = open();
    ASSERT_TRUE(reg);
    auto controls = ReadActiveXControls(*reg, {});
    ASSERT_EQ(controls.size(), 3u);
    const PageTable table = ActiveXTable(controls);
    const int row = table.Find("clsid:" + c1);
    ASSERT_GE(row, 0);
    EXPECT_EQ(table.Text(row + 4, 0), "C:\\QvCtl\\a.inf");
    EXPECT_EQ(ProgIdsPointingBack(*reg, c1), std::vector<std::string>{"Qv.Control"});
    EXPECT_TRUE(ProgIdsPointingBack(*reg, c2).empty());
    EXPECT_TRUE(ProgIdsPointingBack(*reg, c3).empty());

    auto target = qv::platform::target::Target::open(folder);
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    auto rule = qv::platform::removal_rule::Rule::open(resolver, *reg);
    ASSERT_TRUE(rule) << rule.error().message();
    qv_viewer_test::ScriptedAsker asker;
    for (const auto& control : controls) {
        auto plan = PlanActiveXRemoval(*reg, *rule, control, nullptr);
        ASSERT_TRUE(plan) << plan.error().message();
        const RemovalReport report = CarryOut(resolver, *rule, open, *plan, asker);
        EXPECT_EQ(report.keys_failed, 0) << control.clsid;
        if (control.clsid == c1) { // regsvr32 ran in the prefix and said the file is no library
            EXPECT_TRUE(report.unregister_code && *report.unregister_code != 0) << report.unregister_error;
            // The server may still be registered: it stays, and is said to.
            EXPECT_EQ(report.files_left, std::vector<std::string>{"C:\\QvCtl\\a.ocx"});
        } else {
            EXPECT_TRUE(report.files_left.empty()) << control.clsid;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/drive_c/QvCtl/a.ocx"));
    for (const char* f : {"b.dll", "c.dat", "a.inf"})
        EXPECT_FALSE(std::filesystem::exists(folder + "/drive_c/QvCtl/" + f)) << f;

    // Wine's own view: the control and its ProgID gone; exefile, the foreign ProgID and the class root kept.
    // Wine's own view, one start: its export of HKLM\Software (the classes root lives under it).
    const std::string exported =
        copy.Wine("wine reg export 'HKLM\\Software' 'C:\\qv-after.reg' /y >/dev/null; "
                  "iconv -f UTF-16 -t UTF-8 '" +
                  copy.Folder() + "/drive_c/qv-after.reg'");
    auto has = [&](const std::string& key) {
        return exported.find("[HKEY_LOCAL_MACHINE\\Software\\" + key + "]") != std::string::npos;
    };
    ASSERT_TRUE(has("Classes\\exefile")) << exported.substr(0, 500);
    std::string after;
    for (const auto& [name, key] : std::vector<std::pair<std::string, std::string>>{
             {"c1", "Classes\\CLSID\\" + c1},
             {"progid", "Classes\\Qv.Control"},
             {"store", "Microsoft\\Code Store Database\\Distribution Units\\" + c1},
             {"other", "Classes\\Qv.Other"},
             {"root", "Classes\\CLSID\\{00021401-0000-0000-C000-000000000046}"}})
        after += name + (has(key) ? "=0 " : "=1 ");
    copy.Wine("wineserver -w");
    for (const char* expected : {"c1=1", "progid=1", "store=1", "other=0", "root=0"})
        EXPECT_NE(after.find(expected), std::string::npos) << expected << "\n" << after;
}

} // namespace
