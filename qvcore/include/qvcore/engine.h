#pragma once

// CScanEngine: the detection and repair engine of libqvCore.so. One object per process; every export
// forwards to it (see exports.h).
//
//     CScanEngine engine;
//     engine.Release();
//     engine.LoadDatabase("data/qvpattern.dat", kDatabasePatterns);
//     engine.Init();
//     for (;;) {
//         ScanResultRecord r = engine.ScanStep(itemName, currentObject);
//         if (r.status == kScanStatusEnd)
//             break;
//     }
//
// The state is grouped by purpose, each group a plain struct behind one accessor: Patterns() (what the
// databases hold), Refs() (the reference stores of the unlinked-objects survey), Scan() (the scan-wide
// tables and counters), Results() (the result table and the lists the result record points into),
// Repair() (what the repair reads and keeps), Settings() and Target(). A new operation adds its member to
// the group it belongs to, and says there when Init and Release reset it. Paths and registry keys go into
// the shared tables in lower case; the reported-items helpers below compare them without regard to case.
//
// No method throws except for memory exhaustion; the exports catch that.

#include "qvcore/scan_result.h"
#include "support/arena_keyed_table.h"
#include "support/blowfish.h"
#include "support/folded_text_set.h"
#include "support/hash_calculator.h"
#include "support/keyed_string_store.h"
#include "support/result.h"
#include "support/text_string.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Kinds of the result table (second keys of Results().table).
namespace ResultKind {
inline constexpr const char* kFile = "F";
inline constexpr const char* kFolder = "D";
inline constexpr const char* kRegistry = "R";
inline constexpr const char* kValueEdits = "MR";
inline constexpr const char* kReboot = "REBOOT";
inline constexpr const char* kRegistryAll = "R_ALL";
inline constexpr const char* kHosts = "HOSTS";
inline constexpr const char* kWinlogonUserinit = "WINLOGON_USER_INIT";
inline constexpr const char* kPattern = "CR";
} // namespace ResultKind

// The item of the result table under which the autostart survey hands over the unlinked entries ("R") and
// the missing Userinit programs ("WINLOGON_USER_INIT") to the stepwise scan.
inline constexpr const char* kUnlinkedObjectsItem = "Unlinked Objects";

// Database types of LoadDatabase (QvEngine2).
enum : int {
    kDatabasePatterns = 0,
    kDatabaseHashList = 1,
    kDatabaseNameList = 2,
    kDatabaseScrambledPatterns = 3,
    kDatabaseNameList2 = 4,
    kDatabaseHashList2 = 5,
};

// Results of LoadDatabase.
enum : int {
    kLoadOk = 0,
    kLoadFailed = 1,
};

// Special folders of the path macros, indices into EngineTarget::specialFolders.
enum SpecialFolder : int {
    kFolderProfile,
    kFolderWindows,
    kFolderSystem,
    kFolderDesktop,
    kFolderCache,
    kFolderCookies,
    kFolderStartMenu,
    kFolderStartup,
    kFolderFavorites,
    kFolderTemp,
    kFolderProgramFiles,
    kFolderPrograms,
    kFolderAppData,
    kFolderRecent,
    kFolderMyDocuments,
    kFolderQuickLaunch,
    kFolderCommonStartup,
    kFolderCommonStartMenu,
    kFolderCommonDesktop,
    kFolderCommonFavorites,
    kFolderCommonPrograms,
    kFolderCommonAppData,
    // The "/" forms: "\" written as "/", and a "/" at the end.
    kFolderWindowsSlash,
    kFolderSystemSlash,
    kFolderProgramFilesSlash,
    kFolderProfileSlash,
    kFolderStartupSlash,
    kFolderProgramsSlash,
    kFolderCommonStartupSlash,
    kFolderCommonProgramsSlash,
    kFolderDesktopSlash,
    kFolderCommonDesktopSlash,
    kFolderAppDataSlash,
    kFolderCommonAppDataSlash,
    // The Windows folder followed by "\Downloaded Program Files\", in lower case.
    kFolderDownloadedPrograms,
    kSpecialFolderCount, // 35
};

