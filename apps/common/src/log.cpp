#include "common/log.h"

#include "common/files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace common {

namespace stdfs = std::filesystem;

qv::Result<void> AppendLogLine(const std::string& file, std::string_view date, std::string_view kind,
                               std::string_view message, const std::string& programFolder) {
    std::string line;
    line.reserve(date.size() + kind.size() + message.size() + 4);
    for (std::string_view part :
         {date, std::string_view("\t"), kind, std::string_view("\t"), message, std::string_view("\n")}) {
        // Written as a text-mode stream writes it: each LF becomes CR LF.
        for (char c : part) {
            if (c == '\n')
                line += '\r';
            line += c;
        }
    }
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
