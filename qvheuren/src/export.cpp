// The library's one export and the detector behind it, built when the library is loaded.

#include "support/export.h"

#include "qvheuren/detector.h"
#include "qvheuren/qvheuren.h"

namespace {

qvheuren::CHeuristicDetector g_detector;

} // namespace

QV_C_EXPORT int HeuristicDetect(const char* path, char* verdict, unsigned int verdict_len) {
    return qv::GuardExport(static_cast<int>(QVHEUREN_DISABLED),
                           [&] { return g_detector.DetectFile(path, verdict, verdict_len); });
}
