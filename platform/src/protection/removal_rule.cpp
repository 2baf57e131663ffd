// The one rule of what a removal may take (removal_rule.h).
#include "platform/removal_rule.h"

#include "platform/fs.h"
#include "platform/pe_version.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "platform/text.h"
#include "support/ascii.h"
#include "support/regular_file.h"
#include "support/split.h"

#include <algorithm>
#include <vector>

namespace qv::platform::removal_rule {

namespace {

using registry::Root;

// Keys below HKLM or HKCU (and each hive of HKU) that hold the system's own settings, lower case, with
// every numbered control set read as CurrentControlSet.
constexpr std::string_view kKeptKeys[] = {
    "software\\microsoft",
    "software\\classes",
    "software\\policies",
    "software\\wow6432node",
    "software\\wine",
    "software\\morva",
    "software\\microsoft\\cryptography",
    "software\\microsoft\\windows",
    "software\\microsoft\\windows\\currentversion",
    "software\\microsoft\\windows\\currentversion\\run",
    "software\\microsoft\\windows\\currentversion\\runonce",
    "software\\microsoft\\windows\\currentversion\\runonceex",
    "software\\microsoft\\windows\\currentversion\\runservices",
    "software\\microsoft\\windows\\currentversion\\runservicesonce",
    "software\\microsoft\\windows\\currentversion\\policies",
    "software\\microsoft\\windows\\currentversion\\policies\\explorer",
    "software\\microsoft\\windows\\currentversion\\policies\\explorer\\run",
    "software\\microsoft\\windows\\currentversion\\explorer",
    "software\\microsoft\\windows\\currentversion\\explorer\\browser helper objects",
    "software\\microsoft\\windows\\currentversion\\explorer\\shell folders",
    "software\\microsoft\\windows\\currentversion\\explorer\\user shell folders",
    "software\\microsoft\\windows\\currentversion\\explorer\\shellexecutehooks",
    "software\\microsoft\\windows\\currentversion\\explorer\\advanced",
    "software\\microsoft\\windows\\currentversion\\explorer\\advanced\\folder",
    "software\\microsoft\\windows\\currentversion\\shellserviceobjectdelayload",
    "software\\microsoft\\windows\\currentversion\\shell extensions",
    "software\\microsoft\\windows\\currentversion\\shell extensions\\approved",
    "software\\microsoft\\windows\\currentversion\\uninstall",
    "software\\microsoft\\windows\\currentversion\\app paths",
    "software\\microsoft\\windows\\currentversion\\internet settings",
    "software\\microsoft\\windows\\currentversion\\sharedlls",
    "software\\microsoft\\windows nt",
    "software\\microsoft\\windows nt\\currentversion",
    "software\\microsoft\\windows nt\\currentversion\\winlogon",
    "software\\microsoft\\windows nt\\currentversion\\winlogon\\notify",
    "software\\microsoft\\windows nt\\currentversion\\windows",
    "software\\microsoft\\windows nt\\currentversion\\image file execution options",
    "software\\microsoft\\internet explorer",
    "software\\microsoft\\internet explorer\\main",
    "software\\microsoft\\internet explorer\\toolbar",
    "software\\microsoft\\internet explorer\\toolbar\\webbrowser",
    "software\\microsoft\\internet explorer\\explorer bars",
    "software\\microsoft\\internet explorer\\extensions",
    "software\\microsoft\\internet explorer\\search",
    "software\\microsoft\\internet explorer\\searchscopes",
    "software\\microsoft\\internet explorer\\urlsearchhooks",
    "software\\microsoft\\active setup",
    "software\\microsoft\\active setup\\installed components",
    "software\\microsoft\\code store database",
    "software\\microsoft\\code store database\\distribution units",
    "system\\currentcontrolset",
    "system\\currentcontrolset\\control",
    "system\\currentcontrolset\\enum",
    "system\\currentcontrolset\\hardware profiles",
    "system\\currentcontrolset\\services",
    "system\\currentcontrolset\\services\\tcpip",
    "system\\currentcontrolset\\services\\tcpip\\parameters",
    "system\\currentcontrolset\\services\\winsock2",
    "system\\currentcontrolset\\services\\winsock2\\parameters",
    "system\\currentcontrolset\\services\\winsock2\\parameters\\protocol_catalog9",
    "system\\currentcontrolset\\services\\winsock2\\parameters\\protocol_catalog9\\catalog_entries",
    "system\\currentcontrolset\\services\\winsock2\\parameters\\namespace_catalog5",
    "system\\currentcontrolset\\services\\winsock2\\parameters\\namespace_catalog5\\catalog_entries",
    "system\\currentcontrolset\\control\\session manager",
    "system\\currentcontrolset\\control\\servicegrouporder",
    "system\\select",
    "control panel\\desktop",
    "control panel\\international",
};

// Keys of HKCR (and of Software\Classes) that every file, folder and protocol of the system goes through.
constexpr std::string_view kKeptClasses[] = {
    "clsid",
    "interface",
    "typelib",
    "appid",
    "*",
    "allfilesystemobjects",
    "directory",
    "folder",
    "drive",
    "exefile",
    "dllfile",
    "comfile",
    "batfile",
    "cmdfile",
    "lnkfile",
    "piffile",
    "scrfile",
    "htmlfile",
    "txtfile",
    "inifile",
    "regfile",
    "http",
    "https",
    "ftp",
    "file",
    "protocols",
    "mime",
    "installer",
    "applications",
    "systemfileassociations",
    ".exe",
    ".dll",
    ".com",
    ".bat",
    ".cmd",
    ".lnk",
    ".pif",
    ".scr",
    ".htm",
    ".html",
    ".txt",
    ".ini",
    ".reg",
    ".url",
};

// The system's own data files, which carry no version information: below the Windows folder ("win.ini")
// and below the system folder ("drivers\etc\hosts"), lower case.
constexpr std::string_view kWindowsDataFiles[] = {"win.ini", "system.ini"};
// Everything below these folders counts, at any depth, but not the folder itself. Entries are
// lower case and have no trailing backslash, because is_system_data_file compares them with folded
// text and checks the separator itself.
constexpr std::string_view kSystemDataFolders[] = {"drivers\\etc"};

// "a\\b\" -> {"a", "b"}, lower-cased, numbered control sets read as CurrentControlSet.
std::vector<std::string> key_components(std::string_view sub_key) {
    // Both key lists are compared with what this returns, so their entries must be lower case.
    // Empty parts are dropped, which makes doubled, leading and trailing backslashes harmless to
    // the comparison. "SYSTEM\ControlSet001\Services\" becomes {"system", "currentcontrolset",
    // "services"}.
    std::vector<std::string> parts;
    ForEachField(sub_key, "\\", [&](std::string_view part) {
        if (!part.empty())
            parts.push_back(text::fold_case_cp949(part));
    });
    if (parts.size() >= 2 && parts[0] == "system" && parts[1].starts_with("controlset"))
        parts[1] = "currentcontrolset";
    return parts;
}

// Puts the parts back together from index from on: {"software", "classes", "clsid"} from 2 gives
// "clsid". When from is at or past the end, the result is empty.
std::string joined(const std::vector<std::string>& parts, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i)
        out += (i > from ? "\\" : "") + parts[i];
    return out;
}

// from is the index of the first part below the class root: 0 for HKCR, 2 for Software\Classes.
// With no part left, the key is the class root itself and is kept. Otherwise the whole rest must
// equal an entry, so "clsid" is kept while a single class below it, "clsid\{...}", is not.
bool is_kept_class(const std::vector<std::string>& parts, std::size_t from) {
    if (parts.size() <= from)
        return true;
    const std::string rest = joined(parts, from);
    return std::find(std::begin(kKeptClasses), std::end(kKeptClasses), rest) != std::end(kKeptClasses);
}

// Refusals share this one code. check_path turns its other failures into it as well, so its
// callers see either success or Denied with a reason.
Error denied(std::string reason) {
    return Error(ErrorCode::Denied, std::move(reason));
}

// The part of a path below folder, lower case; nothing when it is not inside.
std::optional<std::string> below(std::string_view windows_path, std::string_view folder) {
    // This test must come first, as it guarantees a separator and at least one more character
    // after the folder, which the substr below relies on. For "C:\windows\Win.ini" and
    // "C:\windows\" the folder is cut to 10 characters, and the text from index 11 gives
    // "win.ini".
    if (!inside_folder(windows_path, folder))
        return std::nullopt;
    while (!folder.empty() && folder.back() == '\\')
        folder.remove_suffix(1);
    return text::fold_case_cp949(windows_path.substr(folder.size() + 1));
}

// Wine's own programs and libraries: the image says so where a DOS stub's text stands ("Wine builtin DLL",
// or "Wine placeholder DLL" for a stand-in). In a prefix these are the operating system, maker's name or
// not (Wine's notepad.exe carries none). Read through the one reader: a FIFO in its place is refused.
bool is_wine_image(const std::string& host_path) {
    // Reads the first 0x60 bytes. The marker is looked for at 0x40, which leaves 32 bytes, enough
    // for the longer text of 20 characters. A file that cannot be opened, is shorter than that or
    // does not start with "MZ" is not taken for a Wine image.
    auto file = RegularFile::Open(host_path);
    char head[0x60] = {};
    auto got = file ? file->ReadFullAt(0, head, sizeof head) : Result<std::size_t>(file.error());
    if (!got || *got < sizeof head || head[0] != 'M' || head[1] != 'Z')
        return false;
    const std::string_view stub(head + 0x40, sizeof head - 0x40);
    return stub.starts_with("Wine builtin DLL") || stub.starts_with("Wine placeholder DLL");
}

bool is_system_data_file(const Folders& folders, std::string_view normalized) {
    // The whole rest is compared, so only a win.ini directly in the Windows folder matches, not
    // one in a folder below it.
    if (auto rest = below(normalized, folders.windows))
        if (std::find(std::begin(kWindowsDataFiles), std::end(kWindowsDataFiles), *rest) !=
            std::end(kWindowsDataFiles))
            return true;
    // "drivers\etc" has 11 characters, so index 11 of the rest must be a backslash with something
    // after it. "drivers\etc\hosts" passes, while "drivers\etcetera" and the bare "drivers\etc\"
    // do not.
    if (auto rest = below(normalized, folders.system))
        for (std::string_view folder : kSystemDataFolders)
            if (rest->size() > folder.size() + 1 && rest->starts_with(folder) &&
                (*rest)[folder.size()] == '\\')
                return true;
    return false;
}

} // namespace

