#pragma once

// The signature engine's exports that the bridges call. Declared weak, so the engine library still links
// where libkiven.so is not built; a missing export answers as a missing database would.

#include <stdint.h>

extern "C" {
int kiv_load(const char* path, int mode) __attribute__((weak));
int kiv_build(void) __attribute__((weak));
int kiv_unload(void) __attribute__((weak));
int kiv_settempdir(const char* folder) __attribute__((weak));
}

// kiven's "database malformed or missing".
inline constexpr int kKivMissingDatabase = -116;
