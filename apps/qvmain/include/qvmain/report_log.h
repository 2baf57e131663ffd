#pragma once

// The report page without a window: which file each of the three logs is, its lines as rows of three
// columns, the deletion of a log, and the detection name a row names.
//
//     auto path = qvmain::LogFilePath(programFolder, langFile, qvmain::LogKind::Scan);
//     qvmain::LogReading log = qvmain::ReadLogRows(*path, progress, stop);
//     if (log.tail_only) ...   // the file is larger than the page shows: its last lines are shown
//
// Log lines are "date TAB kind TAB message" (common/log.h), code page 949; rows keep the bytes.

#include "support/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvmain {

enum class LogKind { Scan = 0, Realtime = 1, Event = 2 };

// The language key naming the log's file: ID_REPORT_SCAN_FILE, ID_REPORT_REALTIME_FILE, ID_REPORT_EVENT_FILE.
std::string_view LogFileKey(LogKind kind);
// programFolder + "Log/" + the file name of the language file; Invalid when the text is missing or names
// anything but one file.
qv::Result<std::string> LogFilePath(const std::string& programFolder, const std::string& languageFile,
                                    LogKind kind);

// The page shows at most this many bytes of a log; of a larger one the last lines that fit.
inline constexpr std::uint64_t kMaxShownLogBytes = 1'024'000;

struct LogRow {
    std::string date, kind, message;
};
// A line as a row: split at tabs, empty fields between two tabs skipped; the first three fields are the
// columns, further fields are dropped.
LogRow LogRowOf(std::string_view line);

struct LogReading {
    std::vector<LogRow> rows;
    std::uint64_t size = 0; // of the file; 0 when it is missing
    bool tail_only = false; // larger than kMaxShownLogBytes: the rows are its last whole lines
    bool stopped = false;   // stop() held: the rows read so far
};
// Reads the log line by line (CR LF or LF; the line ends are not part of the line). progress(position,
// size) follows the bytes read; stop() is asked before each line. A missing file gives no rows. The file
// is only read, whatever its size.
LogReading ReadLogRows(const std::string& path,
                       const std::function<void(std::uint64_t position, std::uint64_t size)>& progress,
                       const std::function<bool()>& stop);

// Deletes exactly that log file; a log that is not there is already deleted. A failure says why (the
// page then keeps its rows).
qv::Result<void> DeleteLog(const std::string& path);

// The detection a message names: the text before its first "("; nothing without "(" or before it.
std::optional<std::string> DetectionNameOf(std::string_view message);

// The maker's page about a detection: [URL] UPDATE of QvCfg.ini immediately followed by the name.
std::string MalwareInfoAddress(const std::string& configFile, std::string_view name);

} // namespace qvmain
