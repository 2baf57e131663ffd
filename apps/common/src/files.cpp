/*
 * Builds paths to files that belong to the program: its folder, its settings file, the language
 * file for a country code, and files named by callers. Names are joined to the folder in host form
 * with "/", and most lookups go through FindEntry, so a name whose letter case differs on disk is
 * still found. Names from callers arrive in code page 949 and are checked before they are
 * converted and joined, so that a result stays below the given folder by its spelling.
 */
#include "common/files.h"

#include "common/system.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/ascii.h"

#include <filesystem>

namespace common {

namespace stdfs = std::filesystem;
using qv::Error;
using qv::ErrorCode;

namespace {

// The entry of folder spelled `name`, or one that differs only in the case of ASCII letters; `name` as
// written when there is neither.
std::string FindEntry(const std::string& folder, const std::string& name) {
    std::error_code ec;
    // The exact spelling wins: where both "Lang" and "LANG" exist, the one asked for is taken and
    // the folder is not searched.
    if (stdfs::exists(stdfs::path(folder) / name, ec))
        return name;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and
    // the name comes back as written.
    for (auto it = stdfs::directory_iterator(folder, ec); !ec && it != stdfs::directory_iterator();
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (ascii::EqualsNoCase(entry, name))
            return entry;
    }
    return name;
}

} // namespace

std::string GetProgramFolder() {
    return qv::platform::process::required_program_folder();
}

qv::Result<std::string> GetProgramFolderWindows(qv::platform::path::Resolver& resolver) {
    std::string folder = QV_TRY(qv::platform::process::program_folder());
    std::string windows = QV_TRY(resolver.to_windows(folder));
    return AppendPathSeparator(windows);
}

std::string GetConfigPath(const std::string& programFolder) {
    return AppendPathSeparator(programFolder, true) + "QvCfg.ini";
}

std::string_view LanguageFileName(int countryCode) {
    switch (countryCode) {
    case 81:
        return "Lang/JP.INI";
    case 86:
        return "Lang/CN.INI";
    default:
        // Every other code lands here, also the 0 that the pointer overload passes when there is
        // no registry.
        return "Lang/KR.INI";
    }
}

std::string GetLanguageFilePath(int countryCode, const std::string& programFolder) {
    const std::string_view relative = LanguageFileName(countryCode);
    // Folder and file are matched one after the other: "Lang/JP.INI" becomes "Lang" and "JP.INI",
    // so "lang/jp.ini" on disk is found too.
    const size_t slash = relative.find('/');
    const std::string base = AppendPathSeparator(programFolder, true);
    const std::string folder = FindEntry(base, std::string(relative.substr(0, slash)));
    const std::string file = FindEntry(base + folder, std::string(relative.substr(slash + 1)));
    return base + folder + "/" + file;
}

std::string GetLanguageFilePath(const qv::platform::registry::Registry& registry,
                                const std::string& programFolder) {
    return GetLanguageFilePath(SystemCountryCode(registry), programFolder);
}

std::string GetLanguageFilePath(const qv::platform::registry::Registry* registry,
                                const std::string& programFolder) {
    return registry ? GetLanguageFilePath(*registry, programFolder) : GetLanguageFilePath(0, programFolder);
}

// Only joins and never looks at the disk: the file need not exist, and unlike in ProgramFolderPath
// the letter case stays as given.
qv::Result<std::string> ProgramFolderFile(const std::string& folder, std::string_view name) {
    // "\" is never a trail byte of a double-byte character, so a byte search finds only real separators.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return Error(ErrorCode::Invalid,
                     "not a file name of the program folder: \"" + std::string(name) + "\"");
    auto hostName = qv::platform::text::cp949_to_utf8(name);
    if (!hostName)
        return Error(ErrorCode::Invalid,
                     "not a file name of the program folder: " + hostName.error().message());
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + *hostName;
}

qv::Result<std::string> ProgramFolderPath(const std::string& folder, std::string_view relative) {
    const auto invalid = [&] {
        return Error(ErrorCode::Invalid,
                     "not a path inside the program folder: \"" + std::string(relative) + "\"");
    };
    // A leading separator would make the path absolute, and a colon would allow a drive such as
    // "C:a.ini".
    if (relative.empty() || relative.front() == '/' || relative.front() == '\\' ||
        relative.find(':') != std::string_view::npos)
        return invalid();
    std::string path = AppendPathSeparator(folder, true);
    size_t start = 0;
    // The bound is inclusive so that a trailing separator is caught: for "a/" the second round
    // starts at 2, the size, finds an empty part and refuses the path.
    while (start <= relative.size()) {
        // "\" is never a trail byte of a double-byte character, so a byte search finds only separators.
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return invalid();
        auto hostPart = qv::platform::text::cp949_to_utf8(part);
        if (!hostPart)
            return invalid();
        // The search runs in the path built so far, so each part must have its spelling on disk
        // before the next is looked up. A part that does not exist is kept as written.
        path += FindEntry(path, *hostPart);
        if (end == relative.size())
            break;
        path += '/';
        start = end + 1;
    }
    return path;
}

std::string AppendPathSeparator(std::string_view path, bool forward) {
    std::string out(path);
    // An empty path stays empty: a separator added to it would turn it into the root.
    if (!out.empty() && out.back() != '\\' && out.back() != '/')
        out += forward ? '/' : '\\';
    return out;
}

} // namespace common
