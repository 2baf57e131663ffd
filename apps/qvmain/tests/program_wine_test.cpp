// QvMain itself on a target Wine made (wineboot): at Wine's own Windows version the start-up refuses with
// the language file's not-supported text; set to Windows XP with Wine's own "reg", the program runs: its
// window is found by title through X and through our ipc layer, a second copy ends at once, QvCfg is asked
// for the default settings (the prefix has none), and "QvKillProc <title>|200" closes it.
#include "common/settings.h"
#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qv_paths.h"
#include "qvmain/startup_facts.h"
#include "qvmain/startup_programs.h"
#include "qvmain/texts.h"
#include "temp_folder.h"
#include "test_files.h"
#include "uikit/skin_manager.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using platform_test::read_text;
using platform_test::run_command;

const std::string kBin = QV_BIN_DIR;

registry::Registry Open(const stdfs::path& prefix) {
    auto reg = registry::Registry::open({(prefix / "system.reg").string(), (prefix / "user.reg").string(),
                                         (prefix / "userdef.reg").string()});
    EXPECT_TRUE(reg);
    return std::move(*reg);
}

// Waits until done() holds, checking every 50 ms, for at most `bound` of real time: generous bounds, since a
// loaded machine may keep Wine and the program from running for seconds; a state reached returns at once.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(QvMainOnWine, RefusesWinesDefaultVersionAndRunsOnXp) {
    const char* fixture = std::getenv("QV_WINE_PREFIX");
    ASSERT_TRUE(fixture && stdfs::exists(stdfs::path(fixture) / "system.reg"));
    qv_test::TempFolder dir("qv-main-wine");
    const stdfs::path folder = dir.path() / "program";
    const std::string program = folder.string() + "/";
    stdfs::create_directories(folder);
    stdfs::copy_file(kBin + "/QvMain", folder / "QvMain");
    stdfs::create_directory_symlink(kBin + "/SKIN", folder / "SKIN");
    stdfs::create_directory_symlink(kBin + "/Lang", folder / "Lang");
    platform_test::write_text(folder / "QvCfg.ini", "[BASE]\r\nSKIN=default\r\n");
    platform_test::write_text(folder / "QvCfg",
                              "#!/bin/sh\necho \"QvCfg $*\" >> '" + program + "started.txt'\n");
    platform_test::write_text(folder / "Renovo",
                              "#!/bin/sh\necho \"Renovo $*\" >> '" + program + "started.txt'\n");
    for (const char* p : {"QvCfg", "Renovo"})
        stdfs::permissions(folder / p, stdfs::perms::owner_all);

    // Wine's own version (Windows 10 for this Wine): refused with the language file's text.
    {
        auto reg = Open(fixture);
        CSkinManager skin;
        const auto facts = qvmain::GatherStartupFacts(program, &reg, true, skin);
        const auto d = qvmain::DecideStartup(facts);
        EXPECT_EQ(d.action, qvmain::StartupAction::RefuseWindows);
        EXPECT_EQ(d.message, qvmain::LangText(program + "Lang/" + "KR.INI", "ID_NOT_SUPPORT"));
        EXPECT_FALSE(d.message.empty());
    }

    // A copy of the prefix (files linked, registry files copied) set to XP by Wine's "reg".
    const stdfs::path prefix = dir.path() / "prefix";
    ASSERT_EQ(std::system(("cp -al '" + std::string(fixture) + "' '" + prefix.string() + "'").c_str()), 0);
    for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
        stdfs::remove(prefix / hive);
        stdfs::copy_file(stdfs::path(fixture) / hive, prefix / hive);
    }
    // One Wine session, from a batch file: reg add, the two version numbers of Windows 10 deleted, and reg
    // query as the reader.
    const std::string key = "\"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\"";
    platform_test::write_text(prefix / "drive_c/set-xp.bat",
                              "@echo off\r\nreg add " + key + " /v CurrentVersion /d 5.1 /f\r\nreg delete " +
                                  key + " /v CurrentMajorVersionNumber /f\r\nreg delete " + key +
                                  " /v CurrentMinorVersionNumber /f\r\nreg query " + key +
                                  " /v CurrentVersion\r\n");
    const std::string session = "WINEPREFIX='" + prefix.string() +
                                "' WINEDEBUG=-all wine cmd /c 'C:\\set-xp.bat' " +
                                "2>/dev/null; WINEPREFIX='" + prefix.string() + "' wineserver -w";
    const std::string output = run_command(session);
    EXPECT_NE(output.find("5.1"), std::string::npos) << output;
    {
        auto reg = Open(prefix);
        CSkinManager skin;
        EXPECT_EQ(qvmain::DecideStartup(qvmain::GatherStartupFacts(program, &reg, true, skin)).action,
                  qvmain::StartupAction::Run);
    }

    // The program itself, with an endpoint folder of its own.
    stdfs::create_directories(dir.path() / "run");
    setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    // This test asks about the program's window as a program of the same target would.
    setenv("WINEPREFIX", prefix.c_str(), 1);
    const std::string env = "WINEPREFIX='" + prefix.string() + "' ";
    ASSERT_EQ(std::system((env + "'" + program + "QvMain' >'" + program + "out.txt' 2>&1 & echo $! > '" +
                           program + "pid'")
                              .c_str()),
              0);
    struct EndProgram {
        stdfs::path pid_file;
        ~EndProgram() {
            const std::string pid = platform_test::read_text(pid_file);
            if (!pid.empty() && stdfs::exists("/proc/" + pid.substr(0, pid.find('\n'))))
                (void)std::system(("kill " + pid.substr(0, pid.find('\n'))).c_str());
        }
    } end_program{folder / "pid"};
    const std::string title = qvmain::LangText(program + "Lang/KR.INI", "ID_APP_TITLE");
    ASSERT_TRUE(WaitFor([&] { return qv::platform::ipc::window_exists(title); }, std::chrono::minutes(2)))
        << read_text(folder / "out.txt");
    // X knows the window by the same title: once the window is shown, which comes after the frame opened its
    // endpoint (a loaded machine showed the endpoint while X had no such window yet).
    const std::string utf8_title = qv::platform::text::cp949_to_utf8(title).value();
    EXPECT_TRUE(WaitFor(
        [&] {
            return run_command("xwininfo -root -tree").find("\"" + utf8_title + "\"") != std::string::npos;
        },
        std::chrono::minutes(1)))
        << run_command("xwininfo -root -tree");
    // A second copy ends at once, with 0, and leaves the first alone.
    EXPECT_EQ(std::system((env + "timeout 120 '" + program + "QvMain'").c_str()), 0);
    EXPECT_TRUE(qv::platform::ipc::window_exists(title));
    // No START_PAGE_USE in a fresh prefix: QvCfg writes the defaults; the updater's quiet check ran.
    EXPECT_TRUE(
        WaitFor([&] { return read_text(folder / "started.txt").find("Renovo /b") != std::string::npos; },
                std::chrono::minutes(1)));
    EXPECT_NE(read_text(folder / "started.txt").find("QvCfg /default"), std::string::npos);
    // Code 200 from another program closes it.
    EXPECT_EQ(std::system(("'" + kBin + "/QvKillProc' '" + utf8_title + "|200'").c_str()), 0);
    const std::string pid = read_text(folder / "pid");
    EXPECT_TRUE(WaitFor([&] { return !stdfs::exists("/proc/" + pid.substr(0, pid.find('\n'))); },
                        std::chrono::minutes(1)));
}