inline constexpr std::size_t kPathBufferSize = 260;
inline constexpr std::uint32_t kDefaultSkipSize = 1500000;

class CScanContext;
class CBackupArchive;

// What the databases hold (LoadDatabase): emptied by Release, kept by Init.
struct EnginePatterns {
    CKeyedStringStore hashList; // (MD5, "NAME") = detection name; sizes that occur in the list
    CKeyedStringStore hashList2;
    CKeyedStringStore nameList;
    CKeyedStringStore nameList2;
    CKeyedStringStore sections; // pattern sections by number and PatternKeyCode
    // Counts, kept by Release too.
    std::int32_t sectionCount = 0; // sections in `sections`
    std::int32_t adTotalCount = 0; // cached by GetAdTotalCount

    template <class Visit>
    void ForEachStore(Visit&& visit) {
        visit("patterns.hashList", hashList);
        visit("patterns.hashList2", hashList2);
        visit("patterns.nameList", nameList);
        visit("patterns.nameList2", nameList2);
        visit("patterns.sections", sections);
    }
};

// The reference stores of the unlinked-objects survey: emptied by Release (but winlogonNotify); kept by
// Init, since the survey runs once a load cycle and the caller resets every scan with Init.
struct EngineReferences {
    CKeyedStringStore inprocServer; // the CLSID index: (lower-case server path, "VALUE") = CLSID lines
    CKeyedStringStore browserExtension;
    CKeyedStringStore moduleUsage;
    CKeyedStringStore moduleUsageClsid;
    CKeyedStringStore sharedDll;
    CKeyedStringStore muiCacheUser;
    CKeyedStringStore muiCacheDefault;
    CKeyedStringStore runMachine;
    CKeyedStringStore runDefaultUser;
    CKeyedStringStore runOnceMachine;
    CKeyedStringStore runOnceExMachine;
    CKeyedStringStore runServices;
    CKeyedStringStore runServicesOnce;
    CKeyedStringStore policyRunMachine;
    CKeyedStringStore policyRunUser;
    CKeyedStringStore runUser;
    CKeyedStringStore runOnceUser;
    CKeyedStringStore uninstallMachine;
    CKeyedStringStore uninstallUser;
    CKeyedStringStore desktopShortcut;
    CKeyedStringStore startMenuShortcut;
    CKeyedStringStore programsShortcut;
    CKeyedStringStore quickLaunchShortcut;
    CKeyedStringStore startupShortcut;
    CKeyedStringStore typeLib; // the type-library index: (lower-case file path, "VALUE") = GUID lines
    CKeyedStringStore interfaceTypeLib; // the interface index: (lower-case type-library GUID, "VALUE")
    CKeyedStringStore winsockProvider;
    CKeyedStringStore winlogonNotify; // kept by Release
    CKeyedStringStore service;
    CKeyedStringStore appPaths;
    CKeyedStringStore userinit;
    std::int32_t collected = 0; // set by the unlinked-objects collection, cleared by Release
    // The first keys of every store the trace expansion asks about a named file, and the stores' versions
    // when they were read: a path it lacks is in none of them (trace_expansion.cpp keeps it).
    struct FileKeyIndex {
        CFoldedTextSet keys;
        std::vector<std::uint64_t> versions;
        std::uint64_t checkedAt = 0; // CKeyedStringStore::LastKeysVersion() when versions were last compared
    };
    FileKeyIndex fileKeys;
    FileKeyIndex registrationKeys;       // the same for the stores of a file's COM classes and type libraries
    FileKeyIndex registrationOrFileKeys; // the same for both sets of stores: one question for most files

