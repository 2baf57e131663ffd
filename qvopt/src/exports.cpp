// The exports of libqvopt.so, each forwarding to the library's one cleaner object, built when the library
// is loaded. No exception leaves an export: a failure inside becomes the cleaner's failure result.

#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"

#define QVOPT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

CPrivacyCleaner g_cleaner;

template <typename Call>
int Guarded(Call call, int failure) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

} // namespace

QVOPT_EXPORT void QvClearAutoForm(void) {
    Guarded([] { return g_cleaner.QvClearAutoForm(), 0; }, 0);
}
QVOPT_EXPORT int QvClearCookie(void) {
    return Guarded([] { return g_cleaner.QvClearCookie(); }, QVOPT_FOLDER_NOT_WALKED);
}
QVOPT_EXPORT int QvClearHistory(void) {
    return Guarded([] { return g_cleaner.QvClearHistory(); }, QVOPT_FOLDER_NOT_WALKED);
}
QVOPT_EXPORT int QvClearIECache(void) {
    return Guarded([] { return g_cleaner.QvClearIECache(); }, QVOPT_FOLDER_NOT_WALKED);
}
QVOPT_EXPORT int QvClearMediaPlayLog(void) {
    return Guarded([] { return g_cleaner.QvClearMediaPlayLog(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearPaintLog(void) {
    return Guarded([] { return g_cleaner.QvClearPaintLog(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearRealPlayLog(void) {
    return Guarded([] { return g_cleaner.QvClearRealPlayLog(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearRecent(void) {
    return Guarded([] { return g_cleaner.QvClearRecent(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearRecycleBin(void) {
    return Guarded([] { return g_cleaner.QvClearRecycleBin(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearRunList(void) {
    return Guarded([] { return g_cleaner.QvClearRunList(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearSearchComputerAndPeople(void) {
    return Guarded([] { return g_cleaner.QvClearSearchComputerAndPeople(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearSearchFileFolder(void) {
    return Guarded([] { return g_cleaner.QvClearSearchFileFolder(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearSearchInternet(void) {
    return Guarded([] { return g_cleaner.QvClearSearchInternet(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearSearchPictureAndMusicAndVideo(void) {
    return Guarded([] { return g_cleaner.QvClearSearchPictureAndMusicAndVideo(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearSiteVisitedLog(void) {
    return Guarded([] { return g_cleaner.QvClearSiteVisitedLog(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearTelnet(void) {
    return Guarded([] { return g_cleaner.QvClearTelnet(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearTemp(void) {
    return Guarded([] { return g_cleaner.QvClearTemp(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearWinTemp(void) {
    return Guarded([] { return g_cleaner.QvClearWinTemp(); }, QVOPT_UNEXPECTED);
}
QVOPT_EXPORT int QvClearWordpadLog(void) {
    return Guarded([] { return g_cleaner.QvClearWordpadLog(); }, QVOPT_UNEXPECTED);
}

// One empty function under both names, as callers expect of them.
QVOPT_EXPORT void QvStartup(void) {}
QVOPT_EXPORT void QvUninstall(void) __attribute__((alias("QvStartup")));
