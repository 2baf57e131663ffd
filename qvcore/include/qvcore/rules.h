#pragma once

// The operations the engine's set-up, loading and stepwise scan call on the rest of the engine: the rule
// checks of one pattern section, the system checks, the path macros, the per-file checks and the target's
// files and registry. Each has a default definition that finds nothing (src/engine_defaults.cpp, weak
// symbols); the file that really does the work defines it again, plainly, and the linker takes that one.
// Link qvcore_core whole (CMake: $<LINK_LIBRARY:WHOLE_ARCHIVE,qvcore_core>) so no real definition is left
// out of the link.
//
//     CTextString files = ScanPatternRecord(engine, record, record.itemName, currentObject);

#include "qvcore/scan_result.h"
#include "support/text_string.h"

#include <cstdint>
#include <string>
#include <string_view>

class CScanEngine;

// ---- Path macros and special folders

// Fills engine.m_rootDrive, m_rootDriveSlash and m_specialFolders from the target; run by the constructor.
void InitSpecialFolders(CScanEngine& engine);
// Replaces every path macro ("$WINDIR/", "$SYSDIR", ...) in text by its folder.
void ExpandPathMacros(const CScanEngine& engine, CTextString& text);

// ---- The target's files and registry

// True when the Windows path (a drive letter, a colon, a backslash and the rest) names an existing file or
// folder of the target.
bool TargetPathExists(CScanEngine& engine, std::string_view windowsPath);
// The value "Userinit" of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon; false when it cannot
// be read.
bool ReadWinlogonUserinit(CScanEngine& engine, CTextString& value);
// Sets engine.m_osVersion and engine.m_productTypeFlag from the target's version values.
void QueryWindowsVersion(CScanEngine& engine);
// Creates the folder "TEMP" in the target's Windows folder (an existing one is no error) and returns its
// host path, or the empty string when the target has no Windows folder.
std::string MakeWindowsTempFolder(CScanEngine& engine);
// Closes one nonzero entry of engine.m_openHandles.
void CloseEngineHandle(std::intptr_t handle);

// ---- Checks of one pattern section (a QvScan step). Each may set result.status to kScanStatusDetected
// and raise result.traceCount; each returns its findings, one per line ("\r\n").

// Registry rules of the section at engine.m_scanPosition; the registry traces go to the returned text.
CTextString CheckRegistryRecord(CScanEngine& engine, ScanResultRecord& result, const char* itemName,
                                char* currentObject);
// File rules of the section; returns the files found. Fills engine.m_recordRegistryList,
// m_ruleFolderList, m_hostsList and m_traceFound on the way.
CTextString ScanPatternRecord(CScanEngine& engine, ScanResultRecord& result, const char* itemName,
                              char* currentObject);
// Drops the folder listings the file rules keep for the engine's scan, and the folders they hold open;
// called when the scan ends and when the engine is released.
void EndPatternRecordScan(const CScanEngine& engine);
// Folder rules of the section, after the file rules; returns the folders found.
CTextString ScanPatternDirectories(CScanEngine& engine, ScanResultRecord& result, const char* itemName,
                                   char* currentObject);
// The registry condition of a section (its key-code-11 record): true when it holds.
bool CheckRegistryCondition(CScanEngine& engine, const CTextString& condition);

// ---- System checks after the sections. Each returns 0 when it found nothing; otherwise it has set
// result.status and result.traceCount and appended its findings to the two lists.

int CheckSuspiciousPolicies(CScanEngine& engine, ScanResultRecord& result, CTextString& fileList,
                            CTextString& registryList);
int CheckSuspiciousRegistryValues(CScanEngine& engine, ScanResultRecord& result, CTextString& fileList,
                                  CTextString& registryList);
int CheckSuspiciousObjects(CScanEngine& engine, ScanResultRecord& result, CTextString& fileList,
                           CTextString& registryList);
// URL prefix kind 0 (the default prefix) or 1 to 3 ("home", "mosaic", "www"): true and the finding's text
// when the prefix was changed.
bool CheckUrlPrefix(CScanEngine& engine, int kind, CTextString& finding);

// ---- Scan set-up

// Reads the target's HOSTS file for the hosts rules; run at the end of Init.
void ReadHostsFile(CScanEngine& engine);
// Surveys the target's autostart and registration points into the reference stores 4 to 34 and leaves
// the ("Unlinked Objects", "R") and ("Unlinked Objects", "WINLOGON_USER_INIT") entries of store 41.
void CollectUnlinkedObjects(CScanEngine& engine);

// ---- Per-file checks (QvPowerScan, QvMemoryScan, QvRepair)

// 0 when the file is detected (its detection name written to nameOut, 50 characters), 1 when clean or
// skipped.
int PowerScanFile(CScanEngine& engine, const char* path, char* nameOut);
// The record of a module check: status kScanStatusDetected with name, class word, level and lists, or
// kScanStatusNothing.
ScanResultRecord MemoryScanFile(CScanEngine& engine, const char* path);
// 0 when the file is gone or there was nothing to do, 1 when it was left for the boot-time repair.
int RepairFile(CScanEngine& engine, const char* path);