    template <class Visit>
    void ForEachStore(Visit&& visit) {
        visit("refs.inprocServer", inprocServer);
        visit("refs.browserExtension", browserExtension);
        visit("refs.moduleUsage", moduleUsage);
        visit("refs.moduleUsageClsid", moduleUsageClsid);
        visit("refs.sharedDll", sharedDll);
        visit("refs.muiCacheUser", muiCacheUser);
        visit("refs.muiCacheDefault", muiCacheDefault);
        visit("refs.runMachine", runMachine);
        visit("refs.runDefaultUser", runDefaultUser);
        visit("refs.runOnceMachine", runOnceMachine);
        visit("refs.runOnceExMachine", runOnceExMachine);
        visit("refs.runServices", runServices);
        visit("refs.runServicesOnce", runServicesOnce);
        visit("refs.policyRunMachine", policyRunMachine);
        visit("refs.policyRunUser", policyRunUser);
        visit("refs.runUser", runUser);
        visit("refs.runOnceUser", runOnceUser);
        visit("refs.uninstallMachine", uninstallMachine);
        visit("refs.uninstallUser", uninstallUser);
        visit("refs.desktopShortcut", desktopShortcut);
        visit("refs.startMenuShortcut", startMenuShortcut);
        visit("refs.programsShortcut", programsShortcut);
        visit("refs.quickLaunchShortcut", quickLaunchShortcut);
        visit("refs.startupShortcut", startupShortcut);
        visit("refs.typeLib", typeLib);
        visit("refs.interfaceTypeLib", interfaceTypeLib);
        visit("refs.winsockProvider", winsockProvider);
        visit("refs.winlogonNotify", winlogonNotify);
        visit("refs.service", service);
        visit("refs.appPaths", appPaths);
        visit("refs.userinit", userinit);
    }
};

// The scan-wide tables and counters of one scan: reset by Init except where said.
struct EngineScanState {
    // Texts compared without regard to case, sized from the section count by Init and freed at once.
    CFoldedTextSet reported;      // items reported in this scan
    CFoldedTextSet examined;      // paths examined by the module check; kept by Init
    CFoldedTextSet detectedFiles; // long paths of detected files: the kill list reads it
    // Classes whose server proved a protected system file in this scan: a system library that many
    // sections name ends its expansion at once, not after reading its registration and version again.
    // Emptied with reported.
    CFoldedTextSet protectedClasses;
    // What the trace expansion learnt of class servers and type-library files in this scan: (path as
    // registered, "LONG") = its lower-case long form; (lower-case long path, "SYSTEM") = "1" for a protected
    // system file, "0" for another file of the Windows and system folders; (server as registered, "SERVER") =
    // both answers at once ("1" or "0", then the long form). A system library serves tens of classes: its
    // name is resolved and its version read once. Emptied with reported.
    CKeyedStringStore serverFiles;
    CKeyedStringStore filters; // (lower-case path, "FILTER") = nonempty: files the per-file checks skip
    CKeyedStringStore
        traceWork; // working store of the trace expansion and the rule scan; kept by Init and Release
    CKeyedStringStore ruleWork;     // working store of the rule scan; emptied by Init only
    std::int32_t examinedCount = 0; // items examined in this scan (QvGetScanCurrentCount)
    std::int32_t scanPosition = 0;  // the scan step counter
    // Set when a file of the current item exists; cleared by every scan step.
    std::int32_t traceFound = 0;

    template <class Visit>
    void ForEachStore(Visit&& visit) {
        visit("scan.reported", reported);
        visit("scan.examined", examined);
        visit("scan.detectedFiles", detectedFiles);
        visit("scan.protectedClasses", protectedClasses);
        visit("scan.serverFiles", serverFiles);
        visit("scan.filters", filters);
        visit("scan.traceWork", traceWork);
        visit("scan.ruleWork", ruleWork);
    }
};

// The result table of the scan and the lists the result record of a step points into.
struct EngineResults {
    // (item name, kind) = text, kinds in ResultKind; emptied by Init (but the survey's kUnlinkedObjectsItem
    // entries) and Release, each time freed at once.
    CArenaKeyedTable table;
    // Step lists, emptied by every scan step.
    CTextString fileList;           // record file list + hosts list: what the record's file pointer shows
    CTextString registryList;       // what the record's registry pointer shows
    CTextString recordFileList;     // the file check's findings
    CTextString folderList;         // the folder check's findings: what the record's folder pointer shows
    CTextString recordRegistryList; // the registry text: registry traces of the step's checks

