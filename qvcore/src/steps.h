#pragma once

// Every step of the engine: the parts the set-up, the loading, the stepwise scan and the per-file checks
// call on the rest of the engine and on the target. Each is an ordinary function declared here and defined
// once, in the file that does its work, or in steps_not_built.cpp while nobody has built it yet. A step
// not built answers NotBuilt(); the caller notes that in the engine's scan log (CallStep) and carries on
// as if the step had found nothing, so the log, and the tools that print it, say what was not looked at.
//
//     CTextString registry = CallStep(engine, CTextString(), CheckRegistryRecord, engine, record, name,
//     current);
//
// To build a step: delete its definition from steps_not_built.cpp and define it, with exactly the
// signature below, in the file that does the work. Two definitions, or none, fail the link; a definition
// whose signature drifted is a new overload and leaves the declared one undefined, which fails the link too.
// See docs/qvcore.md.

#include "qvcore/engine.h"
#include "qvcore/scan_result.h"
#include "support/result.h"
#include "support/text_string.h"

#include <cstdint>
#include <string>
#include <string_view>

class CScanEngine;
struct TargetFile;

// The error of a step this engine does not have yet; its message is the step's name.
qv::Error NotBuilt(std::string_view step);

// Calls a step and takes its value, or `otherwise` when it failed (TakeStep). A step that answered
// NotBuilt once is not called again by this engine: some run for every file of every section.
//
//     bool added = CallStep(engine, false, AddRegistryTraces, engine, result, lowerPath, registryText);
template <typename T, typename... Params, typename... Args>
T CallStep(CScanEngine& engine, T otherwise, qv::Result<T> (*step)(Params...), Args&&... args);
template <typename... Params, typename... Args>
bool CallStep(CScanEngine& engine, qv::Result<void> (*step)(Params...), Args&&... args);
// CallStep for a value of several texts, read where the step made it: the step's result itself, its
// failure already noted as CallStep notes it (an error with no message for a step known not built). The
// caller reads the value or its own stand-in; nothing is moved.
//
//     const qv::Result<FileRuleFindings> files = CallStepResult(engine, ScanPatternRecord, engine, ...);
//     const FileRuleFindings& found = files ? *files : kNoFileFindings;
template <typename T, typename... Params, typename... Args>
qv::Result<T> CallStepResult(CScanEngine& engine, qv::Result<T> (*step)(Params...), Args&&... args);

// A step's value; when the step failed or is not built, the failure goes to the engine's scan log and
// `otherwise` stands in for the value.
template <typename T>
T TakeStep(CScanEngine& engine, qv::Result<T> result, T otherwise);
// A step without a value: true when it ran, false (and logged) when it failed or is not built.
bool TakeStep(CScanEngine& engine, qv::Result<void> result);

// ---- Set-up and loading

// Reads the target's HOSTS file for the hosts rules; run when the first hosts rule after Init asks.
qv::Result<void> ReadHostsFile(CScanEngine& engine);
// Surveys the target's autostart and registration points into the reference stores and leaves the
// ("Unlinked Objects", "R") and ("Unlinked Objects", "WINLOGON_USER_INIT") result entries; run by the
// first load of a cycle.
qv::Result<void> CollectUnlinkedObjects(CScanEngine& engine);
// Closes one nonzero entry of the repair side's open handles; run by Release.
qv::Result<void> CloseEngineHandle(std::intptr_t handle);

// ---- The target's files and registry

// Two steps every build has, and whose plain answers the callers rely on.
// True when the Windows path (a drive letter, a colon, a backslash and the rest) names an existing file or
// folder of the target.
bool TargetPathExists(CScanEngine& engine, std::string_view windowsPath);
// The value "Userinit" of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon; false when it cannot
// be read.
bool ReadWinlogonUserinit(CScanEngine& engine, CTextString& value);

// ---- Checks of one pattern section (a QvScan step). Each may set result.status to kScanStatusDetected
// and raise result.traceCount; each returns its findings, one per line ("\r\n"), and leaves adding them
// to the step's lists to its caller.

