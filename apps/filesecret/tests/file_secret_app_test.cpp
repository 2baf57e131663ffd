// The file encryption tool's program without a window: its settings as Python's configparser reads them, the
// slider, the command line, the hand-over list, the codes of other programs, and the Explorer menu's
// registration (the App Paths key and the menu library's entries) as Wine's own reg reads it from a copy of
// the build's prefix.

#include "../../../qvcore/tests/wine_prefix_copy.h"
#include "config_parser.h"
#include "filesecret/file_secret_app.h"
#include "filesecret/shell_menu.h"
#include "platform/com_server.h"
#include "platform/target.h"
#include "qv_paths.h"
#include "temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using filesecret::CodeAction;
using filesecret::StartSwitch;

TEST(FileSecretApp, SettingsReadWithDefaultsAndTheSliderOffersFiveCounts) {
    qv_test::TempFolder folder("qv-filesecret-app");
    const std::string ini =
        folder.Write("QvFileSecret.ini", "[ENCRYPT]\r\nDELETE_AFTER_ENCRYPT=1\r\n[SETUP]\r\nOVERWRITE=7\r\n");
    auto s = filesecret::ReadAppSettings(ini);
    EXPECT_TRUE(s.deleteAfterEncrypt);
    EXPECT_FALSE(s.tray);
    EXPECT_FALSE(s.contextMenu);
    EXPECT_EQ(s.overwrite, 7);
    EXPECT_EQ(filesecret::SliderPosition(s.overwrite), 3);
    const auto missing = filesecret::ReadAppSettings((folder.path() / "none.ini").string());
    EXPECT_EQ(missing.overwrite, 0);
    EXPECT_EQ(filesecret::SliderPosition(0), 4); // 0 shown as 1

    const int counts[] = {20, 15, 10, 5, 1};
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(filesecret::OverwriteAtPosition(p), counts[p]);
        EXPECT_EQ(filesecret::SliderPosition(counts[p]), p);
    }

    s.tray = true;
    s.contextMenu = true;
    s.overwrite = filesecret::OverwriteAtPosition(1);
    ASSERT_TRUE(filesecret::WriteSetupSettings(s, ini));
    const auto setup = std::vector{qv_test::ConfigParserValue(ini, "SETUP", "TRAY"),
                                   qv_test::ConfigParserValue(ini, "SETUP", "CONTEXTMENU"),
                                   qv_test::ConfigParserValue(ini, "SETUP", "OVERWRITE")};
    EXPECT_EQ(setup, (std::vector<std::string>{"1", "1", "15"}));
}

TEST(FileSecretApp, CommandLineAndWhatASecondCopyPassesOn) {
    struct Row {
        const char* line;
        StartSwitch start;
        std::optional<std::uint32_t> code;
    };
    const Row rows[] = {
        {"", StartSwitch::Window, std::nullopt},    {"/E", StartSwitch::Encrypt, 100},
        {"/e", StartSwitch::Encrypt, 100},          {"/D", StartSwitch::Delete, 101},
        {"/d", StartSwitch::Delete, 101},           {"/D x", StartSwitch::Window, std::nullopt},
        {" /E", StartSwitch::Window, std::nullopt}, {"/X", StartSwitch::Window, std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(filesecret::ParseStartSwitch(row.line), row.start);
        EXPECT_EQ(filesecret::CodeForSecondCopy(row.start), row.code);
    }
}

TEST(FileSecretApp, TheHandOverListIsReadOnceEachPathAddedOnce) {
    qv_test::TempFolder folder("qv-filesecret-lst");
    const std::string bin = folder.path().string() + "/";
    EXPECT_EQ(filesecret::TakeHandOverList(bin).error().code(), qv::ErrorCode::NotFound);

    folder.Write("QvFileSecret.lst", "C:\\a\\one.txt\r\nC:\\b\r\n\r\nc:\\A\\ONE.TXT\nC:\\new.doc\n");
    auto items = filesecret::TakeHandOverList(bin);
    ASSERT_TRUE(items) << items.error().message();
    EXPECT_EQ(*items, (std::vector<std::string>{"C:\\a\\one.txt", "C:\\b", "c:\\A\\ONE.TXT", "C:\\new.doc"}));
    EXPECT_FALSE(stdfs::exists(bin + "QvFileSecret.lst"));
    // A row the page shows and a row named twice in the list are added once.
    EXPECT_EQ(filesecret::NewRows({"C:\\B"}, *items),
              (std::vector<std::string>{"C:\\a\\one.txt", "C:\\new.doc"}));

    // A list that cannot be taken says so (here a folder in its place).
    folder.Write("QvFileSecret.lst/inside", "x");
    auto refused = filesecret::TakeHandOverList(bin);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().code(), qv::ErrorCode::NotFound);
}

