#pragma once

// What the cleaning exports of libqvopt.so and libqvCore.so share: each library's one cleaner object, built
// when the library is loaded, and the guard that keeps exceptions inside the library.

#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"
#include "support/export.h"

// The cleaner object of the library this file is compiled into (each library has its own).
CPrivacyCleaner& LibraryCleaner();

// Runs one cleaner; a failure inside becomes the cleaner's failure result. The count of what it removed
// starts afresh with each call.
template <typename Call>
int Guarded(Call call, int failure) noexcept {
    LibraryCleaner().ResetRemovedCount();
    return qv::GuardExport(failure, call);
}
