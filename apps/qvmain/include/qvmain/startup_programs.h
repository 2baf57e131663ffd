#pragma once

// The start-up programs page without a window: its rows in the page's order (the machine's Run values, the
// user's, the user's Startup folder, the all-users one), each with the product and company of the program
// it starts, and the removal of one row.
//
//     auto rows = qvmain::ListStartupPrograms(registry, resolver);
//     auto columns = qvmain::StartupColumns(rows[0]);   // the six columns of the list
//     qv::Result<void> removed = qvmain::RemoveStartupProgram(registry, resolver, rows[0]);
//
// Texts are code page 949.

#include "common/startup_places.h"
#include "platform/registry.h"
#include "support/result.h"

#include <array>
#include <string>
#include <vector>

namespace qvmain {

struct StartupRow {
    common::StartupItem item;
    std::string product;        // ProductName of the program; "" when it has none
    std::string company;        // CompanyName
    std::string hostProgram;    // the program as a host file (its icon is read from it); "" when none
    bool removalFailed = false; // a removal failed: the row stays, marked
};

std::vector<StartupRow> ListStartupPrograms(const qv::platform::registry::Registry& registry,
                                            qv::platform::path::Resolver& resolver);

// 0 the name, 1 product, 2 company, 3 the command as stored (a Run value's data, a file's target), 4 the
// place's word, 5 the folder entry's own path ("" for a Run value).
std::array<std::string, 6> StartupColumns(const StartupRow& row);

qv::Result<void> RemoveStartupProgram(const qv::platform::registry::Registry& registry,
                                      qv::platform::path::Resolver& resolver, const StartupRow& row);

} // namespace qvmain
