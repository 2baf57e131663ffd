// The engine library's cleaning exports, built from the same sources as libqvopt.so: the same table, and
// the same state and result as the cleaner object for the same tree.

#include "export_table.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineCleaningExports, RemoveExactlyTheirTraces) {
    const ExportTable exports = SharedExports();
    ASSERT_EQ(exports.size(), 13u);
    RunTableThroughExports(exports, QvClearAutoForm);
}

// The Run list through the engine library and through the cleaner object that libqvopt.so forwards to.
TEST(EngineCleaningExports, RunListSameAsQvopt) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "RunMRU present" : "RunMRU absent");
        CTestPrefix viaEngine, viaQvopt;
        for (CTestPrefix* prefix : {&viaEngine, &viaQvopt}) {
            PlantSentinels(*prefix);
            if (present)
                prefix->AddUserKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU",
                                   {"\"a\"=\"notepad\"", "\"MRUList\"=\"a\""});
            prefix->WriteRegistry();
        }
        setenv("WINEPREFIX", viaEngine.Folder().c_str(), 1);
        int engineResult = QvClearRunList();
        unsetenv("WINEPREFIX");
        CPrivacyCleaner cleaner(viaQvopt.Folder());
        EXPECT_EQ(engineResult, cleaner.QvClearRunList());
        EXPECT_EQ(engineResult, present ? QVOPT_SUCCESS : QVOPT_NOT_FOUND);
        EXPECT_EQ(viaEngine.Snapshot().user, viaQvopt.Snapshot().user);
    }
}

} // namespace
