/*
 * Turns the file names of the Backup folder into display rows, and deletes or restores the
 * archives those rows point to. Everything in a row except its names is read from the file name
 * alone. The names come in a second pass, where NameArchives takes each log from the engine and
 * DetectionNamesOf keeps the headings ParseArchiveLog finds in it. The path of a row is what
 * callers hand back to delete or restore. Deletion works on the file system directly, while
 * reading a log and restoring go through the engine. No state is kept here between calls.
 */
#include "repair/quarantine_list.h"

#include "common/settings.h"
#include "common/text_forms.h"
#include "support/cp949.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace repair {

namespace stdfs = std::filesystem;
using qv::Error;
using qv::ErrorCode;

ArchiveDateWords ReadDateWords(const std::string& languageFile) {
    ArchiveDateWords words;
    words.year = common::LangText(languageFile, "ID_YEAR");
    words.month = common::LangText(languageFile, "ID_MONTH");
    words.day = common::LangText(languageFile, "ID_DAY");
    for (std::size_t w = 0; w < words.weekdays.size(); ++w)
        words.weekdays[w] = std::string(
            cp949::FitInBuffer(common::LangText(languageFile, "ID_DAY_OF_WEEK_" + std::to_string(w)), 10));
    return words;
}

namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The 16 digits are year (4), month, day, weekday, hour, minute and second (2 each).
// "2007041204153045" has weekday 04, so weekdays[4], the Thursday word, stands between the 12th
// and 15:30:45. A weekday above 06 gives an empty name, and the rest of the date is still shown.
std::string DateText(std::string_view piece, const ArchiveDateWords& words) {
    if (piece.size() != 16 || !AllDigits(piece))
        return std::string(piece);
    const int weekday = (piece[8] - '0') * 10 + (piece[9] - '0');
    const std::string name =
        weekday >= 0 && weekday <= 6 ? words.weekdays[static_cast<std::size_t>(weekday)] : "";
    auto part = [&](std::size_t from, std::size_t length) { return std::string(piece.substr(from, length)); };
    return part(0, 4) + words.year + " " + part(4, 2) + words.month + " " + part(6, 2) + words.day + " " +
           name + " " + part(10, 2) + ":" + part(12, 2) + ":" + part(14, 2);
}

} // namespace

ArchiveRow ArchiveRowOf(const std::string& folder, const std::string& fileName,
                        const ArchiveDateWords& words) {
    ArchiveRow row;
    row.path = (stdfs::path(folder) / fileName).string();
    std::vector<std::string_view> pieces;
    std::string_view name = fileName;
    while (!name.empty()) {
        const std::size_t dash = name.find('-');
        // A dash at position 0 means an empty piece, which is dropped, so later pieces move up:
        // "A--5" gives "A" as piece 0 and "5" as piece 1.
        if (dash != 0)
            pieces.push_back(name.substr(0, dash));
        if (dash == std::string_view::npos)
            break;
        name.remove_prefix(dash + 1);
    }
    if (pieces.size() > 0)
        row.date = DateText(pieces[0], words);
    if (pieces.size() > 1)
        row.items = pieces[1];
    if (pieces.size() > 2)
        row.entries = pieces[2];
    if (pieces.size() > 3) {
        std::uint64_t size = 0;
        const auto piece = pieces[3];
        // Parsing stops at the first character that is no digit, so "2048.x" reads as 2048. A
        // piece that starts with no digit, or a number too large for 64 bits, leaves size at 0.
        std::from_chars(piece.data(), piece.data() + piece.size(), size);
        row.size = common::FormatFileSize(size);
    }
    return row;
}

std::vector<ArchiveRow> ListArchives(const std::string& backupFolder, const ArchiveDateWords& words) {
    std::vector<ArchiveRow> rows;
    std::error_code ec;
    // A folder that cannot be opened sets ec and ends the loop at once; a failing increment ends
    // it with the rows read so far.
    for (stdfs::directory_iterator it(backupFolder, ec), end; !ec && it != end; it.increment(ec)) {
        // Only the archives themselves: a folder or a link is nothing the engine wrote.
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        rows.push_back(ArchiveRowOf(backupFolder, it->path().filename().string(), words));
    }
    // Newest first by the 16 digits of the name (the date text's words could order a foreign name among
    // the archives), foreign names after every archive; ties by name, so the order never depends on the
    // folder's.
    auto stamp = [](const ArchiveRow& row) {
        const std::string name = stdfs::path(row.path).filename().string();
        const std::string_view head =
            std::string_view(name).substr(0, std::min<std::size_t>(name.size(), 16));
        return head.size() == 16 && AllDigits(head) &&
                       (name.size() == 16 || name[16] == '-' || name[16] == '_')
                   ? std::string(head)
                   : std::string();
    };
    std::sort(rows.begin(), rows.end(), [&](const ArchiveRow& a, const ArchiveRow& b) {
        const std::string sa = stamp(a), sb = stamp(b);
        return sa != sb ? sa > sb : a.path > b.path;
    });
    return rows;
}