// What the file rules of a section found (ScanPatternRecord); each list one line a finding ("\r\n") but
// namedFolders. The caller adds them to the step's lists.
struct FileRuleFindings {
    // Not defaulted: every section makes one in place, and value-initialising a defaulted one zeroes its
    // 240 bytes before the lists are constructed over them.
    FileRuleFindings() {}

    CTextString files;        // files found
    CTextString registry;     // registry traces of the files and folders found
    CTextString hosts;        // HOSTS lines that send the item's host names elsewhere
    CTextString maskFolders;  // folders the folder masks matched (their registry traces are in registry)
    CTextString namedFolders; // "|"-separated folders the FILE records named: the folder rules judge them
};

// What the folder rules of a section found (ScanPatternDirectories).
struct FolderRuleFindings {
    CTextString folders;  // folders found, then the files the walks of them found
    CTextString registry; // registry traces of what was found
};

// The registry condition of a section (its key-code-11 record): true when it holds; an error when the
// target's registry cannot be read (the section is then skipped).
qv::Result<bool> CheckRegistryCondition(CScanEngine& engine, const CTextString& condition);
// Registry rules of the section at the scan position; the registry traces go to the returned text.
qv::Result<CTextString> CheckRegistryRecord(CScanEngine& engine, ScanResultRecord& result,
                                            const char* itemName, char* currentObject);
// File rules of the section; sets the trace-found flag on the way.
qv::Result<FileRuleFindings> ScanPatternRecord(CScanEngine& engine, ScanResultRecord& result,
                                               const char* itemName, char* currentObject);
// Folder rules of the section, after the file rules: namedFolders is what those named
// (FileRuleFindings::namedFolders), judged only when the trace-found flag is set.
qv::Result<FolderRuleFindings> ScanPatternDirectories(CScanEngine& engine, ScanResultRecord& result,
                                                      const char* itemName, char* currentObject,
                                                      const CTextString& namedFolders);
// Whether the folder rules of the section at the scan position have anything to judge: a folder rule of
// its own (RD_DIR or D), or folders its FILE record named once a trace was found. Else they find nothing,
// and their step is not called: most sections hold no folder rule. (Without a random-named folder rule
// nothing in the folder rules changes the trace-found flag before the named folders are judged.)
// SectionHasFolderRule: whether the section at the scan position holds an RD_DIR or a D record, the
// store's two lookups in one call (every section asks; in the long step they stayed two calls).
bool SectionHasFolderRule(const CScanEngine& engine);
inline bool FolderRulesMayFind(const CScanEngine& engine, const CTextString& namedFolders) {
    return (!namedFolders.IsEmpty() && engine.Scan().traceFound != 0) || SectionHasFolderRule(engine);
}

// ---- Parts of the file rules and of the module expansion. Each "Add" step returns true when it added
// something to registryText.

// The registry traces of a file (lower-case path).
qv::Result<bool> AddRegistryTraces(CScanEngine& engine, ScanResultRecord& result,
                                   const CTextString& lowerPath, CTextString& registryText);
// The shortcut, folder and search-hook traces of a file (lower-case path).
qv::Result<bool> AddFolderTraces(CScanEngine& engine, ScanResultRecord& result, const CTextString& lowerPath,
                                 CTextString& registryText);
// The traces of a COM class (lower-case "{...}").
qv::Result<bool> AddClsidTraces(CScanEngine& engine, ScanResultRecord& result, const CTextString& clsid,
                                CTextString& registryText);
// The folder-hash rule: files under folder (and its sub-folders when subFolders) with one of the
// extensions, sizes and MD5 digests given; appends each new one with "\r\n" to fileList, its registry
// traces to registryText.
qv::Result<void> ScanFolderForHashedFiles(CScanEngine& engine, ScanResultRecord& result,
                                          const CTextString& folder, const CTextString& extensions,
                                          const CTextString& md5List, const CTextString& sizeList,
                                          CTextString& fileList, CTextString& registryText, bool subFolders);
// The folder-mask scan of a PT entry (a full path with a mask): folder lines go to folderLines, lines of
// files not reported yet to fileLines.
qv::Result<void> ReportFileMask(CScanEngine& engine, ScanResultRecord& result, const CTextString& entry,
                                CTextString& folderLines, CTextString& fileLines);