    template <class Visit>
    void ForEachStore(Visit&& visit) {
        visit("results.table", table);
    }
};

// What the system checks leave for the repair, and what the repair keeps.
struct EngineRepair {
    // Shell-setting flags of the system checks, cleared by Init.
    std::int32_t hiddenFilesFlag = 0;
    std::int32_t superHiddenFlag = 0;
    std::int32_t appInitDllsFlag = 0;
    std::int32_t winlogonShellFlag = 0;
    std::int32_t winlogonUserinitFlag = 0;
    std::int32_t startedFlag = 0; // the repair's first-call mark; cleared by Init and Release
    // Handles the repair side keeps open; nonzero entries are closed by Release, forgotten by Init.
    std::array<std::intptr_t, 260> openHandles{};
    CTextString bootRepairList; // appended by QvRepair for the boot-time repair
    CTextString killList;       // processes to end before the repair; emptied by Init
    // What the repair run leaves for the boot-time hand-over; emptied and cleared by Init.
    CTextString processedPaths;   // every "F" and "D" list handled since the last hand-over
    CTextString failedFiles;      // paths the repair failed to delete, one a line
    CTextString failedRegistry;   // registry lines the repair failed to remove, one a line
    CTextString valueEdits;       // every "MR" list handled
    std::uint8_t restartFlag = 0; // an item can only go after a restart
    std::uint8_t toolbarFlag = 0; // the browser toolbar was touched
    std::uint8_t desktopFlag = 0; // the desktop settings were touched
    // What the trace expansion leaves for the repair; emptied and cleared by Init.
    CTextString serverFiles;      // COM server and INF files of detected classes, one a line
    CTextString programFolders;   // program and start-menu folders of detected items, one a line
    CTextString shortcutFiles;    // shortcut files that point at detected files, one a line
    CTextString userinitFiles;    // files to take out of the Winlogon "Userinit" value, "path|" each
    std::uint8_t tracesAdded = 0; // a class expansion reported something
    // The repair run's own (repair.h), reset by Init.
    CKeyedStringStore failures;   // ("FAIL", text) = "OK": the text is recorded as failed already
    bool killListDone = false;    // the first repair of the run ended the kill list
    bool killListFetched = false; // QvGetBoombList was called: the caller ends the list itself
    bool monitorOnList = false;   // the monitor holds a detected file: StopMonitor, not the list
    int monitorPid = 0;
    int killCount = 0; // handles of the kill list in openHandles
    // The quarantine of this run when it is on (QvQuarantine_Create since Init): a path it did not save
    // is not removed.
    const CBackupArchive* quarantine = nullptr;
    // Where repair notices go (caption, text); kept by Init. Must not wait for a user.
    std::function<void(std::string_view caption, std::string_view text)> notifier;
};

// What the caller sets: texts of the repair notices and the real-time monitor, and scan limits.
struct EngineSettings {
    char monitorTitle[100] = {};
    char noticeCaption[30] = {};
    char noticeText1[260] = {};
    char noticeText2[260] = {};
    char noticeText3[260] = {};
    char noticeText4[260] = {};
    std::uint32_t skipSize = kDefaultSkipSize; // largest file size the per-file checks examine
    std::int32_t disableAlert = 0;             // nonzero: repair notices off
};

// The Windows system the engine works on.
struct EngineTarget {
    // The host folder of the Wine prefix ($WINEPREFIX, else ~/.wine), set at construction.
    std::string folder;
    // Special folders of the path macros: "$ROOT" (e.g. "C:"), "$ROOT/" and the folders by SpecialFolder.
    CTextString rootDrive;
    CTextString rootDriveSlash;
    char specialFolders[kSpecialFolderCount][kPathBufferSize] = {};
};

