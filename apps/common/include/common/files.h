#pragma once

// Where the window programs find their files: the program folder, the settings file QvCfg.ini, the
// language file chosen by the target's country code, and files named by texts of the language file.
//
//     const std::string folder = common::GetProgramFolder();          // "/opt/qv/" (host path)
//     const std::string config = common::GetConfigPath();             // "/opt/qv/QvCfg.ini"
//     const std::string lang = common::GetLanguageFilePath(registry); // "/opt/qv/Lang/KR.INI"
//     auto log = common::ProgramFolderFile(folder + "Log", logName);  // a CP949 name of the language file
//
// The program folder is a host folder (UTF-8) ending in "/", so "folder + name" names a file in it, as
// the Windows form "C:\...\" + name does; GetProgramFolderWindows gives that Windows form for callers
// that hand the path to the target.

#include "support/result.h"

#include <string>
#include <string_view>

namespace qv::platform::path {
class Resolver;
}
namespace qv::platform::registry {
class Registry;
}

namespace common {

// The folder of the running program (a host path) with a trailing "/"; when it cannot be found the
// program says so and ends (process::required_program_folder), never taking the working folder instead.
std::string GetProgramFolder();

// The program folder as the target names it ("Z:\opt\qv\", or "C:\..." inside the target), ending in "\".
qv::Result<std::string> GetProgramFolderWindows(qv::platform::path::Resolver& resolver);

// folder + "QvCfg.ini" (folder ends in "/"; the program folder by default).
std::string GetConfigPath(const std::string& programFolder = GetProgramFolder());

// The language file of a country code, relative to the program folder: 81 "Lang/JP.INI", 86
// "Lang/CN.INI", anything else "Lang/KR.INI".
std::string_view LanguageFileName(int countryCode);

// The language file for countryCode in programFolder. Each part of its name is looked up without regard
// to case ("LANG/kr.ini" is found for "Lang/KR.INI"), as the Windows programs name it either way; a part
// that is not there is written as LanguageFileName spells it.
std::string GetLanguageFilePath(int countryCode, const std::string& programFolder = GetProgramFolder());
// The same for the target's country code (SystemCountryCode).
std::string GetLanguageFilePath(const qv::platform::registry::Registry& registry,
                                const std::string& programFolder = GetProgramFolder());
// The same, the Korean file when there is no registry (nullptr: the target's could not be opened).
std::string GetLanguageFilePath(const qv::platform::registry::Registry* registry,
                                const std::string& programFolder = GetProgramFolder());

// A file of folder (a host path, with or without its trailing "/") named by a text of the language file
// (code page 949), as a host path in UTF-8. Invalid for an empty name, one that is not code page 949
// text, and one naming a folder path ("/", "\", "." or "..").
qv::Result<std::string> ProgramFolderFile(const std::string& folder, std::string_view name);

// A path below folder given relative to it as the Windows programs name their files ("data\\qvuser.qvd",
// "Data/ptb.usr"; code page 949, "\\" or "/" between parts), as a host path in UTF-8. Each part is looked
// up without regard to case, so "data" and "Data" name one folder as on Windows; a part not there is kept
// as written. Invalid for an empty or absolute path and for "." or ".." parts.
qv::Result<std::string> ProgramFolderPath(const std::string& folder, std::string_view relative);

// path with "\" (or "/" when forward) appended, unless it is empty or already ends in "\" or "/".
std::string AppendPathSeparator(std::string_view path, bool forward = false);

} // namespace common
