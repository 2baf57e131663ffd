// The survey of the target's autostart and registration points, run once per load cycle: the reference
// stores the trace expansion reads, and the unlinked entries the "Unlinked Objects" check reports.

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shortcut.h"
#include "platform/windows_keys.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "support/ascii.h"
#include "support/cp949.h"
#include "support/find_byte.h"
#include "support/text_hash.h"
#include "support/text_string.h"
#include "survey/autostart_target.h"
#include "survey/trace_places.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace registry = qv::platform::registry;
namespace shortcut = qv::platform::shortcut;
using registry::Root;

namespace {

// Value names are read into 260-byte buffers and data into 1024-byte ones: longer ones cannot be read.
constexpr std::size_t kNameBufferSize = 260;
constexpr std::size_t kDataBufferSize = 1024;

// The second key of most entries the survey makes, hashed once for all of them.
const CKeyedStringStore::SecondKey kValueKey("VALUE");

std::string Format(std::string_view format, std::string_view a, std::string_view b = {}) {
    std::string out;
    bool first = true;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            out += first ? a : b;
            first = false;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Data as text: whatever its type, up to its first NUL.
std::string_view DataView(const registry::Value& value) {
    if (value.data.empty()) // an empty vector may hold no buffer at all, and memchr takes none
        return {};
    const auto* bytes = reinterpret_cast<const char*>(value.data.data());
    const void* nul = std::memchr(bytes, '\0', value.data.size());
    return std::string_view(bytes,
                            nul != nullptr ? static_cast<const char*>(nul) - bytes : value.data.size());
}

std::string DataText(const registry::Value& value) {
    return std::string(DataView(value));
}

class Survey {
public:
    Survey(CScanEngine& engine, registry::Registry& reg) : m_engine(engine), m_reg(reg) {
        m_folders.windows = engine.Target().specialFolders[kFolderWindows];
        m_folders.system = engine.Target().specialFolders[kFolderSystem];
        m_folders.programFiles = engine.Target().specialFolders[kFolderProgramFiles];
    }

    void Run();

private:
    CScanEngine& m_engine;
    registry::Registry& m_reg;
    AutostartFolders m_folders;
    std::string m_unlinked;
    std::string m_missingUserinit;

    EngineReferences& Refs() { return m_engine.Refs(); }

    std::optional<registry::Key> Open(Root root, std::string_view path) {
        auto key = m_reg.open_key(root, path);
        if (!key)
            return std::nullopt;
        return std::move(*key);
    }

    // The subkeys of a key, opened: each asked below its parent, not walked to from the root again.
    static std::vector<registry::Key> Subkeys(const registry::Key& key) {
        auto keys = key.subkeys();
        return keys ? std::move(*keys) : std::vector<registry::Key>();
    }

    std::vector<registry::Key> Subkeys(Root root, std::string_view path) {
        auto key = Open(root, path);
        return key ? Subkeys(*key) : std::vector<registry::Key>();
    }

    static std::optional<registry::Key> Open(const registry::Key& key, std::string_view subpath) {
        auto below = key.open(subpath);
        if (!below)
            return std::nullopt;
        return std::move(*below);
    }

    // A value as text; nullopt when it cannot be read into the data buffer.
    static std::optional<std::string> Read(const registry::Key& key, std::string_view name) {
        auto value = key.query(name, kDataBufferSize);
        if (!value)
            return std::nullopt;
        return DataText(*value);
    }

    std::optional<std::string> Read(Root root, std::string_view path, std::string_view name) {
        auto key = Open(root, path);
        return key ? Read(*key, name) : std::nullopt;
    }

    std::string m_lower; // room for a lower-cased text, reused

    // Each subkey of a key with the value `name` of its subkey `subpath` as text, where that fits the data
    // buffer; read below the subkey itself or below its first subkey's first subkey and so on, `levels`
    // down. The registry is read for all first, from the hive's text where it can be, without a Key made
    // for each nor the listed keys built; fn is then called with the registry's lock held, and must not
    // ask the registry.
    template <typename Fn>
    void ForEachSubkeyValue(Root root, std::string_view path, unsigned levels, std::string_view subpath,
                            std::string_view name, Fn&& fn) {
        (void)m_reg.for_each_subkey_text(root, path, levels, subpath, name, kDataBufferSize, fn);
    }

    // Each value with a nonempty name that fits its buffer, and its data as text.
    template <typename Fn>
    void ForEachValue(Root root, std::string_view path, Fn&& fn) {
        if (auto key = Open(root, path))
            ForEachValue(*key, fn);
    }

    template <typename Fn>
    static void ForEachValue(const registry::Key& key, Fn&& fn) {
        for (std::uint32_t i = 0;; ++i) {
            auto value = key.enum_value(i);
            if (!value && value.error().code() == qv::ErrorCode::NotFound)
                return; // the key itself (a listed name that does not open by its code page 949 form)
            if (!value)
                continue; // one value that cannot be read is skipped
            if (!*value)
                break;
            const registry::NamedValue& named = **value;
            if (named.name.empty() || named.name.size() >= kNameBufferSize ||
                named.value.data.size() > kDataBufferSize)
                continue;
            fn(named.name, DataText(named.value));
        }
    }

    bool TargetFileExists(std::string_view path) {
        return TargetCountsAsPresent(path) || TargetPathExists(m_engine, path);
    }

    void AddUnlinked(std::string_view line) {
        m_unlinked += line;
        m_unlinked += "\r\n";
    }

    // A path's lower-cased long form, remembered, and the entries of the stores its lines went to.
    struct KnownForm {
        std::string lower;
        std::optional<CKeyedStringStore::KeptEntry> serverLines;  // in the in-process server store
        std::optional<CKeyedStringStore::KeptEntry> libraryLines; // in the type library store
    };

    // The long form of a path when the target has one, else the path as it is; lower-cased. Many classes
    // name one server file: each text is looked up once a survey. Null for a file of a folder found
    // missing, which has no other long form: then the form is in m_lower, not remembered (the generated
    // registries name a file of their own for each class). The folder is asked first, so such a path costs
    // no lookup of its own: when it was remembered before its folder was found missing, its form is the
    // same lowered text, and its entries are found by that text.
    KnownForm* LowerLongForm(std::string_view path) {
        if (const auto folder = FolderOf(path)) {
            const auto missing = m_longFolders.find(*folder);
            if (missing != m_longFolders.end() && !missing->second) {
                m_lower.assign(path); // into room kept from one path to the next
                CTextString::MakeLower(m_lower);
                return nullptr;
            }
        }
        const auto known = m_longForms.find(path);
        if (known != m_longForms.end())
            return &known->second;
        KnownForm form;
        CTargetMachine* machine = EngineMachineOrLog(m_engine);
        if (machine == nullptr) {
            form.lower = CTextString::Lowered(path);
        } else {
            auto longPath = LongForm(machine->Resolver(), path);
            form.lower = CTextString::Lowered(longPath && longPath->size() < 512 ? *longPath : path);
        }
        return &m_longForms.emplace(path, std::move(form)).first->second;
    }
    // Appends line to the entry of a path's lower-cased long form: a path seen before appends to the entry
    // it made, without a lookup.
    void AppendByLongForm(CKeyedStringStore& store,
                          std::optional<CKeyedStringStore::KeptEntry> KnownForm::*lines,
                          std::string_view path, std::string_view line) {
        KnownForm* known = LowerLongForm(path);
        if (known == nullptr)
            store.AppendEntryLine(m_lower, kValueKey, line);
        else if (known->*lines)
            store.AppendLine(*(known->*lines), line);
        else
            known->*lines = store.AppendEntryLineKept(known->lower, kValueKey, line);
    }
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return qv::TextHash(text); }
    };
    std::unordered_map<std::string, KnownForm, TextHash, std::equal_to<>> m_longForms;

