#pragma once

// The About box's lines: the program's and the engine library's version and build, from the stamps our own
// files carry (support/version_stamp.h), with the language file's words.
//
//     AboutTexts t = qvmain::ReadAboutTexts(langFile, "/proc/self/exe", folder + "libqvCore.so");
//     // t.program_line: "버전 0.1(빌드 7)"

#include <optional>
#include <string>

namespace qvmain {

// The engine library of the program folder, whose version the About box shows.
inline constexpr const char* kEngineLibrary = "libqvCore.so";

struct VersionStrings {
    std::optional<std::string> product; // "ProductVersion"
    std::optional<std::string> build;   // "SpecialBuild"
};

// version word + product + "(" + build word + build + ")"; missing strings leave their place empty.
std::string VersionLine(const std::string& version_word, const std::string& build_word,
                        const VersionStrings& v);

struct AboutTexts {
    std::string title;         // ID_ABOUT_TITLE: the window title
    std::string program_line;  // ID_VERSION ...
    std::string engine_line;   // ID_ENGINE_VERSION ...
    std::string database_line; // ID_DB_DATE, a space, the databases' version of QvCfg.ini [VER] DB
    std::string content;       // ID_ABOUT_CONTENT
    std::string home_caption;  // ID_URL_HOME
    std::string mail_caption;  // ID_URL_EMAIL
};

VersionStrings ReadVersionStrings(const std::string& host_file);
// configFile: QvCfg.ini, whose [VER] DB the updater writes (the home page shows the same text).
AboutTexts ReadAboutTexts(const std::string& languageFile, const std::string& programFile,
                          const std::string& engineFile, const std::string& configFile);

} // namespace qvmain
