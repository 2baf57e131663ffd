/*
 * Supplies the cases that single cleaners are tested with and the check that judges them.
 * CleanerRows pairs planting functions with the result and the changes to expect, using shared
 * helpers for folders that are walked, folders deleted by mask, key trees and recreated keys.
 * PlantRow fills a prefix from a row, and ExpectOnlyTracesRemoved compares a snapshot from before
 * the cleaner ran with one from after. What a row doesn't list has to survive, so the sentinels
 * planted beside the traces catch a cleaner that reaches too far.
 */
#include "cleaner_table.h"

#include "qvopt/qvopt.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

const std::string kCache = "users/tester/AppData/Local/Microsoft/Windows/INetCache";
const std::string kCookies = "users/tester/AppData/Local/Microsoft/Windows/INetCookies";
const std::string kHistory = "users/tester/AppData/Local/Microsoft/Windows/History";
const std::string kRecent = "users/tester/AppData/Roaming/Microsoft/Windows/Recent";
const std::string kTemp = "users/tester/Temp";
const std::string kWinTemp = "windows/temp";
const std::string kWinHistory = "windows/History";
// Lies under "Local Settings", outside kHistory, so cleaning the History folder doesn't account
// for it and the rows list it as a removed file.
const std::string kIndexDat = "users/tester/Local Settings/History/History.IE5/index.dat";

// Has no backslash at the end; the rows put in the separator, then the SID under HKCU or the user
// name under HKLM.
const std::string kPss = "Software\\Microsoft\\Protected Storage System Provider";
const std::string kFormData = "e161255a-37c3-11d2-bcaa-00c04fd929db";
// Needs a number after it. The cleaner's range is 1 to 10, and PlantSentinels uses 11 as the first
// one that must stay.
const std::string kRealPlay = "Software\\RealNetworks\\RealPlayer\\6.0\\Preferences\\MostRecentClips";
const std::string kTelnet = "Software\\Microsoft\\Telnet";
const std::string kRunMru = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
const std::string kMediaPlayer = "Software\\Microsoft\\MediaPlayer\\Player\\RecentFileList";

// Builds a line of registry text: Value("a", "first") gives "a"="first" with the quotes. Nothing
// is escaped here, so backslashes in the data must arrive already doubled, as in C:\\x.exe.
std::string Value(const std::string& name, const std::string& data) {
    return "\"" + name + "\"=\"" + data + "\"";
}

// A folder full of traces: names with and without a dot, hidden, read-only, nested, a link to a folder
// elsewhere in the tree and one out of it, and "desktop.ini" files.
void PlantFolder(CTestPrefix& prefix, const std::string& folder) {
    // The names cover what a delete can trip over: no dot, a leading dot, and read-only files at
    // the top and two folders down, which go only if the cleaner gets past the read-only bit.
    prefix.WriteFile(folder + "/a.txt", "a");
    prefix.WriteFile(folder + "/noext", "no dot");
    prefix.WriteFile(folder + "/.hidden", "h");
    prefix.WriteFile(folder + "/ro.txt", "read-only");
    prefix.MakeReadOnly(folder + "/ro.txt");
    prefix.WriteFile(folder + "/desktop.ini", "[.ShellClassInfo]");
    prefix.WriteFile(folder + "/sub/b.txt", "b");
    prefix.WriteFile(folder + "/sub/DESKTOP.INI", "[.ShellClassInfo]");
    prefix.WriteFile(folder + "/sub2/deep/c.txt", "c");
    prefix.WriteFile(folder + "/sub2/deep/ro", "r");
    prefix.MakeReadOnly(folder + "/sub2/deep/ro");
    // The cleaner must remove this link and not follow it: the files of "sentinel" are outside the
    // cleaned folder, so losing one of them fails the comparison. The sentinels are planted before
    // the row, so the link has a target.
    prefix.MakeLink(folder + "/inner-link", prefix.Host("sentinel"));
    prefix.MakeLink(folder + "/outer-link", "/etc");
}

