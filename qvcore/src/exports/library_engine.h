#pragma once

// The one engine object of libqvCore.so, for the exports kept in sources of their own.

#include "support/export.h"

class CScanEngine;

CScanEngine& LibraryEngine();

// Every export runs its body through qv::GuardExport, so nothing thrown (memory exhaustion) leaves the
// library.
