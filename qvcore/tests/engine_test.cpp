#include "qvcore/engine.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

TEST(ScanEngine, StoresAreNumberedInMemberOrder) {
    CScanEngine engine;
    std::set<const CKeyedStringStore*> seen;
    const CKeyedStringStore* previous = nullptr;
    for (int number = 0; number < kStoreCount; ++number) {
        const CKeyedStringStore* store = &engine.Store(number);
        EXPECT_TRUE(seen.insert(store).second) << number;
        if (previous != nullptr) {
            EXPECT_LT(reinterpret_cast<const char*>(previous), reinterpret_cast<const char*>(store))
                << number;
        }
        previous = store;
    }
    EXPECT_EQ(&engine.Store(kStorePatterns), &engine.m_patterns);
    EXPECT_EQ(&engine.Store(kStoreResults), &engine.m_results);
    EXPECT_EQ(&engine.Store(kStoreWinlogonNotifyRefs), &engine.m_winlogonNotifyRefs);
    EXPECT_EQ(&engine.Store(kStoreFilters), &engine.m_filters);
}

namespace {

// Code page 949 of a UTF-8 text, by glibc's iconv as an outside oracle.
std::string Cp949(const std::string& utf8) {
    std::string command = "printf '%s' '" + utf8 + "' | iconv -f UTF-8 -t CP949";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    std::size_t n;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe != nullptr)
        pclose(pipe);
    return out;
}

} // namespace

TEST(ScanEngine, ConstructionSetsDefaults) {
    CScanEngine engine;
    EXPECT_EQ(engine.m_skipSize, 1500000u);
    EXPECT_EQ(engine.m_disableAlert, 0);
    EXPECT_EQ(engine.m_monitorTitle, Cp949("Morva 2007 실시간 감시"));
    EXPECT_EQ(engine.m_noticeCaption, Cp949("알림"));
    EXPECT_EQ(engine.m_noticeText1, Cp949("치료를 위해서 열려있는 모든 Internet Explorer 창을 닫습니다."));
    EXPECT_EQ(engine.m_noticeText2, Cp949("악성코드를 치료하기위해서 다음 프로그램을 종료합니다."));
    EXPECT_EQ(engine.m_noticeText3, Cp949("악성코드 치료를 위해 실시간감시 기능을 정상종료합니다!"));
    EXPECT_EQ(engine.m_noticeText4, Cp949("악성코드를 치료하기 위해서 Explore.exe를 종료합니다."));
}

TEST(ScanEngine, NoticeTextsAreCutToTheirBuffers) {
    CScanEngine engine;
    const std::string longText(400, 'x');
    EXPECT_EQ(
        engine.SetNoticeTexts(longText.c_str(), longText.c_str(), "two", nullptr, "four", longText.c_str()),
        99);
    EXPECT_EQ(std::strlen(engine.m_noticeCaption), 29u);
    EXPECT_EQ(std::strlen(engine.m_noticeText1), 259u);
    EXPECT_STREQ(engine.m_noticeText2, "two");
    EXPECT_STREQ(engine.m_noticeText3, "");
    EXPECT_STREQ(engine.m_noticeText4, "four");
    EXPECT_EQ(engine.SetNoticeTexts("", "", "", "", "", "Morva"), 5);
    EXPECT_STREQ(engine.m_monitorTitle, "Morva");
    // A double-byte character that would not fit whole is left out.
    const std::string hangul = std::string(28, 'a') + Cp949("알");
    engine.SetNoticeTexts(hangul.c_str(), "", "", "", "", "");
    EXPECT_EQ(std::string(engine.m_noticeCaption), std::string(28, 'a'));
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
            engine.m_results.SetEntry("Adware.Item", row.existing,
                                      row.existing[0] == 'F' ? "c:\\a.exe\r\n" : "hklm\\a\r\n");
        EXPECT_EQ(engine.AddItem("Adware.Item", "c:\\new", row.kind), 1);
        EXPECT_STREQ(engine.m_results.GetEntry("Adware.Item", "F").GetString(), row.files);
        EXPECT_STREQ(engine.m_results.GetEntry("Adware.Item", "R").GetString(), row.registry);
        // Names are the result table's keys as the scan reported them.
        EXPECT_EQ(engine.AddItem("adware.item", "c:\\other", 0), 1);
        EXPECT_STREQ(engine.m_results.GetEntry("adware.item", "F").GetString(), "");
    }
    CScanEngine engine;
    EXPECT_EQ(engine.AddItem(nullptr, "x", 0), 1);
}

