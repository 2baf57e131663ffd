#pragma once

// What every shared library of the suite puts at its C boundary: the visibility of an exported function
// (the libraries are built with hidden visibility) and the guard that keeps exceptions inside.
//
//     QV_C_EXPORT int QvScan(const char* path) {
//         return qv::GuardExport(QV_ERROR, [&] { return Engine().Scan(path); }, "QvScan");
//     }
//
// A public header marks its declarations with QV_VISIBLE inside its own extern "C" block; the header stays
// valid C for such headers.

#define QV_VISIBLE __attribute__((visibility("default")))
#ifdef __cplusplus
#define QV_C_EXPORT extern "C" QV_VISIBLE

#include <cstdio>
#include <exception>

namespace qv {

// Runs the body of an exported function; anything it throws (memory exhaustion, mostly) becomes `failure`.
// When `what` names the export, the failure is written to standard error with the exception's text.
template <typename R, typename Call>
R GuardExport(R failure, Call&& call, const char* what = nullptr) noexcept {
    try {
        return call();
    } catch (const std::exception& e) {
        if (what)
            std::fprintf(stderr, "%s failed: %s\n", what, e.what());
    } catch (...) {
        if (what)
            std::fprintf(stderr, "%s failed\n", what);
    }
    return failure;
}

// GuardExport whose failure is made by `failure()` only when the body fails: for a result that costs
// something to make (a record of many bytes) from an export called again and again.
template <typename Call, typename Failure>
auto GuardExportElse(Call&& call, Failure&& failure) noexcept -> decltype(call()) {
    try {
        return call();
    } catch (...) {
    }
    return failure();
}

} // namespace qv
#endif
