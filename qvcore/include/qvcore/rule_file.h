#pragma once

// The file part of the rule scan (ScanPatternRecord, a step declared in src/steps.h) and the helpers it
// shares with the module expansion.
//
// ScanPatternRecord tests the FILE, MD5_SP, MD5_SF, PT, URL and HOSTS records of the section at
// engine.Scan().scanPosition against the target, reports every object once per scan (Scan().reported) and
// returns what it found (FileRuleFindings: files, registry traces, HOSTS lines, the folders it named for the
// folder rules); the caller adds them to the step's lists:
//
//     ScanResultRecord record{};
//     record.status = kScanStatusNothing;
//     FileRuleFindings found = ScanPatternRecord(engine, record, name, currentObject).value();
//     // found.files one a line; record.status == kScanStatusDetected when something new was found and
//     // record.traceCount counts it
//
// The trace expansion, the folder-hash and folder-mask rules and the HOSTS file check are steps of their
// own (src/steps.h); while one is not built, the scan log says so.

#include "qvcore/scan_result.h"
#include "support/folded_text_set.h"
#include "support/result.h"
#include "support/text_string.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CScanEngine;

// ---- Shared by the rule scan and the module expansion

// A full path of a drive: its third character is "\" ("c:\windows\x.exe", not "windows\x.exe" or
// "\\server\share").
bool IsFullPath(std::string_view path);
// The last three characters are "exe", "com", "ocx", "dll" or "tmp" (case ignored).
bool HasExecutableExtension(std::string_view path);
// Marks a new finding in the record: status detected, one more trace.
void MarkDetection(ScanResultRecord& result);
// Whether AddFileRegistrations also adds the file's own registry traces (AddRegistryTraces), or its caller
// has added them already (a second expansion would find nothing new).
enum class FileTraces { Add, Added };
// Adds the COM classes, type libraries and interfaces registered for a file (lower-case path) to
// registryText and the reported-items table: the registration part of the FILE rule and of the module
// expansion. Each new type-library or interface key counts as a finding in result.
void AddFileRegistrations(CScanEngine& engine, ScanResultRecord& result, const CTextString& lowerPath,
                          CTextString& registryText, FileTraces traces = FileTraces::Add);
// False when neither the COM-class nor the type-library store of the survey names the file (key of its
// lower-case path): AddFileRegistrations then has only the registry traces to look for.
bool MayHaveRegistrations(CScanEngine& engine, const FoldedKey& lowerPath);
// False when no store the trace expansion reads about a file names it (key of its lower-case path):
// AddRegistryTraces would add nothing.
bool MayHaveRegistryTraces(CScanEngine& engine, const FoldedKey& lowerPath);
// False when both of those are: one look where a file would be asked both (most are in no store).
bool MayHaveRegistrationsOrTraces(CScanEngine& engine, const FoldedKey& lowerPath);
// False when the path's last name has a dot: AddFolderTraces takes it for no program folder.
bool MayBeProgramFolder(std::string_view path);

// A file or folder of the target as the rules see it. Drives that lie outside the prefix (Wine's Z:, the
// whole host) are not part of the target: their paths never exist here.
struct TargetFile {
    bool exists = false;
    bool folder = false;
    std::uint64_t size = 0; // whole: a file of 4 GiB and more must not pass for a small one
    std::string hostPath;
};
// The file or folder at a Windows path of the target: exists false when nothing is there (or the path lies
// on a drive outside the prefix); an error when something may be there but cannot be examined (permission
// refused, an I/O error) or the target itself cannot be opened, which is not the same as absent.
qv::Result<TargetFile> StatTargetFile(CScanEngine& engine, std::string_view windowsPath);
// StatTargetFile, with a failure written to the engine's scan log and answered as absent.
TargetFile StatTargetFileOrLog(CScanEngine& engine, std::string_view windowsPath);
// The MD5 of a host file in upper-case hex by the engine's hash calculator (set to MD5 of a file first);
// empty when the file cannot be read.
CTextString FileMd5(CScanEngine& engine, const std::string& hostPath);
// True when list holds text anywhere, without regard to case (digest lists are written in either case).
bool ListHoldsNoCase(std::string_view list, std::string_view text);