// Gives the reason a key must stay, or nothing when it may go. The tests run from the general to
// the particular: the root, HKCR classes, the hive of a user, top keys, Software\Classes, then the
// list. List entries match whole keys only, so Software\Microsoft is kept without covering every
// key below it.
std::optional<std::string> why_key_is_kept(Root root, std::string_view sub_key) {
    std::vector<std::string> parts = key_components(sub_key);
    if (parts.empty())
        return std::string("a root key is never removed");
    if (root == Root::ClassesRoot)
        return is_kept_class(parts, 0)
                   ? std::optional<std::string>("a class the system relies on is never removed")
                   : std::nullopt;
    if (root == Root::Users) {
        if (parts.size() == 1)
            return std::string("a user's hive is never removed");
        // With the hive's name gone, a key of HKU reads like one of HKCU, and the tests below
        // serve both. "S-1-5-18\Software\Classes\CLSID" becomes {"software", "classes", "clsid"}
        // and is kept as a class.
        parts.erase(parts.begin());
    }
    if (parts.size() < 2)
        return std::string("a top key is never removed");
    if (parts[0] == "software" && parts[1] == "classes")
        return is_kept_class(parts, 2)
                   ? std::optional<std::string>("a class the system relies on is never removed")
                   : std::nullopt;
    const std::string key = joined(parts, 0);
    if (std::find(std::begin(kKeptKeys), std::end(kKeptKeys), key) != std::end(kKeptKeys))
        return std::string("a key the system relies on is never removed");
    return std::nullopt;
}

