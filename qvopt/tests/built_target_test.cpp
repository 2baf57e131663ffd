// Every cleaner on targets made by the target builder (an XP-era tree for the user "kim") with traces of
// each kind present, absent and partly present, run one after another as the cleaner program does.

#include "cleaner_calls.h"
#include "cleaner_table.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"
#include "targetgen/targetgen.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

// Plants at least one trace for every cleaner. Among the traces stand things that have to survive:
// desktop.ini in the cookie folder, kept.dat next to the index.dat that goes, the Telnet value
// Keep, and the sentinel file and key. RealPlayer has just its tenth HKLM key here, which is
// enough for QVOPT_SUCCESS. The raw string keeps the backslashes single, as the description format
// has them.
constexpr const char* kAllTraces = R"(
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

// Holds the two sentinels alone. The row that uses it has an empty expectation, so a removal of
// anything the builder made fails the test.
constexpr const char* kNoTraces = R"(
file C:\sentinel\keep.txt = stays
[HKCU\Software\Sentinel]
Keep = sz:stays
)";

// Mixes removals that show in a result with ones that don't. The RealPlayer key is number 3 under
// HKCU and Telnet lacks LastTermType, so both lose their traces while their cleaners still answer
// QVOPT_NOT_FOUND. RunMRU is there without values, which counts as found.
constexpr const char* kSomeTraces = R"(
file C:\sentinel\keep.txt = stays
file C:\users\kim\AppData\Local\Microsoft\Windows\INetCookies\desktop.ini = [.ShellClassInfo]
file C:\users\kim\AppData\Local\Microsoft\Windows\INetCookies\kim@ads[1].txt = id
file C:\RECYCLED\DC2.TXT = deleted
[HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\RunMRU]
[HKCU\Software\Microsoft\Search Assistant\ACMru\5001]
000 = sz:weather
[HKCU\Software\RealNetworks\RealPlayer\6.0\Preferences\MostRecentClips3]
@ = sz:C:\clip.rm
[HKCU\Software\Microsoft\Telnet]
LastMachine = sz:bbs.example
Keep = sz:stays
[HKCU\Software\Sentinel]
Keep = sz:stays
)";

// Ends in a backslash, and kForm starts with one, so the owner goes between them: kPss + "kim" +
// kForm is the whole HKLM key. Under HKCU the same place holds the SID.
const std::string kPss = "Software\\Microsoft\\Protected Storage System Provider\\";
const std::string kForm = "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db";
const std::string kAcmru = "Software\\Microsoft\\Search Assistant\\ACMru\\";
const std::string kApplets = "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\";
const std::string kTelnet = "Software\\Microsoft\\Telnet";
const std::string kRunMru = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
// Lacks the key's number, which the rows append: "10" for the HKLM key of the full tree, "3" for
// the HKCU key of the partial one.
const std::string kClips = "Software\\RealNetworks\\RealPlayer\\6.0\\Preferences\\MostRecentClips";
// Spelled as the snapshots spell files: relative to drive_c, with forward slashes and none in
// front.
const std::string kCookies = "users/kim/AppData/Local/Microsoft/Windows/INetCookies";

using Results = std::map<std::string, int>;

// Every cleaner with a result, in the order the cleaner program runs them (the form-data cleaner first).
Results RunEveryCleaner(CPrivacyCleaner& cleaner) {
    cleaner.QvClearAutoForm();
    Results results;
    // All calls go to the same object, so a cleaner meets the tree and the object as the earlier
    // ones left them. The map sorts by name, so a later comparison of results doesn't depend on
    // the run order.
    for (const auto& [name, call] : kCleanerCalls)
        results[std::string(name)] = (cleaner.*call)();
    return results;
}

