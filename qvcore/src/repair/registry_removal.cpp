// Registry key removal for the repair and the boot-time applier: a key leaves with its whole subtree, and
// the keys the system is built on never leave, whatever an item or a list handed over names.

#include "qvcore/engine.h"
#include "qvcore/registry_entry.h"
#include "qvcore/repair.h"
#include "support/split.h"

#include <algorithm>
#include <string>
#include <vector>

namespace registry = qv::platform::registry;
using registry::Root;

namespace {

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

// "a\\b\" -> {"a", "b"}, lower-cased, numbered control sets read as CurrentControlSet.
std::vector<std::string> KeyComponents(std::string_view subKey) {
    std::vector<std::string> parts;
    ForEachField(subKey, "\\", [&](std::string_view part) {
        if (!part.empty())
            parts.emplace_back(CScanEngine::ToLower(part).View());
    });
    if (parts.size() >= 2 && parts[0] == "system" && parts[1].starts_with("controlset"))
        parts[1] = "currentcontrolset";
    return parts;
}

std::string Joined(const std::vector<std::string>& parts, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < parts.size(); ++i)
        text += (i > from ? "\\" : "") + parts[i];
    return text;
}

bool IsKeptClass(const std::vector<std::string>& parts, std::size_t from) {
    if (parts.size() <= from)
        return true;
    const std::string rest = Joined(parts, from);
    return std::find(std::begin(kKeptClasses), std::end(kKeptClasses), rest) != std::end(kKeptClasses);
}

} // namespace

std::optional<std::string> WhyKeyIsKept(Root root, std::string_view subKey) {
    std::vector<std::string> parts = KeyComponents(subKey);
    if (parts.empty())
        return std::string("a root key is never removed");
    if (root == Root::ClassesRoot)
        return IsKeptClass(parts, 0)
                   ? std::optional<std::string>("a class the system relies on is never removed")
                   : std::nullopt;
    if (root == Root::Users) {
        if (parts.size() == 1)
            return std::string("a user's hive is never removed");
        parts.erase(parts.begin());
    }
    if (parts.size() < 2)
        return std::string("a top key is never removed");
    if (parts[0] == "software" && parts[1] == "classes")
        return IsKeptClass(parts, 2)
                   ? std::optional<std::string>("a class the system relies on is never removed")
                   : std::nullopt;
    const std::string key = Joined(parts, 0);
    if (std::find(std::begin(kKeptKeys), std::end(kKeptKeys), key) != std::end(kKeptKeys))
        return std::string("a key the system relies on is never removed");
    return std::nullopt;
}

int GrantFullAccessTree(registry::Registry& reg, Root root, std::string_view subKey) {
    if (auto key = reg.open_key(root, subKey))
        (void)key->grant_full_access();
    return 1;
}

int ResetKeySecurity(registry::Registry& reg, Root root, std::string_view subKey) {
    return GrantFullAccessTree(reg, root, subKey);
}

qv::Result<void> RemoveRegistryTree(registry::Registry& reg, Root root, std::string_view subKey) {
    if (auto why = WhyKeyIsKept(root, subKey))
        return qv::Error(qv::ErrorCode::Denied, *why);
    if (!reg.key_exists(root, subKey))
        return {};
    GrantFullAccessTree(reg, root, subKey);
    return reg.delete_tree(root, subKey);
}

int ForceDeleteRegistryTree(registry::Registry& reg, Root root, std::string_view subKey) {
    (void)RemoveRegistryTree(reg, root, subKey);
    return 0;
}
