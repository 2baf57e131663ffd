// The start-up programs page on a copy of the build's Wine prefix: Run values planted with `wine reg
// import` and files in the user's start-up folder; removals through a scripted asker, checked with
// `wine reg query`.

#include "platform/path.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "reg_import.h"
#include "scripted_asker.h"
#include "viewer/startup_entries.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace viewer;
namespace registry = qv::platform::registry;
namespace stdfs = std::filesystem;

// Plants start-up entries in a copied prefix, removes some of them and checks that nothing else
// went. ReadStartupEntries lists the registry values and the folder's files together, StartupTable
// makes rows of them, and RemoveSelectedStartupEntry asks before it deletes the chosen row's
// entry. The order matters: the import comes before the registry files are opened, the files are
// in place before the listing, and the asker's answers are used up in sequence.
TEST(StartupWine, FolderFilesAndRunValuesAreListedAndRemovedAfterYes) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    if (source == nullptr || *source == '\0')
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    CPrefixCopy copy(source);
    using qv_viewer_test::RegText;
    // The closing bracket and line end are included, so putting a root key in front completes the
    // section header.
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n";
    qv_viewer_test::ImportReg(copy, "[HKEY_CURRENT_USER\\" + run +
                                        "\"QvDll\"=" + RegText("rundll32.exe C:\\QvStart\\helper.dll,Entry") +
                                        "\n\n" + "[HKEY_LOCAL_MACHINE\\" + run +
                                        "\"QvBare\"=" + RegText("bare.exe /x") + "\n");
    const std::string folder = copy.Folder();
    auto open = [&] {
        auto reg =
            registry::Registry::open({folder + "/system.reg", folder + "/user.reg", folder + "/userdef.reg"});
        EXPECT_TRUE(reg);
        return std::move(*reg);
    };
    auto target = qv::platform::target::Target::open(folder);
    ASSERT_TRUE(target);
    // The target is moved into the resolver and must not be used after this line.
    qv::platform::path::Resolver resolver(std::move(*target));
    const auto reg = open();
    auto sh = qv::platform::shell::Shell::open(reg);
    ASSERT_TRUE(sh);
    const std::string startup = sh->folder(qv::platform::shell::Folder::Startup).value_or("");
    const std::string system = sh->folder(qv::platform::shell::Folder::System).value_or("");
    ASSERT_FALSE(startup.empty());
    auto host = resolver.to_host(startup);
    // The shell gives a Windows path; the files have to be made at the matching path on the host.
    ASSERT_TRUE(host);
    stdfs::create_directories(*host);
    std::ofstream(*host + "/tool.exe") << "MZ";
    // This file sits in the folder too but is no program, and the listing must leave it out.
    std::ofstream(*host + "/desktop.ini") << "[.ShellClassInfo]";

    const auto entries = ReadStartupEntries(reg, resolver);
    // A missing name is recorded as a failure and gives an empty entry, so the checks that follow
    // still run.
    auto find = [&](const std::string& name) {
        for (const auto& e : entries)
            if (e.name == name)
                return e;
        ADD_FAILURE() << name;
        return StartupEntry{};
    };
    const StartupEntry tool = find("tool");
    EXPECT_EQ(tool.location, startup + "\\tool.exe");
    EXPECT_EQ(tool.command, tool.location);
    const StartupEntry dll = find("QvDll");
    EXPECT_EQ(dll.location, "HKCU_RUN");
    EXPECT_EQ(dll.command, "rundll32.exe C:\\QvStart\\helper.dll,Entry"); // shown as stored
    EXPECT_EQ(dll.program, "C:\\QvStart\\helper.dll");                    // the library's facts
    // A command without a folder is looked for in the system folder, and its argument is dropped.
    EXPECT_EQ(find("QvBare").program, system + "\\bare.exe");
    for (const auto& e : entries)
        EXPECT_EQ(e.name.find("desktop"), std::string::npos);

    const PageTable t = StartupTable(entries, nullptr);
    // A name that is not in the table gives -1, which the removal answers with NoSelection, so a
    // lost row shows up as a wrong outcome.
    auto rowOf = [&](const std::string& name) {
        for (int i = 0; i < static_cast<int>(t.rows.size()); ++i)
            if (t.Text(i, 0) == name)
                return i;
        return -1;
    };
    // One answer for each of the three removals that ask: the first no must leave QvDll in place
    // for the second call to remove. The call with row -1 ends before any question.
    qv_viewer_test::ScriptedAsker asker({false, true, true});
    EXPECT_EQ(RemoveSelectedStartupEntry(asker, reg, resolver, t, rowOf("QvDll")), StartupOutcome::Declined);
    EXPECT_EQ(RemoveSelectedStartupEntry(asker, reg, resolver, t, rowOf("QvDll")), StartupOutcome::Removed);
    EXPECT_EQ(RemoveSelectedStartupEntry(asker, reg, resolver, t, rowOf("tool")), StartupOutcome::Removed);
    EXPECT_EQ(RemoveSelectedStartupEntry(asker, reg, resolver, t, -1), StartupOutcome::NoSelection);
    // The question names what goes.
    EXPECT_EQ(asker.asked.front(),
              cp949("시작프로그램 제거|QvDll을(를) 시작프로그램에서 제거하시겠습니까?\n\n"
                    "삭제할 항목:\n  HKCU\\") +
                  std::string(qv::platform::windows_keys::kRun) + ": QvDll");
    EXPECT_FALSE(stdfs::exists(*host + "/tool.exe"));

    // Wine's own view: the user's value gone, the machine's kept.
    const std::string after =
        copy.Wine("wine reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run'; "
                  "WINEPREFIX='" +
                  folder + "' wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run'");
    copy.Wine("wineserver -w");
    // The text holds the Run values of both roots, so QvDll must be absent from the two of them,
    // while QvBare, which was never chosen, must remain.
    EXPECT_EQ(after.find("QvDll"), std::string::npos) << after;
    EXPECT_NE(after.find("QvBare"), std::string::npos) << after;
}

} // namespace