// Looks at the text alone and touches no file. Four characters are the least that can name
// something below a root, so "C:\" is refused here. One trailing backslash, as in "C:\a\", passes.
Result<void> check_drive_path_form(std::string_view path) {
    const char letter = path.empty() ? '\0' : ascii::ToLower(path[0]);
    if (path.size() < 4 || letter < 'a' || letter > 'z' || path[1] != ':' || path[2] != '\\')
        return denied("not a drive path");
    // The cast matters where char is signed: a byte such as 0xB0 in a Korean name would otherwise
    // be negative and count as a control character.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return denied("holds control characters");
    bool dot_parts = false;
    ForEachField(path.substr(3), "\\",
                 [&](std::string_view part) { dot_parts |= part == "." || part == ".."; });
    if (dot_parts || path.find('/') != std::string_view::npos || path.find("\\\\") != std::string_view::npos)
        return denied("holds \".\", \"..\" or empty parts");
    return {};
}

// Compares text only, so callers should pass a normalized path. The folder itself is not inside
// itself, with or without a trailing backslash, and an empty folder holds nothing. Requiring the
// separator at the folder's length keeps "C:\windowsold\a" from counting as inside "C:\windows".
bool inside_folder(std::string_view windows_path, std::string_view folder) {
    while (!folder.empty() && folder.back() == '\\')
        folder.remove_suffix(1);
    if (folder.empty() || windows_path.size() <= folder.size() + 1 || windows_path[folder.size()] != '\\')
        return false;
    return text::equal_ignoring_case_cp949(windows_path.substr(0, folder.size()), folder);
}

// Goes by the CompanyName in the file's version information. The name is searched for within the
// folded text, so "Microsoft Corporation" matches. A file without readable version information or
// without that entry gives false.
bool made_by_system_maker(const std::string& host_path) {
    auto info = pe_version::read_file(host_path);
    auto company = info ? pe_version::query(*info, "CompanyName") : std::nullopt;
    if (!company)
        return false;
    const std::string lower = text::fold_case_cp949(*company);
    return lower.find("microsoft") != std::string::npos || lower.find("borland") != std::string::npos;
}

