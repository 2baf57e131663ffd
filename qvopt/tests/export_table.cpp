/*
 * Runs the cleaners' table through plain function pointers keyed by export name. Each row that
 * isn't skipped gets its own prefix, which is planted, snapshotted, named in WINEPREFIX for the
 * one call and then snapshotted again for the comparison. The variable belongs to the whole
 * process, so the rows have to run one after another.
 */
#include "export_table.h"

#include "qvopt/qvopt.h"

#include <cstdlib>
#include <gtest/gtest.h>

ExportTable SharedExports() {
    return {
        {"QvClearCookie", QvClearCookie},
        {"QvClearIECache", QvClearIECache},
        {"QvClearMediaPlayLog", QvClearMediaPlayLog},
        {"QvClearRecent", QvClearRecent},
        {"QvClearRecycleBin", QvClearRecycleBin},
        {"QvClearRunList", QvClearRunList},
        {"QvClearSearchComputerAndPeople", QvClearSearchComputerAndPeople},
        {"QvClearSearchFileFolder", QvClearSearchFileFolder},
        {"QvClearSearchInternet", QvClearSearchInternet},
        {"QvClearSearchPictureAndMusicAndVideo", QvClearSearchPictureAndMusicAndVideo},
        {"QvClearSiteVisitedLog", QvClearSiteVisitedLog},
        {"QvClearTemp", QvClearTemp},
        {"QvClearWinTemp", QvClearWinTemp},
    };
}

void RunTableThroughExports(const ExportTable& exports, void (*autoForm)()) {
    for (const auto& row : CleanerRows()) {
        bool isAutoForm = row.cleaner == "QvClearAutoForm";
        // The auto-form cleaner returns nothing and can't sit in a map of int functions, so it is
        // let through here by name; otherwise its rows would be skipped like those the map lacks.
        if (!isAutoForm && !exports.count(row.cleaner))
            continue;
        SCOPED_TRACE(row.cleaner + " with traces " + row.traces);
        CTestPrefix prefix;
        PlantRow(prefix, row);
        auto before = prefix.Snapshot();

        setenv("WINEPREFIX", prefix.Folder().c_str(), 1);
        int result = kNoResult;
        if (isAutoForm)
            autoForm();
        else
            result = exports.at(row.cleaner)();
        unsetenv("WINEPREFIX");
        EXPECT_EQ(result, row.expected);
        ExpectOnlyTracesRemoved(before, prefix.Snapshot(), row.expect);
    }
}
