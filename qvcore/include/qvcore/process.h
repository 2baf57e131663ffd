#pragma once

// Processes and modules of the target: the processes that run a detected file are found by their module
// lists and ended, and the kill-list builder asks whether a process has a detected module loaded.
//
//     qv::platform::path::Resolver& resolver = machine->Resolver();
//     if (!KillProcessByImage(resolver, "c:\\program files\\bad\\bad.exe"))
//         ...                                   // no process list could be had
//     CTextString killList;
//     if (ProcessHasDetectedModule(resolver, pid, "bad.exe", engine.Scan().detectedFiles, killList))
//         ...                                   // killList now names the process's executable
//
// Paths are Windows paths of the target (code page 949) and are compared without regard to case, after
// both sides are normalised ("c:/a//b" is "C:\a\b"). Only processes whose image lies in the target can be
// ended, never this program's own process (the platform layer refuses the rest).

#include "support/folded_text_set.h"
#include "support/text_string.h"

#include <string_view>

namespace qv::platform::path {
class Resolver;
}

// The path of the module of that process whose path equals path (case ignored), as the process's module
// list spells it; the empty text when none does or the module list cannot be read.
CTextString FindModulePath(qv::platform::path::Resolver& resolver, int processId, std::string_view path);

// 1 when the process has a module whose path is in detectedFiles (case ignored), else 0.
// Appends to killList, each followed by "\r\n": the detected module itself when its file name is the
// process's image name, else the process's executable (the first module ending in "exe" or "com") once
// both it and a detected module have been met.
int ProcessHasDetectedModule(qv::platform::path::Resolver& resolver, int processId,
                             std::string_view imageName, CFoldedTextSet& detectedFiles,
                             CTextString& killList);

// Ends a process of the target and waits up to 2000 ms for it to be gone; true when it was ended.
bool TerminateProcessById(qv::platform::path::Resolver& resolver, int processId);

// Whether a path is normalised already (path::normalize), so that it need not be again.
enum class PathForm { AsGiven, Normalised };

// Ends the first process, in process-id order, that runs the file at path (its image has the file's name
// and one of its modules is the file). False only when path is null or no process list can be had.
bool KillProcessByImage(qv::platform::path::Resolver& resolver, const char* path,
                        PathForm form = PathForm::AsGiven);

// Equal without regard to case once both are normalised Windows paths (either may be a plain text that
// does not parse: then it is compared as written).
bool SameWindowsPath(std::string_view a, std::string_view b);
