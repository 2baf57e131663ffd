// The C exports: one guard each, so no exception leaves the library.

#include "qvmonctrl/exports.h"

#include "kiven/kiven.h"
#include "qvmonctrl/controller.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

MonitorController& Controller() {
    static MonitorController controller;
    return controller;
}

template <typename T, typename Call>
T Guard(T failure, const char* name, Call call) {
    return qv::GuardExport(failure, call, name);
}

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

} // namespace

extern "C" {

int qvmon_start(const char* title) {
    return Guard(0, "qvmon_start", [&] { return Controller().Start(Text(title)); });
}

int qvmon_stop(void) {
    return Guard(0, "qvmon_stop", [] { return Controller().Stop(); });
}

int qvmon_pause(void) {
    return Guard(0, "qvmon_pause", [] { return Controller().Pause(); });
}

int qvmon_repair(const char* path) {
    return Guard(0, "qvmon_repair", [&] { return path ? Controller().Repair(path) : 0; });
}

int qvmon_load_db(const char* path, int kind) {
    return Guard(1, "qvmon_load_db", [&] { return path ? Controller().LoadDatabase(path, kind) : 1; });
}

int qvmon_unload_db(void) {
    return Guard(-1, "qvmon_unload_db", [] { return Controller().UnloadDatabases(); });
}

void qvmon_load_except_db(void) {
    Guard(0, "qvmon_load_except_db", [] {
        Controller().LoadExceptions();
        return 0;
    });
}

int qvmon_except_add(const char* name, const char* path) {
    return Guard(0, "qvmon_except_add", [&] { return Controller().AddException(Text(name), Text(path)); });
}

int qvregmon_start(void) {
    return Guard(0, "qvregmon_start", [] { return Controller().StartRegistryWatch(); });
}

int qvregmon_stop(void) {
    return Guard(0, "qvregmon_stop", [] { return Controller().StopRegistryWatch(); });
}

int pt_load_db(const char* path, int kind) {
    return Guard(1, "pt_load_db", [&] { return path ? Controller().LoadProtectionDatabase(path, kind) : 1; });
}

int pt_start(void) {
    return Guard(1, "pt_start", [] { return Controller().StartProtectionTargets(); });
}

int pt_release(void) {
    return Guard(0, "pt_release", [] { return Controller().ReleaseProtectionTargets(); });
}

int KivLoad(const char* path, int mode) {
    return Guard(static_cast<int>(KIV_EMEM), "KivLoad",
                 [&] { return Controller().LoadSignatures(path, mode); });
}

int KivBuild(void) {
    return Guard(static_cast<int>(KIV_EMEM), "KivBuild", [] { return Controller().BuildSignatures(); });
}

unsigned int KivScanOpt(unsigned int options) {
    return Guard(0u, "KivScanOpt", [&] { return Controller().ScanOptions(options); });
}

int KivUnLoad(void) {
    return Guard(0, "KivUnLoad", [] { return Controller().UnloadSignatures(); });
}

} // extern "C"