// The HOSTS line that holds the entry; NotFound when none does. Reads the file first when it was not read
// since Init (its failure goes to the scan log).
qv::Result<CTextString> FindHostsLine(CScanEngine& engine, const CTextString& entry);
// The text heuristic of the module check: a detection name (at most 47 bytes) for a file whose content
// gives it away; NotFound when it does not. The file as StatTargetFile found it: the path is not resolved
// again.
qv::Result<CTextString> DetectByFileText(CScanEngine& engine, std::string_view windowsPath,
                                         const TargetFile& file);

// ---- System checks after the sections. Each returns true when it found something; then it has set
// result.status and result.traceCount and appended its findings to the two lists.

qv::Result<bool> CheckSuspiciousPolicies(CScanEngine& engine, ScanResultRecord& result, CTextString& fileList,
                                         CTextString& registryList);
qv::Result<bool> CheckSuspiciousRegistryValues(CScanEngine& engine, ScanResultRecord& result,
                                               CTextString& fileList, CTextString& registryList);
qv::Result<bool> CheckSuspiciousObjects(CScanEngine& engine, ScanResultRecord& result, CTextString& fileList,
                                        CTextString& registryList);
// URL prefix kind 0 (the default prefix) or 1 to 3 ("home", "mosaic", "www"): the finding's text when the
// prefix was changed, NotFound when it was not.
qv::Result<CTextString> CheckUrlPrefix(CScanEngine& engine, int kind);

// ---- The HOSTS file and the network and browser repairs, called by the repair of detected items. Each
// touches only the target.

// Rewrites the target's HOSTS file (the system folder's drivers\etc\hosts) without every active line that
// holds one of the "|"-separated texts of removeList (without regard to case; tabs read as blanks).
// Comment lines and every other line stay as they were; blank lines go. The new text goes to a temporary
// file beside the old one, which then replaces it (keeping its mode). Fails when the file cannot be read
// or the new one cannot be written; the file is then unchanged.
qv::Result<void> RewriteHostsFile(CScanEngine& engine, const CTextString& removeList);
// Points a Winsock catalog entry back at the system's own provider: catalogEntryKey is the entry's key
// under HKLM, below SYSTEM\CurrentControlSet\Services\WinSock2\Parameters\Protocol_Catalog9\Catalog_Entries.
// The provider path at the start of its "PackedCatalogItem" becomes "%SystemRoot%\System32\mswsock.dll";
// the rest of the entry and its length stay. Fails when the key is not such an entry, cannot be opened,
// or the value cannot be written.
qv::Result<void> RepairWinsockCatalogEntry(CScanEngine& engine, std::string_view catalogEntryKey);
// Deletes the browser's toolbar layout (HKCU "Software\Microsoft\Internet Explorer\Toolbar\WebBrowser"
// value "ITBarLayout"; a missing key or value is no failure) and records in the scan log that the toolbar
// library needs registering again ("REGSVR32 /s /i BROWSEUI.DLL"): no Windows program is started on the
// host.
qv::Result<void> ResetBrowserToolbarLayout(CScanEngine& engine);

// ---- Per-file checks (QvPowerScan, QvMemoryScan, QvRepair): always built, answering as the exports do.

// 0 when the file is detected (its detection name written to nameOut, 50 characters), 1 when clean or
// skipped.
int PowerScanFile(CScanEngine& engine, const char* path, char* nameOut);
// The record of a module check: status kScanStatusDetected with name, class word, level and lists, or
// kScanStatusNothing.
ScanResultRecord MemoryScanFile(CScanEngine& engine, const char* path);
// 0 when the file is gone or there was nothing to do, 1 when it was left for the boot-time repair.
int RepairFile(CScanEngine& engine, const char* path);

// ---- Repair run: the kill list and the boot-time repair hand-over (QvAdRepair, QvAdFailedRepair)

