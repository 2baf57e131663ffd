// The exports that only libqvopt.so carries; the fourteen it shares with the engine library are in
// exports_shared.cpp.

#include "export_guard.h"

#include <algorithm>
#include <climits>

QV_C_EXPORT int QvClearHistory(void) {
    return Guarded([] { return LibraryCleaner().QvClearHistory(); }, QVOPT_FOLDER_NOT_WALKED);
}
QV_C_EXPORT int QvClearPaintLog(void) {
    return Guarded([] { return LibraryCleaner().QvClearPaintLog(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearRealPlayLog(void) {
    return Guarded([] { return LibraryCleaner().QvClearRealPlayLog(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearTelnet(void) {
    return Guarded([] { return LibraryCleaner().QvClearTelnet(); }, QVOPT_UNEXPECTED);
}
QV_C_EXPORT int QvClearWordpadLog(void) {
    return Guarded([] { return LibraryCleaner().QvClearWordpadLog(); }, QVOPT_UNEXPECTED);
}

QV_C_EXPORT int QvGetRemovedCount(void) {
    return static_cast<int>(std::min<size_t>(LibraryCleaner().RemovedCount(), INT_MAX));
}

// One empty function under both names, as callers expect of them.
QV_C_EXPORT void QvStartup(void) {}
QV_C_EXPORT void QvUninstall(void) __attribute__((alias("QvStartup")));
