// Special folders and the environment of a target, from its registry: no system headers.

#include "platform/shell.h"

#include "platform/registry.h"
#include "platform/windows_keys.h"
#include "services_sources_digest.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace qv::platform::shell {

namespace {

using registry::Root;
using registry::ValueType;

// Works out a target's environment variables and special folders from its registry alone.
// Shell::open builds the environment once, from base values with defaults up to the system's, the
// user's and the logon's variables, and notes the registry's generation. Folder lookups then read
// the registry afresh but expand what they find against that stored environment, so
// environment_current tells when a new Shell is due. Missing keys and values lead to defaults
// instead of errors; only an unknown folder fails.
constexpr std::string_view user_shell_folders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr std::string_view shell_folders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::string_view profile_list = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr std::string_view current_version = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr std::string_view system_environment =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Where each folder is written down, and where Wine puts it when the registry does not say.
struct FolderSource {
    // Each folder has one row in the table below; a folder without a row makes Shell::folder
    // answer Invalid.
    Folder folder;
    Root root;                 // whose Shell Folders keys hold it
    std::string_view value;    // value name there; empty: from the environment only
    std::string_view fallback; // expanded against the environment
};

// The fallbacks may use only variables that Shell::open sets. Desktop and DesktopDirectory share
// one registry value and so give the same path.
constexpr FolderSource folder_sources[] = {
    {Folder::Desktop, Root::CurrentUser, "Desktop", "%USERPROFILE%\\Desktop"},
    {Folder::Programs, Root::CurrentUser, "Programs", "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs"},
    {Folder::Personal, Root::CurrentUser, "Personal", "%USERPROFILE%\\Documents"},
    {Folder::Favorites, Root::CurrentUser, "Favorites", "%USERPROFILE%\\Favorites"},
    {Folder::Startup, Root::CurrentUser, "StartUp",
     "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
    {Folder::Recent, Root::CurrentUser, "Recent", "%APPDATA%\\Microsoft\\Windows\\Recent"},
    {Folder::SendTo, Root::CurrentUser, "SendTo", "%APPDATA%\\Microsoft\\Windows\\SendTo"},
    {Folder::StartMenu, Root::CurrentUser, "Start Menu", "%APPDATA%\\Microsoft\\Windows\\Start Menu"},
    {Folder::MyMusic, Root::CurrentUser, "My Music", "%USERPROFILE%\\Music"},
    {Folder::MyVideo, Root::CurrentUser, "My Videos", "%USERPROFILE%\\Videos"},
    {Folder::DesktopDirectory, Root::CurrentUser, "Desktop", "%USERPROFILE%\\Desktop"},
    {Folder::NetHood, Root::CurrentUser, "NetHood", "%APPDATA%\\Microsoft\\Windows\\Network Shortcuts"},
    {Folder::Fonts, Root::CurrentUser, "Fonts", "%SystemRoot%\\Fonts"},
    {Folder::Templates, Root::CurrentUser, "Templates", "%APPDATA%\\Microsoft\\Windows\\Templates"},
    {Folder::CommonStartMenu, Root::LocalMachine, "Common Start Menu",
     "%ProgramData%\\Microsoft\\Windows\\Start Menu"},
    {Folder::CommonPrograms, Root::LocalMachine, "Common Programs",
     "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs"},
    {Folder::CommonStartup, Root::LocalMachine, "Common StartUp",
     "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
    {Folder::CommonDesktopDirectory, Root::LocalMachine, "Common Desktop", "%PUBLIC%\\Desktop"},
    {Folder::AppData, Root::CurrentUser, "AppData", "%USERPROFILE%\\AppData\\Roaming"},
    {Folder::PrintHood, Root::CurrentUser, "PrintHood", "%APPDATA%\\Microsoft\\Windows\\Printer Shortcuts"},
    {Folder::LocalAppData, Root::CurrentUser, "Local AppData", "%USERPROFILE%\\AppData\\Local"},
    {Folder::CommonFavorites, Root::LocalMachine, "Common Favorites", "%USERPROFILE%\\Favorites"},
    {Folder::InternetCache, Root::CurrentUser, "Cache", "%LOCALAPPDATA%\\Microsoft\\Windows\\INetCache"},
    {Folder::Cookies, Root::CurrentUser, "Cookies", "%LOCALAPPDATA%\\Microsoft\\Windows\\INetCookies"},
    {Folder::History, Root::CurrentUser, "History", "%LOCALAPPDATA%\\Microsoft\\Windows\\History"},
    {Folder::CommonAppData, Root::LocalMachine, "Common AppData", "%ProgramData%"},
    {Folder::Windows, Root::LocalMachine, "", "%SystemRoot%"},
    {Folder::System, Root::LocalMachine, "", "%SystemRoot%\\system32"},
    {Folder::ProgramFiles, Root::LocalMachine, "", "%ProgramFiles%"},
    {Folder::MyPictures, Root::CurrentUser, "My Pictures", "%USERPROFILE%\\Pictures"},
    {Folder::Profile, Root::CurrentUser, "", "%USERPROFILE%"},
    {Folder::ProgramFilesCommon, Root::LocalMachine, "", "%CommonProgramFiles%"},
    {Folder::CommonTemplates, Root::LocalMachine, "Common Templates",
     "%ProgramData%\\Microsoft\\Windows\\Templates"},
    {Folder::CommonDocuments, Root::LocalMachine, "Common Documents", "%PUBLIC%\\Documents"},
};

// Any failure, not only a missing key, becomes an empty optional. The readers below accept that
// and fall back, which is why Shell::open need not check its keys one by one.
std::optional<registry::Key> open_key(const registry::Registry& reg, Root root, std::string_view path) {
    auto key = reg.open_key(root, path);
    if (!key)
        return std::nullopt;
    return std::move(*key);
}

// A string value with its type; nullopt for a missing value or one of another type.
std::optional<std::pair<std::string, bool>> read_text(const std::optional<registry::Key>& key,
                                                      std::string_view name) {
    // The flag in the result is true for an expandable string; expansion is left to the caller,
    // who has the environment.
    if (!key)
        return std::nullopt;
    // Read once: the text is the string up to its first NUL, as query_string gives it.
    auto value = key->query(name);
    if (!value || (value->type != ValueType::String && value->type != ValueType::ExpandString))
        return std::nullopt;
    // Data without a NUL is taken whole, since find then returns the end.
    const auto nul = std::find(value->data.begin(), value->data.end(), std::uint8_t{0});
    return std::pair{std::string(value->data.begin(), nul), value->type == ValueType::ExpandString};
}

// A missing, empty or non-string value gives the fallback. The fallback is expanded in every case,
// but a stored value only when its type is ExpandString: a plain "%ProgramFiles%\x" comes back as
// written. Variables named in either must already be in env.
std::string read_or(const std::optional<registry::Key>& key, std::string_view name, const Environment& env,
                    std::string_view fallback) {
    auto text = read_text(key, name);
    if (!text || text->first.empty())
        return env.expand(fallback);
    return text->second ? env.expand(text->first) : text->first;
}

// Sets every string value of a key: plain ones first, then the expandable ones twice over, so that
// they may refer to each other in any order, as Windows reads the system variables.
void apply_variables(Environment& env, const std::optional<registry::Key>& key) {
    if (!key)
        return;
    std::vector<std::pair<std::string, std::string>> expandable;
    for (std::uint32_t i = 0;; ++i) {
        auto entry = key->enum_value(i);
        // Both the end of the list and a failed read stop the loop, so a key that cannot be read
        // further still contributes the values seen so far.
        if (!entry || !*entry)
            break;
        const auto& [name, value] = **entry;
        // An empty name is the key's default value, which is no variable.
        if (name.empty() || (value.type != ValueType::String && value.type != ValueType::ExpandString))
            continue;
        auto text = key->query_string(name);
        if (!text)
            continue;
        if (value.type == ValueType::ExpandString)
            expandable.emplace_back(name, std::move(*text));
        else
            env.set(name, std::move(*text));
    }
    // Both passes start from the stored text. Take A = "%B%\x" listed before B = "%C%", with C
    // plain "c": the first pass sets A too early and then B to "c", the second sets A to "c\x".
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [name, text] : expandable)
            env.set(name, env.expand(text));
}

// As apply_variables; a user's Path adds to the system's instead of replacing it.
void apply_user(Environment& env, const std::optional<registry::Key>& key) {
    // Taken before the user's variables are applied, because these overwrite PATH.
    auto system_path = env.get("PATH");
    apply_variables(env, key);
    auto user_path = env.get("PATH");
    // An unchanged PATH means that the user has none of their own, and joining would double it.
    // With "C:\windows" from the system and "D:\bin" from the user, the result is
    // "C:\windows;D:\bin".
    if (system_path && user_path && *user_path != *system_path && !system_path->empty())
        env.set("PATH", *system_path + ";" + *user_path);
}

std::string strip_trailing_separator(std::string path) {
    // The limit of 3 keeps a drive root whole: "C:\windows\" becomes "C:\windows", but "C:\"
    // stays, as "C:" alone would mean the current folder of that drive.
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

} // namespace

Shell::~Shell() = default;
Shell::Shell(Shell&&) noexcept = default;
Shell& Shell::operator=(Shell&&) noexcept = default;

// The order of the steps matters throughout: a default may name a variable set a few lines
// earlier, and later layers overwrite earlier ones. The Shell takes its own Registry object, since
// folder and environment_current read it after this call.
qv::Result<Shell> Shell::open(const registry::Registry& reg) {
    Shell shell;
    shell.m_registry = std::make_unique<registry::Registry>(reg);
    Environment& env = shell.m_environment;
    // Some hundred reads of one registry: one look at whether its hive files changed.
    const auto hold = reg.hold();
    // Noted before the first read, so a change to the registry after this point makes
    // environment_current return false.
    shell.m_generation = reg.generation();

    // Wine's own variables, from where wineboot wrote them.
    auto nt = open_key(reg, Root::LocalMachine, qv::platform::windows_keys::kWindowsNt);
    auto profiles = open_key(reg, Root::LocalMachine, profile_list);
    auto version = open_key(reg, Root::LocalMachine, current_version);
    auto volatile_env = open_key(reg, Root::CurrentUser, "Volatile Environment");

    // The environment is still empty here, so the default is a literal path. The trailing
    // separator goes because other values are built by appending "\..." to this one.
    std::string system_root = strip_trailing_separator(read_or(nt, "SystemRoot", env, "C:\\windows"));
    // The drive letter and colon: "C:\windows" gives "C:".
    env.set("SystemDrive", system_root.substr(0, 2));
    env.set("SystemRoot", system_root);
    env.set("windir", system_root);
    env.set("ProgramData", read_or(profiles, "ProgramData", env, "C:\\ProgramData"));
    // The dereference holds because the line above has just set the variable.
    env.set("ALLUSERSPROFILE", *env.get("ProgramData"));
    env.set("PUBLIC", read_or(profiles, "Public", env, "C:\\users\\Public"));
    env.set("ProgramFiles", read_or(version, "ProgramFilesDir", env, "C:\\Program Files"));
    // The default uses %ProgramFiles%, so this must follow the line that sets it.
    env.set("CommonProgramFiles", read_or(version, "CommonFilesDir", env, "%ProgramFiles%\\Common Files"));

    std::string profiles_dir = read_or(profiles, "ProfilesDirectory", env, "C:\\users");
    // Profiles are listed by the user's SID, one subkey for each user.
    auto user_profile = open_key(reg, Root::LocalMachine, std::string(profile_list) + "\\" + reg.user_sid());
    // The empty fallback serves as "not found" and lets the next sources be tried: the logon's
    // USERPROFILE, then a path built from the user name.
    std::string profile = read_or(user_profile, "ProfileImagePath", env, "");
    if (profile.empty())
        profile = read_or(volatile_env, "USERPROFILE", env, "");
    std::string user_name = read_or(volatile_env, "USERNAME", env, "");
    if (user_name.empty() && !profile.empty())
        user_name = profile.substr(profile.find_last_of('\\') + 1);
    if (user_name.empty())
        user_name = "user";
    if (profile.empty())
        profile = profiles_dir + "\\" + user_name;
    env.set("USERNAME", user_name);
    env.set("USERPROFILE", strip_trailing_separator(profile));
    // Needs USERPROFILE from the line above. These are only starting values, which the registry's
    // variables below may replace.
    env.set("APPDATA", env.expand("%USERPROFILE%\\AppData\\Roaming"));
    env.set("LOCALAPPDATA", env.expand("%USERPROFILE%\\AppData\\Local"));

    // Then the system's variables, the user's, and the logon's, each over the ones before.
    apply_variables(env, open_key(reg, Root::LocalMachine, system_environment));
    // Must follow the system's variables, whose PATH it extends. The logon's variables in the next
    // step use the plain form, so a PATH found there replaces the joined one.
    apply_user(env, open_key(reg, Root::CurrentUser, "Environment"));
    apply_variables(env, volatile_env);
    return shell;
}

// Compares generations only and rereads nothing: false means that the registry has changed since
// open, and the caller has to open a new Shell to see the change in the variables.
bool Shell::environment_current() const {
    const auto hold = m_registry->hold();
    return m_registry->generation() == m_generation;
}

std::string_view Shell::build_token() {
    // Built once and kept for the program's life, so the returned view stays valid. The size of
    // Shell and the registry's own token are part of it, so a change in either gives a different
    // token. The digest macro has to be a string literal, as it is joined to the "/" that follows.
    static const std::string token = QV_SERVICES_SOURCES_DIGEST "/" + std::to_string(sizeof(Shell)) + "/" +
                                     std::string(registry::Registry::build_token());
    return token;
}

qv::Result<std::string> Shell::folder(Folder folder) const {
    const FolderSource* source = nullptr;
    for (const auto& s : folder_sources)
        if (s.folder == folder)
            source = &s;
    if (!source)
        return qv::Error(qv::ErrorCode::Invalid,
                         "no special folder " + std::to_string(static_cast<int>(folder)));
    // Folders such as Windows or Profile have no registry value and go straight to the
    // environment.
    if (!source->value.empty()) {
        if (auto text = read_text(open_key(*m_registry, source->root, user_shell_folders), source->value);
            text && !text->first.empty())
            return strip_trailing_separator(text->second ? m_environment.expand(text->first) : text->first);
        // Values of this key are taken as finished paths and are not expanded, whatever their
        // type.
        if (auto text = read_text(open_key(*m_registry, source->root, shell_folders), source->value);
            text && !text->first.empty())
            return strip_trailing_separator(text->first);
    }
    // The result is only a path; whether the folder exists is not checked.
    return strip_trailing_separator(m_environment.expand(source->fallback));
}

std::string Shell::temp_folder() const {
    std::string folder;
    // The order in which GetTempPath of Windows looks; a variable that is set but empty is passed
    // over.
    for (const char* name : {"TMP", "TEMP", "USERPROFILE", "SystemRoot"}) {
        if (auto value = m_environment.get(name); value && !value->empty()) {
            folder = *value;
            break;
        }
    }
    // The result ends in a backslash, so a file name can be appended directly: "C:\Temp" becomes
    // "C:\Temp\". The empty check must come first, because back() on an empty string is undefined.
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

} // namespace qv::platform::shell