// Lists the running processes of the target that run a detected file (the kill list); the number listed.
qv::Result<int> BuildKillList(CScanEngine& engine);
// Ends the processes of the kill list.
qv::Result<void> TerminateKillList(CScanEngine& engine);
// Applies the value-edit text of the repair run again (as the repair's own value edits do); with
// removeKeysFirst, an entry whose key path and value name name a key has that key removed first.
qv::Result<void> ApplyValueEdits(CScanEngine& engine, const CTextString& edits, bool removeKeysFirst);

// The body of QvAdFailedRepair, after the last QvAdRepair of a run: a second attempt at the files the repair
// failed to delete, then what is still left handed over to the next start of the target (the list files,
// the start-up value and the boot-repair service). 0 when nothing is left, 1 when something waits for the
// next start or a restart.
qv::Result<int> ScheduleBootRepair(CScanEngine& engine);
// Applies what an earlier run handed over for the engine's target, entry by entry, each checked again;
// run when the engine is built and by QvApplyPendingRepair. The number of entries still pending; what was
// removed, refused or given up goes to the engine's scan log.
qv::Result<int> ApplyPendingRepair(CScanEngine& engine);

// ---- The repair's neighbours

// Sets the browser's default URL search hook again: in HKCU
// "Software\Microsoft\Internet Explorer\URLSearchHooks" (made when missing), the value
// "{CFBFAE00-17A6-11D0-99CB-00C04FD64497}" = "" (REG_SZ).
qv::Result<void> ResetUrlSearchHook(CScanEngine& engine);
// The browser's own URL search hook, which ResetUrlSearchHook restores.
inline constexpr std::string_view kDefaultUrlSearchHook = "{CFBFAE00-17A6-11D0-99CB-00C04FD64497}";

// ---- Definitions of the templates above

void NoteStepFailure(CScanEngine& engine, const qv::Error& error);
using StepAddress = void (*)();

template <typename T>
T TakeStep(CScanEngine& engine, qv::Result<T> result, T otherwise) {
    if (result)
        return std::move(*result);
    if (result.error().code() != qv::ErrorCode::NotFound)
        NoteStepFailure(engine, result.error());
    return otherwise;
}

template <typename T, typename... Params, typename... Args>
T CallStep(CScanEngine& engine, T otherwise, qv::Result<T> (*step)(Params...), Args&&... args) {
    const auto address = reinterpret_cast<StepAddress>(step);
    if (engine.IsKnownNotBuilt(address))
        return otherwise;
    qv::Result<T> result = step(std::forward<Args>(args)...);
    if (result) // the value moved once: a step's findings can be several texts
        return std::move(*result);
    if (result.error().code() == qv::ErrorCode::NotBuilt)
        engine.NoteKnownNotBuilt(address);
    return TakeStep(engine, std::move(result), std::move(otherwise));
}

template <typename T, typename... Params, typename... Args>
qv::Result<T> CallStepResult(CScanEngine& engine, qv::Result<T> (*step)(Params...), Args&&... args) {
    const auto address = reinterpret_cast<StepAddress>(step);
    const bool knownNotBuilt = engine.IsKnownNotBuilt(address);
    // One object returned from every path: the step's result is made in the caller's room.
    qv::Result<T> result = knownNotBuilt ? qv::Result<T>(qv::Error(qv::ErrorCode::NotBuilt, {}))
                                         : step(std::forward<Args>(args)...);
    if (!result && !knownNotBuilt) {
        if (result.error().code() == qv::ErrorCode::NotBuilt)
            engine.NoteKnownNotBuilt(address);
        if (result.error().code() != qv::ErrorCode::NotFound)
            NoteStepFailure(engine, result.error());
    }
    return result;
}

template <typename... Params, typename... Args>
bool CallStep(CScanEngine& engine, qv::Result<void> (*step)(Params...), Args&&... args) {
    const auto address = reinterpret_cast<StepAddress>(step);
    if (engine.IsKnownNotBuilt(address))
        return false;
    qv::Result<void> result = step(std::forward<Args>(args)...);
    if (!result && result.error().code() == qv::ErrorCode::NotBuilt)
        engine.NoteKnownNotBuilt(address);
    return TakeStep(engine, std::move(result));
}
