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
// The 44 CKeyedStringStore members are numbered 0 to 43 in member order; Store(n) gives store n, and the
// kStore* constants name the numbers. Paths and registry keys go into the shared tables in lower case; the
// reported-items helpers below lower-case what they are given.
//
// No method throws except for memory exhaustion; the exports catch that.

#include "qvcore/scan_result.h"
#include "support/blowfish.h"
#include "support/hash_calculator.h"
#include "support/keyed_string_store.h"
#include "support/result.h"
#include "support/text_string.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Store numbers.
enum : int {
    kStoreHashList = 0,
    kStoreHashList2 = 1,
    kStoreNameList = 2,
    kStoreNameList2 = 3,
    kStoreInprocServerRefs = 4, // the CLSID index: (lower-case server path, "VALUE") = CLSID lines
    kStoreBrowserExtensionRefs = 5,
    kStoreModuleUsageRefs = 6,
    kStoreModuleUsageClsidRefs = 7,
    kStoreSharedDllRefs = 8,
    kStoreMuiCacheUserRefs = 9,
    kStoreMuiCacheDefaultRefs = 10,
    kStoreRunMachineRefs = 11,
    kStoreRunDefaultUserRefs = 12,
    kStoreRunOnceMachineRefs = 13,
    kStoreRunOnceExMachineRefs = 14,
    kStoreRunServicesRefs = 15,
    kStoreRunServicesOnceRefs = 16,
    kStorePolicyRunMachineRefs = 17,
    kStorePolicyRunUserRefs = 18,
    kStoreRunUserRefs = 19,
    kStoreRunOnceUserRefs = 20,
    kStoreUninstallMachineRefs = 21,
    kStoreUninstallUserRefs = 22,
    kStoreDesktopShortcutRefs = 23,
    kStoreStartMenuShortcutRefs = 24,
    kStoreProgramsShortcutRefs = 25,
    kStoreQuickLaunchShortcutRefs = 26,
    kStoreStartupShortcutRefs = 27,
    kStoreTypeLibRefs = 28,          // the type-library index: (lower-case file path, "VALUE") = GUID lines
    kStoreInterfaceTypeLibRefs = 29, // the interface index: (lower-case type-library GUID, "VALUE")
    kStoreWinsockProviderRefs = 30,
    kStoreWinlogonNotifyRefs = 31, // kept by Release
    kStoreServiceRefs = 32,
    kStoreAppPathsRefs = 33,
    kStoreUserinitRefs = 34,
    kStoreTraceWork = 35, // working store of the trace expansion and the rule scan; kept by Release
    kStoreRuleWork = 36,  // working store of the rule scan; emptied by Init only
    kStorePatterns = 37,  // pattern sections by number and PatternKeyCode
    kStoreUnused = 38,
    kStoreReported = 39,      // (lower-case item, "FLAG") = "OK": reported in this scan
    kStoreExamined = 40,      // (lower-case path, "FLAG") = "OK": examined by the module check
    kStoreResults = 41,       // the result table: (item name, kind) = text, kinds below
    kStoreDetectedFiles = 42, // (lower-case long path, "FLAG") = "OK": the kill list reads it
    kStoreFilters = 43,       // (lower-case path, "FILTER") = nonempty: files the per-file checks skip
    kStoreCount = 44,
};

// Kinds of the result table (second keys of store 41).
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

// Special folders of the path macros, indices into CScanEngine::m_specialFolders.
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
class CRepairState;

class CScanEngine {
public:
    CScanEngine();
    CScanEngine(const CScanEngine&) = delete;
    CScanEngine& operator=(const CScanEngine&) = delete;
    // Release, then the signature engine's unload.
    virtual ~CScanEngine();

    CKeyedStringStore& Store(int number);

    // ---- Set-up (QvEngineStringInit, QvSetSkipFileSize, QvSetDisableAlert, QvInit2, QvRelease, QvAddItem)