// What a contents walk leaves of PlantFolder: desktop.ini files and their folders, and the link that leads
// out of the tree (never listed, so never touched).
std::vector<std::string> WalkKeeps(const std::string& folder) {
    // "sub" stays because it still holds DESKTOP.INI, which also shows that the name is matched
    // without regard to case. Its b.txt isn't listed and must go, and so must all of sub2, which
    // has no such file.
    return {folder + "/desktop.ini", folder + "/sub", folder + "/sub/DESKTOP.INI", folder + "/outer-link"};
}

// What a delete by "*.*" leaves: only the link out of the tree.
std::vector<std::string> MaskKeeps(const std::string& folder) {
    // desktop.ini and "sub" are missing from this list on purpose: a delete by mask has to take
    // them, unlike a walk.
    return {folder + "/outer-link"};
}

// These two files tell the kinds of cleaner apart: a walk leaves desktop.ini and takes noext, a
// delete by mask takes both.
void PlantPartly(CTestPrefix& prefix, const std::string& folder) {
    prefix.WriteFile(folder + "/desktop.ini", "[.ShellClassInfo]");
    prefix.WriteFile(folder + "/noext", "no dot");
}

using Cleaner = int (*)();

// Rows of a cleaner that empties a special folder by walking it (desktop.ini kept; 1 when walked).
void AddWalkRows(std::vector<CleanerRow>& rows, const std::string& name, const std::string& folder) {
    // The lambdas capture the folder by value because they're stored in the rows and run long
    // after this call has returned; a captured reference would dangle by then.
    rows.push_back({name,
                    "present",
                    [folder](CTestPrefix& p) { PlantFolder(p, folder); },
                    QVOPT_FOLDER_WALKED,
                    {.cleanedFolders = {folder}, .keptEntries = WalkKeeps(folder)}});
    // An empty folder still counts as walked, so the result is the same as with traces. Only a
    // missing folder changes it.
    rows.push_back({name, "absent", [](CTestPrefix&) {}, QVOPT_FOLDER_WALKED, {}});
    rows.push_back({name,
                    "partly present",
                    [folder](CTestPrefix& p) { PlantPartly(p, folder); },
                    QVOPT_FOLDER_WALKED,
                    {.cleanedFolders = {folder}, .keptEntries = {folder + "/desktop.ini"}}});
    rows.push_back({name,
                    "folder missing",
                    [folder](CTestPrefix& p) { p.Remove(folder); },
                    QVOPT_FOLDER_NOT_WALKED,
                    {}});
}

// Rows of a cleaner that deletes "*.*" in a folder (everything goes; 0, or 2 without the folder).
void AddMaskRows(std::vector<CleanerRow>& rows, const std::string& name, const std::string& folder) {
    rows.push_back({name,
                    "present",
                    [folder](CTestPrefix& p) { PlantFolder(p, folder); },
                    QVOPT_SUCCESS,
                    {.cleanedFolders = {folder}, .keptEntries = MaskKeeps(folder)}});
    // Nothing to delete is still a success here, as long as the folder exists; the row without the
    // folder gets QVOPT_NOT_FOUND.
    rows.push_back({name, "absent", [](CTestPrefix&) {}, QVOPT_SUCCESS, {}});
    // No kept entries are listed, so desktop.ini has to go together with noext.
    rows.push_back({name,
                    "partly present",
                    [folder](CTestPrefix& p) { PlantPartly(p, folder); },
                    QVOPT_SUCCESS,
                    {.cleanedFolders = {folder}}});
    rows.push_back(
        {name, "folder missing", [folder](CTestPrefix& p) { p.Remove(folder); }, QVOPT_NOT_FOUND, {}});
}

