#pragma once

// Runs the cleaners' table through a library's exports, which find the tree through $WINEPREFIX.

#include "cleaner_table.h"

#include <map>
#include <string>

using ExportTable = std::map<std::string, int (*)()>;

// The cleaners with a result that libqvopt.so and libqvCore.so both export, as the test binary's library
// defines them.
ExportTable SharedExports();

// Every row whose cleaner the table holds; QvClearAutoForm is passed as a function with no result.
void RunTableThroughExports(const ExportTable& exports, void (*autoForm)());
