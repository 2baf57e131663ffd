#pragma once

// CArchiveWriter: the quarantine archive being written, a part of CBackupArchive (backup_archive.h). It
// opens the zip file under a name no other archive of the Backup folder holds, saves files and folders
// into it (each path once, each member numbered past the items before it), keeps the file list
// ("File.jml") and what could not be saved and why, and finishes the archive with the journals it is
// handed, naming it with its counts.

#include "qvcore/backup_archive.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class ZipFileWriter;

class CArchiveWriter {
public:
    explicit CArchiveWriter(QuarantineMachine machine);
    ~CArchiveWriter();
    CArchiveWriter(const CArchiveWriter&) = delete;
    CArchiveWriter& operator=(const CArchiveWriter&) = delete;

    // Leaves an archive still open unfinished (the next purge deletes it), forgets the last run, and opens a
    // new archive in backupFolder named baseName, or baseName_n when that name is taken. False when none
    // could be made.
    bool Open(const std::string& backupFolder, const std::string& baseName, const std::string& password);
    bool IsOpen() const { return m_zip != nullptr; }
    // The host path of the archive open; empty when none is.
    const std::string& ArchivePath() const { return m_archivePath; }

    // CBackupArchive::AddFile.
    int AddFile(const char* windowsPath);
    // An item a journal holds: it counts in the archive's name, and no member takes its number.
    void CountJournalItem() { ++m_itemCount; }

    // Adds the file list, registryJournal as "Reg.jml", log as "Log.txt" and infoFile (a host path) as
    // "Info.avs" when it is a file, closes the archive and names it "<name>-<logEntries>-<items>-<size>";
    // deletes it when it holds no log entry or no item. False when an archive holding items could not be
    // finished: every path it was to hold is then unsaved.
    bool Finish(std::string_view registryJournal, std::string_view log, int logEntries,
                const std::string& infoFile);

    const std::vector<std::string>& UnsavedPaths() const { return m_unsaved; }
    void SetUnsavedStore(CKeyedStringStore* store) { m_unsavedStore = store; }
    // CBackupArchive::WhyNotSaved.
    std::optional<std::string> WhyNotSaved(std::string_view windowsPath) const;

private:
    bool SaveFolder(const std::string& windowsPath, const std::string& hostPath, int depth);
    bool SaveOneFile(const std::string& windowsPath, const std::string& hostPath);
    void MarkUnsaved(const std::string& windowsPath, std::string_view why);
    int NextMemberNumber();
    bool AlreadySaved(const std::string& windowsPath);

    QuarantineMachine m_machine;
    std::unique_ptr<ZipFileWriter> m_zip;
    std::string m_archivePath;
    std::string m_fileList;
    CKeyedStringStore m_paths; // ("FLAG", upper-case path): met in this run
    int m_itemCount = 0;
    int m_lastMember = -1;
    std::vector<std::string> m_unsaved;
    CKeyedStringStore* m_unsavedStore = nullptr;
    std::set<std::string> m_savedPaths;                 // upper-case paths saved whole
    std::map<std::string, std::string> m_unsavedReason; // upper-case path -> why it was not saved
};