// Rows of a cleaner that deletes one HKCU key with all its sub-keys.
void AddTreeRows(std::vector<CleanerRow>& rows, const std::string& name, const std::string& key) {
    rows.push_back({name,
                    "present",
                    [key](CTestPrefix& p) {
                        // Sub-keys two levels deep and one without values make sure the deletion
                        // is recursive. The system's plain key deletion would refuse this key
                        // because of its sub-keys.
                        p.AddUserKey(key, {Value("a", "first"), Value("MRUList", "a")});
                        p.AddUserKey(key + "\\sub", {Value("b", "second")});
                        p.AddUserKey(key + "\\sub\\deeper", {"\"n\"=dword:00000001"});
                        p.AddUserKey(key + "\\other", {});
                    },
                    QVOPT_SUCCESS,
                    {.removedUserKeys = {key}}});
    rows.push_back({name, "absent", [](CTestPrefix&) {}, QVOPT_NOT_FOUND, {}});
    // A key without sub-keys is the simplest case of the same deletion and must give the same
    // result.
    rows.push_back({name,
                    "partly present",
                    [key](CTestPrefix& p) { p.AddUserKey(key, {Value("a", "first")}); },
                    QVOPT_SUCCESS,
                    {.removedUserKeys = {key}}});
}

// Rows of a cleaner that deletes a key and makes it again, empty.
void AddRecreateRows(std::vector<CleanerRow>& rows, const std::string& name, const std::string& key) {
    // The key has to exist afterwards and be empty. It is therefore listed as emptied; as a
    // removed key its presence would be an error.
    rows.push_back({name,
                    "present",
                    [key](CTestPrefix& p) {
                        p.AddUserKey(key, {Value("a", "C:\\\\x.exe"), Value("MRUList", "a")});
                    },
                    QVOPT_SUCCESS,
                    {.emptiedUserKeys = {key}}});
    rows.push_back({name, "absent", [](CTestPrefix&) {}, QVOPT_NOT_FOUND, {}});
    // A key without values counts as present: the cleaner reports success, and the key looks the
    // same before and after.
    rows.push_back({name,
                    "partly present",
                    [key](CTestPrefix& p) { p.AddUserKey(key, {}); },
                    QVOPT_SUCCESS,
                    {.emptiedUserKeys = {key}}});
    // The system's key deletion refuses a key with sub-keys: nothing changes, and the failure is reported.
    rows.push_back({name,
                    "present with a sub-key",
                    [key](CTestPrefix& p) {
                        p.AddUserKey(key, {Value("a", "x")});
                        p.AddUserKey(key + "\\sub", {Value("b", "y")});
                    },
                    QVOPT_ACCESS_DENIED,
                    {}});
}

// Snapshot blocks double their backslashes, so BlockName converts the key and the separator is two
// backslashes. Requiring the separator keeps names that merely start alike apart: RunMRU doesn't
// cover RunMRUx, and MostRecentClips1 doesn't cover MostRecentClips11.
bool Under(const std::string& block, const std::string& key) {
    std::string name = BlockName(key);
    return block == name || block.rfind(name + "\\\\", 0) == 0;
}

// The reverse of Under, and strict: ACMru is an ancestor of ACMru\5001, but 5001 isn't one of
// itself.
bool AncestorOf(const std::string& block, const std::vector<std::string>& keys) {
    for (const auto& key : keys)
        if (BlockName(key).rfind(block + "\\\\", 0) == 0)
            return true;
    return false;
}

// An empty list gives false, so a row that names no removed key lets none disappear.
bool UnderAny(const std::string& block, const std::vector<std::string>& keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return Under(block, k); });
}

