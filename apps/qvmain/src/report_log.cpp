/*
 * Locates, reads and deletes the program's text logs, and takes a detection name out of a log
 * message. LogFilePath turns a LogKind into a path, and ReadLogRows splits that file into rows
 * through LogRowOf. The functions share no state; reading reports its position and asks whether to
 * stop through callbacks.
 */
#include "qvmain/report_log.h"

#include "common/files.h"
#include "common/settings.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qvmain {

std::string_view LogFileKey(LogKind kind) {
    switch (kind) {
    case LogKind::Scan:
        return "ID_REPORT_SCAN_FILE";
    case LogKind::Realtime:
        return "ID_REPORT_REALTIME_FILE";
    case LogKind::Event:
        return "ID_REPORT_EVENT_FILE";
    }
    return {};
}

qv::Result<std::string> LogFilePath(const std::string& programFolder, const std::string& languageFile,
                                    LogKind kind) {
    const std::string name = common::LangText(languageFile, LogFileKey(kind));
    return common::ProgramFolderFile(programFolder + "Log", name);
}

// Empty fields are skipped, so a run of tabs counts as one: "a", two tabs and "b" give "a" as
// first field and "b" as second. Anything after the third field is dropped, and fields not found
// stay empty.
LogRow LogRowOf(std::string_view line) {
    std::string fields[3];
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= line.size() && count < 3) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            tab = line.size();
        if (tab > start)
            fields[count++] = std::string(line.substr(start, tab - start));
        start = tab + 1;
    }
    return {std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
}

LogReading ReadLogRows(const std::string& path,
                       const std::function<void(std::uint64_t position, std::uint64_t size)>& progress,
                       const std::function<bool()>& stop) {
    LogReading reading;
    struct stat st {};
    // A path that does not exist or is not a regular file gives an empty reading, not an error.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return reading;
    reading.size = static_cast<std::uint64_t>(st.st_size);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return reading;
    std::uint64_t position = 0;
    // A log too large to show is kept (it was deleted unread before): its last lines are shown, from the
    // first whole line of its last kMaxShownLogBytes.
    if (reading.size > kMaxShownLogBytes) {
        reading.tail_only = true;
        // Starts one byte before the limit. If that byte is the newline, getline takes only it and
        // the line beginning right at the limit is kept whole. With 10 bytes too many, position is
        // 9 and becomes 10.
        position = reading.size - kMaxShownLogBytes - 1;
        in.seekg(static_cast<std::streamoff>(position));
        std::string partial;
        std::getline(in, partial);
        position += partial.size() + 1;
    }
    std::string line;
    while (true) {
        if (stop && stop()) {
            reading.stopped = true;
            break;
        }
        if (!std::getline(in, line))
            break;
        // A last line without a newline sets eof, so no extra byte is counted for it.
        position += line.size() + (in.eof() ? 0 : 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        reading.rows.push_back(LogRowOf(line));
        if (progress)
            progress(position, reading.size);
    }
    if (progress && !reading.stopped)
        progress(reading.size, reading.size);
    return reading;
}

qv::Result<void> DeleteLog(const std::string& path) {
    // A log that is already gone counts as deleted.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return {};
    return qv::Error::from_errno(errno, "delete " + path);
}

// "Abc(x.exe)" gives "Abc". A message without a parenthesis, or starting with one, names no
// detection.
std::optional<std::string> DetectionNameOf(std::string_view message) {
    const std::size_t paren = message.find('(');
    if (paren == std::string_view::npos || paren == 0)
        return std::nullopt;
    return std::string(message.substr(0, paren));
}

std::string MalwareInfoAddress(const std::string& configFile, std::string_view name) {
    return common::GetLangText("URL", "UPDATE", configFile) + std::string(name);
}

} // namespace qvmain
