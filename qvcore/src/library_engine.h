#pragma once

// The one engine object of libqvCore.so, for the exports kept in sources of their own.

class CScanEngine;

CScanEngine& LibraryEngine();