// Checks one hive in two passes. The first goes through the old keys and decides whether each had
// to go, be emptied or stay; the second looks for keys that are new.
void ExpectHive(const char* hive, const CTestPrefix::RegistryBlocks& before,
                const CTestPrefix::RegistryBlocks& after, const std::vector<std::string>& removed,
                const std::vector<std::string>& emptied,
                const std::vector<std::pair<std::string, std::string>>& removedValues) {
    for (const auto& [block, lines] : before) {
        SCOPED_TRACE(std::string(hive) + " [" + block + "]");
        auto found = after.find(block);
        // Covers the listed key and everything below it, so rows name just the topmost key.
        if (UnderAny(block, removed)) {
            EXPECT_EQ(found, after.end()) << "not removed";
            continue;
        }
        bool isEmptied = std::any_of(emptied.begin(), emptied.end(),
                                     [&](const std::string& k) { return BlockName(k) == block; });
        // A recreated key is matched by its exact name above; whatever was below it can't come
        // back with it and has to be gone.
        if (UnderAny(block, emptied) && !isEmptied) {
            EXPECT_EQ(found, after.end()) << "sub-key of a recreated key not removed";
            continue;
        }
        // Must be fatal, since the iterator is dereferenced below. It returns from this function
        // only, so the remaining keys of this hive go unchecked but the caller carries on.
        ASSERT_NE(found, after.end()) << "removed, but not a trace";
        if (isEmptied) {
            EXPECT_TRUE(found->second.empty()) << "recreated key not empty";
            continue;
        }
        // The surviving lines are kept in their old order and compared as a whole, so a changed,
        // added or reordered value fails as well. With Keep, Machine1 and LastMachine before and
        // the last two listed as removed, exactly the Keep line must be left.
        std::vector<std::string> expected;
        for (const auto& line : lines) {
            // Matching the name with both quotes and the equals sign compares it whole: "Machine1"
            // can't match a line for "LastMachine1" or "Machine10".
            bool gone = std::any_of(removedValues.begin(), removedValues.end(), [&](const auto& kv) {
                return BlockName(kv.first) == block && line.rfind("\"" + kv.second + "\"=", 0) == 0;
            });
            if (!gone)
                expected.push_back(line);
        }
        EXPECT_EQ(found->second, expected);
    }
    for (const auto& [block, lines] : after) {
        // Keys that were there before have been judged in the first pass.
        if (before.count(block))
            continue;
        SCOPED_TRACE(std::string(hive) + " new [" + block + "]");
        // Two kinds of new key are accepted: a recreated one, and an empty ancestor of a removed
        // or emptied one. If ACMru\5001 was the sole entry under ACMru, ACMru may now appear by
        // itself, but not with a value in it.
        bool isEmptied = std::any_of(emptied.begin(), emptied.end(),
                                     [&](const std::string& k) { return BlockName(k) == block; });
        // A parent left without sub-keys or values is written as a key of its own.
        EXPECT_TRUE(isEmptied ||
                    (lines.empty() && (AncestorOf(block, removed) || AncestorOf(block, emptied))))
            << "a key that was not there before";
    }
}

} // namespace

// Plants what no cleaner may touch, much of it one step away from a trace: a sibling folder, a
// sibling key, a longer name or the next number. These never appear in an expectation, so the
// comparison demands them unchanged.
void PlantSentinels(CTestPrefix& prefix) {
    prefix.WriteFile("sentinel/a.txt", "sentinel a");
    prefix.WriteFile("sentinel/noext", "sentinel");
    prefix.WriteFile("sentinel/sub/b.txt", "sentinel b");
    // Gives the check a read-only file outside the cleaned folders, where a lost read-only bit
    // isn't excused.
    prefix.WriteFile("sentinel/ro.txt", "sentinel read-only");
    prefix.MakeReadOnly("sentinel/ro.txt");
    prefix.WriteFile("windows/win.ini", "[windows]");
    prefix.WriteFile("windows/system32/kernel32.dll", "MZ");
    prefix.WriteFile("users/tester/keep.txt", "profile");
    // Sits in the parent of the cookie, cache and history folders and is lost if a cleaner starts
    // one level too high.
    prefix.WriteFile("users/tester/AppData/Local/Microsoft/Windows/keep.txt", "beside the browser folders");

    prefix.AddUserKey("Software\\Sentinel", {Value("Keep", "1"), "\"Number\"=dword:0000002a"});
    // 5002 is a sibling of the four numbers that are cleared, 5001, 5603, 5604 and 5647, so
    // deleting the whole of ACMru would fail the test.
    prefix.AddUserKey("Software\\Microsoft\\Search Assistant\\ACMru\\5002", {Value("000", "kept")});
    // Starts with the name of the run list but is another key, which catches matching by prefix.
    prefix.AddUserKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRUx",
                      {Value("a", "kept")});
    prefix.AddUserKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs",
                      {Value("a", "kept")});
    prefix.AddUserKey("Software\\Microsoft\\Internet Explorer\\Main", {Value("Start Page", "about:blank")});
    prefix.AddUserKey("Software\\Microsoft\\MediaPlayer\\Player\\Settings", {Value("Volume", "50")});
    prefix.AddUserKey("Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Paint\\View",
                      {Value("x", "1")});
    prefix.AddUserKey("Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Wordpad\\Options",
                      {Value("x", "1")});
    // One past the last number cleared, so a loop that runs to 11 is caught.
    prefix.AddUserKey(kRealPlay + "11", {"@=\"C:\\\\kept.rm\""});
    // Shares the Data key with the form data, so the cleaner must delete the one item and not its
    // parent. The HKLM key below does the same for the user name.
    prefix.AddUserKey(kPss + "\\S-1-5-21-0-0-0-1000\\Data\\another-item", {Value("x", "kept")});
    prefix.AddMachineKey("Software\\Sentinel", {Value("Keep", "1")});
    prefix.AddMachineKey(kPss + "\\tester\\Data\\another-item", {Value("x", "kept")});
}

