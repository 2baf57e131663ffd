#pragma once

// CBackupArchive: the quarantine. Before a repair removes anything, its files, folders and registry entries
// are saved into one encrypted zip archive per repair run in the program folder's "Backup" folder, with a
// file list, a registry journal and a log; an archive is restored member by member and purged after its
// keep days. docs/formats.md describes the archive; the quarantine exports (quarantine_exports.h) drive it.
//
//     CBackupArchive archive(programFolder, [&] { return EngineMachine(engine); });
//     archive.Create();                                        // purge, then a new "2007041204153045"
//     archive.AddLogEntry("[Adware.Glimmer]");
//     archive.AddFile("C:\\Program Files\\Glimmer");          // the folder and all below it
//     archive.ExportRegistryEntry(Root::LocalMachine, "Software\\Glimmer", nullptr);
//     archive.Close();                                         // "2007041204153045-1-7-20480"
//
//     int steps = archive.OpenForRestore(path);                // imports the registry journal
//     while (archive.RestoreStep() != -1) {}
//
// Restore trusts nothing in the archive: each path must name a place on one of the target's own drives,
// without "..", device names or links leading out; a member is written under a temporary name, checked
// against its recorded size and CRC, and only then renamed into place; an existing different file is moved
// aside, never overwritten. Restored libraries are not registered (that would run them); they are listed in
// RestoreNotes() and in the program folder's "Log\Restore.txt".
//
// Paths are Windows paths of the target, code page 949. Not thread-safe: one call at a time.

#include "platform/registry.h"
#include "support/keyed_string_store.h"
#include "support/result.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CTargetMachine;
class CArchiveWriter;
class CQuarantineJournals;
class CArchiveRestore;

// The stored seed text the archive password is built from (31 characters).
extern const char kQuarantinePasswordSeed[];

// Gives the target the quarantine saves from and restores to, asked at each use.
using QuarantineMachine = std::function<qv::Result<CTargetMachine*>()>;

// The quarantine's one face to its callers. It keeps the names, the password, the keep days and the purge,
// and hands each job to a part of its own under src/quarantine/: the archive being written
// (CArchiveWriter), the registry journal and the log (CQuarantineJournals) and the restore
// (CArchiveRestore).
class CBackupArchive {
public:
    // programFolder: the host folder holding "Backup" and "Log". machine: gives the target whose files and
    // registry are saved and restored, asked at each use (an error or null: nothing can be saved or
    // restored, and each path says why; archives still purge).
    CBackupArchive(std::string programFolder, QuarantineMachine machine);
    CBackupArchive(const CBackupArchive&) = delete;
    CBackupArchive& operator=(const CBackupArchive&) = delete;
    virtual ~CBackupArchive();

    // Folders, password, keep days (from HKCU\Software\MORVA "QUARANTIN_KEEP_DAY"; "7" written when
    // missing). Run by the constructor; again after the target changes.
    void Initialize();

    // ---- Writing (QvQuarantine_Create, QvQuarantine, QvQuarantine_Close)

    // Purges old archives, closes an archive still open unfinished, and opens a new one. 0.
    int Create();
    // Saves a file, or a folder with everything below it. 1 when the path was already saved in this archive
    // or does not exist, 0 otherwise. A file that could not be saved is listed in UnsavedPaths() and, when
    // SetUnsavedStore was called, marked there (lower-case path, "FILTER") so the repair leaves it.
    int AddFile(const char* windowsPath);
    // Appends one value, or with no value name the whole key, to the registry journal; counts one item. 1.
    int ExportRegistryEntry(qv::platform::registry::Root root, const char* subKey, const char* valueName);
    // Appends text and "\r\n" to the log and counts one log entry.
    void AddLogEntry(std::string_view text);
    // Writes "File.jml", "Reg.jml", "Log.txt" (and "Info.avs" from the program folder's "temp" when there),
    // closes the archive and names it "<name>-<log entries>-<items>-<size>", or deletes it when it holds
    // no log entry or no item. 0; 1 when an archive holding items could not be finished (a full disk): it
    // is deleted, nothing of the run is saved, and the caller must not remove what it was to hold.
    int Close();
    bool IsOpen() const;

    // ---- Keep days (QvSetKeepDay, QvGetQuarantineKeepDay) and purge