class CScanEngine {
public:
    CScanEngine();
    CScanEngine(const CScanEngine&) = delete;
    CScanEngine& operator=(const CScanEngine&) = delete;
    // Release, then the signature engine's unload.
    virtual ~CScanEngine();

    // ---- Set-up (QvEngineStringInit, QvSetSkipFileSize, QvSetDisableAlert, QvInit2, QvRelease, QvAddItem)

    // Copies the texts into the notice caption, notice texts 1 to 4 and the monitor title, each cut to its
    // buffer. Null reads as empty. Returns the length written for the title.
    int SetNoticeTexts(const char* caption, const char* text1, const char* text2, const char* text3,
                       const char* text4, const char* title);
    std::uint32_t SetSkipSize(std::uint32_t size) { return m_settings.skipSize = size; }
    std::int32_t SetDisableAlert(std::int32_t flag) { return m_settings.disableAlert = flag; }
    // Resets the scan state for a new scan (counts, flags, reported items, results, detected files,
    // filters); keeps the databases, the section count and the cached total, and what the survey of this
    // load cycle handed over (the unlinked entries and the Userinit map). Returns 0.
    int Init();
    // Empties the databases, reference stores and results (every store but Refs().winlogonNotify and
    // Scan().traceWork and ruleWork), closes the handle table and clears Refs().collected. Returns 0.
    int Release();
    // Adds a trace line to an item already in the result table: kind 0 to its "F" entry, kind 1 to its
    // "R" entry. Returns 1.
    int AddItem(const char* name, const char* text, int kind);

    // ---- Loading (QvEngine2): kLoadOk or kLoadFailed. User files (qvuser*.qvd) are read as plain text.
    int LoadDatabase(const char* path, int type);
    // True for the file-name part of the five plain user files, compared without regard to case.
    static bool IsUserFile(std::string_view path);

    // ---- Signature engine bridges (KivLoad, KivBuild, KivUnLoad): kiven's results unchanged.
    int LoadSignatures(const char* path, int mode);
    // Creates "TEMP" in the target's Windows folder, makes it kiven's temporary folder and builds.
    int BuildSignatureEngine();
    int UnloadSignatures();

    // ---- Stepwise scan (QvScan and its progress)
    ScanResultRecord ScanStep(char* itemName, char* currentObject);
    // Position x 100 / section count, unsigned; 0 while there are no sections.
    std::uint32_t GetScanPercent() const;
    std::int32_t GetExaminedCount() const { return m_scan.examinedCount; }
    // Traces the pattern database names (R, F, D, REBOOT and MR parts of every section); cached once
    // nonzero.
    std::int32_t GetAdTotalCount();

    // Threat level of a class word: 3 adware-like, 2 user-ware, 5 malicious, 1 anything else.
    static std::int32_t ThreatLevelOfClass(std::string_view classWord);

    // ---- Scan-wide reported-items table, detected files, examined files and filters (Scan()).
    // Each compares the key it is given without regard to case.

    bool IsReported(std::string_view item);
    bool IsReported(const FoldedKey& item); // a key folded and hashed by the caller
    void MarkReported(std::string_view item);
    // Marks the item and returns true when it was not yet reported in this scan.
    bool MarkReportedOnce(std::string_view item);
    bool MarkReportedOnce(const FoldedKey& item);
    bool IsDetectedFile(std::string_view path);
    void MarkDetectedFile(std::string_view path);
    void MarkDetectedFile(const FoldedKey& path);
    bool IsExamined(std::string_view path);
    void MarkExamined(std::string_view path);
    bool IsFiltered(std::string_view path) { return m_scan.filters.HasEntries() && IsFilteredPath(path); }

    // Appends the target's Winlogon "Userinit" value as a registry-list line,
    // HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon "Userinit=<value>" and "\r\n";
    // false, and nothing appended, when the value cannot be read.
    bool AppendUserinitLine(CTextString& registryList);

    // The name an item is reported under: name itself while the result table has no file, registry or
    // folder entry of that name, else the first free of "name.2", "name.3", ..., each cut to fit the
    // record's name field with its suffix.
    CTextString UniqueResultName(std::string_view name);

