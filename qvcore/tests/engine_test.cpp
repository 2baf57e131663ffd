#include "platform/text.h"
#include "qvcore/engine.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

// Every keyed store is visited once, under its own name, so Init and Release can be checked store by store.
TEST(ScanEngine, StoresAreVisitedOnceByName) {
    CScanEngine engine;
    std::set<const void*> seen;
    std::map<std::string, const void*> byName;
    engine.ForEachStore([&](const char* name, auto& store) {
        EXPECT_TRUE(seen.insert(&store).second) << name;
        EXPECT_TRUE(byName.emplace(name, &store).second) << name;
    });
    EXPECT_EQ(byName.size(), 45u);
    EXPECT_EQ(byName["patterns.sections"], &engine.Patterns().sections);
    EXPECT_EQ(byName["results.table"], &engine.Results().table);
    EXPECT_EQ(byName["refs.winlogonNotify"], &engine.Refs().winlogonNotify);
    EXPECT_EQ(byName["scan.filters"], &engine.Scan().filters);
}

namespace {

namespace text = qv::platform::text;

// One entry in any of the engine's stores and tables, and whether it is still there.
void FillStore(CKeyedStringStore& store) {
    store.SetEntry("key", "FLAG", "OK");
}
void FillStore(CArenaKeyedTable& table) {
    table.SetEntry("key", "FLAG", "OK");
}
void FillStore(CFoldedTextSet& set) {
    set.Insert("key");
}
bool StoreIsEmpty(CKeyedStringStore& store) {
    return store.GetEntry("key", "FLAG").IsEmpty();
}
bool StoreIsEmpty(CArenaKeyedTable& table) {
    return table.GetEntry("key", "FLAG").IsEmpty();
}
bool StoreIsEmpty(CFoldedTextSet& set) {
    return !set.Contains("key");
}

} // namespace

TEST(ScanEngine, ConstructionSetsDefaults) {
    CScanEngine engine;
    EXPECT_EQ(engine.Settings().skipSize, 1500000u);
    EXPECT_EQ(engine.Settings().disableAlert, 0);
    EXPECT_EQ(engine.Settings().monitorTitle, text::cp949("Morva 2007 실시간 감시"));
    EXPECT_EQ(engine.Settings().noticeCaption, text::cp949("알림"));
    EXPECT_EQ(engine.Settings().noticeText1,
              text::cp949("치료를 위해서 열려있는 모든 Internet Explorer 창을 닫습니다."));
    EXPECT_EQ(engine.Settings().noticeText2,
              text::cp949("악성코드를 치료하기위해서 다음 프로그램을 종료합니다."));
    EXPECT_EQ(engine.Settings().noticeText3,
              text::cp949("악성코드 치료를 위해 실시간감시 기능을 정상종료합니다!"));
    EXPECT_EQ(engine.Settings().noticeText4,
              text::cp949("악성코드를 치료하기 위해서 Explore.exe를 종료합니다."));
}

TEST(ScanEngine, NoticeTextsAreCutToTheirBuffers) {
    CScanEngine engine;
    const std::string longText(400, 'x');
    EXPECT_EQ(
        engine.SetNoticeTexts(longText.c_str(), longText.c_str(), "two", nullptr, "four", longText.c_str()),
        99);
    EXPECT_EQ(std::strlen(engine.Settings().noticeCaption), 29u);
    EXPECT_EQ(std::strlen(engine.Settings().noticeText1), 259u);
    EXPECT_STREQ(engine.Settings().noticeText2, "two");
    EXPECT_STREQ(engine.Settings().noticeText3, "");
    EXPECT_STREQ(engine.Settings().noticeText4, "four");
    EXPECT_EQ(engine.SetNoticeTexts("", "", "", "", "", "Morva"), 5);
    EXPECT_STREQ(engine.Settings().monitorTitle, "Morva");
    // A double-byte character that would not fit whole is left out.
    const std::string hangul = std::string(28, 'a') + text::cp949("알");
    engine.SetNoticeTexts(hangul.c_str(), "", "", "", "", "");
    EXPECT_EQ(std::string(engine.Settings().noticeCaption), std::string(28, 'a'));
}

