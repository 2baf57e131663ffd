#pragma once

// The one engine object of libqvCore.so, for the exports kept in sources of their own.

class CScanEngine;

CScanEngine& LibraryEngine();

// Runs f and answers `failure` when it throws (memory exhaustion): every export goes through here, so
// nothing thrown leaves the library.
template <typename F, typename R>
R Guard(R failure, F f) noexcept {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}