// Hand-over items name the target's files; the window works on their host paths.
TEST(FileSecretApp, HandOverItemsBecomeHostPaths) {
    qv_test::TempFolder folder("qv-filesecret-host");
    const stdfs::path prefix = folder.path() / "prefix";
    stdfs::create_directories(prefix / "drive_c" / "Docs");
    stdfs::create_directories(prefix / "dosdevices");
    stdfs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    folder.Write("prefix/drive_c/Docs/one.txt", "1");
    auto target = qv::platform::target::Target::open(prefix.string());
    ASSERT_TRUE(target) << target.error().message();
    qv::platform::path::Resolver resolver(std::move(*target));
    const auto host = filesecret::HandOverHostPaths(
        {"C:\\docs\\ONE.txt", "C:\\Docs\\new.doc", "/srv/\xC7\xD1.txt", "Q:\\nowhere"}, resolver);
    const std::string drive = stdfs::canonical(prefix / "drive_c").string();
    EXPECT_EQ(host.paths, (std::vector<std::string>{drive + "/Docs/one.txt", drive + "/Docs/new.doc",
                                                    "/srv/\xED\x95\x9C.txt"}));
    ASSERT_EQ(host.refused.size(), 1u);
    EXPECT_EQ(host.refused[0].rfind("Q:\\nowhere: ", 0), 0u) << host.refused[0];
}

TEST(FileSecretApp, CodesOfOtherProgramsAskBeforeShredding) {
    struct Row {
        std::uint32_t code;
        bool tray;
        CodeAction::Kind kind;
        bool restore, ask, closeAfter;
    };
    const Row rows[] = {
        {100, false, CodeAction::Kind::Encrypt, true, false, false},
        {100, true, CodeAction::Kind::Encrypt, true, false, false},
        {101, false, CodeAction::Kind::Delete, true, true, true},
        {101, true, CodeAction::Kind::Delete, false, true, false},
        {200, false, CodeAction::Kind::Close, false, false, false},
        {206, false, CodeAction::Kind::Ignore, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.code) + (row.tray ? " tray" : ""));
        const CodeAction a = filesecret::ActionForCode(row.code, row.tray);
        EXPECT_EQ(a.kind, row.kind);
        EXPECT_EQ(a.restore, row.restore);
        EXPECT_EQ(a.askBeforeRun, row.ask);
        EXPECT_EQ(a.closeAfterRun, row.closeAfter);
    }
}