// The order matters: a row may remove a folder or link to the sentinels, so these have to be there
// first, and the registry is written last so that it holds the keys of both.
void PlantRow(CTestPrefix& prefix, const CleanerRow& row) {
    PlantSentinels(prefix);
    row.plant(prefix);
    prefix.WriteRegistry();
}

std::vector<CleanerRow> CleanerRows() {
    std::vector<CleanerRow> rows;

    // Form data.
    rows.push_back(
        {"QvClearAutoForm",
         "present",
         [](CTestPrefix& p) {
             // The form-data name is used twice, once for the item and once for a key inside it.
             // Removing the outer key must take the inner one along.
             std::string user = kPss + "\\S-1-5-21-0-0-0-1000\\Data\\" + kFormData;
             p.AddUserKey(user, {Value("a", "form")});
             p.AddUserKey(user + "\\" + kFormData, {Value("b", "field")});
             // Just a sub-key "x" is planted under HKLM, while the row expects its parent to be
             // removed, so the deletion has to start at the item itself.
             p.AddMachineKey(kPss + "\\tester\\Data\\" + kFormData + "\\x", {Value("c", "field")});
             p.AddUserKey("Software\\Microsoft\\Internet Explorer\\IntelliForms\\SPW", {Value("d", "pw")});
             p.AddUserKey("Software\\Microsoft\\Internet Explorer\\IntelliForms", {Value("e", "1")});
         },
         kNoResult,
         {.removedUserKeys = {kPss + "\\S-1-5-21-0-0-0-1000\\Data\\" + kFormData,
                              "Software\\Microsoft\\Internet Explorer\\IntelliForms"},
          .removedMachineKeys = {kPss + "\\tester\\Data\\" + kFormData}}});
    rows.push_back({"QvClearAutoForm", "absent", [](CTestPrefix&) {}, kNoResult, {}});
    // With no provider keys present, IntelliForms must still be cleared: a missing first trace may
    // not stop the cleaner.
    rows.push_back({"QvClearAutoForm",
                    "partly present",
                    [](CTestPrefix& p) {
                        p.AddUserKey("Software\\Microsoft\\Internet Explorer\\IntelliForms",
                                     {Value("e", "1")});
                    },
                    kNoResult,
                    {.removedUserKeys = {"Software\\Microsoft\\Internet Explorer\\IntelliForms"}}});

    AddWalkRows(rows, "QvClearCookie", kCookies);
    AddWalkRows(rows, "QvClearIECache", kCache);

    // History: the index file, the Windows folder's History folder and the history folder.
    rows.push_back({"QvClearHistory",
                    "present",
                    [](CTestPrefix& p) {
                        // Both folders get the full set of traces, so links, read-only files and
                        // desktop.ini are tested in each of them.
                        PlantFolder(p, kHistory);
                        PlantFolder(p, kWinHistory);
                        p.WriteFile(kIndexDat, "Client UrlCache MMF Ver 5.2");
                    },
                    QVOPT_FOLDER_WALKED,
                    {.cleanedFolders = {kHistory, kWinHistory},
                     .keptEntries =
                         [] {
                             // One expectation covers two folders, so the entries kept in the
                             // second are appended to those of the first.
                             auto keep = WalkKeeps(kHistory);
                             for (auto& entry : WalkKeeps(kWinHistory))
                                 keep.push_back(entry);
                             return keep;
                         }(),
                     .removedFiles = {kIndexDat}}});
    rows.push_back({"QvClearHistory", "absent", [](CTestPrefix&) {}, QVOPT_FOLDER_WALKED, {}});
    rows.push_back({"QvClearHistory",
                    "partly present",
                    [](CTestPrefix& p) { PlantPartly(p, kHistory); },
                    QVOPT_FOLDER_WALKED,
                    {.cleanedFolders = {kHistory}, .keptEntries = {kHistory + "/desktop.ini"}}});
    // The result follows the profile's History folder, yet the index file must still go. A cleaner
    // that gives up when the folder is missing would fail here.
    rows.push_back({"QvClearHistory",
                    "folder missing",
                    [](CTestPrefix& p) {
                        p.Remove(kHistory);
                        p.WriteFile(kIndexDat, "Client UrlCache MMF Ver 5.2");
                    },
                    QVOPT_FOLDER_NOT_WALKED,
                    {.removedFiles = {kIndexDat}}});

    AddRecreateRows(rows, "QvClearMediaPlayLog", kMediaPlayer);
    AddTreeRows(rows, "QvClearPaintLog",
                "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Paint\\Recent File List");

    // RealPlayer: ten keys under each root; the result is the tenth HKLM key's.
    rows.push_back({"QvClearRealPlayLog", "present",
                    [](CTestPrefix& p) {
                        // Fills all twenty keys. The HKCU ones also get a sub-key, so a deletion
                        // that isn't recursive would leave them behind.
                        for (int i = 1; i <= 10; ++i) {
                            p.AddUserKey(kRealPlay + std::to_string(i), {"@=\"C:\\\\clip.rm\""});
                            p.AddUserKey(kRealPlay + std::to_string(i) + "\\sub", {Value("x", "1")});
                            p.AddMachineKey(kRealPlay + std::to_string(i), {"@=\"C:\\\\clip.rm\""});
                        }
                    },
                    QVOPT_SUCCESS,
                    [] {
                        // Built with the same loop bounds as the planting, so the two lists match:
                        // ten keys for each root and nothing for number 11.
                        CleanerExpectation e;
                        for (int i = 1; i <= 10; ++i) {
                            e.removedUserKeys.push_back(kRealPlay + std::to_string(i));
                            e.removedMachineKeys.push_back(kRealPlay + std::to_string(i));
                        }
                        return e;
                    }()});
    rows.push_back({"QvClearRealPlayLog", "absent", [](CTestPrefix&) {}, QVOPT_NOT_FOUND, {}});
    // Three keys go, yet the answer is QVOPT_NOT_FOUND, because the tenth HKLM key decides it and
    // isn't there.
    rows.push_back({"QvClearRealPlayLog",
                    "partly present",
                    [](CTestPrefix& p) {
                        for (int i = 1; i <= 3; ++i)
                            p.AddUserKey(kRealPlay + std::to_string(i), {"@=\"C:\\\\clip.rm\""});
                    },
                    QVOPT_NOT_FOUND,
                    {.removedUserKeys = {kRealPlay + "1", kRealPlay + "2", kRealPlay + "3"}}});

    AddMaskRows(rows, "QvClearRecent", kRecent);

    // Recycle folders at the root of the drive.
    rows.push_back({"QvClearRecycleBin",
                    "present",
                    [](CTestPrefix& p) {
                        // The two folders end differently. $Recycle.Bin keeps its SID folder
                        // because of the desktop.ini in it, while the $RXY folder goes with its
                        // content. RECYCLER has no such file, so its SID folder goes too, along
                        // with the read-only INFO2.
                        p.WriteFile("$Recycle.Bin/S-1-5-21-0-0-0-1000/$RAB12CD.txt", "deleted");
                        p.WriteFile("$Recycle.Bin/S-1-5-21-0-0-0-1000/$IAB12CD.txt", "info");
                        p.WriteFile("$Recycle.Bin/S-1-5-21-0-0-0-1000/$RXY/inner.txt", "deleted folder");
                        p.WriteFile("$Recycle.Bin/S-1-5-21-0-0-0-1000/desktop.ini", "[.ShellClassInfo]");
                        p.WriteFile("RECYCLER/S-1-5-21-0-0-0-1000/Dc1.exe", "deleted");
                        p.WriteFile("RECYCLER/S-1-5-21-0-0-0-1000/INFO2", "info");
                        p.MakeReadOnly("RECYCLER/S-1-5-21-0-0-0-1000/INFO2");
                    },
                    QVOPT_SUCCESS,
                    {.cleanedFolders = {"$Recycle.Bin", "RECYCLER"},
                     .keptEntries = {"$Recycle.Bin/S-1-5-21-0-0-0-1000",
                                     "$Recycle.Bin/S-1-5-21-0-0-0-1000/desktop.ini"}}});
    rows.push_back({"QvClearRecycleBin", "absent", [](CTestPrefix&) {}, QVOPT_SUCCESS, {}});
    // $Recycle.Bin isn't listed as cleaned, so its desktop.ini and the folder around it have to be
    // exactly as before. RECYCLED is a third folder name, not used in the row above.
    rows.push_back({"QvClearRecycleBin",
                    "partly present",
                    [](CTestPrefix& p) {
                        p.WriteFile("$Recycle.Bin/S-1-5-21-0-0-0-1000/desktop.ini", "[.ShellClassInfo]");
                        p.WriteFile("RECYCLED/DC2.TXT", "deleted");
                    },
                    QVOPT_SUCCESS,
                    {.cleanedFolders = {"RECYCLED"}}});

    AddRecreateRows(rows, "QvClearRunList", kRunMru);
    // The four search cleaners differ just in the number below ACMru. Each of them must leave the
    // 5002 sentinel alone.
    AddTreeRows(rows, "QvClearSearchComputerAndPeople", "Software\\Microsoft\\Search Assistant\\ACMru\\5647");
    AddTreeRows(rows, "QvClearSearchFileFolder", "Software\\Microsoft\\Search Assistant\\ACMru\\5603");
    AddTreeRows(rows, "QvClearSearchInternet", "Software\\Microsoft\\Search Assistant\\ACMru\\5001");
    AddTreeRows(rows, "QvClearSearchPictureAndMusicAndVideo",
                "Software\\Microsoft\\Search Assistant\\ACMru\\5604");
    AddTreeRows(rows, "QvClearSiteVisitedLog", "Software\\Microsoft\\Internet Explorer\\TypedURLs");

    // Telnet: 24 numbered values and three "Last" ones; the result is that of "LastTermType".
    rows.push_back({"QvClearTelnet", "present",
                    [](CTestPrefix& p) {
                        // Keep shares the key with the values to be deleted, so the cleaner has to
                        // delete by value; removing the key would lose it.
                        std::vector<std::string> lines = {Value("Keep", "1")};
                        for (int i = 1; i <= 8; ++i)
                            for (const char* n : {"Machine", "Service", "TermType"})
                                lines.push_back(Value(n + std::to_string(i), "x"));
                        for (const char* n : {"LastMachine", "LastService", "LastTermType"})
                            lines.push_back(Value(n, "x"));
                        p.AddUserKey(kTelnet, lines);
                    },
                    QVOPT_SUCCESS,
                    [] {
                        // Lists the same 8 x 3 + 3 = 27 values as the planting. The key itself
                        // isn't listed and must remain with its one Keep line.
                        CleanerExpectation e;
                        for (int i = 1; i <= 8; ++i)
                            for (const char* n : {"Machine", "Service", "TermType"})
                                e.removedUserValues.emplace_back(kTelnet, n + std::to_string(i));
                        for (const char* n : {"LastMachine", "LastService", "LastTermType"})
                            e.removedUserValues.emplace_back(kTelnet, n);
                        return e;
                    }()});
    rows.push_back({"QvClearTelnet", "absent", [](CTestPrefix&) {}, QVOPT_NOT_FOUND, {}});
    // Both values are removed, but LastTermType is absent and its result is the one returned, so
    // the answer is QVOPT_NOT_FOUND.
    rows.push_back({"QvClearTelnet",
                    "partly present",
                    [](CTestPrefix& p) {
                        p.AddUserKey(kTelnet, {Value("Keep", "1"), Value("Machine1", "host"),
                                               Value("LastMachine", "host")});
                    },
                    QVOPT_NOT_FOUND,
                    {.removedUserValues = {{kTelnet, "Machine1"}, {kTelnet, "LastMachine"}}}});

    AddMaskRows(rows, "QvClearTemp", kTemp);
    AddMaskRows(rows, "QvClearWinTemp", kWinTemp);
    AddTreeRows(rows, "QvClearWordpadLog",
                "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Wordpad\\Recent File List");
    return rows;
}

