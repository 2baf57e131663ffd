#pragma once

// The suite's text logs (the scan log, the real-time log, the event log) in the Log folder of the program
// folder: one line per event, "date TAB kind TAB message" ended by CR LF.
//
//     common::AppendLogLine(logPath, common::FormatLocalDateTime(langFile), kind, "scan started");

#include "support/result.h"

#include <string>
#include <string_view>

namespace common {

// Appends "date\tkind\tmessage\r\n" to file, each field with its tabs, line ends and other control bytes
// in their visible form (support/log_line.h), so the line is one line of three fields whatever the
// fields hold. When the file cannot be opened, programFolder + "Log" is made (an existing folder is no
// error) and the file created; when that fails too the line is dropped and the failure returned. Lines
// are appended whole (one write in append mode), so two programs logging at once never mix a line.
qv::Result<void> AppendLogLine(const std::string& file, std::string_view date, std::string_view kind,
                               std::string_view message, const std::string& programFolder);

} // namespace common
