#pragma once

// The fill of any page by its index: what the frame's worker runs for the page shown and the report
// writer runs for each checked category, so both read the same tables.
//
//     viewer::PageContent content;
//     if (!viewer::FillPage(page, sources, content)) ... the page is not built yet

#include "viewer/hardware_pages.h"
#include "viewer/page_table.h"

#include <optional>
#include <string>

namespace viewer {

// False for a page that has no fill yet (content is then untouched).
bool FillPage(int page, const HardwareSources& sources, PageContent& content);

// The detail list of the row named `key` of the storage page (a device) or the network page (an interface
// name), read again from the host; nothing for another page or a device no longer there.
std::optional<PageTable> PageDetail(int page, const HardwareSources& sources, const std::string& key);

} // namespace viewer
