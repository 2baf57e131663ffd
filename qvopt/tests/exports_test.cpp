// libqvopt.so's exports: the table of cleaners through the library, on the tree $WINEPREFIX names.

#include "export_table.h"
#include "qvopt/qvopt.h"

#include <gtest/gtest.h>

namespace {

TEST(QvoptExports, RemoveExactlyTheirTraces) {
    const ExportTable exports = {
        {"QvClearCookie", QvClearCookie},
        {"QvClearHistory", QvClearHistory},
        {"QvClearIECache", QvClearIECache},
        {"QvClearMediaPlayLog", QvClearMediaPlayLog},
        {"QvClearPaintLog", QvClearPaintLog},
        {"QvClearRealPlayLog", QvClearRealPlayLog},
        {"QvClearRecent", QvClearRecent},
        {"QvClearRecycleBin", QvClearRecycleBin},
        {"QvClearRunList", QvClearRunList},
        {"QvClearSearchComputerAndPeople", QvClearSearchComputerAndPeople},
        {"QvClearSearchFileFolder", QvClearSearchFileFolder},
        {"QvClearSearchInternet", QvClearSearchInternet},
        {"QvClearSearchPictureAndMusicAndVideo", QvClearSearchPictureAndMusicAndVideo},
        {"QvClearSiteVisitedLog", QvClearSiteVisitedLog},
        {"QvClearTelnet", QvClearTelnet},
        {"QvClearTemp", QvClearTemp},
        {"QvClearWinTemp", QvClearWinTemp},
        {"QvClearWordpadLog", QvClearWordpadLog},
    };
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
