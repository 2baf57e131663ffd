#include "common/log.h"

#include "common/files.h"
#include "support/log_line.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace common {

namespace stdfs = std::filesystem;

qv::Result<void> AppendLogLine(const std::string& file, std::string_view date, std::string_view kind,
                               std::string_view message, const std::string& programFolder) {
    // A field holding a tab or a line end of its own (a file name, a notice's name) would add fields or
    // forge lines that the report page then shows as events.
    std::string line;
    line.reserve(date.size() + kind.size() + message.size() + 4);
    log_line::AppendVisible(line, date);
    line += '\t';
    log_line::AppendVisible(line, kind);
    line += '\t';
    log_line::AppendVisible(line, message);
    // The line end as a text-mode stream writes it.
    line += "\r\n";
    std::error_code ec;
    if (!stdfs::exists(file, ec))
        stdfs::create_directory(AppendPathSeparator(programFolder, true) + "Log", ec);
    // Append mode puts each write at the end of the file as it is then, so lines of two programs never mix.
    std::FILE* out = std::fopen(file.c_str(), "ab");
    if (out == nullptr)
        return qv::Error::from_errno(errno, "open the log " + file);
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    const int writeErrno = errno;
    if (std::fclose(out) != 0 || !written)
        return qv::Error::from_errno(written ? errno : writeErrno, "write the log " + file);
    return {};
}

} // namespace common
