// The quarantine exports as the main program calls them, through libqvCore.so.

#include "qv_paths.h"
#include "qvcore/quarantine_exports.h"
#include "qvcore_test_util.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using qvcore_test::TempFolder;

// The password of docs/formats.md: archives written by earlier builds must stay readable, so it never
// changes.
std::string DocumentedPassword() {
    // The seed sits in single quotes and goes through printf '%s', so the shell leaves its
    // punctuation alone and no newline enters the hash. The digest comes out in upper case, 32 hex
    // digits.
    const std::string seed = "qvQuarantine/Morva:2007#Backup!";
    std::FILE* pipe = popen(("printf '%s' '" + seed + "' | md5sum | tr a-f A-F").c_str(), "r");
    char digest[64] = {};
    EXPECT_NE(std::fgets(digest, sizeof digest, pipe), nullptr);
    pclose(pipe);
    std::string password;
    // Digest and seed characters alternate, digest first. The seed has 31 characters, so the
    // password is 62 long and the last hex digit goes unused.
    for (std::size_t i = 0; i < seed.size(); ++i)
        password += std::string{digest[i], seed[i]};
    return password;
}

// The lower bound is one day: 0 is stored as 1, 365 as 90, and 7 passes through unchanged.
TEST(QvCoreQuarantineExports, KeepDaysAreClampedToNinety) {
    QvSetKeepDay(365);
    EXPECT_EQ(QvGetQuarantineKeepDay(), 90);
    QvSetKeepDay(0);
    EXPECT_EQ(QvGetQuarantineKeepDay(), 1);
    QvSetKeepDay(7);
    EXPECT_EQ(QvGetQuarantineKeepDay(), 7);
}

TEST(QvCoreQuarantineExports, AnArchiveIsViewedAndRestoredStepByStep) {
    TempFolder folder;
    folder.Write("stage/File.jml", "[PATH]\r\n");
    folder.Write("stage/Reg.jml", "Windows Registry Editor Version 5.00\r\n\r\n");
    folder.Write("stage/Log.txt", "[Adware.Viewed]\r\n\r\n");
    const std::string archive = (folder.path() / "2007041204153045-1-1-300").string();
    // The cd keeps folder names out of the archive, so its members carry the bare names. Three
    // members go in, and the restore counts below rest on that.
    ASSERT_EQ(std::system(("cd '" + (folder.path() / "stage").string() + "' && zip -q -P '" +
                           DocumentedPassword() + "' '" + archive + ".zip' File.jml Reg.jml Log.txt")
                              .c_str()),
              0);
    // Archive names have no extension; zip insists on one.
    std::filesystem::rename(archive + ".zip", archive);

    // The view returns the text of Log.txt; an archive that can't be opened and a null path both
    // give null.
    const char* log = QvQuarantineView(archive.c_str());
    ASSERT_NE(log, nullptr);
    EXPECT_STREQ(log, "[Adware.Viewed]\r\n\r\n");
    EXPECT_EQ(QvQuarantineView((archive + ".missing").c_str()), nullptr);
    EXPECT_EQ(QvQuarantineView(nullptr), nullptr);

    // An empty file list restores nothing; the position ends at the member count.
    // Each step's result: the archive's own lists are nothing to restore.
    char why[256];
    // The return value is the number of steps to take, here one for each member, and 0 stands for
    // failure. Before the first step the result code is 0.
    ASSERT_EQ(QvQuarantine_RestoreInit(archive.c_str()), 3);
    EXPECT_EQ(QvQuarantine_RestoreResult(why, sizeof why), 0) << why;
    EXPECT_EQ(QvGetRestoreCount(), 3);
    for (int step = 1; step <= 3; ++step) {
        EXPECT_EQ(QvQuarantine_Restore(), step);
        EXPECT_EQ(QvQuarantine_RestoreResult(why, sizeof why), 1) << why;
    }
    // Past the last member the answer is -1, and calling again does not start over.
    EXPECT_EQ(QvQuarantine_Restore(), -1);
    EXPECT_EQ(QvQuarantine_Restore(), -1);

    // A failed start also drops the archive opened before it, so the next restore step gives -1.
    // The reason text is the path; a size of 8 leaves room for 7 characters and the terminator.
    EXPECT_EQ(QvQuarantine_RestoreInit((archive + ".missing").c_str()), 0);
    EXPECT_EQ(QvQuarantine_RestoreResult(why, 8), 2);
    EXPECT_EQ(std::string(why), (archive + ".missing").substr(0, 7)) << "cut to the size given";
    EXPECT_EQ(QvQuarantine_RestoreResult(nullptr, 0), 2);
    EXPECT_EQ(QvQuarantine_Restore(), -1);
    EXPECT_EQ(QvQuarantine_RestoreInit(nullptr), 0);
}

TEST(QvCoreQuarantineExports, ARunThatSavesNothingLeavesNoArchive) {
    const std::filesystem::path backup = std::filesystem::path(QV_BIN_DIR) / "Backup";
    auto count = [&] {
        std::error_code ec;
        std::size_t n = 0;
        // A missing folder sets ec and yields the end iterator, so it counts as 0 instead of
        // throwing.
        for (auto it = std::filesystem::directory_iterator(backup, ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    };
    // The folder may hold archives of other runs, so the test compares counts and does not expect
    // an empty folder.
    const std::size_t before = count();
    // Create reports success although no archive remains afterwards. An unknown item gives 0, a
    // null name 1, and a second Close is harmless.
    EXPECT_EQ(QvQuarantine_Create(), 0);
    EXPECT_EQ(QvQuarantine("Adware.NotInTheResults"), 0);
    EXPECT_EQ(QvQuarantine(nullptr), 1);
    EXPECT_EQ(QvQuarantine_Close(), 0);
    EXPECT_EQ(QvQuarantine_Close(), 0);
    EXPECT_EQ(count(), before);
}

} // namespace
