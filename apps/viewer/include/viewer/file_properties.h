#pragma once

// The property sheet of a file of the target that a page's row names (a double click on the services,
// drivers, process and ActiveX pages): what the file is, where it lies, its size, times and attributes, and
// its version information. The window shows the table in a dialog of its own; there is no shell to ask.
//
//     PageTable sheet = viewer::FileProperties(resolver, "C:\\windows\\system32\\drivers\\null.sys");

#include "viewer/page_table.h"

#include <string_view>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

// The file a double click on row `row` of list `list` of `page` opens the sheet of: the file path of a
// service or driver, of a process or module, or an ActiveX control's file row (its control row names none).
// Empty for any other row or page.
std::string PropertiesFileOf(int page, int list, const PageTable& table, int row);

// Rows of a label and a value; values the file does not have leave their rows out. A file that is not
// there gives the name, the place and one row saying it is missing.
PageTable FileProperties(qv::platform::path::Resolver& resolver, std::string_view windows_path);

} // namespace viewer
