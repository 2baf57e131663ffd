// Every cleaner on a target made by the target builder (an XP-era tree for the user "kim") with traces of
// each kind, run one after another as the cleaner program does.

#include "cleaner_table.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"
#include "targetgen/targetgen.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr const char* kTraces = R"(
file C:\sentinel\keep.txt = stays
file C:\users\kim\AppData\Local\Microsoft\Windows\INetCookies\kim@example[1].txt = id
file C:\users\kim\AppData\Local\Microsoft\Windows\INetCookies\desktop.ini = [.ShellClassInfo]
file C:\users\kim\AppData\Local\Microsoft\Windows\INetCache\Content.IE5\X1\a[1].htm = <html>
file C:\users\kim\AppData\Local\Microsoft\Windows\History\History.IE5\index.dat = Client UrlCache
file C:\users\kim\Local Settings\History\History.IE5\index.dat = Client UrlCache
file C:\users\kim\Local Settings\History\History.IE5\kept.dat = not the index
file C:\users\kim\AppData\Roaming\Microsoft\Windows\Recent\report.doc.lnk = L
file C:\users\kim\Temp\~setup = t
file C:\windows\temp\install.log = log
file C:\RECYCLER\S-1-5-21-0-0-0-1000\Dc1.exe = MZ
[HKCU\Software\Microsoft\Protected Storage System Provider\S-1-5-21-0-0-0-1000\Data\e161255a-37c3-11d2-bcaa-00c04fd929db\e161255a-37c3-11d2-bcaa-00c04fd929db]
item = sz:form
[HKLM\Software\Microsoft\Protected Storage System Provider\kim\Data\e161255a-37c3-11d2-bcaa-00c04fd929db]
item = sz:form
[HKCU\Software\Microsoft\Internet Explorer\IntelliForms\SPW]
x = sz:y
[HKCU\Software\Microsoft\Internet Explorer\TypedURLs]
url1 = sz:http://example.com/
[HKCU\Software\Microsoft\MediaPlayer\Player\RecentFileList]
File0 = sz:C:\a.mp3
[HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\RunMRU]
a = sz:notepad\1
MRUList = sz:a
[HKCU\Software\Microsoft\Search Assistant\ACMru\5603]
000 = sz:*.doc
[HKCU\Software\Microsoft\Search Assistant\ACMru\5647]
000 = sz:kim
[HKCU\Software\Microsoft\Search Assistant\ACMru\5604]
000 = sz:*.jpg
[HKCU\Software\Microsoft\Search Assistant\ACMru\5001]
000 = sz:weather
[HKCU\Software\Microsoft\Windows\CurrentVersion\Applets\Paint\Recent File List]
File1 = sz:C:\a.bmp
[HKCU\Software\Microsoft\Windows\CurrentVersion\Applets\Wordpad\Recent File List]
File1 = sz:C:\a.rtf
[HKLM\Software\RealNetworks\RealPlayer\6.0\Preferences\MostRecentClips10]
@ = sz:C:\clip.rm
[HKCU\Software\Microsoft\Telnet]
LastMachine = sz:bbs.example
LastService = sz:telnet
LastTermType = sz:vt100
Keep = sz:stays
[HKCU\Software\Sentinel]
Keep = sz:stays
)";

TEST(BuiltTarget, EveryCleanerInTurn) {
    auto description = targetgen::parse_description(kTraces);
    ASSERT_TRUE(description) << description.error().message();
    std::random_device random;
    std::string prefix = testing::TempDir() + "/qvopt-built-" + std::to_string(random());
    auto built = targetgen::build_target(*description, prefix, {.user = "kim"});
    ASSERT_TRUE(built) << built.error().message();
    auto before = CTestPrefix::SnapshotOf(prefix);
    for (const char* trace : {"users/kim/Local Settings/History/History.IE5/index.dat",
                              "users/kim/AppData/Local/Microsoft/Windows/INetCookies/kim@example[1].txt",
                              "users/kim/Temp/~setup", "RECYCLER/S-1-5-21-0-0-0-1000/Dc1.exe"})
        ASSERT_TRUE(before.files.count(trace)) << trace;

    CPrivacyCleaner cleaner(prefix);
    cleaner.QvClearAutoForm();
    EXPECT_EQ(cleaner.QvClearCookie(), QVOPT_FOLDER_WALKED);
    EXPECT_EQ(cleaner.QvClearHistory(), QVOPT_FOLDER_WALKED);
    EXPECT_EQ(cleaner.QvClearIECache(), QVOPT_FOLDER_WALKED);
    EXPECT_EQ(cleaner.QvClearMediaPlayLog(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearPaintLog(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearRealPlayLog(), QVOPT_SUCCESS); // the tenth HKLM key was there
    EXPECT_EQ(cleaner.QvClearRecent(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearRecycleBin(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearRunList(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearSearchComputerAndPeople(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearSearchFileFolder(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearSearchInternet(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearSearchPictureAndMusicAndVideo(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearSiteVisitedLog(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearTelnet(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearTemp(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearWinTemp(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearWordpadLog(), QVOPT_SUCCESS);

    const std::string pss = "Software\\Microsoft\\Protected Storage System Provider\\";
    const std::string form = "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db";
    const std::string acmru = "Software\\Microsoft\\Search Assistant\\ACMru\\";
    const std::string applets = "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\";
    const std::string telnet = "Software\\Microsoft\\Telnet";
    CleanerExpectation expect{
        .removedUserKeys = {pss + "S-1-5-21-0-0-0-1000" + form,
                            "Software\\Microsoft\\Internet Explorer\\IntelliForms",
                            "Software\\Microsoft\\Internet Explorer\\TypedURLs", acmru + "5603",
                            acmru + "5647", acmru + "5604", acmru + "5001",
                            applets + "Paint\\Recent File List", applets + "Wordpad\\Recent File List"},
        .removedMachineKeys = {pss + "kim" + form,
                               "Software\\RealNetworks\\RealPlayer\\6.0\\Preferences\\MostRecentClips10"},
        .emptiedUserKeys = {"Software\\Microsoft\\MediaPlayer\\Player\\RecentFileList",
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU"},
        .removedUserValues = {{telnet, "LastMachine"}, {telnet, "LastService"}, {telnet, "LastTermType"}},
        .cleanedFolders = {"users/kim/AppData/Local/Microsoft/Windows/INetCookies",
                           "users/kim/AppData/Local/Microsoft/Windows/INetCache",
                           "users/kim/AppData/Local/Microsoft/Windows/History",
                           "users/kim/AppData/Roaming/Microsoft/Windows/Recent", "users/kim/Temp",
                           "windows/temp", "RECYCLER"},
        .keptEntries = {"users/kim/AppData/Local/Microsoft/Windows/INetCookies/desktop.ini"},
        .removedFiles = {"users/kim/Local Settings/History/History.IE5/index.dat"},
    };
    ExpectOnlyTracesRemoved(before, CTestPrefix::SnapshotOf(prefix), expect);
    std::filesystem::remove_all(prefix);
}

} // namespace
