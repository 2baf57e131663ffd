#pragma once

// The process page: every process of the host with a Windows image path (a file of the target on its
// drive, any other through "Z:"), and the modules of the chosen one. Its first list holds the processes,
// its second the modules of the process in row 0 (or of the row chosen later).
//
//     path::Resolver resolver(QV_TRY(target::Target::open_default()));
//     PageContent page = viewer::ProcessContent(resolver);
//     PageTable modules = viewer::ModuleTable(resolver, pid);

#include "viewer/page_table.h"

#include <string>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

inline constexpr int kPidColumn = 5;

// The page: the processes (kernel threads and others without an image file are left out) and the modules of
// the first one listed.
PageContent ProcessContent(qv::platform::path::Resolver& resolver);
// The modules of one process, its image first; empty with a status when its maps cannot be read.
PageContent ModuleContent(qv::platform::path::Resolver& resolver, int pid);

// Fills page 1 from the target (WINEPREFIX, else ~/.wine); false for other pages.
bool FillProcessPage(int page, PageContent& content);

} // namespace viewer