    // Servers are many files of a few folders (most in the system folder): each folder's long form is
    // found once, and a missing folder answers for every file named in it. Only a folder whose path reads
    // the same whole as it does in front of a name is taken: its last name must not end in a dot or blank
    // (a path's last name loses those), and the name after it must be a plain one.
    static std::optional<std::string_view> FolderOf(std::string_view path) {
        const std::size_t separator = qv::FindLastEitherByte(path, '\\', '/');
        const std::size_t after = separator == std::string_view::npos ? 0 : separator + 1;
        if (after < 5)
            return std::nullopt;
        const std::size_t cut = after - 1;
        const std::string_view leaf = path.substr(cut + 1);
        const std::string_view folder = path.substr(0, cut);
        if (leaf.empty() || leaf == "." || leaf == ".." || folder.back() == '.' || folder.back() == ' ' ||
            folder.back() == '\\' || folder.back() == '/')
            return std::nullopt;
        return folder;
    }
    qv::Result<std::string> LongForm(qv::platform::path::Resolver& resolver, std::string_view path) {
        using qv::platform::path::Limit;
        const auto folder = FolderOf(path);
        if (!folder)
            return resolver.long_path(path, Limit::None);
        auto found = m_longFolders.find(*folder);
        if (found == m_longFolders.end())
            found = m_longFolders.emplace(std::string(*folder), resolver.long_folder(*folder)).first;
        if (!found->second)
            return found->second.error();
        return resolver.long_name(*found->second, path.substr(folder->size() + 1), Limit::None);
    }
    std::unordered_map<std::string, qv::Result<qv::platform::path::Resolver::LongFolder>, TextHash,
                       std::equal_to<>>
        m_longFolders;

