#pragma once

// The privacy cleaners: each export removes one kind of usage trace from the Windows system tree the suite
// works on (the Wine prefix named by $WINEPREFIX, else ~/.wine) and returns.
//
//     if (QvClearRunList() == QVOPT_SUCCESS)
//         puts("Run list cleared");
//     if (QvClearCookie() != QVOPT_FOLDER_WALKED)
//         puts("cookies folder not found");
//
// The exports take no arguments, keep nothing between calls and run on the caller's thread; call them one
// at a time. Nothing is ever touched outside the tree: links that lead out of it are never followed, folders
// on drives that stand for host folders outside the prefix (Wine's Z:) are refused, and drive roots and the
// system's own folders are never emptied.
//
// The engine library libqvCore.so exports fourteen of these cleaners with the same names and results
// (all but QvClearHistory, QvClearPaintLog, QvClearRealPlayLog, QvClearTelnet, QvClearWordpadLog,
// QvStartup and QvUninstall).

#ifdef __cplusplus
extern "C" {
#endif

// Results; append-only. Registry and file cleaners return Windows error codes (0 for success);
// QvClearCookie, QvClearIECache and QvClearHistory say whether their folder was walked.
enum {
    QVOPT_SUCCESS = 0,
    QVOPT_FOLDER_NOT_WALKED = 0, // the folder could not be found or listed
    QVOPT_FOLDER_WALKED = 1,     // the folder was emptied of what could be removed
    QVOPT_NOT_FOUND = 2,         // the key, value or folder does not exist, or the tree cannot be opened
    // Refused: a read-only or locked object, a link out of the tree, a drive root or one of the system's
    // own folders, a key with sub-keys where only a leaf may go, or a registry the prefix's running
    // wineserver owns.
    QVOPT_ACCESS_DENIED = 5,
    QVOPT_INVALID_PARAMETER = 87,
    QVOPT_INVALID_NAME = 123,          // a path the tree cannot hold
    QVOPT_FILENAME_TOO_LONG = 206,     // a path or mask longer than the 258 bytes a mask buffer holds
    QVOPT_MORE_DATA = 234,             // a key name longer than the cleaner reads
    QVOPT_BAD_DB = 1009,               // a damaged registry file
    QVOPT_REGISTRY_IO = 1016,          // a registry file could not be read or written
    QVOPT_IO_DEVICE = 1117,            // a file could not be read or written
    QVOPT_UNEXPECTED = (int)0x8000FFFF // an internal failure (out of memory)
};

// Browser form data: the user's protected-storage form-data keys (under HKEY_CURRENT_USER by the user's SID
// and under HKEY_LOCAL_MACHINE by the user's name) and HKEY_CURRENT_USER
// "Software\Microsoft\Internet Explorer\IntelliForms". Goes on after any failed step.
void QvClearAutoForm(void);
// Every file and sub-folder of the cookies folder, except "desktop.ini" files; read-only files too.
// QVOPT_FOLDER_WALKED, or QVOPT_FOLDER_NOT_WALKED when the folder cannot be found or listed.
int QvClearCookie(void);
// The history index file, the Windows folder's "History" folder and the history folder's contents.
// QVOPT_FOLDER_WALKED when the history folder was walked.
int QvClearHistory(void);
// Every file and sub-folder of the Internet cache folder, as QvClearCookie.
int QvClearIECache(void);
// HKCU "Software\Microsoft\MediaPlayer\Player\RecentFileList", recreated empty; QVOPT_NOT_FOUND (and
// nothing created) when it does not exist.
int QvClearMediaPlayLog(void);
// HKCU "Software\Microsoft\Windows\CurrentVersion\Applets\Paint\Recent File List" with its sub-keys.
int QvClearPaintLog(void);
// "Software\RealNetworks\RealPlayer\6.0\Preferences\MostRecentClips1" to "...10", each under HKCU and then
// HKLM; the result of the last deletion (the tenth key under HKLM).
int QvClearRealPlayLog(void);
// Every file and folder of the recent-documents folder matched by "*.*" (every name).
int QvClearRecent(void);
// The contents of the recycle folders ("$Recycle.Bin", "RECYCLER", "RECYCLED") at the root of each drive
// of the tree, except their "desktop.ini" files. 0 also when no drive has one.
int QvClearRecycleBin(void);
// HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\RunMRU", recreated empty.
int QvClearRunList(void);
// HKCU "Software\Microsoft\Search Assistant\ACMru\5647" with its sub-keys.
int QvClearSearchComputerAndPeople(void);
// HKCU "Software\Microsoft\Search Assistant\ACMru\5603" with its sub-keys.
int QvClearSearchFileFolder(void);
// HKCU "Software\Microsoft\Search Assistant\ACMru\5001" with its sub-keys.
int QvClearSearchInternet(void);
// HKCU "Software\Microsoft\Search Assistant\ACMru\5604" with its sub-keys.
int QvClearSearchPictureAndMusicAndVideo(void);
// HKCU "Software\Microsoft\Internet Explorer\TypedURLs" with its sub-keys.
int QvClearSiteVisitedLog(void);
// HKCU "Software\Microsoft\Telnet": "Machine1".."Machine8", "Service1".., "TermType1".., then
// "LastMachine", "LastService", "LastTermType"; the result of the last deletion.
int QvClearTelnet(void);
// Everything in the user's temporary folder (TMP, else TEMP) matched by "*.*"; QVOPT_NOT_FOUND when
// neither names a folder.
int QvClearTemp(void);
// Everything in the Windows folder's "temp" folder matched by "*.*".
int QvClearWinTemp(void);
// HKCU "Software\Microsoft\Windows\CurrentVersion\Applets\Wordpad\Recent File List" with its sub-keys.
int QvClearWordpadLog(void);
// How many things the last cleaner called in this library removed: files, folders, links, cache entries,
// registry keys and values, each once (only libqvopt.so carries it; 0 before any call).
int QvGetRemovedCount(void);
// Do nothing; kept for the callers that call them around a cleaning run.
void QvStartup(void);
void QvUninstall(void);

#ifdef __cplusplus
}
#endif
