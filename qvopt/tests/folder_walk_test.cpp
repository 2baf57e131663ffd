// The folder workers at their edges: links out of the tree, drive roots and the system's folders, folders
// that resolve to nothing, over-long masks, and the Windows wildcard.

#include "cleaner_table.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace stdfs = std::filesystem;

namespace {

// HKCU key whose values say where the user's special folders lie; the rows below write to it to
// point a cleaner at a place of their choice.
const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// A host folder outside any prefix, with one file; removed again at the end.
class COutsideFolder {
public:
    // The random suffix keeps runs that share a temporary directory apart. The recycle folder is
    // laid out like the one in a tree, with the same user's identifier, so that a cleaner which
    // followed a drive link here would find something to delete.
    COutsideFolder() {
        std::random_device random;
        m_path = testing::TempDir() + "/qvopt-outside-" + std::to_string(random());
        stdfs::create_directories(m_path + "/$Recycle.Bin/S-1-5-21-0-0-0-1000");
        std::ofstream(m_path + "/precious.txt") << "not the tree's";
        std::ofstream(m_path + "/$Recycle.Bin/S-1-5-21-0-0-0-1000/$R1.txt") << "host's";
    }
    ~COutsideFolder() { stdfs::remove_all(m_path); }
    const std::string& Path() const { return m_path; }
    // Asks whether the two files planted by the constructor still exist. Files that a row adds
    // itself are covered by comparing Files() before and after.
    bool Intact() const {
        return stdfs::exists(m_path + "/precious.txt") &&
               stdfs::exists(m_path + "/$Recycle.Bin/S-1-5-21-0-0-0-1000/$R1.txt");
    }
    // Every file and folder below the folder, by relative path.
    std::set<std::string> Files() const {
        std::set<std::string> files;
        // The iterator doesn't descend into linked folders, and the set sorts the names, so two
        // listings compare equal whatever order the file system returns.
        for (const auto& entry : stdfs::recursive_directory_iterator(m_path))
            files.insert(stdfs::relative(entry.path(), m_path).string());
        return files;
    }

private:
    std::string m_path;
};

void MapDriveZ(CTestPrefix& prefix, const COutsideFolder& outside) {
    stdfs::create_directory_symlink(outside.Path(), prefix.Folder() + "/dosdevices/z:");
}

// One misdirected cleaner. arrange runs after the sentinels are planted and before the registry is
// written, so it can add keys as well as files and links; cleaner is called on an object opened
// after that.
struct FolderRow {
    const char* what;
    std::function<void(CTestPrefix&, const COutsideFolder&)> arrange;
    int (CPrivacyCleaner::*cleaner)();
    int expected;
};

// Each cleaner that empties a folder, pointed at a place it must never empty: the result is a failure and
// nothing in the tree or outside it changes.
TEST(FolderCleaning, NeverEmptiesWhatItMustNot) {
    // The expected code depends on the cleaner as well as on the place: the Recent and Temp
    // cleaners report the reason for the refusal, while the cookie, cache and history cleaners
    // answer QVOPT_FOLDER_NOT_WALKED whatever the reason.
    const FolderRow rows[] = {
        {"Recent is the drive root",
         [](CTestPrefix& p, const COutsideFolder&) {
             // Two layers of escaping: the C++ literal yields "C:\\" in the registry text, where
             // the doubled backslash stands for one, so the value is C:\.
             p.AddUserKey(kShellFolders, {"\"Recent\"=\"C:\\\\\""});
         },
         &CPrivacyCleaner::QvClearRecent, QVOPT_ACCESS_DENIED},
        {"Recent is the Windows folder",
         [](CTestPrefix& p, const COutsideFolder&) {
             // str(2) marks an expandable string in the registry text, so the refusal has to judge
             // the folder the variable leads to and not the text of the value.
             p.AddUserKey(kShellFolders, {"\"Recent\"=str(2):\"%SystemRoot%\""});
         },
         &CPrivacyCleaner::QvClearRecent, QVOPT_ACCESS_DENIED},
        {"Cookies is the profile folder",
         [](CTestPrefix& p, const COutsideFolder&) {
             p.AddUserKey(kShellFolders, {"\"Cookies\"=str(2):\"%USERPROFILE%\""});
         },
         &CPrivacyCleaner::QvClearCookie, QVOPT_FOLDER_NOT_WALKED},
        {"Cache is the drive root under another spelling",
         [](CTestPrefix& p, const COutsideFolder&) {
             // The value reads c:/users/..\. once unescaped: into users, back out, and stay there,
             // which is C:\. Comparing the text with "C:\" would miss it.
             p.AddUserKey(kShellFolders, {"\"Cache\"=\"c:/users/..\\\\.\""});
         },
         &CPrivacyCleaner::QvClearIECache, QVOPT_FOLDER_NOT_WALKED},
        {"TEMP is the drive root",
         [](CTestPrefix& p, const COutsideFolder&) {
             // Both variables are set because TMP is read before TEMP; with TEMP alone, a TMP from
             // elsewhere could decide the folder and the row would test nothing.
             p.AddUserKey("Environment", {"\"TEMP\"=\"C:\\\\\"", "\"TMP\"=\"C:\\\\\""});
         },
         &CPrivacyCleaner::QvClearTemp, QVOPT_ACCESS_DENIED},
        {"TEMP and TMP are empty (the system would fall back to the profile)",
         [](CTestPrefix& p, const COutsideFolder&) {
             p.AddUserKey("Environment", {"\"TEMP\"=\"\"", "\"TMP\"=\"\""});
         },
         &CPrivacyCleaner::QvClearTemp, QVOPT_NOT_FOUND},
        {"TEMP names an undefined variable",
         [](CTestPrefix& p, const COutsideFolder&) {
             // An undefined variable is reported as an invalid name, unlike the empty values in
             // the row above, which count as no folder found.
             p.AddUserKey("Environment", {"\"TEMP\"=\"%NOWHERE%\"", "\"TMP\"=\"%NOWHERE%\""});
         },
         &CPrivacyCleaner::QvClearTemp, QVOPT_INVALID_NAME},
        {"Temp is a link to the Windows folder",
         [](CTestPrefix& p, const COutsideFolder&) {
             // The folder already holds trace.tmp, planted before arrange runs, and a link can't
             // be made while its name is taken.
             p.Remove("users/tester/Temp");
             p.MakeLink("users/tester/Temp", p.Host("windows"));
         },
         &CPrivacyCleaner::QvClearTemp, QVOPT_ACCESS_DENIED},
        {"Temp is a link out of the tree",
         [](CTestPrefix& p, const COutsideFolder& outside) {
             p.Remove("users/tester/Temp");
             p.MakeLink("users/tester/Temp", outside.Path());
         },
         &CPrivacyCleaner::QvClearTemp, QVOPT_ACCESS_DENIED},
        {"Cookies is a link out of the tree",
         [](CTestPrefix& p, const COutsideFolder& outside) {
             p.Remove("users/tester/AppData/Local/Microsoft/Windows/INetCookies");
             p.MakeLink("users/tester/AppData/Local/Microsoft/Windows/INetCookies", outside.Path());
         },
         &CPrivacyCleaner::QvClearCookie, QVOPT_FOLDER_NOT_WALKED},
        {"History lies below a link out of the tree",
         [](CTestPrefix& p, const COutsideFolder& outside) {
             // Here the last part of the path is a real folder and the link is its parent, so a
             // check of the final component alone would let the walk leave the tree.
             stdfs::create_directories(outside.Path() + "/History");
             std::ofstream(outside.Path() + "/History/visited.dat") << "host's";
             p.MakeLink("users/tester/Elsewhere", outside.Path());
             p.AddUserKey(kShellFolders, {"\"History\"=\"C:\\\\users\\\\tester\\\\Elsewhere\\\\History\""});
         },
         &CPrivacyCleaner::QvClearHistory, QVOPT_FOLDER_NOT_WALKED},
        // Z: stands for a host folder outside the prefix, as Wine's Z: stands for the whole host.
        {"TEMP is a folder on a drive outside the prefix",
         [](CTestPrefix& p, const COutsideFolder& outside) {
             // Z:\$Recycle.Bin exists, holds a file and isn't a drive root, so the refusal can't
             // come from a missing folder or from the root rule; what is left is that the drive
             // lies outside the prefix.
             MapDriveZ(p, outside);
             p.AddUserKey("Environment",
                          {"\"TEMP\"=\"Z:\\\\$Recycle.Bin\"", "\"TMP\"=\"Z:\\\\$Recycle.Bin\""});
         },
         &CPrivacyCleaner::QvClearTemp, QVOPT_ACCESS_DENIED},
        {"Cookies is a folder on a drive outside the prefix",
         [](CTestPrefix& p, const COutsideFolder& outside) {
             MapDriveZ(p, outside);
             p.AddUserKey(kShellFolders, {"\"Cookies\"=\"Z:\\\\$Recycle.Bin\""});
         },
         &CPrivacyCleaner::QvClearCookie, QVOPT_FOLDER_NOT_WALKED},
        {"the profile, with its history index, is on a drive outside the prefix",
         [](CTestPrefix& p, const COutsideFolder& outside) {
             MapDriveZ(p, outside);
             // Gives the history cleaner a real index file to find under the redirected profile,
             // so that following Z: would show up as a lost file.
             stdfs::create_directories(outside.Path() + "/Local Settings/History/History.IE5");
             std::ofstream(outside.Path() + "/Local Settings/History/History.IE5/index.dat") << "host's";
             p.AddMachineKey(
                 "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1000",
                 {"\"ProfileImagePath\"=\"Z:\\\\\""});
         },
         &CPrivacyCleaner::QvClearHistory, QVOPT_FOLDER_NOT_WALKED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CTestPrefix prefix;
        COutsideFolder outside;
        PlantSentinels(prefix);
        // Makes sure the Temp folder exists with something in it, so a cleaner that wrongly fell
        // back to it would change the snapshot.
        prefix.WriteFile("users/tester/Temp/trace.tmp", "t");
        row.arrange(prefix, outside);
        prefix.WriteRegistry();
        auto before = prefix.Snapshot();
        // Taken after arrange, since some rows put files of their own in the outside folder.
        auto outsideBefore = outside.Files();

        CPrivacyCleaner cleaner(prefix.Folder());
        EXPECT_EQ((cleaner.*row.cleaner)(), row.expected);
        // An empty expectation permits no removal, so the tree must be as it was before the call.
        ExpectOnlyTracesRemoved(before, prefix.Snapshot(), {});
        EXPECT_TRUE(outside.Intact());
        EXPECT_EQ(outside.Files(), outsideBefore);
    }
}

TEST(FolderCleaning, RecycleBinIsTheTreesOwnDrivesOnly) {
    CTestPrefix prefix;
    COutsideFolder outside;
    // Z: is the host's file system, as Wine makes it; here a folder outside the prefix with a recycle folder.
    stdfs::create_directory_symlink(outside.Path(), prefix.Folder() + "/dosdevices/z:");
    // D: is a second name for drive_c, so D:\$Recycle.Bin and C:\$Recycle.Bin are the same folder.
    // Emptying it must still count as a success though two drives lead to it.
    stdfs::create_directory_symlink("../drive_c", prefix.Folder() + "/dosdevices/d:");
    prefix.WriteFile("$Recycle.Bin/S-1-5-21-0-0-0-1000/$R2.txt", "deleted");
    prefix.WriteRegistry();

    CPrivacyCleaner cleaner(prefix.Folder());
    EXPECT_EQ(cleaner.QvClearRecycleBin(), QVOPT_SUCCESS);
    EXPECT_FALSE(prefix.Exists("$Recycle.Bin/S-1-5-21-0-0-0-1000/$R2.txt"));
    EXPECT_TRUE(outside.Intact());
}

// The buffer a mask is copied into holds 258 bytes before its two NUL bytes: one byte more is refused
// rather than cut short into another mask.
TEST(FolderCleaning, OverLongMaskIsRefused) {
    CTestPrefix prefix;
    // "C:\" + name + "\*.txt": 258 bytes with a 249-byte name.
    std::string name(249, 'n');
    // The two files tell the masks apart: *.txt takes a.txt and has to leave b.dat.
    prefix.WriteFile(name + "/a.txt", "a");
    prefix.WriteFile(name + "/b.dat", "b");
    prefix.WriteRegistry();
    auto target = CCleanerTarget::Open(prefix.Folder());
    ASSERT_TRUE(target);
    CPrivacyCleaner cleaner(prefix.Folder());

    std::string fits = "C:\\" + name + "\\*.txt";
    ASSERT_EQ(fits.size(), 258u);
    // One byte over, at 259. Cut to 258 it would become exactly the mask in fits and delete a.txt,
    // so a.txt still being there shows that the text wasn't shortened.
    std::string tooLong = "C:\\" + name + "\\*.txt*";
    EXPECT_EQ(cleaner.DeleteFilesByMask(**target, tooLong), QVOPT_FILENAME_TOO_LONG);
    EXPECT_TRUE(prefix.Exists(name + "/a.txt"));
    EXPECT_TRUE(prefix.Exists(name + "/b.dat"));

    EXPECT_EQ(cleaner.DeleteFilesByMask(**target, fits), QVOPT_SUCCESS);
    EXPECT_FALSE(prefix.Exists(name + "/a.txt"));
    EXPECT_TRUE(prefix.Exists(name + "/b.dat"));
}

// Masks as the Windows wildcard reads them; "*.*" takes names without a dot too.
TEST(FolderCleaning, MaskMatchesAsWindowsDoes) {
    // gone lists the names the mask must take; the names it leaves out must survive.
    struct Row {
        const char* mask;
        std::vector<std::string> gone;
    };
    const Row rows[] = {
        {"*.*", {"readme", "readme.txt", "a.b.c", "Makefile", ".profile", "dir"}},
        {"*", {"readme", "readme.txt", "a.b.c", "Makefile", ".profile", "dir"}},
        {"*.txt", {"readme.txt"}},
        {"*.", {"readme", "Makefile", "dir"}},
        {"readme.*", {"readme", "readme.txt"}},
        {"?????.b.c", {}},
        {"a.?.c", {"a.b.c"}},
        {"nothing-matches", {}},
    };
    const std::vector<std::string> names = {"readme", "readme.txt", "a.b.c", "Makefile", ".profile", "dir"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mask);
        CTestPrefix prefix;
        // dir is a folder with a file inside, so a mask that matches it has to remove the folder
        // together with its contents.
        for (const auto& n : names)
            n == "dir" ? prefix.WriteFile("work/dir/inner.txt", "i") : prefix.WriteFile("work/" + n, n);
        prefix.WriteRegistry();
        auto target = CCleanerTarget::Open(prefix.Folder());
        ASSERT_TRUE(target);
        CPrivacyCleaner cleaner(prefix.Folder());
        // A mask that matches no name still succeeds, as the folder itself was found; a missing
        // folder is what gives QVOPT_NOT_FOUND.
        EXPECT_EQ(cleaner.DeleteFilesByMask(**target, std::string("C:\\work\\") + row.mask), QVOPT_SUCCESS);
        for (const auto& n : names) {
            bool gone = std::find(row.gone.begin(), row.gone.end(), n) != row.gone.end();
            EXPECT_EQ(prefix.Exists("work/" + n), !gone) << n;
        }
    }
}

// Masks and folders that resolve to nothing never reach a listing of a drive root.
TEST(FolderCleaning, FolderThatResolvedToNothingIsRefused) {
    struct Row {
        const char* path;
        int expected;
    };
    const Row rows[] = {
        {"", QVOPT_NOT_FOUND},
        {"*.*", QVOPT_NOT_FOUND},
        {"\\*.*", QVOPT_NOT_FOUND},
        {"C:\\*.*", QVOPT_ACCESS_DENIED},
        {"C:*.*", QVOPT_NOT_FOUND},
        {"%TEMP%\\*.*", QVOPT_INVALID_NAME},
        {"C:\\users\\tester\\..\\..\\*.*", QVOPT_ACCESS_DENIED},
        {"C:\\no such folder\\*.*", QVOPT_NOT_FOUND},
        {"C:\\users\\tester\\keep.txt\\*.*", QVOPT_NOT_FOUND},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        CTestPrefix prefix;
        PlantSentinels(prefix);
        // A file directly in drive_c, which a listing of the root with *.* would take.
        prefix.WriteFile("top.txt", "at the root");
        prefix.WriteRegistry();
        auto before = prefix.Snapshot();
        auto target = CCleanerTarget::Open(prefix.Folder());
        ASSERT_TRUE(target);
        CPrivacyCleaner cleaner(prefix.Folder());
        EXPECT_EQ(cleaner.DeleteFilesByMask(**target, row.path), row.expected);
        // The folder part of the same text, walked.
        std::string text = row.path;
        // Drops four characters, the length of "\*.*": "C:\*.*" becomes "C:". Where no backslash
        // precedes the mask, one character more goes, so "C:*.*" leaves "C"; the three-character
        // "*.*" gives an empty folder.
        std::string folder = text.size() >= 4 ? text.substr(0, text.size() - 4) : std::string();
        EXPECT_FALSE(cleaner.DeleteFolderContents(**target, folder)) << folder;
        ExpectOnlyTracesRemoved(before, prefix.Snapshot(), {});
    }
}

} // namespace

