// The C exports: one guard each, so no exception leaves the library.

#include "qvmonctrl/exports.h"

#include "kiven/kiven.h"
#include "qvmonctrl/controller.h"
#include "support/export.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

// The one controller behind the exports, built by the first call that needs it; C++ builds it once
// even if two threads arrive together. The exports call this inside the lambda they hand to the
// guard, so a constructor that throws is guarded as well, and the next call then tries to build it
// again.
MonitorController& Controller() {
    static MonitorController controller;
    return controller;
}

// Building a std::string from a null pointer is undefined, so a null from a C caller becomes an
// empty text here.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

} // namespace

extern "C" {

int qvmon_start(const char* title) {
    return qv::GuardExport(
        0, [&] { return Controller().Start(Text(title)); }, "qvmon_start");
}

int qvmon_stop(void) {
    return qv::GuardExport(
        0, [] { return Controller().Stop(); }, "qvmon_stop");
}

int qvmon_pause(void) {
    return qv::GuardExport(
        0, [] { return Controller().Pause(); }, "qvmon_pause");
}

int qvmon_repair(const char* path) {
    // A null path is answered with 0 before the controller is asked for, so this call alone never
    // builds it.
    return qv::GuardExport(
        0, [&] { return path ? Controller().Repair(path) : 0; }, "qvmon_repair");
}

int qvmon_load_db(const char* path, int kind) {
    // A null path gets 1, the answer LoadDatabase also gives for a missing or damaged file.
    return qv::GuardExport(
        1, [&] { return path ? Controller().LoadDatabase(path, kind) : 1; }, "qvmon_load_db");
}

int qvmon_unload_db(void) {
    return qv::GuardExport(
        -1, [] { return Controller().UnloadDatabases(); }, "qvmon_unload_db");
}

void qvmon_load_except_db(void) {
    qv::GuardExport(
        0,
        [] {
            // The lambda returns 0 only to give the guard a value to pass on; the export is void,
            // so callers learn nothing of the outcome.
            Controller().LoadExceptions();
            return 0;
        },
        "qvmon_load_except_db");
}

int qvmon_except_add(const char* name, const char* path) {
    return qv::GuardExport(
        0, [&] { return Controller().AddException(Text(name), Text(path)); }, "qvmon_except_add");
}

int qvregmon_start(void) {
    return qv::GuardExport(
        0, [] { return Controller().StartRegistryWatch(); }, "qvregmon_start");
}

int qvregmon_stop(void) {
    return qv::GuardExport(
        0, [] { return Controller().StopRegistryWatch(); }, "qvregmon_stop");
}

int pt_load_db(const char* path, int kind) {
    return qv::GuardExport(
        1, [&] { return path ? Controller().LoadProtectionDatabase(path, kind) : 1; }, "pt_load_db");
}

int pt_start(void) {
    return qv::GuardExport(
        1, [] { return Controller().StartProtectionTargets(); }, "pt_start");
}

int pt_release(void) {
    return qv::GuardExport(
        0, [] { return Controller().ReleaseProtectionTargets(); }, "pt_release");
}

int KivLoad(const char* path, int mode) {
    return qv::GuardExport(
        static_cast<int>(KIV_EMEM), [&] { return Controller().LoadSignatures(path, mode); }, "KivLoad");
}

int KivBuild(void) {
    return qv::GuardExport(
        static_cast<int>(KIV_EMEM), [] { return Controller().BuildSignatures(); }, "KivBuild");
}

unsigned int KivScanOpt(unsigned int options) {
    // The value is written 0u so that it has the unsigned type this export returns.
    return qv::GuardExport(
        0u, [&] { return Controller().ScanOptions(options); }, "KivScanOpt");
}

int KivUnLoad(void) {
    return qv::GuardExport(
        0, [] { return Controller().UnloadSignatures(); }, "KivUnLoad");
}

} // extern "C"
