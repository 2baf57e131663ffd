#pragma once

// Parts of the system-setting checks that the scan's other steps share (the checks themselves are steps,
// see steps.h: CheckSuspiciousPolicies, CheckSuspiciousRegistryValues, CheckSuspiciousObjects,
// CheckUrlPrefix, CheckRegistryCondition).
//
//     if (AnyRegistryItemExists(engine, "hklm\\software\\glimmerbar|hkcu\\software\\x\\\"run\"=\"a.exe\""))
//     ...

#include "support/text_string.h"

#include <functional>
#include <string>
#include <string_view>

class CScanEngine;

// True when one of the "|"-separated paths of list (path macros expanded) names an existing file or folder
// of the target: the condition a section's IF_F record sets.
bool AnyFileExists(CScanEngine& engine, const CTextString& list);

// True when one of the "|"-separated registry entries of list (path macros expanded; the form of
// registry_entry.h) exists in the target: a key, a value, or a value holding the data given (without
// regard to case).
bool AnyRegistryItemExists(CScanEngine& engine, const CTextString& list);

// True when the Winlogon "Userinit" value names, among its ","-separated programs, an absolute ".exe",
// ".com" or ".dll" path ("c:\...") of a file that does not exist (asked of `exists`, given the lower-case
// path). Double quotes are ignored; an entry holding a second ":\" is not judged.
bool UserinitNamesMissingProgram(std::string_view value,
                                 const std::function<bool(const std::string&)>& exists);