// What a target without any trace answers: the browser folders are walked, the mask folders are there to
// be emptied, and every registry list is missing.
Results NothingFound() {
    // Names the 18 cleaners of kCleanerCalls: 3 walked, 4 masked, 11 missing. Results are compared
    // as whole maps, so a cleaner added to that table without an entry here makes every row fail.
    Results results;
    for (const char* walked : {"QvClearCookie", "QvClearHistory", "QvClearIECache"})
        results[walked] = QVOPT_FOLDER_WALKED;
    for (const char* masked : {"QvClearRecent", "QvClearRecycleBin", "QvClearTemp", "QvClearWinTemp"})
        results[masked] = QVOPT_SUCCESS;
    for (const char* missing : {"QvClearMediaPlayLog", "QvClearPaintLog", "QvClearRealPlayLog",
                                "QvClearRunList", "QvClearSearchComputerAndPeople", "QvClearSearchFileFolder",
                                "QvClearSearchInternet", "QvClearSearchPictureAndMusicAndVideo",
                                "QvClearSiteVisitedLog", "QvClearTelnet", "QvClearWordpadLog"})
        results[missing] = QVOPT_NOT_FOUND;
    return results;
}

// NothingFound with the given cleaners' results changed.
Results NothingFoundBut(const Results& changed) {
    // Starts from the full set so that a row states only its differences. A misspelt name would
    // add a nineteenth entry, and the map comparison would then fail instead of passing over it.
    Results results = NothingFound();
    for (const auto& [name, result] : changed)
        results[name] = result;
    return results;
}

// One tree and what the whole run of cleaners must do to it. The results and the expectation are
// separate on purpose: a cleaner can remove something and still answer QVOPT_NOT_FOUND, as
// RealPlayer and Telnet do in the partial row.
struct BuiltRow {
    const char* traces;
    const char* description;
    Results results;
    CleanerExpectation expect;
    std::vector<std::string> planted; // files under drive_c the builder must have made
};

TEST(BuiltTarget, EveryCleanerInTurn) {
    // A removed key stands for all its sub-keys, so the form-data key nested in its namesake and
    // IntelliForms\SPW need no entry of their own. In the first row all eleven registry cleaners
    // change to QVOPT_SUCCESS, while the seven folder cleaners keep the answers they give on a
    // tree without traces.
    const BuiltRow rows[] = {
        {"present",
         kAllTraces,
         NothingFoundBut({{"QvClearMediaPlayLog", QVOPT_SUCCESS},
                          {"QvClearPaintLog", QVOPT_SUCCESS},
                          {"QvClearRealPlayLog", QVOPT_SUCCESS}, // the tenth HKLM key was there
                          {"QvClearRunList", QVOPT_SUCCESS},
                          {"QvClearSearchComputerAndPeople", QVOPT_SUCCESS},
                          {"QvClearSearchFileFolder", QVOPT_SUCCESS},
                          {"QvClearSearchInternet", QVOPT_SUCCESS},
                          {"QvClearSearchPictureAndMusicAndVideo", QVOPT_SUCCESS},
                          {"QvClearSiteVisitedLog", QVOPT_SUCCESS},
                          {"QvClearTelnet", QVOPT_SUCCESS},
                          {"QvClearWordpadLog", QVOPT_SUCCESS}}),
         {
             .removedUserKeys = {kPss + "S-1-5-21-0-0-0-1000" + kForm,
                                 "Software\\Microsoft\\Internet Explorer\\IntelliForms",
                                 "Software\\Microsoft\\Internet Explorer\\TypedURLs", kAcmru + "5603",
                                 kAcmru + "5647", kAcmru + "5604", kAcmru + "5001",
                                 kApplets + "Paint\\Recent File List",
                                 kApplets + "Wordpad\\Recent File List"},
             .removedMachineKeys = {kPss + "kim" + kForm, kClips + "10"},
             .emptiedUserKeys = {"Software\\Microsoft\\MediaPlayer\\Player\\RecentFileList", kRunMru},
             .removedUserValues = {{kTelnet, "LastMachine"},
                                   {kTelnet, "LastService"},
                                   {kTelnet, "LastTermType"}},
             .cleanedFolders = {kCookies, "users/kim/AppData/Local/Microsoft/Windows/INetCache",
                                "users/kim/AppData/Local/Microsoft/Windows/History",
                                "users/kim/AppData/Roaming/Microsoft/Windows/Recent", "users/kim/Temp",
                                "windows/temp", "RECYCLER"},
             .keptEntries = {kCookies + "/desktop.ini"},
             .removedFiles = {"users/kim/Local Settings/History/History.IE5/index.dat"},
         },
         {"users/kim/Local Settings/History/History.IE5/index.dat", kCookies + "/kim@example[1].txt",
          "users/kim/Temp/~setup", "RECYCLER/S-1-5-21-0-0-0-1000/Dc1.exe"}},
        {"absent", kNoTraces, NothingFound(), {}, {"sentinel/keep.txt"}},
        {"partly present",
         kSomeTraces,
         NothingFoundBut({{"QvClearRunList", QVOPT_SUCCESS}, {"QvClearSearchInternet", QVOPT_SUCCESS}}),
         {
             .removedUserKeys = {kAcmru + "5001", kClips + "3"},
             .emptiedUserKeys = {kRunMru},
             .removedUserValues = {{kTelnet, "LastMachine"}},
             .cleanedFolders = {kCookies, "RECYCLED"},
             .keptEntries = {kCookies + "/desktop.ini"},
         },
         {kCookies + "/kim@ads[1].txt", "RECYCLED/DC2.TXT"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("traces ") + row.traces);
        auto description = targetgen::parse_description(row.description);
        ASSERT_TRUE(description) << description.error().message();
        std::random_device random;
        // The random suffix gives a row a tree of its own, so nothing cleaned or left over in one
        // row can reach the next.
        std::string prefix = testing::TempDir() + "/qvopt-built-" + std::to_string(random());
        auto built = targetgen::build_target(*description, prefix, {.user = "kim"});
        ASSERT_TRUE(built) << built.error().message();
        // Taken before the cleaner object exists, so a change made by its constructor would show
        // up in the comparison too.
        auto before = CTestPrefix::SnapshotOf(prefix);
        // The comparison goes through what was there before, so a trace the builder failed to make
        // would go unnoticed. Asserting a few files first keeps a removal from passing for that
        // reason.
        for (const auto& trace : row.planted)
            ASSERT_TRUE(before.files.count(trace)) << trace;

        CPrivacyCleaner cleaner(prefix);
        // EXPECT, not ASSERT, so that a wrong result still lets the tree be compared and then
        // deleted. The second snapshot is taken while the cleaner is alive, so its changes have to
        // be on disk once the calls have returned.
        EXPECT_EQ(RunEveryCleaner(cleaner), row.results);
        ExpectOnlyTracesRemoved(before, CTestPrefix::SnapshotOf(prefix), row.expect);
        std::filesystem::remove_all(prefix);
    }
}

} // namespace

