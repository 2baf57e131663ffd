// Each cleaner against a fresh tree, for each state of its traces: the result, and that exactly its traces
// went while the sentinel folder and the unrelated keys stayed byte for byte.

#include "cleaner_calls.h"
#include "cleaner_table.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"

#include <gtest/gtest.h>
#include <map>

namespace {

int RunCleaner(CPrivacyCleaner& cleaner, const std::string& name) {
    if (name == "QvClearAutoForm") {
        cleaner.QvClearAutoForm();
        return kNoResult;
    }
    for (const auto& [callName, call] : kCleanerCalls)
        if (callName == name)
            return (cleaner.*call)();
    ADD_FAILURE() << "no cleaner " << name;
    return kNoResult;
}

TEST(PrivacyCleaner, RemovesExactlyItsTraces) {
    for (const auto& row : CleanerRows()) {
        SCOPED_TRACE(row.cleaner + " with traces " + row.traces);
        CTestPrefix prefix;
        PlantRow(prefix, row);
        auto before = prefix.Snapshot();

        CPrivacyCleaner cleaner(prefix.Folder());
        EXPECT_EQ(RunCleaner(cleaner, row.cleaner), row.expected);
        ExpectOnlyTracesRemoved(before, prefix.Snapshot(), row.expect);

        // A second run finds nothing left to remove and changes nothing.
        auto cleaned = prefix.Snapshot();
        RunCleaner(cleaner, row.cleaner);
        ExpectOnlyTracesRemoved(cleaned, prefix.Snapshot(),
                                {.emptiedUserKeys = row.expect.emptiedUserKeys,
                                 .cleanedFolders = row.expect.cleanedFolders,
                                 .keptEntries = row.expect.keptEntries});
    }
}

TEST(PrivacyCleaner, TableCoversEveryCleaner) {
    std::map<std::string, int> rows;
    for (const auto& row : CleanerRows())
        ++rows[row.cleaner];
    EXPECT_EQ(rows.size(), 19u);
    for (const auto& [name, count] : rows)
        EXPECT_GE(count, 3) << name;
}

TEST(PrivacyCleaner, MissingTreeIsAFailure) {
    CPrivacyCleaner cleaner(testing::TempDir() + "/no-such-prefix");
    EXPECT_EQ(cleaner.QvClearRunList(), 2);
    EXPECT_EQ(cleaner.QvClearSearchInternet(), 2);
    EXPECT_EQ(cleaner.QvClearTemp(), 2);
    EXPECT_EQ(cleaner.QvClearRecycleBin(), 2);
    EXPECT_EQ(cleaner.QvClearCookie(), 0);
    EXPECT_EQ(cleaner.QvClearHistory(), 0);
    cleaner.QvClearAutoForm();
}

} // namespace

// A key path that names no key of its own (a whole root, or the key above a trailing backslash) deletes
// nothing, though the key it leads to has sub-keys.
TEST(PrivacyCleaner, TreeDeletionNeedsAKeyName) {
    for (const char* subKey : {"", "\\", "Software\\Sentinel\\", "Software\\Sentinel\\\\"}) {
        SCOPED_TRACE(subKey);
        CTestPrefix prefix;
        PlantSentinels(prefix);
        prefix.AddUserKey("Software\\Sentinel\\Child", {"\"x\"=\"1\""});
        prefix.WriteRegistry();
        auto before = prefix.Snapshot();
        auto target = CCleanerTarget::Open(prefix.Folder());
        ASSERT_TRUE(target);
        EXPECT_EQ(
            DeleteRegistryTree((*target)->Registry(), qv::platform::registry::Root::CurrentUser, subKey),
            QVOPT_INVALID_PARAMETER);
        ExpectOnlyTracesRemoved(before, prefix.Snapshot(), {});
    }
}