TEST(ScanEngine, InitResetsTheScanAndReleaseTheDatabases) {
    CScanEngine engine;
    for (int number = 0; number < kStoreCount; ++number)
        engine.Store(number).SetEntry("key", "FLAG", "OK");
    engine.m_sectionCount = 7;
    engine.m_adTotalCount = 9;
    engine.m_scanPosition = 4;
    engine.m_examinedCount = 12;
    engine.m_hiddenFilesFlag = 1;
    engine.m_winlogonShellFlag = 1;
    engine.m_winlogonUserinitFlag = 1;
    engine.m_killList = "c:\\bad.exe\r\n";

    engine.Init();
    const std::set<int> emptiedByInit = {kStoreReported,      kStoreResults, kStoreUserinitRefs,
                                         kStoreDetectedFiles, kStoreFilters, kStoreRuleWork};
    for (int number = 0; number < kStoreCount; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(engine.Store(number).GetEntry("key", "FLAG").IsEmpty(), emptiedByInit.contains(number));
    }
    EXPECT_EQ(engine.m_scanPosition, 0);
    EXPECT_EQ(engine.m_examinedCount, 0);
    EXPECT_EQ(engine.m_hiddenFilesFlag, 0);
    EXPECT_EQ(engine.m_winlogonUserinitFlag, 0);
    EXPECT_EQ(engine.m_winlogonShellFlag, 0); // cleared with the others: a repaired Shell is not rewritten
    EXPECT_EQ(engine.m_sectionCount, 7);
    EXPECT_TRUE(engine.m_killList.IsEmpty());

    for (int number = 0; number < kStoreCount; ++number)
        engine.Store(number).SetEntry("key", "FLAG", "OK");
    engine.m_unlinkedCollected = 1;
    engine.Release();
    const std::set<int> keptByRelease = {kStoreWinlogonNotifyRefs, kStoreTraceWork, kStoreRuleWork};
    for (int number = 0; number < kStoreCount; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(engine.Store(number).GetEntry("key", "FLAG").IsEmpty(), !keptByRelease.contains(number));
    }
    EXPECT_EQ(engine.m_unlinkedCollected, 0);
    EXPECT_EQ(engine.m_sectionCount, 7);
    EXPECT_EQ(engine.m_adTotalCount, 9);
}

// Paths and keys go into the shared tables in lower case, whatever case the caller holds them in, and a
// stored "ok" counts as "OK".
TEST(ScanEngine, ReportedItemHelpersIgnoreLetterCase) {
    CScanEngine engine;
    EXPECT_TRUE(engine.MarkReportedOnce("C:\\WINDOWS\\Bad.EXE"));
    EXPECT_FALSE(engine.MarkReportedOnce("c:\\windows\\bad.exe"));
    EXPECT_TRUE(engine.IsReported("C:\\Windows\\BAD.exe"));
    EXPECT_STREQ(engine.m_reported.GetEntry("c:\\windows\\bad.exe", "FLAG").GetString(), "OK");

    engine.m_detectedFiles.SetEntry("c:\\x.dll", "FLAG", "ok");
    EXPECT_TRUE(engine.IsDetectedFile("C:\\X.DLL"));
    engine.MarkExamined("C:\\Y.EXE");
    EXPECT_TRUE(engine.IsExamined("c:\\y.exe"));
    engine.m_filters.SetEntry("c:\\keep.exe", "FILTER", "1");
    EXPECT_TRUE(engine.IsFiltered("C:\\Keep.exe"));
    EXPECT_FALSE(engine.IsFiltered("c:\\other.exe"));
}

TEST(ScanEngine, UserFilesAreKnownByTheirNameInAnyCaseAndFolder) {
    EXPECT_TRUE(CScanEngine::IsUserFile("data\\qvuser.qvd"));
    EXPECT_TRUE(CScanEngine::IsUserFile("/opt/qv/data/QVUSERP.QVD"));
    EXPECT_TRUE(CScanEngine::IsUserFile("QvUserSpt.qvd"));
    EXPECT_FALSE(CScanEngine::IsUserFile("data/qvuser.qvd.old"));
    EXPECT_FALSE(CScanEngine::IsUserFile("data/myqvuser.qvd"));
    EXPECT_FALSE(CScanEngine::IsUserFile("qvuser.qvd/"));
}
