#pragma once

// The quarantine page's work without a window: the list of archives in the program folder's Backup
// folder, deleting archives, restoring one, and the detail of one archive's log.
//
//     auto rows = repair::ListArchives(programFolder + "Backup", repair::ReadDateWords(languageFile));
//     repair::NameArchives(engine, rows);                      // "Adware.Glimmerbar, Adware.Glimmer"
//     auto results = repair::DeleteArchives(backup, {rows[0].path}, progress);
//     auto restored = repair::RestoreArchive(engine, rows[0].path, progress);

#include "repair/repair_engine.h"
#include "support/result.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace repair {

struct ArchiveDateWords {
    std::string year, month, day;        // ID_YEAR, ID_MONTH, ID_DAY
    std::array<std::string, 7> weekdays; // ID_DAY_OF_WEEK_0 (Sunday) to _6, each cut to 9 bytes
};
ArchiveDateWords ReadDateWords(const std::string& languageFile);

struct ArchiveRow {
    std::string path; // host path: the Backup folder and the file name
    std::string date; // "2007년 04월 12일 목 15:30:45"; a name that is no archive's shows its first piece
    std::string items;   // detected items saved
    std::string names;   // the detections the archive's log records, ", " between (NameArchives)
    std::string entries; // files and registry entries saved
    std::string size;    // FormatFileSize of the size piece
};

// One row of a file name of the Backup folder: pieces split at "-" (empty pieces skipped), piece 0 the
// date (read only when it is 16 digits), 1 items, 2 entries, 3 size; further pieces dropped.
ArchiveRow ArchiveRowOf(const std::string& folder, const std::string& fileName,
                        const ArchiveDateWords& words);

// Every regular file of the folder (folders and links are passed over), newest archive first by the date
// digits of its name, names that are no archive's last. A missing or unreadable folder gives no rows.
std::vector<ArchiveRow> ListArchives(const std::string& backupFolder, const ArchiveDateWords& words);

// The detections an archive log records: its "[name]" headings in order, each once, ", " between.
std::string DetectionNamesOf(std::string_view log);

// Names each row by the detections its archive records (the engine's view of the archive's log); a row
// whose log cannot be read keeps an empty name. One engine call a row.
void NameArchives(IRepairEngine& engine, std::vector<ArchiveRow>& rows);

using Progress = std::function<void(std::size_t position, std::size_t range)>;

// Deletes each archive: exactly that file (never a pattern), only a regular file directly inside
// backupFolder. One result per path, in order; a failure leaves the file and says why.
std::vector<qv::Result<void>> DeleteArchives(const std::string& backupFolder,
                                             const std::vector<std::string>& paths, const Progress& progress);

// Restores one archive member by member: the number of steps restored. NotFound when the engine cannot open
// it as a quarantine archive (nothing is restored).
qv::Result<int> RestoreArchive(IRepairEngine& engine, const std::string& archive, const Progress& progress);

struct LogRow {
    bool heading = false; // a section: the name without its brackets
    std::string text;
};
// The archive log as the detail dialog lists it: "[name]" lines as headings, registry entries (a first
// letter "H") and drive paths ("X:\...") as content, every other line left out.
std::vector<LogRow> ParseArchiveLog(std::string_view log);

} // namespace repair
