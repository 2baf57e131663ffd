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

kiven::CKiven& engine() {
    static kiven::CKiven the_engine;
    return the_engine;
}

template <typename Call>
int guarded(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return KIV_EMEM;
    } catch (...) {
        return KIV_EIO;
    }
}

} // namespace

extern "C" {

int kiv_load(const char* path, int mode) {
    return guarded([&] { return engine().Load(path, mode); });
}

int kiv_build(void) {
    return guarded([&] { return engine().Build(); });
}

int kiv_unload(void) {
    return guarded([&] { return engine().Unload(); });
}

int kiv_scanfile(const char* path, kiv_scan_result* result) {
    return guarded([&] { return engine().ScanFile(path, result); });
}

int kiv_scanmd5(const char* path, kiv_scan_result* result) {
    return guarded([&] { return engine().ScanMd5(path, result); });
}

int kiv_settempdir(const char* folder) {
    return guarded([&] { return engine().SetTempDir(folder); });
}

unsigned int kiv_scanopt(unsigned int options) {
    try {
        return engine().ScanOpt(options);
    } catch (...) {
        return options;
    }
}

} // extern "C"
