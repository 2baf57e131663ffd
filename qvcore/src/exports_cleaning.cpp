// The engine library's fourteen cleaning exports: the privacy cleaners compiled in, on the library's own
// cleaner object, built when the library is loaded. They share no state with the engine object.

#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"

// Offers the privacy cleaners to C callers as plain functions. Each export forwards to the method
// of the same name on one shared cleaner, and Guarded turns anything thrown into the failure code
// that export has chosen. A code the cleaner returns itself passes through unchanged, so a caller
// cannot tell a returned QVOPT_UNEXPECTED from a thrown one.
#define QVCORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Built during static initialisation of the library, so static constructors that run earlier must
// not call these exports.
CPrivacyCleaner g_privacyCleaner;

// Catches everything because a C caller cannot handle a C++ exception, and because one leaving a
// noexcept function would end the process.
template <typename Call>
int Guarded(Call call, int failure) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

} // namespace

QVCORE_EXPORT void QvClearAutoForm(void) {
    // The cleaner's method is used for its effect only: the comma expression supplies the int
    // Guarded needs, and with no return value the caller does not learn of a failure.
    Guarded([] { return g_privacyCleaner.QvClearAutoForm(), 0; }, 0);
}
QVCORE_EXPORT int QvClearCookie(void) {
    // Cookies and the cache report a throw as QVOPT_FOLDER_NOT_WALKED, where the other exports
    // with a result use QVOPT_UNEXPECTED.
    return Guarded([] { return g_privacyCleaner.QvClearCookie(); }, QVOPT_FOLDER_NOT_WALKED);
}
QVCORE_EXPORT int QvClearIECache(void) {
    return Guarded([] { return g_privacyCleaner.QvClearIECache(); }, QVOPT_FOLDER_NOT_WALKED);
}
QVCORE_EXPORT int QvClearMediaPlayLog(void) {
    return Guarded([] { return g_privacyCleaner.QvClearMediaPlayLog(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearRecent(void) {
    return Guarded([] { return g_privacyCleaner.QvClearRecent(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearRecycleBin(void) {
    return Guarded([] { return g_privacyCleaner.QvClearRecycleBin(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearRunList(void) {
    return Guarded([] { return g_privacyCleaner.QvClearRunList(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearSearchComputerAndPeople(void) {
    return Guarded([] { return g_privacyCleaner.QvClearSearchComputerAndPeople(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearSearchFileFolder(void) {
    return Guarded([] { return g_privacyCleaner.QvClearSearchFileFolder(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearSearchInternet(void) {
    return Guarded([] { return g_privacyCleaner.QvClearSearchInternet(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearSearchPictureAndMusicAndVideo(void) {
    return Guarded([] { return g_privacyCleaner.QvClearSearchPictureAndMusicAndVideo(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearSiteVisitedLog(void) {
    return Guarded([] { return g_privacyCleaner.QvClearSiteVisitedLog(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearTemp(void) {
    return Guarded([] { return g_privacyCleaner.QvClearTemp(); }, QVOPT_UNEXPECTED);
}
QVCORE_EXPORT int QvClearWinTemp(void) {
    return Guarded([] { return g_privacyCleaner.QvClearWinTemp(); }, QVOPT_UNEXPECTED);
}