// Each pass of the loop adds exactly one result, so results[i] belongs to paths[i] and one failure
// does not drop the others from the list.
std::vector<qv::Result<void>> DeleteArchives(const std::string& backupFolder,
                                             const std::vector<std::string>& paths,
                                             const Progress& progress) {
    std::vector<qv::Result<void>> results;
    std::error_code ec;
    // Both sides of the folder comparison are resolved, so "..", links and different spellings of
    // the same folder compare equal. If this call fails, ec stays set and every path is denied.
    const stdfs::path folder = stdfs::weakly_canonical(backupFolder, ec);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (progress)
            progress(i, paths.size());
        const stdfs::path file(paths[i]);
        // Exactly this file, directly inside the Backup folder: a name holding "*" is a name, not a pattern.
        if (ec || stdfs::weakly_canonical(file.parent_path(), ec) != folder || ec) {
            results.emplace_back(Error(ErrorCode::Denied, paths[i] + " is not in the quarantine folder"));
            continue;
        }
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0) {
            results.emplace_back(Error::from_errno(errno, "find " + paths[i]));
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            results.emplace_back(Error(ErrorCode::Denied, paths[i] + " is not a quarantine archive"));
            continue;
        }
        if (::unlink(file.c_str()) != 0) {
            results.emplace_back(Error::from_errno(errno, "delete " + paths[i]));
            continue;
        }
        results.emplace_back();
    }
    if (progress)
        progress(paths.size(), paths.size());
    return results;
}

std::string DetectionNamesOf(std::string_view log) {
    std::vector<std::string> names;
    // A name counts once, at its first place: headings A, B, A give "A, B". The search is linear
    // over the names found so far.
    for (LogRow& row : ParseArchiveLog(log))
        if (row.heading && !row.text.empty() &&
            std::find(names.begin(), names.end(), row.text) == names.end())
            names.push_back(std::move(row.text));
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

void NameArchives(IRepairEngine& engine, std::vector<ArchiveRow>& rows) {
    for (ArchiveRow& row : rows)
        if (const std::optional<std::string> log = engine.View(row.path))
            row.names = DetectionNamesOf(*log);
}

qv::Result<int> RestoreArchive(IRepairEngine& engine, const std::string& archive, const Progress& progress) {
    // The order is fixed: RestoreInit opens the archive, RestoreCount then tells the number of
    // steps, and each RestoreNext restores one.
    if (engine.RestoreInit(archive) <= 0)
        return Error(ErrorCode::NotFound, archive + " cannot be opened as a quarantine archive");
    const int count = engine.RestoreCount();
    int restored = 0;
    for (int i = 0; i < count; ++i) {
        // An early -1 ends the loop, and the caller gets the lower number of steps as a value, not
        // an error. With a count of 3 and -1 on the second call, the result is 1 and the closing
        // call below is left out.
        if (engine.RestoreNext() == -1)
            break;
        ++restored;
        if (progress)
            progress(static_cast<std::size_t>(i), static_cast<std::size_t>(count));
    }
    // The engine closes the archive once its position has passed the count: one call more.
    if (restored == count)
        (void)engine.RestoreNext();
    if (progress)
        progress(static_cast<std::size_t>(count), static_cast<std::size_t>(count));
    return restored;
}

std::vector<LogRow> ParseArchiveLog(std::string_view log) {
    std::vector<LogRow> rows;
    std::size_t start = 0;
    // i runs up to log.size() itself so that a last line without a line break is still handled;
    // the size test comes first to keep log[i] in range. "\r\n" yields an empty line between its
    // two characters, which is skipped.
    for (std::size_t i = 0; i <= log.size(); ++i) {
        if (i < log.size() && log[i] != '\r' && log[i] != '\n')
            continue;
        const std::string_view line = log.substr(start, i - start);
        start = i + 1;
        if (line.empty())
            continue;
        if (line.front() == '[') {
            std::string text;
            // Drops every bracket, not just the outer pair: "[A[1]]" becomes "A1". "[]" becomes a
            // heading with empty text, which DetectionNamesOf passes over.
            for (char c : line)
                if (c != '[' && c != ']')
                    text += c;
            rows.push_back({true, text});
        } else if (line.front() == 'H' || line.front() == 'h' ||
                   (line.size() >= 3 && line.substr(1, 2) == ":\\")) {
            rows.push_back({false, std::string(line)});
        }
    }
    return rows;
}

} // namespace repair
