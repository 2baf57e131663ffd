// The seven exports of libkiven.so. Each forwards to the one process-wide engine and turns anything
// thrown into its failure code: nothing crosses the library boundary.

#include "kiven/kiven.h"
#include "kiven/signature_engine.h"

#include <cstddef>
#include <new>

// The record's layout is part of the interface: fields in this order, texts of these sizes, the name
// pointer as wide as the host's pointers.
static_assert(offsetof(kiv_scan_result, name) == 0);
static_assert(offsetof(kiv_scan_result, section_md5) == sizeof(void*));
static_assert(offsetof(kiv_scan_result, section_selector) == sizeof(void*) + 33);
static_assert(offsetof(kiv_scan_result, section_size) == sizeof(void*) + 44);
static_assert(sizeof(kiv_scan_result) == sizeof(void*) + 48);

namespace {

// Set once the engine is destroyed at process exit; a trivially destructible flag stays readable after
// every other static is gone, so a late caller (another library's destructor) gets "no engine".
bool g_engine_destroyed = false;

struct EngineHolder {
    kiven::CKiven engine;
    ~EngineHolder() { g_engine_destroyed = true; }
};

kiven::CKiven* engine() {
    static EngineHolder holder;
    return g_engine_destroyed ? nullptr : &holder.engine;
}

template <typename Call>
int guarded(Call call) {
    try {
        kiven::CKiven* the_engine = engine();
        if (!the_engine)
            return KIV_EMALFDB;
        return call(*the_engine);
    } catch (const std::bad_alloc&) {
        return KIV_EMEM;
    } catch (...) {
        return KIV_EIO;
    }
}

} // namespace

extern "C" {

int kiv_load(const char* path, int mode) {
    return guarded([&](kiven::CKiven& e) { return e.Load(path, mode); });
}

int kiv_build(void) {
    return guarded([&](kiven::CKiven& e) { return e.Build(); });
}

int kiv_unload(void) {
    return guarded([&](kiven::CKiven& e) { return e.Unload(); });
}

int kiv_scanfile(const char* path, kiv_scan_result* result) {
    return guarded([&](kiven::CKiven& e) { return e.ScanFile(path, result); });
}

int kiv_scanmd5(const char* path, kiv_scan_result* result) {
    return guarded([&](kiven::CKiven& e) { return e.ScanMd5(path, result); });
}

int kiv_settempdir(const char* folder) {
    return guarded([&](kiven::CKiven& e) { return e.SetTempDir(folder); });
}

unsigned int kiv_scanopt(unsigned int options) {
    try {
        kiven::CKiven* the_engine = engine();
        return the_engine ? the_engine->ScanOpt(options) : options;
    } catch (...) {
        return options;
    }
}

} // extern "C"
