/*
 * Appends a single message to the scan log without a CRunLog, reading the file name, line kind and
 * date words from the language file at each call. If the log file cannot be had, its error goes
 * back to the caller and nothing is written.
 */
#include "scan_run/scan_log.h"

#include "common/files.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text_forms.h"

namespace scan_run {

qv::Result<void> AppendScanLogLine(const std::string& programFolder, const std::string& languageFile,
                                   std::string_view message) {
    auto text = [&](std::string_view key, const char* fallback) {
        return common::LangText(languageFile, key, fallback);
    };
    auto file = common::ProgramFolderFile(programFolder + "Log", text("ID_REPORT_SCAN_FILE", "scan.log"));
    if (!file)
        return file.error();
    return common::AppendLogLine(*file, common::FormatLocalDateTime(languageFile),
                                 text("ID_REPORT_TYPE", "Scan"), message, programFolder);
}

} // namespace scan_run
