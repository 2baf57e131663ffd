// The real Renovo "/b" as a process against the loopback update server: its exit code tells an update
// done (0), nothing newer (3) and a failed one (2) apart, and a failed one leaves every file of the program
// folder as it was. A script or a scheduler reads that code; "/b" used to end with 0 whatever happened.
#include "../../../platform/tests/download_server.h"
#include "../../../platform/tests/test_files.h"
#include "qv_paths.h"
#include "updater/update_info_file.h"
#include "updater/update_procedure.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

namespace stdfs = std::filesystem;

// Hashes the regular files below the folder, one line for each, with paths relative to it. The
// sort gives two calls the same order, so the results can be compared as plain strings; the NUL
// separators keep odd names whole, and -r keeps an empty folder from hashing standard input. File
// modes and empty folders leave no trace in the result.
std::string Sums(const stdfs::path& folder) {
    return platform_test::run_command("cd '" + folder.string() +
                                      "' && find . -type f -print0 | sort -z | xargs -0 -r sha256sum");
}

TEST(RenovoProcess, BackgroundRunsExitCodeTellsUpdatedNothingNewerAndFailedApart) {
    qv_test::DownloadServer server;
    server.Serve("QvCore.dll", 64 * 1024);
    server.Serve("QvMain.exe", 256 * 1024);

    // The rows are filled by position, so readOnlyCore is written out in each although it has a
    // default: exitCode comes after it.
    struct Case {
        const char* name;
        std::string offer; // the server's list past its FILE and DB sections
        std::string fileSection;
        bool readOnlyCore = false;
        int exitCode;
    };
    const std::string down = "[DOWN]\r\nQvCore.dll=" + server.Url("/files/QvCore.dll") + "\r\n";
    const std::vector<Case> cases{
        {"nothing newer", down + "[PATH]\r\nQvCore.dll=$APP_PATH\r\n", "QvCore.dll=5\r\n", false,
         updater::kExitLastVersion},
        {"a newer engine installed", down + "[PATH]\r\nQvCore.dll=$APP_PATH\r\n", "QvCore.dll=6\r\n", false,
         updater::kExitUpdated},
        {"a cut download",
         "[DOWN]\r\nQvCore.dll=" + server.Url("/cut/QvMain.exe") + "\r\n[PATH]\r\nQvCore.dll=$APP_PATH\r\n",
         "QvCore.dll=6\r\n", false, updater::kExitFailed},
        {"an installation refused by a read-only file", down + "[PATH]\r\nQvCore.dll=$APP_PATH\r\n",
         "QvCore.dll=6\r\n", true, updater::kExitFailed},
        {"a list that places the file above the Windows folder",
         down + "[PATH]\r\nQvCore.dll=$WINDIR\\..\\..\r\n", "QvCore.dll=6\r\n", false, updater::kExitFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_test::TempFolder work("qv-renovo-exit");
        // canonical() fails on a path that does not exist, so it is applied to the work folder,
        // and the subfolders made below are appended to the result.
        const stdfs::path program = stdfs::canonical(work.path()) / "program";
        const stdfs::path prefix = stdfs::canonical(work.path()) / "prefix";
        const stdfs::path run = stdfs::canonical(work.path()) / "run";
        stdfs::create_directories(prefix / "drive_c");
        stdfs::create_directories(program);
        stdfs::create_directories(run);
        // The XDG base directory rules want the runtime folder to be open to its owner alone, mode
        // 0700.
        stdfs::permissions(run, stdfs::perms::owner_all);
        stdfs::copy_file(QV_RENOVO, program / "Renovo");
        // The unnamed streams are destroyed at the end of their statements, which puts the text on
        // disk before the program starts.
        std::ofstream(program / "QvCore.dll") << "old engine library";
        std::ofstream(program / "QvCfg.ini", std::ios::binary) << "[BASE]\r\nREALTIME=1\r\n";
        updater::CUpdateInfoCipher cipher;
        // The local list holds QvCore.dll at 5 and main.pat at 1. The server repeats main.pat=1 in
        // every row, so QvCore.dll alone decides: 5 is nothing newer, 6 is an update.
        ASSERT_TRUE(updater::WriteUpdateInfoFile((program / "renovo.rvx").string(), cipher,
                                                 "[SERVER]\r\nSERVER_01=" + server.Url("/files/list.ini") +
                                                     "\r\n[FILE]\r\nQvCore.dll=5\r\n[DB]\r\nmain.pat=1\r\n"));
        std::ofstream(server.File("list.ini"), std::ios::binary)
            << "[FILE]\r\n"
            << c.fileSection << "[DB]\r\nmain.pat=1\r\n"
            << c.offer << "[DB_VER]\r\nVER=2007120401\r\n[ENGINE_VER]\r\nVER=9\r\n";
        // This has to follow the writing of QvCore.dll above, since a file with mode 0444 refuses
        // an ordinary writer.
        if (c.readOnlyCore)
            stdfs::permissions(program / "QvCore.dll", stdfs::perms(0444));
        const std::string before = Sums(program);

        // The error output goes to the work folder, outside the program folder, so it cannot
        // change the sums. A run that hangs is ended by timeout after 120 seconds with code 124,
        // which matches none of the expected codes.
        const int status = std::system(
            ("cd '" + program.string() + "' && WINEPREFIX='" + prefix.string() + "' XDG_RUNTIME_DIR='" +
             run.string() + "' timeout 120 ./Renovo /b 2>'" + (work.path() / "err.txt").string() + "'")
                .c_str());
        // WEXITSTATUS has a meaning only after a normal exit.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << platform_test::read_text(work.path() / "err.txt");
        if (c.exitCode == updater::kExitUpdated) {
            EXPECT_EQ(platform_test::read_text(program / "QvCore.dll"),
                      platform_test::read_text(server.File("QvCore.dll")));
        } else {
            // This also covers the row with nothing newer. Since the sums list whatever files are
            // there, a leftover download would show up as well as a changed file.
            EXPECT_EQ(Sums(program), before) << "a run that changed nothing leaves every file as it was";
        }
        stdfs::permissions(program / "QvCore.dll", stdfs::perms(0644));
    }
}

} // namespace