bool is_system_file(path::Resolver& resolver, const Folders& folders, std::string_view normalized) {
    // The Windows folder holds the system folder; both are asked, as a target may keep them apart.
    if (!inside_folder(normalized, folders.windows) && !inside_folder(normalized, folders.system))
        return false;
    // The data files are settled by name before any file is opened, since they carry neither a
    // Wine marker nor version information for the tests below to find.
    if (is_system_data_file(folders, normalized))
        return true;
    auto host = resolver.to_host(normalized);
    return host && (is_wine_image(*host) || made_by_system_maker(*host));
}

// Returns the path as the parser writes it, and check_path works with that form from then on. The
// form is checked before parsing, so dot parts are refused instead of being resolved. Drives that
// lead out of the prefix are refused even when the path exists.
Result<std::string> check_on_target(path::Resolver& resolver, std::string_view windows_path) {
    if (auto form = check_drive_path_form(windows_path); !form)
        return form.error();
    auto parsed = path::parse(windows_path);
    if (!parsed)
        return denied(parsed.error().message());
    const auto* drive = resolver.target().drive(parsed->drive);
    if (drive == nullptr || !drive->in_prefix)
        return denied("not on one of the target's own drives");
    return parsed->str();
}

// The order of the steps matters. A path that resolves to nothing, or that fs::stat does not find,
// succeeds at once, as there is nothing to take; the later tests need something that exists. Any
// other failure to find out refuses the removal.
Result<void> check_path(path::Resolver& resolver, const protection::Places* places, const Folders& folders,
                        std::string_view windows_path) {
    const std::string normalized = QV_TRY(check_on_target(resolver, windows_path));
    auto host = resolver.to_host(normalized, path::Limit::None);
    if (!host)
        return host.error().code() == ErrorCode::NotFound ? Result<void>()
                                                          : Result<void>(denied(host.error().message()));
    const std::string& program = folders.program_folder;
    // Compares host paths, so a drive letter or link that leads into the program folder is caught
    // too. The added "/" keeps a neighbour such as /opt/suite2 apart from /opt/suite. An empty
    // program folder means it could not be found, and the test is left out.
    if (!program.empty() && (*host == program || host->starts_with(program + "/")))
        return denied("the suite's program folder");
    auto info = fs::stat(resolver, normalized);
    if (!info)
        return info.error().code() == ErrorCode::NotFound ? Result<void>()
                                                          : Result<void>(denied(info.error().message()));
    const bool folder = (info->attributes & fs::kDirectory) != 0;
    if (folder) {
        // Without places there is no way to tell a protected folder, so every existing folder is
        // refused and only files can pass.
        auto kept = places != nullptr ? places->protects(resolver, normalized, protection::Use::Remove)
                                      : Result<bool>(true);
        if (!kept)
            return denied(kept.error().message());
        if (*kept)
            return denied("a protected folder");
    }
    // Parsing again can be dereferenced directly, because normalized comes from a parse that
    // succeeded. "C:\tools" has one component and is refused; "C:\tools\old" has two and goes on.
    if (path::parse(normalized)->components.size() < 2)
        return denied("a drive root and what lies right below it are never removed");
    if (!folder && is_system_file(resolver, folders, normalized))
        return denied("a file of the operating system");
    return {};
}

// Falls back to Wine's usual folders when the shell cannot be opened or does not know one, but
// fails when the places cannot be collected. The Rule goes back to the resolver in its later
// checks, so the resolver must outlive it.
Result<Rule> Rule::open(path::Resolver& resolver, const registry::Registry& registry) {
    Folders folders{"C:\\windows", "C:\\windows\\system32", process::program_folder().value_or("")};
    if (auto sh = shell::Shell::open(registry)) {
        folders.windows = sh->folder(shell::Folder::Windows).value_or(folders.windows);
        folders.system = sh->folder(shell::Folder::System).value_or(folders.system);
    }
    auto places = QV_TRY(protection::Places::collect(resolver));
    return Rule(resolver, std::move(places), std::move(folders));
}

Result<void> Rule::check_path(std::string_view windows_path) const {
    return removal_rule::check_path(*m_resolver, &m_places, m_folders, windows_path);
}

bool Rule::kept_besides(std::string_view windows_folder, shell::Folder own) const {
    // An error counts as protected, so a folder that could not be examined is kept.
    return m_places.protects_besides(*m_resolver, windows_folder, own).value_or(true);
}

} // namespace qv::platform::removal_rule
