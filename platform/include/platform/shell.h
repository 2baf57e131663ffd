#pragma once

// Special folders and the environment of a target, as its Windows programs see them.
//
// A folder comes from the registry's "User Shell Folders" value (with %USERPROFILE%-style variables
// expanded), else its "Shell Folders" value, else the place Wine gives it. The environment is Wine's
// defaults, then the system variables, then the user's, as a program of the target starts with them.
//
//     auto shell = QV_TRY(shell::Shell::open(registry));
//     std::string startup = QV_TRY(shell.folder(shell::Folder::Startup));   // "C:\users\u\...\StartUp"
//     std::string tmp = shell.temp_folder();                                 // "C:\users\u\Temp\"
//     std::string exe = shell.environment().expand("%SystemRoot%\\regedit.exe");

#include "support/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform::registry {
class Registry;
}

namespace qv::platform::shell {

// Environment variables; names compare without regard to case and keep the spelling they were first
// set with. Text is code page 949.
class Environment {
public:
    void set(std::string_view name, std::string value);
    std::optional<std::string> get(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }

    // Replaces each %NAME% of a defined variable by its value, as ExpandEnvironmentStrings does: an
    // undefined %NAME% and a lone '%' stay as written; values are not expanded again.
    std::string expand(std::string_view text) const;

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

// Special folders by their CSIDL numbers.
enum class Folder : int {
    Desktop = 0,
    Programs = 2,
    Personal = 5,
    Favorites = 6,
    Startup = 7,
    Recent = 8,
    SendTo = 9,
    StartMenu = 11,
    MyMusic = 13,
    MyVideo = 14,
    DesktopDirectory = 16,
    NetHood = 19,
    Fonts = 20,
    Templates = 21,
    CommonStartMenu = 22,
    CommonPrograms = 23,
    CommonStartup = 24,
    CommonDesktopDirectory = 25,
    AppData = 26,
    PrintHood = 27,
    LocalAppData = 28,
    CommonFavorites = 31,
    InternetCache = 32,
    Cookies = 33,
    History = 34,
    CommonAppData = 35,
    Windows = 36,
    System = 37,
    ProgramFiles = 38,
    MyPictures = 39,
    Profile = 40,
    ProgramFilesCommon = 43,
    CommonTemplates = 45,
    CommonDocuments = 46,
};

class Shell {
public:
    // Reads the environment of the target's registry once; folders are read at each call.
    static qv::Result<Shell> open(const registry::Registry& registry);

    // True while the registry has read no hive file anew and changed none since the environment was read
    // (Registry::generation, after a look at the files): a shell opened now would read the same one.
    bool environment_current() const;

    // What this copy of the shell code is (its sources, its size, the registry's token): a program and a
    // library that each link the platform code may share one Shell only when both give the same token.
    static std::string_view build_token();

    ~Shell();
    Shell(Shell&&) noexcept;
    Shell& operator=(Shell&&) noexcept;

    const Environment& environment() const { return m_environment; }

    // The Windows path of a special folder, without a trailing '\'. Invalid for a number the table
    // above lacks.
    qv::Result<std::string> folder(Folder folder) const;

    // The temporary folder as GetTempPath reports it: TMP, else TEMP, else USERPROFILE, else the Windows
    // folder, ending in '\'.
    std::string temp_folder() const;

private:
    Shell() = default;
    std::unique_ptr<registry::Registry> m_registry;
    Environment m_environment;
    std::uint64_t m_generation = 0; // the registry's when the environment was read
};

} // namespace qv::platform::shell