    void Userinit();
    void ModuleUsage();
    void AppPaths();
    void Services(Root root);
    void WinlogonNotify();
    void NamedValues(Root root, std::string_view path, RefStore store, std::string_view format);
    void RunList(const RunPlace& place);
    void ServerChecks(Root root, std::string_view path, std::string_view line, bool byValues);
    void HandOver();
    void Uninstall(Root root, RefStore store);
    void BrowserExtensions();
    void InprocServers();
    void TypeLibraries();
    void Interfaces();
    void WinsockProviders();
    void Shortcuts();
};

void Survey::Run() {
    m_engine.Refs().ForEachStore([](std::string_view, CKeyedStringStore& store) { store.Clear(); });
    Userinit();
    ModuleUsage();
    AppPaths();
    Services(Root::CurrentUser);
    Services(Root::LocalMachine);
    WinlogonNotify();
    NamedValues(Root::LocalMachine, "software\\microsoft\\windows\\currentversion\\shareddlls",
                &EngineReferences::sharedDll,
                "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs \"%s\"");
    NamedValues(Root::CurrentUser, "software\\microsoft\\windows\\shellnoroam\\muicache",
                &EngineReferences::muiCacheUser,
                "HKCU\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache \"%s\"");
    NamedValues(Root::Users, ".DEFAULT\\software\\microsoft\\windows\\shellnoroam\\muicache",
                &EngineReferences::muiCacheDefault,
                "HKU\\.DEFAULT\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache \"%s\"");
    for (const RunPlace& place : kSurveyRunPlaces)
        RunList(place);
    ServerChecks(
        Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\%s", false);
    ServerChecks(Root::LocalMachine, "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar",
                 "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\%s", true);
    ServerChecks(Root::CurrentUser, "Software\\Microsoft\\Internet Explorer\\URLSearchHooks",
                 "HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks\\%s", true);
    HandOver();
    Uninstall(Root::LocalMachine, &EngineReferences::uninstallMachine);
    Uninstall(Root::CurrentUser, &EngineReferences::uninstallUser);
    BrowserExtensions();
    InprocServers();
    TypeLibraries();
    Interfaces();
    WinsockProviders();
    Shortcuts();
}

// "C:\WINDOWS\system32\userinit.exe,C:\Glim\glimst.exe,"
void Survey::Userinit() {
    auto data =
        Read(Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "Userinit");
    if (!data || data->empty())
        return;
    const std::string description =
        Format("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon \"Userinit=%s\"", *data);
    std::string list = CTextString::Lowered(*data);
    while (!list.empty() && cp949::IsWhiteSpace(list.back()))
        list.pop_back();
    if (list.empty() || list.back() != ',')
        list += ',';
    std::size_t start = 0;
    for (std::size_t comma = list.find(','); comma != std::string::npos; comma = list.find(',', start)) {
        std::string piece = list.substr(start, comma - start);
        start = comma + 1;
        while (!piece.empty() && cp949::IsWhiteSpace(piece.front()))
            piece.erase(0, 1);
        while (!piece.empty() && cp949::IsWhiteSpace(piece.back()))
            piece.pop_back();
        if (piece.size() < 3)
            continue;
        const std::string_view tail = std::string_view(piece).substr(piece.size() - 3);
        if (tail != "exe" && tail != "com" && tail != "dll")
            continue;
        if (!TargetFileExists(piece))
            m_missingUserinit += piece + "|";
        else
            Refs().userinit.SetEntry(piece, "R", description);
    }
}

void Survey::ModuleUsage() {
    for (const registry::Key& key :
         Subkeys(Root::LocalMachine, "software\\microsoft\\windows\\currentversion\\moduleusage")) {
        const std::string_view module = key.name();
        ForEachValue(key, [&](const std::string& name, const std::string&) {
            if (name.front() == '{')
                Refs().moduleUsageClsid.AppendEntryLine(
                    CTextString::Lowered(name), "R",
                    Format("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                           "ModuleUsage\\%s \"%s\"",
                           module, name));
        });
        std::string file(module);
        for (char& c : file)
            if (c == '/')
                c = '\\';
        Refs().moduleUsage.SetEntry(
            CTextString::Lowered(file), kValueKey,
            Format("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage \"%s\"", module));
    }
}

void Survey::AppPaths() {
    const std::string path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
    for (const registry::Key& key : Subkeys(Root::LocalMachine, path)) {
        auto data = Read(key, "");
        if (!data)
            continue;
        const std::string target = SystemPathTarget(*data, SystemPath::AppPaths, m_folders);
        if (!target.empty())
            Refs().appPaths.SetEntry(target, kValueKey,
                                     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" +
                                         std::string(key.name()));
    }
}

void Survey::Services(Root root) {
    const std::string path(qv::platform::windows_keys::kServices);
    for (const registry::Key& key : Subkeys(root, path)) {
        auto data = Read(key, "ImagePath");
        if (!data)
            continue;
        const std::string target = SystemPathTarget(*data, SystemPath::Service, m_folders);
        if (!target.empty())
            Refs().service.SetEntry(target, kValueKey,
                                    std::string(registry::root_short_name(root)) +
                                        "\\SYSTEM\\CurrentControlSet\\Services\\" + std::string(key.name()));
    }
}

void Survey::WinlogonNotify() {
    const std::string path = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify";
    for (const registry::Key& key : Subkeys(Root::LocalMachine, path)) {
        auto data = Read(key, "DLLName");
        if (!data || data->empty())
            continue;
        Refs().winlogonNotify.SetEntry(
            NotifyTarget(*data, m_folders), kValueKey,
            "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify\\" +
                std::string(key.name()));
    }
}

void Survey::NamedValues(Root root, std::string_view path, RefStore store, std::string_view format) {
    ForEachValue(root, path, [&](const std::string& name, const std::string&) {
        (Refs().*store).SetEntry(CTextString::Lowered(name), kValueKey, Format(format, name));
    });
}

void Survey::RunList(const RunPlace& place) {
    const ::RunList list = place.policy ? ::RunList::Policy : ::RunList::Plain;
    ForEachValue(place.root, place.key, [&](const std::string& name, const std::string& data) {
        if (place.policy && data.empty())
            return;
        auto target = CommandLineTarget(data, list);
        if (!target)
            return;
        const std::string original = std::string(place.prefix) + " \"" + name + "=" + data + "\"";
        CKeyedStringStore& store = Refs().*place.store;
        store.SetEntry(*target, "ORIGINAL", original);
        if (data.empty() || !TargetFileExists(*target))
            AddUnlinked(original);
        store.SetEntry(*target, kValueKey, CTextString::Lowered(original));
        store.SetEntry(*target, "VALUE1", CTextString::Lowered(std::string(place.prefix) + "\\" + name));
    });
}

// Browser helper objects (subkeys), toolbars and URL search hooks (value names): a class whose server is
// not registered, or whose server file is missing, is unlinked.
void Survey::ServerChecks(Root root, std::string_view path, std::string_view line, bool byValues) {
    std::vector<std::string> classes;
    if (byValues)
        ForEachValue(root, path,
                     [&](const std::string& name, const std::string&) { classes.push_back(name); });
    else
        for (const registry::Key& key : Subkeys(root, path))
            classes.emplace_back(key.name());
    for (const std::string& id : classes) {
        // The browser's own hook is what the repair puts back; a target without its class must not make
        // every repaired system report it.
        if (ascii::EqualsNoCase(id, kDefaultUrlSearchHook))
            continue;
        auto server = Open(Root::ClassesRoot, "CLSID\\" + id + "\\InprocServer32");
        if (!server) {
            AddUnlinked(Format(line, id));
            continue;
        }
        auto file = Read(*server, "");
        if (file && !TargetFileExists(*file))
            AddUnlinked(Format(line, id));
    }
}

void Survey::HandOver() {
    CArenaKeyedTable& results = m_engine.Results().table;
    results.RemoveEntry(kUnlinkedObjectsItem, ResultKind::kWinlogonUserinit);
    results.RemoveEntry(kUnlinkedObjectsItem, ResultKind::kRegistry);
    if (m_unlinked.empty() && m_missingUserinit.empty())
        return;
    if (!m_missingUserinit.empty())
        results.SetEntry(kUnlinkedObjectsItem, ResultKind::kWinlogonUserinit, m_missingUserinit);
    results.SetEntry(kUnlinkedObjectsItem, ResultKind::kRegistry, m_unlinked);
}

void Survey::Uninstall(Root root, RefStore store) {
    const std::string path(qv::platform::windows_keys::kUninstall);
    for (const registry::Key& key : Subkeys(root, path)) {
        auto data = Read(key, "UninstallString");
        if (!data)
            continue;
        auto target = UninstallTarget(*data);
        if (!target)
            continue;
        const std::string original =
            std::string(registry::root_short_name(root)) + "\\" + path + "\\" + std::string(key.name());
        (Refs().*store).SetEntry(*target, "ORIGINAL", original);
        (Refs().*store).SetEntry(*target, kValueKey, CTextString::Lowered(original));
    }
}

void Survey::BrowserExtensions() {
    const std::string path = "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions";
    for (const registry::Key& key : Subkeys(Root::LocalMachine, path)) {
        for (std::string_view valueName : {"BandClsid", "CLSID", "Exec", "HotIcon", "Icon"}) {
            auto data = Read(key, valueName);
            if (!data)
                continue;
            if (auto target = ExtensionTarget(valueName, *data))
                Refs().browserExtension.SetEntry(
                    *target, kValueKey,
                    "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\" + std::string(key.name()));
        }
    }
}

void Survey::InprocServers() {
    ForEachSubkeyValue(Root::ClassesRoot, "CLSID", 0, "InprocServer32", "",
                       [&](std::string_view clsid, std::string_view server) {
                           AppendByLongForm(Refs().inprocServer, &KnownForm::serverLines, server, clsid);
                       });
}

// A library's file is the one its first version names for its first locale.
void Survey::TypeLibraries() {
    ForEachSubkeyValue(Root::ClassesRoot, "TypeLib", 2, "win32", "",
                       [&](std::string_view library, std::string_view file) {
                           AppendByLongForm(Refs().typeLib, &KnownForm::libraryLines, file, library);
                       });
}

void Survey::Interfaces() {
    // The interfaces of one library mostly come one after another: a library named as the one before goes
    // to the entry that one went to, without a lookup.
    CKeyedStringStore& store = Refs().interfaceTypeLib;
    std::string last;
    std::optional<CKeyedStringStore::KeptEntry> lastLines;
    ForEachSubkeyValue(Root::ClassesRoot, "Interface", 0, "TypeLib", "",
                       [&](std::string_view id, std::string_view library) {
                           if (lastLines && library == last) {
                               store.AppendLine(*lastLines, id);
                               return;
                           }
                           m_lower.assign(library);
                           CTextString::MakeLower(m_lower);
                           lastLines = store.AppendEntryLineKept(m_lower, kValueKey, id);
                           last.assign(library);
                       });
}

void Survey::WinsockProviders() {
    const std::string parameters = "SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters";
    const std::string fixed = parameters + "\\Protocol_Catalog9\\Catalog_Entries";
    std::string catalog = fixed;
    if (auto key = Open(Root::LocalMachine, parameters)) {
        if (auto current = key->query_string("Current_Protocol_Catalog", kNameBufferSize))
            catalog = parameters + "\\" + *current + "\\Catalog_Entries";
    }
    for (const registry::Key& listed : Subkeys(Root::LocalMachine, catalog)) {
        const std::string entry(listed.name());
        auto key = Open(Root::LocalMachine, fixed + "\\" + entry);
        if (!key)
            continue;
        auto item = key->query("PackedCatalogItem", kDataBufferSize);
        if (!item)
            continue;
        Refs().winsockProvider.AppendEntryLine(CTextString::Lowered(DataText(*item)), kValueKey,
                                               "HKLM\\" + fixed + "\\" + entry);
    }
}

void Survey::Shortcuts() {
    // A folder named twice (Wine gives all users the user's own Favorites) is walked once, or each of its
    // internet shortcuts would be listed twice.
    std::vector<std::string> walked;
    for (const ShortcutFolder& folder : kSurveyShortcutFolders) {
        const std::string path = CTextString::Lowered(m_engine.Target().specialFolders[folder.folder]);
        if (path.empty() || std::find(walked.begin(), walked.end(), path) != walked.end())
            continue;
        walked.push_back(path);
        ScanShortcuts(m_engine, m_engine.Target().specialFolders[folder.folder], Refs().*folder.store,
                      folder.recurse);
    }
}

} // namespace

qv::Result<void> CollectUnlinkedObjects(CScanEngine& engine) {
    registry::Registry* reg = QV_TRY(EngineRegistry(engine));
    // The survey only reads: one look at the hive files for all its questions.
    const auto hold = reg->hold();
    Survey(engine, *reg).Run();
    return {};
}

void ScanShortcuts(CScanEngine& engine, std::string_view folder, CKeyedStringStore& store, bool recurse) {
    CTargetMachine* machine = EngineMachineOrLog(engine);
    if (machine == nullptr)
        return;
    auto& resolver = machine->Resolver();
    auto entries = qv::platform::fs::list_folder_beneath(resolver, folder);
    if (!entries)
        return;
    const std::string_view programFiles = engine.Target().specialFolders[kFolderProgramFiles];
    // A target as the map keys it: lower case, "%programfiles%" put in its place, the long form.
    auto key = [&](std::string_view path) {
        std::string lower = CTextString::Lowered(path);
        for (std::size_t at = lower.find("%programfiles%"); at != std::string::npos;
             at = lower.find("%programfiles%", at + programFiles.size()))
            lower.replace(at, 14, programFiles);
        auto longPath = resolver.long_path(lower, qv::platform::path::Limit::None);
        return CTextString::Lowered(longPath ? *longPath : lower);
    };
    if (recurse) {
        for (const auto& entry : *entries)
            if (!entry.link && (entry.attributes & qv::platform::fs::kDirectory))
                ScanShortcuts(engine, qv::platform::path::join(folder, entry.name), store, recurse);
    }
    for (const auto& entry : *entries) {
        if (entry.link || (entry.attributes & qv::platform::fs::kDirectory))
            continue;
        const std::string path = CTextString::Lowered(qv::platform::path::join(folder, entry.name));
        if (path.size() < 3)
            continue;
        const std::string_view kind = std::string_view(path).substr(path.size() - 3);
        if (kind != "lnk" && kind != "url")
            continue;
        auto host = resolver.to_host(path, qv::platform::path::Limit::None);
        if (!host)
            continue;
        if (kind == "lnk") {
            auto link = shortcut::read_lnk(*host);
            if (!link)
                continue;
            std::string target = link->target_path();
            if (target.size() >= kPathBufferSize)
                target.resize(cp949::FitInBuffer(target, kPathBufferSize).size());
            if (!target.empty())
                store.SetEntry(key(target), "F", path);
            continue;
        }
        auto url = shortcut::read_url(*host);
        if (!url)
            continue;
        if (!url->icon_file.empty()) {
            std::string icon = url->icon_file;
            icon.resize(cp949::FitInBuffer(icon, 256).size());
            store.AppendEntryLine(key(icon), "F", path);
        }
        if (!url->url.empty()) {
            std::string address = CTextString::Lowered(url->url);
            address.resize(cp949::FitInBuffer(address, 31).size());
            store.AppendEntryLine(address, "F", path);
        }
    }
}
