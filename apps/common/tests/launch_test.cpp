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
    // The script writes its parameters in brackets to a .tmp file and then renames it, so args.txt
    // appears with its full text or not at all; the waiting loop below depends on that.
    const std::string program =
        folder.Write("QvCfg", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out.string() +
                                  ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() + "'\n");
    // Without the execute bit the script could not be started.
    stdfs::permissions(program, stdfs::perms::owner_all);
    ASSERT_TRUE(common::RunProgram(program, "/DEFAULT  \"two words\" /s"));
    // RunProgram returns while the script may still be running, so the test looks for the file up
    // to 500 times, 10 ms apart, about five seconds in all.
    for (int i = 0; i < 500 && !stdfs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Two spaces part parameters just as one does, and the quotes hold "two words" together
    // without being passed on.
    EXPECT_EQ(platform_test::read_text(out), "[/DEFAULT][two words][/s]");

    auto missing = common::RunProgram((folder.path() / "Renovo").string(), "/h");
    ASSERT_FALSE(missing);
    // A program that is not there is reported by the call itself, although the call does not wait
    // for the programs it starts.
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
    // The link's name matches *.log and it leads to a folder, so a deletion that followed links
    // would take precious.log with it.
    stdfs::create_directory_symlink(base / "outside", base / "Log" / "link.log");

    ASSERT_TRUE(common::DeleteFilesSilently((base / "Log/*.log").string()));
    // EVENT.LOG goes as well, so the pattern is matched without regard to case.
    EXPECT_FALSE(stdfs::exists(base / "Log/scan.log"));
    EXPECT_FALSE(stdfs::exists(base / "Log/EVENT.LOG"));
    // symlink_status looks at the link itself; exists() on the plain path would follow it to the
    // folder.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(base / "Log/link.log")));
    EXPECT_TRUE(stdfs::exists(base / "Log/keep.txt"));
    EXPECT_EQ(platform_test::read_text(base / "outside/precious.log"),
              "e"); // the link went, not what it led to

    // A name without a wildcard may be a folder, which goes with everything below it.
    ASSERT_TRUE(common::DeleteFilesSilently((base / "Backup").string()));
    EXPECT_FALSE(stdfs::exists(base / "Backup"));

    struct Row {
        std::string path;
        qv::ErrorCode error;
    };
    // "Log/../outside" does exist, yet it is refused for its "..", so the error is Invalid and not
    // NotFound. A pattern that matches nothing counts as a failure too.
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

// Restart and power-off run wineboot on the target's prefix, never anything on the host: a stand-in wineboot
// first on PATH records the prefix it was given and its switch.
TEST(ShutDown, RestartAndPowerOffRunWinebootOnTheTarget) {
    qv_test::TempFolder folder("qv-common-wineboot");
    const stdfs::path out = folder.path() / "wineboot.txt";
    // The script adds one line per call, so two calls leave two lines in their order; its exit
    // code is 0 unless the variable sets another.
    const std::string stand_in =
        folder.Write("bin/wineboot", "#!/bin/sh\necho \"$WINEPREFIX $*\" >> '" + out.string() +
                                         "'\nexit ${QV_TEST_WINEBOOT_EXIT:-0}\n");
    stdfs::permissions(stand_in, stdfs::perms::owner_all);
    stdfs::create_directories(folder.path() / "prefix/drive_c");
    // canonical() needs a path that exists, hence the folders are made first. With links resolved,
    // the text compared below is the same even if the temporary folder is reached through one.
    const std::string prefix = stdfs::canonical(folder.path() / "prefix").string();

    // Sets a variable for the length of a scope and then puts back what was there. Whether it was
    // set at all is kept apart from its value, since an empty variable is not the same as none.
    struct Env {
        std::string name, old;
        bool had;
        Env(const char* n, const std::string& value) : name(n), had(std::getenv(n) != nullptr) {
            if (had)
                old = std::getenv(n);
            // The old value has been copied by now; the pointer getenv() gave may no longer hold
            // it after this call.
            setenv(n, value.c_str(), 1);
        }
        ~Env() { had ? (void)setenv(name.c_str(), old.c_str(), 1) : (void)unsetenv(name.c_str()); }
    };
    Env path("PATH", (folder.path() / "bin").string() + ":" + std::string(std::getenv("PATH")));
    Env wineprefix("WINEPREFIX", prefix);

    ASSERT_TRUE(common::RebootComputer());
    ASSERT_TRUE(common::PowerOffComputer());
    // Nothing waits here before reading, so both calls must have let wineboot finish before they
    // returned.
    EXPECT_EQ(platform_test::read_text(out), prefix + " --restart\n" + prefix + " --shutdown\n");

    // A wineboot that fails is a failure, not a success.
    {
        // The guard lives in its own block, so the exit code is back to what it was before the
        // next step.
        Env fail("QV_TEST_WINEBOOT_EXIT", "3");
        EXPECT_FALSE(common::RebootComputer());
    }
    // No prefix there: nothing is run.
    stdfs::remove(out);
    // The record was removed first, so any file found afterwards would come from this call. This
    // guard lies over the earlier one for the same variable and is undone before it, which brings
    // the values back in the right order.
    Env missing("WINEPREFIX", (folder.path() / "nothing").string());
    EXPECT_FALSE(common::PowerOffComputer());
    EXPECT_FALSE(stdfs::exists(out));
}

} // namespace