    // Clamped to 1..90, stored and written to the registry; the registry call's result (0 written).
    int SetKeepDays(int days);
    int GetKeepDays() const { return m_keepDays; }
    void SuppressPurge(bool suppress) { m_purgeSuppressed = suppress; }
    // Deletes the archives of the Backup folder whose keep days have passed, and unfinished archives that
    // never got their file list. Touches no name of another pattern.
    void PurgeOldBackups();

    // ---- Restore (QvQuarantine_RestoreInit, QvQuarantine_Restore, QvGetRestoreCount, QvQuarantineView)

    // Opens the archive, reads its file list and imports its registry journal. The number of restore steps
    // (its member count), 0 when it cannot be opened.
    int OpenForRestore(const char* archivePath);
    // Restores the member at the restore position; the new position, or -1 once all steps are done.
    int RestoreStep();
    int GetRestoreCount() const;
    // Reads the archive's "Log.txt" into ViewText(). True when it was read.
    bool ViewLog(const char* archivePath);
    const std::string& ViewText() const;

    // What a restore refused or left to the user, one line each.
    const std::vector<std::string>& RestoreNotes() const;

    // What the last OpenForRestore or RestoreStep did: Done (opened whole, or the step's file or folder is
    // in place), Skipped (a step of the archive's own lists, no saved item), Failed (refused or not
    // restored; why holds the reason, as Log\Restore.txt has it). path: the step's target path.
    enum class RestoreStatus { Done, Skipped, Failed };
    struct RestoreResult {
        RestoreStatus status = RestoreStatus::Skipped;
        std::string path;
        std::string why;
    };
    const RestoreResult& LastRestoreResult() const;
    const std::vector<std::string>& UnsavedPaths() const;
    void SetUnsavedStore(CKeyedStringStore* store);
    // Whether the archive of this run (the one open, or the last one closed) holds the file or folder
    // (a folder with everything below it): nothing when it does, else why not. Forgotten by Create.
    std::optional<std::string> WhyNotSaved(std::string_view windowsPath) const;

    // ---- Parts, public for tests and tools

    const std::string& Password() const { return m_password; }
    // The host path of the archive being written; empty when none is open.
    const std::string& ArchivePath() const;
    const std::string& BackupFolder() const { return m_backupFolder; }
    // Replaces the clock (local time) the archive names and the purge use.
    void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }

    // The password: for each of the seed's characters, the character at that position of the seed's MD5
    // digest (upper-case hex) and then the seed's character.
    static std::string BuildPassword(std::string_view seed);
    // "%04d%02d%02d%02d%02d%02d%02d": year, month, day, day of the week (0 Sunday), hour, minute, second.
    static std::string ArchiveBaseName(const std::tm& local);
    // The date YYYYMMDD of an archive file name of the quarantine's own pattern (16 digits, an optional
    // "_n", then nothing or "-n-n-n"), and whether it is finished; date 0 for any other name.
    struct NameInfo {
        int date = 0;
        bool finished = false;
    };
    static NameInfo ParseArchiveName(std::string_view name);
    // True when an archive of date YYYYMMDD has outlived keepDays on date today: past both the 30-day-month
    // count of earlier versions and the calendar.
    static bool IsExpired(int date, int keepDays, int today);

private:
    std::tm LocalNow() const;
    void ReadKeepDays();
    qv::Result<CTargetMachine*> Machine() const;
    qv::Result<qv::platform::registry::Registry*> Registry() const;

    std::string m_programFolder;
    std::string m_backupFolder;
    QuarantineMachine m_machine;
    std::string m_password;
    int m_keepDays = 7;
    bool m_purgeSuppressed = false;
    std::function<std::time_t()> m_clock;
    std::unique_ptr<CArchiveWriter> m_writer;
    std::unique_ptr<CQuarantineJournals> m_journals;
    std::unique_ptr<CArchiveRestore> m_restore;
};

class CScanEngine;

// Saves one detected item of the engine's result table into the open archive: the log block "[item]",
// the Winlogon Userinit value when the item changed it, its registry entries ("R"), files ("F") and
// folders ("D"). 0.
int QuarantineItems(CScanEngine& engine, CBackupArchive& archive, const char* itemName);
