#include "cleaner/cleaning_plan.h"
#include "qvopt/qvopt.h"

namespace cleaner {

void CallLibraryCleaner(Cleaner cleaner) {
    // The results tell nothing the program shows.
    switch (cleaner) {
    case Cleaner::IECache:
        QvClearIECache();
        break;
    case Cleaner::Cookie:
        QvClearCookie();
        break;
    case Cleaner::SiteVisitedLog:
        QvClearSiteVisitedLog();
        break;
    case Cleaner::AutoForm:
        QvClearAutoForm();
        break;
    case Cleaner::History:
        QvClearHistory();
        break;
    case Cleaner::WinTemp:
        QvClearWinTemp();
        break;
    case Cleaner::Temp:
        QvClearTemp();
        break;
    case Cleaner::RecycleBin:
        QvClearRecycleBin();
        break;
    case Cleaner::Recent:
        QvClearRecent();
        break;
    case Cleaner::MediaPlayLog:
        QvClearMediaPlayLog();
        break;
    case Cleaner::WordpadLog:
        QvClearWordpadLog();
        break;
    case Cleaner::PaintLog:
        QvClearPaintLog();
        break;
    case Cleaner::RealPlayLog:
        QvClearRealPlayLog();
        break;
    case Cleaner::RunList:
        QvClearRunList();
        break;
    case Cleaner::SearchFileFolder:
        QvClearSearchFileFolder();
        break;
    case Cleaner::SearchComputerAndPeople:
        QvClearSearchComputerAndPeople();
        break;
    case Cleaner::Telnet:
        QvClearTelnet();
        break;
    }
}

} // namespace cleaner