TEST(ScanEngine, AddItemExtendsOnlyItemsInTheResultTable) {
    struct Row {
        const char* existing; // kind of the item's existing entry, or null
        int kind;
        const char* files;    // the item's "F" entry afterwards
        const char* registry; // its "R" entry afterwards
    };
    const Row rows[] = {
        {nullptr, 0, "", ""},
        {nullptr, 1, "", ""},
        {"F", 0, "c:\\a.exe\r\nc:\\new\r\n", ""},
        {"F", 1, "c:\\a.exe\r\n", "c:\\new\r\n"},
        {"R", 0, "c:\\new\r\n", "hklm\\a\r\n"},
        {"R", 1, "", "hklm\\a\r\nc:\\new\r\n"},
        {"R", 2, "", "hklm\\a\r\n"},
        {"F", -1, "c:\\a.exe\r\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.existing ? row.existing : "none") + " kind " + std::to_string(row.kind));
        CScanEngine engine;
        if (row.existing != nullptr)
            engine.Results().table.SetEntry("Adware.Item", row.existing,
                                            row.existing[0] == 'F' ? "c:\\a.exe\r\n" : "hklm\\a\r\n");
        EXPECT_EQ(engine.AddItem("Adware.Item", "c:\\new", row.kind), 1);
        EXPECT_STREQ(engine.Results().table.GetEntry("Adware.Item", "F").GetString(), row.files);
        EXPECT_STREQ(engine.Results().table.GetEntry("Adware.Item", "R").GetString(), row.registry);
        // Names are the result table's keys as the scan reported them.
        EXPECT_EQ(engine.AddItem("adware.item", "c:\\other", 0), 1);
        EXPECT_STREQ(engine.Results().table.GetEntry("adware.item", "F").GetString(), "");
    }
    CScanEngine engine;
    EXPECT_EQ(engine.AddItem(nullptr, "x", 0), 1);
}

// The survey hands its findings over once a load cycle, and the caller resets the scan with Init before
// every scan: the hand-over and the Userinit map outlive Init, everything else of the result table goes.
TEST(ScanEngine, InitKeepsWhatTheSurveyHandedOver) {
    CScanEngine engine;
    CArenaKeyedTable& table = engine.Results().table;
    table.SetEntry(kUnlinkedObjectsItem, ResultKind::kRegistry, "HKLM\\Software\\Run \"x=\"\r\n");
    table.SetEntry(kUnlinkedObjectsItem, ResultKind::kWinlogonUserinit, "c:\\gone.exe|");
    table.SetEntry(kUnlinkedObjectsItem, ResultKind::kFile, "c:\\stale.exe\r\n");
    table.SetEntry("Adware.Glim", ResultKind::kFile, "c:\\glim.exe\r\n");
    engine.Refs().userinit.SetEntry("c:\\glim.exe", "R", "HKLM\\x \"Userinit=c:\\glim.exe\"");
    engine.Repair().serverFiles = "c:\\glim\\glim.dll\r\n";
    engine.Repair().tracesAdded = 1;
    engine.Init();
    EXPECT_EQ(std::string(table.GetEntry(kUnlinkedObjectsItem, ResultKind::kRegistry).View()),
              "HKLM\\Software\\Run \"x=\"\r\n");
    EXPECT_EQ(std::string(table.GetEntry(kUnlinkedObjectsItem, ResultKind::kWinlogonUserinit).View()),
              "c:\\gone.exe|");
    EXPECT_TRUE(table.GetEntry(kUnlinkedObjectsItem, ResultKind::kFile).IsEmpty());
    EXPECT_TRUE(table.GetEntry("Adware.Glim", ResultKind::kFile).IsEmpty());
    EXPECT_FALSE(engine.Refs().userinit.GetEntry("c:\\glim.exe", "R").IsEmpty());
    EXPECT_TRUE(engine.Repair().serverFiles.IsEmpty());
    EXPECT_EQ(engine.Repair().tracesAdded, 0);
    engine.Release();
    EXPECT_TRUE(table.GetEntry(kUnlinkedObjectsItem, ResultKind::kRegistry).IsEmpty());
    EXPECT_TRUE(engine.Refs().userinit.GetEntry("c:\\glim.exe", "R").IsEmpty());
}

TEST(ScanEngine, InitResetsTheScanAndReleaseTheDatabases) {
    CScanEngine engine;
    const auto fillAll = [&engine] {
        engine.ForEachStore([](const char*, auto& store) { FillStore(store); });
    };
    fillAll();
    engine.Patterns().sectionCount = 7;
    engine.Patterns().adTotalCount = 9;
    engine.Scan().scanPosition = 4;
    engine.Scan().examinedCount = 12;
    engine.Repair().hiddenFilesFlag = 1;
    engine.Repair().winlogonShellFlag = 1;
    engine.Repair().winlogonUserinitFlag = 1;
    engine.Repair().killList = "c:\\bad.exe\r\n";

    engine.Init();
    const std::set<std::string> emptiedByInit = {"scan.reported", "scan.protectedClasses", "scan.serverFiles",
                                                 "results.table", "scan.detectedFiles",    "scan.filters",
                                                 "scan.ruleWork"};
    engine.ForEachStore([&](const char* name, auto& store) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StoreIsEmpty(store), emptiedByInit.contains(name));
    });
    EXPECT_EQ(engine.Scan().scanPosition, 0);
    EXPECT_EQ(engine.Scan().examinedCount, 0);
    EXPECT_EQ(engine.Repair().hiddenFilesFlag, 0);
    EXPECT_EQ(engine.Repair().winlogonUserinitFlag, 0);
    EXPECT_EQ(engine.Repair().winlogonShellFlag,
              0); // cleared with the others: a repaired Shell is not rewritten
    EXPECT_EQ(engine.Patterns().sectionCount, 7);
    EXPECT_TRUE(engine.Repair().killList.IsEmpty());

    fillAll();
    engine.Refs().collected = 1;
    engine.Release();
    const std::set<std::string> keptByRelease = {"refs.winlogonNotify", "scan.traceWork", "scan.ruleWork"};
    engine.ForEachStore([&](const char* name, auto& store) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StoreIsEmpty(store), !keptByRelease.contains(name));
    });
    EXPECT_EQ(engine.Refs().collected, 0);
    EXPECT_EQ(engine.Patterns().sectionCount, 7);
    EXPECT_EQ(engine.Patterns().adTotalCount, 9);
}

