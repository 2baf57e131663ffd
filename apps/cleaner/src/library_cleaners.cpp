/*
 * Carries each Cleaner value to its libqvopt export and turns the outcome into a CleanerResult.
 * CallLibraryCleaner makes the call, asks for the removed count, and lets IsFailure judge the
 * code.
 */
#include "cleaner/cleaning_plan.h"
#include "qvopt/qvopt.h"

namespace cleaner {

namespace {

// The export's result; the cleaners without one report success.
int CallExport(Cleaner cleaner) {
    switch (cleaner) {
    case Cleaner::IECache:
        return QvClearIECache();
    case Cleaner::Cookie:
        return QvClearCookie();
    case Cleaner::SiteVisitedLog:
        return QvClearSiteVisitedLog();
    case Cleaner::AutoForm:
        // With no result to pass on, this cleaner can never be reported as failed; only its count
        // tells what happened.
        QvClearAutoForm();
        return QVOPT_SUCCESS;
    case Cleaner::History:
        return QvClearHistory();
    case Cleaner::WinTemp:
        return QvClearWinTemp();
    case Cleaner::Temp:
        return QvClearTemp();
    case Cleaner::RecycleBin:
        return QvClearRecycleBin();
    case Cleaner::Recent:
        return QvClearRecent();
    case Cleaner::MediaPlayLog:
        return QvClearMediaPlayLog();
    case Cleaner::WordpadLog:
        return QvClearWordpadLog();
    case Cleaner::PaintLog:
        return QvClearPaintLog();
    case Cleaner::RealPlayLog:
        return QvClearRealPlayLog();
    case Cleaner::RunList:
        return QvClearRunList();
    case Cleaner::SearchFileFolder:
        return QvClearSearchFileFolder();
    case Cleaner::SearchComputerAndPeople:
        return QvClearSearchComputerAndPeople();
    case Cleaner::Telnet:
        return QvClearTelnet();
    }
    return QVOPT_SUCCESS;
}

} // namespace

bool IsFailure(Cleaner cleaner, int result) {
    switch (cleaner) {
    case Cleaner::IECache:
    case Cleaner::Cookie:
    case Cleaner::History:
        // Walked or not: a folder that is not there held nothing to remove.
        return false;
    default:
        // For the remaining cleaners, QVOPT_NOT_FOUND counts as nothing to remove, so the row does
        // not show a failure.
        return result != QVOPT_SUCCESS && result != QVOPT_NOT_FOUND;
    }
}

CleanerResult CallLibraryCleaner(Cleaner cleaner) {
    const int result = CallExport(cleaner);
    // The count names no cleaner, so it is read right after the call it belongs to, before another
    // cleaner runs.
    const int removed = QvGetRemovedCount();
    // A negative count becomes 0; cast directly, -1 would turn into a huge size_t and spoil the
    // run's total.
    return {removed > 0 ? static_cast<size_t>(removed) : 0, IsFailure(cleaner, result)};
}

} // namespace cleaner
