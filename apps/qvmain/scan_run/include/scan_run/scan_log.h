#pragma once

// The scan log of the main program (Log/ + ID_REPORT_SCAN_FILE of the program folder), as the report page
// shows it: what the user did to a scan and its findings outside the run itself (a scan stopped by the
// user, a repair, a quarantine restore) goes to the same file as the run's own lines.
//
//     scan_run::AppendScanLogLine(programFolder, languageFile, name + " " + repairedText);

#include "support/result.h"

#include <string>
#include <string_view>

namespace scan_run {

// Appends "date TAB kind TAB message" with the language file's date words and kind (ID_REPORT_TYPE); the
// file is named by ID_REPORT_SCAN_FILE ("scan.log" when the text is missing). A line that cannot be written
// is returned as the failure.
qv::Result<void> AppendScanLogLine(const std::string& programFolder, const std::string& languageFile,
                                   std::string_view message);

} // namespace scan_run
