#pragma once

// The file part of the rule scan (ScanPatternRecord, declared in rules.h) and the operations of other
// parts of the engine that it calls.
//
// ScanPatternRecord tests the FILE, MD5_SP, MD5_SF, PT, URL and HOSTS records of the section at
// engine.m_scanPosition against the target, reports every object once per scan (store 39) and returns the
// files found, one per line:
//
//     ScanResultRecord record{};
//     record.status = kScanStatusNothing;
//     CTextString files = ScanPatternRecord(engine, record, name, currentObject);
//     // record.status == kScanStatusDetected when something new was found; record.traceCount counts it
//
// The trace expansion, the folder-hash and folder-mask rules and the HOSTS file check belong to other
// parts of the engine. Each is declared here with a default definition that adds nothing and finds
// nothing (weak symbols in rule_file_defaults.cpp); the file that does the work defines it again with
// exactly this signature and the linker takes that one.

#include "qvcore/scan_result.h"
#include "support/text_string.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CScanEngine;

// ---- Shared by the rule scan and the module expansion

// "|"-separated fields of a pattern record, empty fields skipped.
std::vector<std::string> SplitRecordList(std::string_view text);
// "\r\n"-separated lines of an index entry or finding list, empty lines skipped.
std::vector<std::string> SplitLines(std::string_view text);
// A full path of a drive: its third character is "\" ("c:\windows\x.exe", not "windows\x.exe" or
// "\\server\share").
bool IsFullPath(std::string_view path);
// The last three characters are "exe", "com", "ocx", "dll" or "tmp" (case ignored).
bool HasExecutableExtension(std::string_view path);
// Marks a new finding in the record: status detected, one more trace.
void MarkDetection(ScanResultRecord& result);
// Adds the COM classes, type libraries and interfaces registered for a file (lower-case path) to
// registryText and the reported-items table: the registration part of the FILE rule and of the module
// expansion. Each new type-library or interface key counts as a finding in result.
void AddFileRegistrations(CScanEngine& engine, ScanResultRecord& result, const CTextString& lowerPath,
                          CTextString& registryText);

// A file or folder of the target as the rules see it. Drives that lie outside the prefix (Wine's Z:, the
// whole host) are not part of the target: their paths never exist here.
struct TargetFile {
    bool exists = false;
    bool folder = false;
    std::uint64_t size = 0; // whole: a file of 4 GiB and more must not pass for a small one
    std::string hostPath;
};
TargetFile StatTargetFile(CScanEngine& engine, std::string_view windowsPath);
// The MD5 of a host file in upper-case hex by the engine's hash calculator (set to MD5 of a file first);
// empty when the file cannot be read.
CTextString FileMd5(CScanEngine& engine, const std::string& hostPath);
// True when list holds text anywhere, without regard to case (digest lists are written in either case).
bool ListHoldsNoCase(std::string_view list, std::string_view text);

// ---- Operations of other parts (defaults find nothing)

// The registry traces of a file (lower-case path) into registryText; non-zero when something was added.
int AddRegistryTraces(CScanEngine& engine, ScanResultRecord& result, const CTextString& lowerPath,
                      CTextString& registryText);
// The shortcut, folder and search-hook traces of a file (lower-case path); non-zero when something was
// added.
int AddFolderTraces(CScanEngine& engine, ScanResultRecord& result, const CTextString& lowerPath,
                    CTextString& registryText);
// The traces of a COM class (lower-case "{...}"); non-zero when something was added.
int AddClsidTraces(CScanEngine& engine, ScanResultRecord& result, const CTextString& clsid,
                   CTextString& registryText);
// The folder-hash rule: files under folder (and its sub-folders when subFolders) with one of the
// extensions, sizes and MD5 digests given; appends each new one with "\r\n" to fileList.
void ScanFolderForHashedFiles(CScanEngine& engine, ScanResultRecord& result, const CTextString& folder,
                              const CTextString& extensions, const CTextString& md5List,
                              const CTextString& sizeList, CTextString& fileList, bool subFolders);
// The folder-mask scan of a PT entry (a full path with a mask): file lines go to
// engine.m_patternFolderText, folder lines to folderLines.
void ReportFileMask(CScanEngine& engine, ScanResultRecord& result, const CTextString& entry,
                    CTextString& folderLines, CTextString& otherLines);
// True when the HOSTS file holds the entry; line receives the HOSTS line that does.
bool FindHostsLine(CScanEngine& engine, const CTextString& entry, CTextString& line);
// The text heuristic of the module check: true and a detection name (at most 49 characters) for a file
// whose content gives it away.
bool DetectByFileText(CScanEngine& engine, const char* path, CTextString& name);
