// Starting programs (a script standing in for a program of the suite), refusing what is no web address,
// and deleting files by name or wildcard.

#include "../../../platform/tests/test_files.h"
#include "common/launch.h"
#include "temp_folder.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

namespace stdfs = std::filesystem;

TEST(RunProgram, StartsTheProgramWithItsParametersAndDoesNotWait) {
    qv_test::TempFolder folder("qv-common-run");
    const stdfs::path out = folder.path() / "args.txt";
    const std::string program =
        folder.Write("QvCfg", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out.string() +
                                  ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() + "'\n");
    stdfs::permissions(program, stdfs::perms::owner_all);
    ASSERT_TRUE(common::RunProgram(program, "/DEFAULT  \"two words\" /s"));
    for (int i = 0; i < 500 && !stdfs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform_test::read_text(out), "[/DEFAULT][two words][/s]");

    auto missing = common::RunProgram((folder.path() / "Renovo").string(), "/h");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), qv::ErrorCode::NotFound);
}

TEST(OpenInBrowser, OnlyWebAddressesAreOpened) {
    // Each refused address is refused before anything starts.
    for (const char* address : {"", "file:///etc/passwd", "/usr/bin/xterm", "C:\\windows\\notepad.exe",
                                "javascript:alert(1)", "http://", "http://a\nb"}) {
        SCOPED_TRACE(address);
        auto opened = common::OpenInBrowser(address);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code(), qv::ErrorCode::Invalid);
    }
}

TEST(DeleteFilesSilently, DeletesNamesFoldersAndWildcardMatches) {
    qv_test::TempFolder folder("qv-common-delete");
    const stdfs::path base = folder.path();
    folder.Write("Log/scan.log", "a");
    folder.Write("Log/EVENT.LOG", "b");
    folder.Write("Log/keep.txt", "c");
    folder.Write("Backup/2007/a.zip", "d");
    folder.Write("outside/precious.log", "e");
    stdfs::create_directory_symlink(base / "outside", base / "Log" / "link.log");

    ASSERT_TRUE(common::DeleteFilesSilently((base / "Log/*.log").string()));
    EXPECT_FALSE(stdfs::exists(base / "Log/scan.log"));
    EXPECT_FALSE(stdfs::exists(base / "Log/EVENT.LOG"));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(base / "Log/link.log")));
    EXPECT_TRUE(stdfs::exists(base / "Log/keep.txt"));
    EXPECT_EQ(platform_test::read_text(base / "outside/precious.log"),
              "e"); // the link went, not what it led to

    ASSERT_TRUE(common::DeleteFilesSilently((base / "Backup").string()));
    EXPECT_FALSE(stdfs::exists(base / "Backup"));

    struct Row {
        std::string path;
        qv::ErrorCode error;
    };
    const Row rows[] = {
        {(base / "Log/*.zip").string(), qv::ErrorCode::NotFound},
        {(base / "missing").string(), qv::ErrorCode::NotFound},
        {(base / "Log/../outside").string(), qv::ErrorCode::Invalid},
        {"/", qv::ErrorCode::Invalid},
        {"", qv::ErrorCode::Invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto deleted = common::DeleteFilesSilently(row.path);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().code(), row.error);
    }
    EXPECT_TRUE(stdfs::exists(base / "outside/precious.log"));
}

// Restart and power-off act on the target's Wine session through wineboot, never on the host: a stand-in
// wineboot on PATH writes down its arguments and the prefix it was given, and answers as told.
TEST(ShutDown, RestartAndPowerOffRunWinebootOnTheTarget) {
    qv_test::TempFolder folder("qv-wineboot");
    const stdfs::path bin = folder.path() / "bin";
    const stdfs::path record = folder.path() / "record";
    stdfs::create_directories(bin);
    std::ofstream(bin / "wineboot") << "#!/bin/sh\necho \"$WINEPREFIX $*\" >> '" << record.string()
                                    << "'\nexit \"${QV_FAKE_WINEBOOT_EXIT:-0}\"\n";
    stdfs::permissions(bin / "wineboot", stdfs::perms::owner_all);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    setenv("WINEPREFIX", (folder.path() / "prefix").c_str(), 1);

    EXPECT_TRUE(common::RebootComputer());
    EXPECT_TRUE(common::PowerOffComputer());
    setenv("QV_FAKE_WINEBOOT_EXIT", "3", 1);
    auto failed = common::RebootComputer();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), qv::ErrorCode::Io);
    unsetenv("QV_FAKE_WINEBOOT_EXIT");

    std::ifstream in(record);
    std::stringstream lines;
    lines << in.rdbuf();
    const std::string prefix = (folder.path() / "prefix").string();
    EXPECT_EQ(lines.str(), prefix + " --restart\n" + prefix + " --shutdown\n" + prefix + " --restart\n");

    setenv("PATH", (folder.path() / "empty").c_str(), 1);
    auto missing = common::PowerOffComputer();
    setenv("PATH", path.c_str(), 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), qv::ErrorCode::NotFound);
}

} // namespace
