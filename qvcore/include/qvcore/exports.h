#pragma once

// The exported interface of libqvCore.so: plain C functions over the one engine object of the library,
// which is built when the library is loaded and lives until the process ends (never destroyed: at exit
// only the signature engine is unloaded, which removes its private folder).
//
//     QvRelease();
//     KivUnLoad();
//     if (QvEngine2("data/qvpattern.dat", 0) != 0)     // 0 loaded, 1 failed
//         QvRelease();
//     KivLoad("data/qvavusercdb.qvd", 101);
//     KivBuild();
//     QvInit2();
//     char item[260] = {}, current[260] = {};
//     for (ScanResultRecord r = QvScan(item, current); r.status != -1; r = QvScan(item, current))
//         if (r.status == 0)
//             AddRow(r.itemName, r.classWord, r.threatLevel);
//
// Texts are 8-bit code page 949. No export throws; text pointers handed out point into the engine and stay
// valid until the next call that changes that text. One call at a time: the engine holds no lock.

#include "qvcore/scan_result.h"
#include "support/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Set-up

// Copies the repair-notice caption (30), texts 1 to 4 (260 each) and the monitor window title (100), each
// cut to its buffer with its NUL. Returns the length written for the title.
QV_VISIBLE int QvEngineStringInit(const char* caption, const char* text1, const char* text2,
                                  const char* text3, const char* text4, const char* title);
// The largest file size the per-file checks examine (default 1500000); returns it.
QV_VISIBLE int QvSetSkipFileSize(int size);
// Nonzero switches the repair notices off; returns the flag.
QV_VISIBLE int QvSetDisableAlert(int flag);
// Resets the scan state before a scan; the databases stay. Returns 0.
QV_VISIBLE int QvInit2(void);
// Empties the databases and results before a reload. Returns 0.
QV_VISIBLE int QvRelease(void);
// Adds a line to a result item's files (kind 0) or registry traces (kind 1). Returns 1.
QV_VISIBLE int QvAddItem(const char* name, const char* text, int kind);

// ---- Databases

// Loads one pattern database: type 0 or 3 pattern sections, 1 or 5 hash list, 2 or 4 name list; the user
// files qvuser*.qvd are plain text, all others containers. 0 loaded, 1 failed.
QV_VISIBLE int QvEngine2(const char* path, int type);
// The signature engine's load, build and unload (libkiven.so), with its results.
QV_VISIBLE int KivLoad(const char* path, int mode);
QV_VISIBLE int KivBuild(void);
QV_VISIBLE int KivUnLoad(void);

// ---- Scanning

// One step of the rule scan: one pattern section, then five system checks, then the end (status -1).
// itemName (260 characters) receives the section's name; currentObject (260 characters, cleared by the
// caller once per scan) receives each object as it is examined.
QV_VISIBLE ScanResultRecord QvScan(char* itemName, char* currentObject);
// Progress of the rule scan in percent (more than 100 during the system checks); 0 without sections.
QV_VISIBLE int QvGetScanCurrentPos(void);
// Items the rule scan has examined so far.
QV_VISIBLE int QvGetScanCurrentCount(void);
// Traces the pattern database names in all.
QV_VISIBLE int QvGetAdTotalCount(void);
// 0 when the file is malicious (its detection name written to name, 50 characters), 1 clean or skipped.
QV_VISIBLE int QvPowerScan(const char* path, char* name);
// The module check of one file: status 0 with the detection, else 1.
QV_VISIBLE ScanResultRecord QvMemoryScan(const char* path);
// Deletes one detected file: 0 gone or nothing to do, 1 left for the boot-time repair.
QV_VISIBLE int QvRepair(const char* path);
// After the last QvAdRepair of a run: a second attempt at what the repair could not delete, the rest handed
// over to the target's next start. 0 when nothing is left, 1 when something waits for the next start.
QV_VISIBLE int QvAdFailedRepair(void);
// Applies what an earlier run handed over to the target's next start (the engine also does so when it is
// built). The number of entries still pending; each entry removed, refused or given up is a line of
// QvGetScanLog. -1 when the pending repair could not run at all.
QV_VISIBLE int QvApplyPendingRepair(void);

// ---- Repair (after QvQuarantine_Create, QvQuarantine for each item and QvQuarantine_Close)
//
//     QvSetDisableAlert(0);
//     QvSetRepairNotifier(ShowNotice, window);         // notices go here, never to a dialog of the engine
//     for (each item to repair)
//         left |= QvAdRepair(item);                    // 1: something failed or needs a restart
//     left |= QvAdFailedRepair();                      // what is left goes to the boot-time repair

// Repairs one detected item of the last scan: its processes ended (first call of a run), its files,
// folders, registry keys and values removed, its changed settings written back. 0 when everything of it
// is gone, 1 when something failed or needs a restart; each failure's reason is in QvGetScanLog.
QV_VISIBLE int QvAdRepair(const char* itemName);
// Builds the kill list and returns its text: one line ("\r\n") for each process of the target that runs a
// detected file. The text belongs to the engine, valid until the next call of this export or of
// QvAdRepair. After this call, QvAdRepair leaves ending the processes to QvBoomb.
QV_VISIBLE const char* QvGetBoombList(void);
// Ends the processes of the kill list.
QV_VISIBLE void QvBoomb(void);
// Where the repair's notices go: notify(caption, text, context) on the repairing thread, which must not
// wait for a user; null for none. QvSetDisableAlert(1) silences them.
typedef void (*QvRepairNotifier)(const char* caption, const char* text, void* context);
QV_VISIBLE void QvSetRepairNotifier(QvRepairNotifier notify, void* context);

// ---- The target

// The engine's reader of its target's registry, for a program that reads the same target in the same
// process (the main program's scan run): a qv::platform::registry::Registry the caller copies at once (a
// copy shares what was read), so that the hives are read and indexed once. Null when prefixFolder is not
// the engine's target (both as Target::folder gives them), when buildToken differs from the library's
// Registry::build_token() (the caller links other registry code, whose objects are not this one's), or
// when the target's registry cannot be read. The pointer belongs to the engine.
QV_VISIBLE const void* QvTargetRegistry(const char* prefixFolder, const char* buildToken);
// The engine's path resolver of its target, for the same program: a std::shared_ptr<qv::platform::path::
// Resolver> the caller copies at once, so that the folders both look at are listed once. The resolver is
// the engine's: whoever clears its listings clears them for the engine too, and its drives are those the
// engine found when it opened the target. Null as QvTargetRegistry, the token being
// Resolver::build_token(). The pointer belongs to the engine.
QV_VISIBLE const void* QvTargetResolver(const char* prefixFolder, const char* buildToken);
// The engine's shell of its target (special folders and environment), for the same program: a
// std::shared_ptr<qv::platform::shell::Shell> the caller copies at once. Its environment is the one the
// engine read when it opened the shell: the caller takes it only while Shell::environment_current. Null as
// QvTargetRegistry, the token being Shell::build_token(), and when the shell cannot be read.
QV_VISIBLE const void* QvTargetShell(const char* prefixFolder, const char* buildToken);

// ---- Log

// The engine's scan log: one "\r\n"-terminated line for each step that failed or is not part of this
// build ("not built: CheckRegistryRecord"), each line once, since the library was loaded. The text belongs
// to the engine: not to be freed, valid until the next call of any export. Never null.
QV_VISIBLE const char* QvGetScanLog(void);

#ifdef __cplusplus
}
#endif