// The protected-storage provider that keeps the form data exists on the NT line only: on a tree without its
// version key the form-data cleaner leaves those keys to whatever owns them and clears IntelliForms alone.
TEST(BuiltTarget, FormDataOutsideTheNtLine) {
    // The minus sign takes the key out of the tree the builder makes. The form-data keys below are
    // the same two that the full tree has, where they are removed, so the version key is what
    // makes the difference.
    auto description = targetgen::parse_description(R"(
[-HKLM\Software\Microsoft\Windows NT\CurrentVersion]
[HKCU\Software\Microsoft\Protected Storage System Provider\S-1-5-21-0-0-0-1000\Data\e161255a-37c3-11d2-bcaa-00c04fd929db]
item = sz:form
[HKLM\Software\Microsoft\Protected Storage System Provider\kim\Data\e161255a-37c3-11d2-bcaa-00c04fd929db]
item = sz:form
[HKCU\Software\Microsoft\Internet Explorer\IntelliForms\SPW]
x = sz:y
)");
    ASSERT_TRUE(description) << description.error().message();
    std::random_device random;
    std::string prefix = testing::TempDir() + "/qvopt-built-" + std::to_string(random());
    auto built = targetgen::build_target(*description, prefix, {.user = "kim"});
    ASSERT_TRUE(built) << built.error().message();
    auto before = CTestPrefix::SnapshotOf(prefix);

    CPrivacyCleaner(prefix).QvClearAutoForm();
    // The two provider keys are in the first snapshot and not in the expectation, so they must
    // come through with their values unchanged. IntelliForms is named by its parent key, which
    // covers SPW.
    ExpectOnlyTracesRemoved(before, CTestPrefix::SnapshotOf(prefix),
                            {.removedUserKeys = {"Software\\Microsoft\\Internet Explorer\\IntelliForms"}});
    std::filesystem::remove_all(prefix);
}
