// The fourteen cleaning exports that libqvopt.so and libqvCore.so both carry: compiled once (the object
// library qvopt_shared_exports) and linked into each library, on that library's own cleaner object.

#include "export_guard.h"

namespace {

// Carries the removal count from one call to the next: Guarded resets it, the cleaner adds to it,
// and it stays readable until the next cleaner starts. Nothing here locks it, so exports must not
// run at the same time.
CPrivacyCleaner g_cleaner;

} // namespace

CPrivacyCleaner& LibraryCleaner() {
    return g_cleaner;
}

// The cleaner returns nothing, so the comma expression supplies the int that Guarded needs. That
// value is dropped, and the caller cannot tell a failed run from a good one.
QV_C_EXPORT void QvClearAutoForm(void) {
    Guarded([] { return LibraryCleaner().QvClearAutoForm(), 0; }, 0);
}
// For the folder-walk cleaners 0 means "not walked", so it also serves as the result when an
// exception is caught.
QV_C_EXPORT int QvClearCookie(void) {
    return Guarded([] { return LibraryCleaner().QvClearCookie(); }, QVOPT_FOLDER_NOT_WALKED);
}
QV_C_EXPORT int QvClearIECache(void) {
    return Guarded([] { return LibraryCleaner().QvClearIECache(); }, QVOPT_FOLDER_NOT_WALKED);
}
// Here 0 means success, so a caught exception needs a distinct non-zero result.
QV_C_EXPORT int QvClearMediaPlayLog(void) {
    return Guarded([] { return LibraryCleaner().QvClearMediaPlayLog(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearRecent(void) {
    return Guarded([] { return LibraryCleaner().QvClearRecent(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearRecycleBin(void) {
    return Guarded([] { return LibraryCleaner().QvClearRecycleBin(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearRunList(void) {
    return Guarded([] { return LibraryCleaner().QvClearRunList(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearSearchComputerAndPeople(void) {
    return Guarded([] { return LibraryCleaner().QvClearSearchComputerAndPeople(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearSearchFileFolder(void) {
    return Guarded([] { return LibraryCleaner().QvClearSearchFileFolder(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearSearchInternet(void) {
    return Guarded([] { return LibraryCleaner().QvClearSearchInternet(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearSearchPictureAndMusicAndVideo(void) {
    return Guarded([] { return LibraryCleaner().QvClearSearchPictureAndMusicAndVideo(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearSiteVisitedLog(void) {
    return Guarded([] { return LibraryCleaner().QvClearSiteVisitedLog(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearTemp(void) {
    return Guarded([] { return LibraryCleaner().QvClearTemp(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearWinTemp(void) {
    return Guarded([] { return LibraryCleaner().QvClearWinTemp(); }, QVOPT_UNEXPECTED);
}