    // Copies the texts into the notice caption, notice texts 1 to 4 and the monitor title, each cut to its
    // buffer. Null reads as empty. Returns the length written for the title.
    int SetNoticeTexts(const char* caption, const char* text1, const char* text2, const char* text3,
                       const char* text4, const char* title);
    std::uint32_t SetSkipSize(std::uint32_t size) { return m_skipSize = size; }
    std::int32_t SetDisableAlert(std::int32_t flag) { return m_disableAlert = flag; }
    // Resets the scan state for a new scan (counts, flags, reported items, results, detected files,
    // filters); keeps the databases, the section count and the cached total. Returns 0.
    int Init();
    // Empties the databases and results (all stores but 31, 35 and 36), closes the handle table and clears
    // the unlinked-objects-collected flag. Returns 0.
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
    std::int32_t GetExaminedCount() const { return m_examinedCount; }
    // Traces the pattern database names (R, F, D, REBOOT and MR parts of every section); cached once
    // nonzero.
    std::int32_t GetAdTotalCount();

    // Threat level of a class word: 3 adware-like, 2 user-ware, 5 malicious, 1 anything else.
    static std::int32_t ThreatLevelOfClass(std::string_view classWord);

    // ---- Scan-wide reported-items table (store 39), detected files (42), examined files (40), filters (43).
    // Each lower-cases the key it is given; "OK" is compared without regard to case.

    bool IsReported(std::string_view item);
    void MarkReported(std::string_view item);
    // Marks the item and returns true when it was not yet reported in this scan.
    bool MarkReportedOnce(std::string_view item);
    bool IsDetectedFile(std::string_view path);
    void MarkDetectedFile(std::string_view path);
    bool IsExamined(std::string_view path);
    void MarkExamined(std::string_view path);
    bool IsFiltered(std::string_view path);

    // Appends the target's Winlogon "Userinit" value as a registry-list line,
    // HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon "Userinit=<value>" and "\r\n";
    // false, and nothing appended, when the value cannot be read.
    bool AppendUserinitLine(CTextString& registryList);

    // The name an item is reported under: name itself while the result table has no file, registry or
    // folder entry of that name, else the first free of "name.2", "name.3", ..., each cut to fit the
    // record's name field with its suffix.
    CTextString UniqueResultName(const CTextString& name);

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

    // ---- What the repair of a run keeps: its failures, the texts the boot-time hand-over reads, its flags
    // and its notifier (see repair.h). Reset by Init, except the notifier.
    CRepairState& Repair() const { return *m_repair; }

    static CTextString ToLower(std::string_view text);
    static bool EqualsNoCase(std::string_view a, std::string_view b);

    // ---- State. Members in the order the engine has always had them; the stores are numbered in it.

    CKeyedStringStore m_hashList;  // 0: (MD5, "NAME") = detection name; sizes that occur in the list
    CKeyedStringStore m_hashList2; // 1
    CKeyedStringStore m_nameList;  // 2
    CKeyedStringStore m_nameList2; // 3

    std::uint32_t m_osVersion = 0;
    // Shell-setting flags of the system checks, read by the repair.
    std::int32_t m_hiddenFilesFlag = 0;
    std::int32_t m_superHiddenFlag = 0;
    std::int32_t m_appInitDllsFlag = 0;
    std::int32_t m_winlogonShellFlag = 0; // never cleared while the library is loaded
    std::int32_t m_winlogonUserinitFlag = 0;

    // 4 to 34: the reference stores of the unlinked-objects survey.
    CKeyedStringStore m_inprocServerRefs;
    CKeyedStringStore m_browserExtensionRefs;
    CKeyedStringStore m_moduleUsageRefs;
    CKeyedStringStore m_moduleUsageClsidRefs;
    CKeyedStringStore m_sharedDllRefs;
    CKeyedStringStore m_muiCacheUserRefs;
    CKeyedStringStore m_muiCacheDefaultRefs;
    CKeyedStringStore m_runMachineRefs;
    CKeyedStringStore m_runDefaultUserRefs;
    CKeyedStringStore m_runOnceMachineRefs;
    CKeyedStringStore m_runOnceExMachineRefs;
    CKeyedStringStore m_runServicesRefs;
    CKeyedStringStore m_runServicesOnceRefs;
    CKeyedStringStore m_policyRunMachineRefs;
    CKeyedStringStore m_policyRunUserRefs;
    CKeyedStringStore m_runUserRefs;
    CKeyedStringStore m_runOnceUserRefs;
    CKeyedStringStore m_uninstallMachineRefs;
    CKeyedStringStore m_uninstallUserRefs;
    CKeyedStringStore m_desktopShortcutRefs;
    CKeyedStringStore m_startMenuShortcutRefs;
    CKeyedStringStore m_programsShortcutRefs;
    CKeyedStringStore m_quickLaunchShortcutRefs;
    CKeyedStringStore m_startupShortcutRefs;
    CKeyedStringStore m_typeLibRefs;
    CKeyedStringStore m_interfaceTypeLibRefs;
    CKeyedStringStore m_winsockProviderRefs;
    CKeyedStringStore m_winlogonNotifyRefs;
    CKeyedStringStore m_serviceRefs;
    CKeyedStringStore m_appPathsRefs;
    CKeyedStringStore m_userinitRefs;
    CKeyedStringStore m_traceWork; // 35
    CKeyedStringStore m_ruleWork;  // 36

