#include "qvcore/engine.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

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

TEST(ScanEngine, ConstructionSetsDefaults) {
    CScanEngine engine;
    EXPECT_EQ(engine.m_skipSize, 1500000u);
    EXPECT_EQ(engine.m_disableAlert, 0);
    EXPECT_STREQ(engine.m_monitorTitle, "Morva 2007 실시간 감시");
    EXPECT_STREQ(engine.m_noticeCaption, "알림");
    EXPECT_STREQ(engine.m_noticeText4, "악성코드를 치료하기 위해서 Explore.exe를 종료합니다.");
}