    // ---- The scan log: a line for each step that failed or is not built in this build, each line once
    // (at most 200 lines), "\r\n"-separated, kept for the life of the engine.
    void NoteScanLog(std::string_view line);
    // Logs "not built: " and the step's name (once, as every line).
    void NoteNotBuilt(std::string_view step);
    // Whether the step at this address answered NotBuilt to this engine before (steps.h, CallStep), and
    // the note that it did.
    bool IsKnownNotBuilt(void (*step)()) const {
        for (auto known : m_stepsNotBuilt)
            if (known == step)
                return true;
        return false;
    }
    void NoteKnownNotBuilt(void (*step)()) {
        if (!IsKnownNotBuilt(step))
            m_stepsNotBuilt.push_back(step);
    }
    const CTextString& ScanLog() const { return m_scanLog; }

    // ---- What this engine holds open on its target: the target machine and the folder listings of the
    // rule scan (see scan_context.h). One per engine, so engines on different threads share nothing.
    CScanContext& Context() const { return *m_context; }

    static CTextString ToLower(std::string_view text);
    // Windows's case-insensitive comparison of code page 949 texts
    // (platform::text::equal_ignoring_case_cp949).
    static bool EqualsNoCase(std::string_view a, std::string_view b);

    // ---- State, by purpose (the structs above).

    EnginePatterns& Patterns() { return m_patterns; }
    const EnginePatterns& Patterns() const { return m_patterns; }
    EngineReferences& Refs() { return m_refs; }
    const EngineReferences& Refs() const { return m_refs; }
    EngineScanState& Scan() { return m_scan; }
    const EngineScanState& Scan() const { return m_scan; }
    EngineResults& Results() { return m_results; }
    const EngineResults& Results() const { return m_results; }
    EngineRepair& Repair() { return m_repair; }
    const EngineRepair& Repair() const { return m_repair; }
    EngineSettings& Settings() { return m_settings; }
    const EngineSettings& Settings() const { return m_settings; }
    EngineTarget& Target() { return m_target; }
    const EngineTarget& Target() const { return m_target; }
    // The digest calculator the file rules share.
    CHashCalculator& Hasher() { return m_hashCalculator; }

    // Every keyed store and table of the engine with its group-qualified name ("scan.reported"), group by
    // group: visit(name, store) with a CKeyedStringStore, CFoldedTextSet or CArenaKeyedTable.
    template <class Visit>
    void ForEachStore(Visit&& visit) {
        m_patterns.ForEachStore(visit);
        m_refs.ForEachStore(visit);
        m_scan.ForEachStore(visit);
        m_results.ForEachStore(visit);
    }

private:
    EnginePatterns m_patterns;
    EngineReferences m_refs;
    // IsFiltered past its look at the filters: most scans filter nothing, answered inline.
    bool IsFilteredPath(std::string_view path);
    EngineScanState m_scan;
    EngineResults m_results;
    EngineRepair m_repair;
    EngineSettings m_settings;
    EngineTarget m_target;
    BlowFishEnc m_cipher;
    CHashCalculator m_hashCalculator;
    std::unique_ptr<CScanContext> m_context;
    CTextString m_scanLog;
    // Steps that answered NotBuilt: not called again (steps.h, CallStep).
    std::vector<void (*)()> m_stepsNotBuilt;

    ScanResultRecord ScanSection(int section, char* itemName, char* currentObject);
    ScanResultRecord ScanSystemCheck(int check);
    ScanResultRecord ScanUnlinkedObjects();
    ScanResultRecord ScanUrlPrefixes();
    int LoadContainer(const char* path, int type);
    int LoadPlainFile(const char* path, int type);
    void ParseDatabaseText(std::string_view text, int type);
};

// Creates the folder "TEMP" in the target's Windows folder (an existing one is no error) and returns its
// host path, or the empty string when the target has no Windows folder.
std::string MakeWindowsTempFolder(CScanEngine& engine);
