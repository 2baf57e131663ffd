#pragma once

// CArchiveRestore: a quarantine archive read back, a part of CBackupArchive (backup_archive.h). It opens
// the archive, reads its file list, imports its registry journal and restores it member by member, noting
// in "Log\Restore.txt" what it refused or left to the user; it also reads an archive's log for viewing.
// The archive is outside input: nothing in it is trusted (backup_archive.h says what is checked).

#include "qvcore/backup_archive.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ZipFileReader;

class CArchiveRestore {
public:
    // programFolder: the host folder whose "Log" gets Restore.txt.
    CArchiveRestore(std::string programFolder, QuarantineMachine machine);
    ~CArchiveRestore();
    CArchiveRestore(const CArchiveRestore&) = delete;
    CArchiveRestore& operator=(const CArchiveRestore&) = delete;

    // CBackupArchive::OpenForRestore, with the archive password.
    int Open(const char* archivePath, const std::string& password);
    // CBackupArchive::RestoreStep.
    int Step();
    int Count() const { return m_count; }
    // CBackupArchive::ViewLog, with the archive password.
    bool ViewLog(const char* archivePath, const std::string& password);
    const std::string& ViewText() const { return m_viewText; }

    const std::vector<std::string>& Notes() const { return m_notes; }
    const CBackupArchive::RestoreResult& LastResult() const { return m_lastResult; }

private:
    void CloseReader();
    void Note(std::string line);
    bool RestoreFile(const std::string& windowsPath, std::size_t member);
    bool RestoreFolder(const std::string& windowsPath);
    qv::Result<qv::platform::registry::Registry*> Registry() const;

    std::string m_programFolder;
    QuarantineMachine m_machine;
    std::unique_ptr<ZipFileReader> m_reader;
    CKeyedStringStore m_paths; // ("PATH", member number): the file list of the archive open
    int m_position = 0;
    int m_count = 0;
    std::vector<std::string> m_notes;
    CBackupArchive::RestoreResult m_lastResult;
    std::string m_viewText;
};
