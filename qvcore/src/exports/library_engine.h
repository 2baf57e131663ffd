#pragma once

// The one engine object of libqvCore.so, for the exports kept in sources of their own.

#include "support/export.h"

class CScanEngine;

CScanEngine& LibraryEngine();

// Runs f and answers `failure` when it throws (memory exhaustion): every export goes through here, so
// nothing thrown leaves the library.
template <typename F, typename R>
R Guard(R failure, F f) noexcept {
    return qv::GuardExport(failure, f);
}