    std::int32_t m_repairStartedFlag = 0; // cleared by Init; the repair's first-call mark
    // Set when a file of the current item exists; cleared by every scan step.
    std::int32_t m_traceFound = 0;

    CTextString m_workText; // emptied by Init
    CTextString m_workText2;

    std::int32_t m_disableAlert = 0; // nonzero: repair notices off

    CKeyedStringStore m_patterns;      // 37
    CKeyedStringStore m_unusedStore;   // 38
    CKeyedStringStore m_reported;      // 39
    CKeyedStringStore m_examined;      // 40
    CKeyedStringStore m_results;       // 41
    CKeyedStringStore m_detectedFiles; // 42
    CKeyedStringStore m_filters;       // 43

    char m_monitorTitle[100] = {};
    std::uint32_t m_skipSize = kDefaultSkipSize; // largest file size the per-file checks examine
    std::int32_t m_repairSideFlag = 0;           // cleared by Init
    std::int32_t m_unlinkedCollected = 0;        // set by the unlinked-objects collection, cleared by Release
    CTextString m_workText3;

    char m_noticeCaption[30] = {};
    char m_noticeText1[260] = {};
    char m_noticeText2[260] = {};
    char m_noticeText3[260] = {};
    char m_noticeText4[260] = {};

    BlowFishEnc m_cipher;
    CHashCalculator m_hashCalculator;

    // Handles the repair side keeps open; nonzero entries are closed by Release, forgotten by Init.
    std::array<std::intptr_t, 260> m_openHandles{};
    std::int32_t m_repairCount = 0;
    std::int32_t m_repairCount2 = 0;

    // Result texts: the scan result record points into these.
    CTextString m_bootRepairList; // appended by QvRepair for the boot-time repair
    CTextString m_repairText1;
    CTextString m_repairText2;
    CTextString m_repairText3;
    CTextString m_repairText4;
    // Step lists, emptied by every scan step.
    CTextString m_fileList;           // record file list + hosts list: what the record's file pointer shows
    CTextString m_registryList;       // what the record's registry pointer shows
    CTextString m_recordFileList;     // the file check's findings
    CTextString m_folderList;         // the folder check's findings: what the record's folder pointer shows
    CTextString m_recordRegistryList; // the registry text: registry traces of the step's checks
    CTextString m_winlogonList;       // Winlogon traces found by the rule scan
    CTextString m_hostsList;          // hosts-file lines of the item
    CTextString m_ruleFolderList;     // "|"-separated folders named by FILE records, for the directory rules
    CTextString m_killList;           // processes to end before the repair
    CTextString m_patternFolderText;  // file lines of the folder-mask scan (PT), emptied by the file rules
    CTextString m_folderScanText;     // folder lines of the folder-mask and recursive folder scans

    // Special folders of the path macros: "$ROOT" (e.g. "C:"), "$ROOT/" and the folders by SpecialFolder.
    CTextString m_rootDrive;
    CTextString m_rootDriveSlash;
    char m_specialFolders[kSpecialFolderCount][kPathBufferSize] = {};

    std::int32_t m_sectionCount = 0;  // sections in store 37
    std::int32_t m_adTotalCount = 0;  // cached by GetAdTotalCount
    std::int32_t m_examinedCount = 0; // items examined in this scan (QvGetScanCurrentCount)
    std::int32_t m_scanPosition = 0;  // the scan step counter
    std::uint8_t m_traceFlag1 = 0;
    std::uint8_t m_traceFlag2 = 0;
    std::uint8_t m_traceFlag3 = 0;
    std::uint8_t m_productTypeFlag = 0; // set from the target's product type at construction

    // The Windows system the engine works on: the host folder of the Wine prefix ($WINEPREFIX, else
    // ~/.wine), set at construction.
    std::string m_targetFolder;

private:
    std::unique_ptr<CScanContext> m_context;
    std::unique_ptr<CRepairState> m_repair;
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