// The user's temporary folder is TMP when it is set, as the system's temporary path is; TEMP only without it.
TEST(FolderCleaning, TempFolderIsTmpBeforeTemp) {
    // environment holds the registry lines for the user's variables, and cleaned is the folder
    // under drive_c that must end up empty.
    struct Row {
        const char* what;
        std::vector<std::string> environment;
        const char* cleaned;
    };
    const Row rows[] = {
        {"both set", {"\"TMP\"=\"C:\\\\tmp-folder\"", "\"TEMP\"=\"C:\\\\temp-folder\""}, "tmp-folder"},
        {"only TEMP", {"\"TEMP\"=\"C:\\\\temp-folder\""}, "temp-folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CTestPrefix prefix;
        PlantSentinels(prefix);
        // Both folders are filled in each row, so cleaning the wrong one, or both, shows up in the
        // comparison.
        prefix.WriteFile("tmp-folder/a.tmp", "a");
        prefix.WriteFile("temp-folder/b.tmp", "b");
        // The system's variables stand beneath the user's: none here, so that only the row's are seen.
        prefix.AddMachineKey("System\\CurrentControlSet\\Control\\Session Manager\\Environment", {});
        prefix.AddUserKey("Environment", row.environment);
        prefix.WriteRegistry();
        auto before = prefix.Snapshot();

        CPrivacyCleaner cleaner(prefix.Folder());
        EXPECT_EQ(cleaner.QvClearTemp(), QVOPT_SUCCESS);
        // Naming one folder also protects the other: with both variables set, tmp-folder is
        // emptied and temp-folder/b.tmp has to stay.
        ExpectOnlyTracesRemoved(before, prefix.Snapshot(), {.cleanedFolders = {row.cleaned}});
    }
}
