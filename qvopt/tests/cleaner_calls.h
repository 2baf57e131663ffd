#pragma once

// The cleaner object's cleaners that have a result, by the name of their export, in the order the cleaner
// program runs them (QvClearAutoForm, which has none, runs before them).

#include "qvopt/privacy_cleaner.h"

#include <string_view>
#include <utility>

using CleanerCall = std::pair<std::string_view, int (CPrivacyCleaner::*)()>;

inline constexpr CleanerCall kCleanerCalls[] = {
    {"QvClearCookie", &CPrivacyCleaner::QvClearCookie},
    {"QvClearHistory", &CPrivacyCleaner::QvClearHistory},
    {"QvClearIECache", &CPrivacyCleaner::QvClearIECache},
    {"QvClearMediaPlayLog", &CPrivacyCleaner::QvClearMediaPlayLog},
    {"QvClearPaintLog", &CPrivacyCleaner::QvClearPaintLog},
    {"QvClearRealPlayLog", &CPrivacyCleaner::QvClearRealPlayLog},
    {"QvClearRecent", &CPrivacyCleaner::QvClearRecent},
    {"QvClearRecycleBin", &CPrivacyCleaner::QvClearRecycleBin},
    {"QvClearRunList", &CPrivacyCleaner::QvClearRunList},
    {"QvClearSearchComputerAndPeople", &CPrivacyCleaner::QvClearSearchComputerAndPeople},
    {"QvClearSearchFileFolder", &CPrivacyCleaner::QvClearSearchFileFolder},
    {"QvClearSearchInternet", &CPrivacyCleaner::QvClearSearchInternet},
    {"QvClearSearchPictureAndMusicAndVideo", &CPrivacyCleaner::QvClearSearchPictureAndMusicAndVideo},
    {"QvClearSiteVisitedLog", &CPrivacyCleaner::QvClearSiteVisitedLog},
    {"QvClearTelnet", &CPrivacyCleaner::QvClearTelnet},
    {"QvClearTemp", &CPrivacyCleaner::QvClearTemp},
    {"QvClearWinTemp", &CPrivacyCleaner::QvClearWinTemp},
    {"QvClearWordpadLog", &CPrivacyCleaner::QvClearWordpadLog},
};