// Both snapshots must be of the same prefix, one from before the cleaner ran and one from after.
// Failures are reported through gtest and nothing is returned, so a caller can go on to clean up.
void ExpectOnlyTracesRemoved(const CTestPrefix::State& before, const CTestPrefix::State& after,
                             const CleanerExpectation& expect) {
    ExpectHive("HKCU", before.user, after.user, expect.removedUserKeys, expect.emptiedUserKeys,
               expect.removedUserValues);
    // The expectation has no lists of emptied keys or removed values for HKLM, so there a key
    // either goes completely or stays as it was.
    ExpectHive("HKLM", before.machine, after.machine, expect.removedMachineKeys, {}, {});

    // True only for paths below a folder, not for the folder itself. A cleaned folder such as
    // users/tester/Temp must therefore still exist afterwards, just without its content.
    auto inside = [](const std::string& path, const std::vector<std::string>& folders) {
        return std::any_of(folders.begin(), folders.end(),
                           [&](const std::string& f) { return path.rfind(f + "/", 0) == 0; });
    };
    auto listed = [](const std::string& path, const std::vector<std::string>& paths) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    for (const auto& [path, description] : before.files) {
        SCOPED_TRACE(path);
        auto found = after.files.find(path);
        // An entry has to go if it is below a cleaned folder and not listed as kept, or if it is
        // named as a removed file. The second case serves files such as index.dat, whose
        // neighbours must stay.
        if ((inside(path, expect.cleanedFolders) && !listed(path, expect.keptEntries)) ||
            listed(path, expect.removedFiles)) {
            EXPECT_EQ(found, after.files.end()) << "not removed";
            continue;
        }
        // Has to be fatal because the entry is dereferenced below; the first wrongly removed file
        // ends the check.
        ASSERT_NE(found, after.files.end()) << "removed, but not a trace";
        // A kept folder below a cleaned one may have lost only its read-only bit.
        if (!(inside(path, expect.cleanedFolders) && description.rfind("folder", 0) == 0)) {
            EXPECT_EQ(found->second, description);
        }
    }
    // Catches files a cleaner leaves behind, such as a temporary or renamed one, which the pass
    // over the old files can't see.
    for (const auto& [path, description] : after.files) {
        EXPECT_TRUE(before.files.count(path)) << "new file " << path;
    }
}