// Paths and keys go into the shared tables in lower case, whatever case the caller holds them in, and a
// stored "ok" counts as "OK".
TEST(ScanEngine, ReportedItemHelpersIgnoreLetterCase) {
    CScanEngine engine;
    EXPECT_TRUE(engine.MarkReportedOnce("C:\\WINDOWS\\Bad.EXE"));
    EXPECT_FALSE(engine.MarkReportedOnce("c:\\windows\\bad.exe"));
    EXPECT_TRUE(engine.IsReported("C:\\Windows\\BAD.exe"));
    EXPECT_TRUE(engine.Scan().reported.Contains("c:\\windows\\bad.exe"));

    engine.Scan().detectedFiles.Insert("c:\\x.dll");
    EXPECT_TRUE(engine.IsDetectedFile("C:\\X.DLL"));
    engine.MarkExamined("C:\\Y.EXE");
    EXPECT_TRUE(engine.IsExamined("c:\\y.exe"));
    engine.Scan().filters.SetEntry("c:\\keep.exe", "FILTER", "1");
    EXPECT_TRUE(engine.IsFiltered("C:\\Keep.exe"));
    EXPECT_FALSE(engine.IsFiltered("c:\\other.exe"));
}

// The engine's comparison without regard to case gives what the code page's comparison gives, for ASCII
// texts (which it compares itself) and for texts with double-byte characters alike; and class words are
// read in any case.
TEST(ScanEngine, EqualsNoCaseAgreesWithTheCodePageComparison) {
    const std::pair<std::string_view, std::string_view> pairs[] = {
        {"Adware", "adware"},
        {"ADWARE", "Adware"},
        {"Adware", "Adwar"},
        {"Adware", "Adware "},
        {"", ""},
        {"", "a"},
        {"a@[`{", "A@[`{"}, // bytes beside the letters are not letters
        {"@", "`"},
        {"[", "{"},
        {"x\0y", "X\0Y"},
        {std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
        {std::string_view("a\0b", 3), std::string_view("A\0C", 3)},
        {"\xC7\xD1"
         "A",
         "\xC7\xD1"
         "a"}, // a double-byte character, then a letter
        {"\xC7\xD1"
         "A",
         "\xC7\xF1"
         "a"},                    // the trail bytes differ by the letter bit
        {"\xA3\xC1", "\xA3\xE1"}, // full-width A and a: the code page folds them
        {"\xA3\xC1", "a"},
        {"Adware", "\xA3\xC1"
                   "dware"},
        {"\xFF", "\xFF"},
        {"HackingTool", "hackingtool"},             // a word and a tail
        {"0123456789abcdefX", "0123456789ABCDEFx"}, // two words and a tail
        {"0123456789abcdefX", "0123456789ABCDEFy"},
        {"abcdefgh\xA3\xC1", "ABCDEFGH\xA3\xE1"}, // a double-byte character in the tail
        {"abcdefg\xA3\xC1"
         "ABCDEFGH",
         "ABCDEFG\xA3\xE1"
         "abcdefgh"}, // and across two words
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(std::string(a) + " | " + std::string(b));
        EXPECT_EQ(CScanEngine::EqualsNoCase(a, b), qv::platform::text::equal_ignoring_case_cp949(a, b));
        EXPECT_EQ(CScanEngine::EqualsNoCase(b, a), qv::platform::text::equal_ignoring_case_cp949(b, a));
    }
    // The level of a class word is the first table word it equals by the code page's comparison.
    const std::pair<std::string_view, int> levels[] = {
        {"ROOTKIT", 5},
        {"userware", 2},
        {"Adwares", 1},
        {"Adware", 3},
        {"aDWARe", 3},
        {"HackingTool", 5},
        {"HACKINGTOOL", 5},
        {"HackingToo", 1},
        {"Keylogger", 5},
        {"", 1},
        {"Adwar", 1},
        {"Adwa re", 1},
        {"Ad@are", 1},
        {"[dware", 1},
        {"Adware ", 1},
        {"SixteenBytesWord", 1},
        {"SeventeenBytesWrd", 1},
        {"Hackingtool-Long-Word-X", 1},
        {"\xA3\xC1"
         "dware",
         1},
        {"Adware\xA3\xC1", 1}, // past ASCII: the code page's comparison
    };
    for (const auto& [word, level] : levels) {
        SCOPED_TRACE(std::string(word));
        EXPECT_EQ(CScanEngine::ThreatLevelOfClass(word), level);
    }
}

TEST(ScanEngine, UserFilesAreKnownByTheirNameInAnyCaseAndFolder) {
    EXPECT_TRUE(CScanEngine::IsUserFile("data\\qvuser.qvd"));
    EXPECT_TRUE(CScanEngine::IsUserFile("/opt/qv/data/QVUSERP.QVD"));
    EXPECT_TRUE(CScanEngine::IsUserFile("QvUserSpt.qvd"));
    EXPECT_FALSE(CScanEngine::IsUserFile("data/qvuser.qvd.old"));
    EXPECT_FALSE(CScanEngine::IsUserFile("data/myqvuser.qvd"));
    EXPECT_FALSE(CScanEngine::IsUserFile("qvuser.qvd/"));
}