// Applying CONTEXTMENU on and off as the settings dialog does, with the real registration tool and the
// menu's library in a program folder of the prefix: the App Paths key and the library's own entries as
// Wine's reg reads them.
TEST(FileSecretApp, TheExplorerMenuRegistrationAsWineReadsIt) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    if (source == nullptr || !stdfs::exists(std::string(source) + "/system.reg"))
        GTEST_SKIP() << "no Wine prefix of the build";
    CPrefixCopy copy(source);
    const stdfs::path folder = stdfs::path(copy.Folder()) / "drive_c" / "Program Files" / "Morva Secret";
    stdfs::create_directories(folder);
    stdfs::copy_file(QV_ZOZUZEDA_LIBRARY, folder / "ZoZuzeDa.dll");
    // The library finds the target as every program does.
    const char* oldPrefix = std::getenv("WINEPREFIX");
    const std::string savedPrefix = oldPrefix != nullptr ? oldPrefix : "";
    ::setenv("WINEPREFIX", copy.Folder().c_str(), 1);
    auto target = qv::platform::target::Target::open(copy.Folder());
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    auto reg = registry::Registry::open(
        {copy.Folder() + "/system.reg", copy.Folder() + "/user.reg", copy.Folder() + "/userdef.reg"});
    ASSERT_TRUE(reg);
    const filesecret::ShellMenuPlace place{folder.string() + "/", "C:\\Program Files\\Morva Secret\\"};
    std::vector<std::string> toolRuns;
    const auto tool = [&](const std::string& parameters) {
        toolRuns.push_back(parameters);
        return qv::platform::com::run_registration_tool(resolver, parameters);
    };
    const std::string clsid(filesecret::kShellMenuClsid);
    const std::string appPaths =
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QvFileSecret.exe";
    // One start of Wine for every key (each start costs seconds); a batch file, since cmd /c drops the
    // quotes a key with blanks needs.
    std::ofstream(stdfs::path(copy.Folder()) / "drive_c" / "query.bat")
        << "@echo off\r\nreg query \"" << appPaths << "\"\r\nreg query HKCR\\CLSID\\" << clsid
        << "\\InprocServer32\r\nreg query HKCR\\*\\shellex\\ContextMenuHandlers\\QvFileSecret\r\n"
        << "reg query HKCR\\Directory\\shellex\\ContextMenuHandlers\\QvFileSecret\r\nreg query "
        << "\"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved\" /v " << clsid
        << "\r\n";
    const std::string query = "wine cmd /c 'C:\\query.bat'";

    ASSERT_TRUE(filesecret::ApplyShellMenu(*reg, place, true, tool));
    std::string shown = copy.Wine(query);
    copy.Wine("wineserver -w");
    EXPECT_NE(shown.find("C:\\Program Files\\Morva Secret\\QvFileSecret.exe"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Path"), std::string::npos) << shown;
    EXPECT_NE(shown.find("C:\\Program Files\\Morva Secret\\ZoZuzeDa.dll"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Apartment"), std::string::npos) << shown;
    size_t handlers = 0;
    for (size_t at = shown.find(clsid); at != std::string::npos; at = shown.find(clsid, at + 1))
        ++handlers;
    EXPECT_GE(handlers, 4u) << "the class key, both handler keys and the approved value name it:\n" << shown;

    ASSERT_TRUE(filesecret::ApplyShellMenu(*reg, place, false, tool));
    EXPECT_TRUE(filesecret::UnregisterAppPaths(*reg)); // already gone: no error
    shown = copy.Wine(query);
    copy.Wine("wineserver -w");
    EXPECT_EQ(shown.find("QvFileSecret.exe"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(clsid), std::string::npos) << shown;
    EXPECT_EQ(toolRuns,
              (std::vector<std::string>{"/s \"C:\\Program Files\\Morva Secret\\ZoZuzeDa.dll\"",
                                        "/u /s \"C:\\Program Files\\Morva Secret\\ZoZuzeDa.dll\""}));

    // Without the library only the key changes: the tool is not run.
    stdfs::remove(folder / "ZoZuzeDa.dll");
    ASSERT_TRUE(filesecret::ApplyShellMenu(*reg, place, true, tool));
    EXPECT_EQ(toolRuns.size(), 2u);
    EXPECT_TRUE(reg->key_exists(registry::Root::LocalMachine, filesecret::kAppPathsKey));

    if (savedPrefix.empty())
        ::unsetenv("WINEPREFIX");
    else
        ::setenv("WINEPREFIX", savedPrefix.c_str(), 1);
}

// The question before a shred names how much goes, and lists the chosen items without growing past the
// screen: ten, then how many more.
TEST(FileSecretApp, TheShredQuestionNamesHowMuchGoes) {
    std::vector<std::string> chosen;
    for (int i = 1; i <= 12; ++i)
        chosen.push_back("/x/item" + std::to_string(i));
    const std::string many = filesecret::ShredQuestion(40, 3, chosen, false);
    EXPECT_TRUE(many.starts_with("파일 40개와 폴더 3개를 복구불가능하게 삭제합니다.")) << many;
    EXPECT_NE(many.find("/x/item10\n외 2개"), std::string::npos) << many;
    EXPECT_EQ(many.find("/x/item11"), std::string::npos) << many;
    const std::string one = filesecret::ShredQuestion(1, 0, {"/x/a.txt"}, true);
    EXPECT_TRUE(one.starts_with("암호화를 마친 뒤 원본 파일 1개를 복구불가능하게 삭제합니다.")) << one;
    EXPECT_EQ(one.find("폴더"), std::string::npos) << one;
}

} // namespace
