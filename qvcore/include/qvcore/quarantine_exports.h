#pragma once

// The quarantine exports of libqvCore.so, over the library's one quarantine archive (CBackupArchive) in
// the program folder's "Backup" folder.
//
//     QvQuarantine_Create();
//     QvQuarantine("Adware.Glimmer");                  // each detection of the last scan to be repaired
//     QvQuarantine_Close();                            // "Backup\2007041204153045-1-7-20480"
//
//     int steps = QvQuarantine_RestoreInit(path);      // imports the registry journal at once
//     while (QvQuarantine_Restore() != -1)
//         progress(..., steps);
//
// No export throws; one call at a time.

#include "qvcore/exports.h"

#ifdef __cplusplus
extern "C" {
#endif

// Purges old archives and opens a new one. 0.
QV_VISIBLE int QvQuarantine_Create(void);
// Saves the traces of one detection of the last scan. 0, or 1 when it failed unexpectedly.
QV_VISIBLE int QvQuarantine(const char* itemName);
// Completes, closes and names the open archive (deleted when it saved nothing). 0; 1 when the archive held
// items but could not be finished (a full disk): it is deleted and nothing of the run is saved. The repair
// leaves the files, which are marked unsaved; the items' registry entries are the caller's to keep, by
// repairing none of the run's items without asking.
QV_VISIBLE int QvQuarantine_Close(void);
// The archive's log text (owned by the library, valid until the next call of this export), or null when
// the archive or its log cannot be read.
QV_VISIBLE const char* QvQuarantineView(const char* archivePath);
// Opens an archive for restore and imports its registry journal; the number of restore steps, 0 when it
// cannot be opened.
QV_VISIBLE int QvQuarantine_RestoreInit(const char* archivePath);
// Restores the next member; the new position (1 to the step count), then -1.
QV_VISIBLE int QvQuarantine_Restore(void);
QV_VISIBLE int QvGetRestoreCount(void);
// What the last QvQuarantine_RestoreInit or QvQuarantine_Restore did (ours, beside the exports above): 0
// done (the archive opened whole, or the step's file or folder is in place), 1 a step of the archive's own
// lists (nothing to restore), 2 refused or failed, -1 before any restore. When text is not null, the
// step's path, or on a failure the line Log\Restore.txt got for it, is copied there (at most size bytes
// with the terminating NUL; cut to fit).
//
//     while (QvQuarantine_Restore() != -1)
//         if (QvQuarantine_RestoreResult(why, sizeof why) == 2) report(why);
QV_VISIBLE int QvQuarantine_RestoreResult(char* text, int size);
// Keep days, clamped to 1..90 and written to the registry; 0 when written, else the registry's error.
QV_VISIBLE int QvSetKeepDay(int days);
QV_VISIBLE int QvGetQuarantineKeepDay(void);

#ifdef __cplusplus
}
#endif