// The start-up programs page's rows on a copy of the prefix: Run values planted by Wine's "reg add", a
// shortcut and a desktop.ini in the user's Startup folder. The rows are exactly those; a removal shows in
// "reg query" and on disk, the rest untouched.
TEST(QvMainOnWine, StartupProgramsPlantedByWinesRegAreListedAndRemoved) {
    const char* fixture = std::getenv("QV_WINE_PREFIX");
    ASSERT_TRUE(fixture && stdfs::exists(stdfs::path(fixture) / "system.reg"));
    qv_test::TempFolder dir("qv-main-wine-run");
    const stdfs::path prefix = dir.path() / "prefix";
    ASSERT_EQ(std::system(("cp -al '" + std::string(fixture) + "' '" + prefix.string() + "'").c_str()), 0);
    for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
        stdfs::remove(prefix / hive);
        stdfs::copy_file(stdfs::path(fixture) / hive, prefix / hive);
    }
    const std::string run = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\"";
    const auto wine = [&](const std::string& batch) {
        stdfs::remove(prefix / "drive_c/batch.bat");
        platform_test::write_text(prefix / "drive_c/batch.bat", "@echo off\r\n" + batch);
        return run_command("WINEPREFIX='" + prefix.string() +
                           "' WINEDEBUG=-all wine cmd /c 'C:\\batch.bat' " + "2>/dev/null; WINEPREFIX='" +
                           prefix.string() + "' wineserver -w");
    };
    wine("reg add \"HKLM" + run + " /v Glim /d \"\\\"C:\\Tools\\glim.exe\\\" /tray\" /f\r\n" +
         "reg add \"HKCU" + run + " /v QvHelper /d \"rundll32.exe C:\\Tools\\helper.dll,Entry\" /f\r\n");

    auto target = qv::platform::target::Target::open(prefix.string());
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    auto reg = Open(prefix);
    auto sh = qv::platform::shell::Shell::open(reg);
    ASSERT_TRUE(sh);
    const std::string startup = sh->folder(qv::platform::shell::Folder::Startup).value_or("");
    auto host = resolver.to_host(startup);
    ASSERT_TRUE(host);
    stdfs::create_directories(*host);
    stdfs::copy_file(std::string(QV_SOURCE_DIR) + "/platform/tests/data/lnk/wine-notepad.lnk",
                     *host + "/Notepad.lnk");
    platform_test::write_text(stdfs::path(*host) / "desktop.ini", "[.ShellClassInfo]\r\n");

    std::vector<std::string> listed;
    auto rows = qvmain::ListStartupPrograms(reg, resolver);
    for (const auto& row : rows) {
        const auto c = qvmain::StartupColumns(row);
        listed.push_back(c[0] + "|" + c[3] + "|" + c[4]);
    }
    const std::string target_of_link = run_command(
        "lnkinfo '" + *host + "/Notepad.lnk' | sed -n 's/^\\s*Local path\\s*: //p' | tr -d '\\n'");
    EXPECT_EQ(listed, (std::vector<std::string>{"Glim|\"C:\\Tools\\glim.exe\" /tray|HKLM_RUN",
                                                "QvHelper|rundll32.exe C:\\Tools\\helper.dll,Entry|HKCU_RUN",
                                                "Notepad|" + target_of_link + "|STARTUP"}));

    for (const auto& row : rows) {
        if (row.item.name == "QvHelper" || row.item.name == "Notepad") {
            EXPECT_TRUE(qvmain::RemoveStartupProgram(reg, resolver, row));
        }
    }
    EXPECT_FALSE(stdfs::exists(*host + "/Notepad.lnk"));
    EXPECT_TRUE(stdfs::exists(stdfs::path(*host) / "desktop.ini"));
    const std::string query = wine("reg query \"HKCU" + run + "\r\nreg query \"HKLM" + run + "\r\n");
    EXPECT_EQ(query.find("QvHelper"), std::string::npos) << query;
    EXPECT_NE(query.find("Glim"), std::string::npos) << query;
}

} // namespace
