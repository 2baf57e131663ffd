// libqvopt.so's exports: the table of cleaners through the library, on the tree $WINEPREFIX names.

#include "export_table.h"
#include "qvopt/qvopt.h"

#include <gtest/gtest.h>

namespace {

TEST(QvoptExports, RemoveExactlyTheirTraces) {
    ExportTable exports = SharedExports();
    // insert leaves an existing key alone, so these five bring the 13 shared entries to 18 as long
    // as none of the names is shared already.
    exports.insert({{"QvClearHistory", QvClearHistory},
                    {"QvClearPaintLog", QvClearPaintLog},
                    {"QvClearRealPlayLog", QvClearRealPlayLog},
                    {"QvClearTelnet", QvClearTelnet},
                    {"QvClearWordpadLog", QvClearWordpadLog}});
    // A short map has to stop the test here, because the run below skips a row whose cleaner is
    // missing without reporting a failure.
    ASSERT_EQ(exports.size(), 18u);
    RunTableThroughExports(exports, QvClearAutoForm);
}

TEST(QvoptExports, StartupAndUninstallDoNothing) {
    CTestPrefix prefix;
    PlantSentinels(prefix);
    prefix.WriteRegistry();
    auto before = prefix.Snapshot();
    setenv("WINEPREFIX", prefix.Folder().c_str(), 1);
    QvStartup();
    QvUninstall();
    unsetenv("WINEPREFIX");
    ExpectOnlyTracesRemoved(before, prefix.Snapshot(), {});
}

} // namespace
