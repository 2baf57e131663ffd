// Trace expansion: a detected file, class or program folder followed to every registry place, server
// file, shortcut and folder that belongs to it. Every trace goes through Report(), driven by the rows of
// the tables below.

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/windows_keys.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"
#include "qvcore/trusted_file.h"
#include "scan/registry_listings.h"
#include "steps.h"
#include "support/ascii.h"
#include "support/split.h"
#include "support/text_string.h"
#include "survey/trace_places.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace registry = qv::platform::registry;
using registry::Root;

namespace {

constexpr std::size_t kValueBufferSize = 260;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// How a place's trace meets the scan-wide reported-items table.
enum class Dedup {
    CheckAndMark, // listed once per scan
    CheckOnly,    // not listed when marked, but not marked: listed again by the next call
    None,         // listed and counted every time
};

// One expansion call: the record it counts in, the list it writes, whether it reported anything.
class Expansion {
public:
    Expansion(CScanEngine& engine, ScanResultRecord& result, CTextString& list)
        : m_engine(engine), m_result(result), m_list(list) {}

    CScanEngine& Engine() { return m_engine; }
    ScanResultRecord& Result() { return m_result; }
    CTextString& List() { return m_list; }
    bool Reported() const { return m_reported; }

    // Lists text (its place's own spelling) on `list`, keyed by its lower-case form; counts it and marks
    // the record found. False when the reported-items table already held it.
    bool Report(std::string_view text, Dedup dedup, CTextString* list = nullptr) {
        const std::string key = CTextString::Lowered(text);
        if (dedup != Dedup::None && m_engine.IsReported(key))
            return false;
        CTextString& target = list ? *list : m_list;
        target.AppendLine(text);
        ++m_result.traceCount;
        m_result.status = kScanStatusDetected;
        if (dedup == Dedup::CheckAndMark)
            m_engine.MarkReported(key);
        m_reported = true;
        return true;
    }

private:
    CScanEngine& m_engine;
    ScanResultRecord& m_result;
    CTextString& m_list;
    bool m_reported = false;
};

// One item's questions of the registry (a class's, a service's) under one hold: one look at whether the hive
// files changed for all of them, instead of a stat of the three files at each (the rule scan writes nothing
// there). Items follow each other microseconds apart, so even that look is skipped within a millisecond of
// the registry's last: another program's change shows within that millisecond, a write of this process at
// once.
void HoldForItem(CScanEngine& engine, std::optional<registry::Registry::Hold>& hold) {
    if (registry::Registry* reg = EngineRegistryOrLog(engine))
        hold.emplace(*reg, std::chrono::milliseconds(1));
}

// RegistryItemExists: the key exists; with a value name, the value can be read into a 260-byte buffer.
bool KeyExists(CScanEngine& engine, Root root, std::string_view path) {
    registry::Registry* reg = EngineRegistryOrLog(engine);
    return reg != nullptr && !path.empty() && reg->key_exists(root, path);
}

// The same for "parent\name", where parent is one of a few places asked about many items: the parent is
// asked first, which the registry answers from the paths it has found before (while no hive changed),
// and most of these places are absent on most systems. A key whose parent is absent is absent.
bool KeyExistsBelow(CScanEngine& engine, Root root, std::string_view parent, std::string_view name) {
    registry::Registry* reg = EngineRegistryOrLog(engine);
    if (reg == nullptr || parent.empty() || !reg->key_exists(root, parent))
        return false;
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path.append(parent).append("\\").append(name);
    return reg->key_exists(root, path);
}

bool ValueExists(CScanEngine& engine, Root root, std::string_view path, std::string_view name) {
    registry::Registry* reg = EngineRegistryOrLog(engine);
    // The key's path is asked first for the reason KeyExistsBelow gives: opening an absent key costs more.
    if (reg == nullptr || path.empty() || !reg->key_exists(root, path))
        return false;
    auto key = reg->open_key(root, path);
    return key && key->query(name, kValueBufferSize).has_value();
}

// A value's data as text up to its first NUL.
std::optional<std::string> TextOf(const registry::Value& value) {
    const auto* data = reinterpret_cast<const char*>(value.data.data());
    const void* nul = value.data.empty() ? nullptr : std::memchr(data, 0, value.data.size());
    return std::string(data, nul != nullptr ? static_cast<const char*>(nul) : data + value.data.size());
}
std::optional<std::string> TextOf(const qv::Result<registry::Value>& value) {
    return value ? TextOf(*value) : std::nullopt;
}

// A default or named value as text up to its first NUL, read into a 260-byte buffer.
std::optional<std::string> ValueText(const registry::Key& key, std::string_view name = {}) {
    return TextOf(key.query(name, kValueBufferSize));
}

std::optional<registry::Key> OpenKey(CScanEngine& engine, Root root, std::string_view path) {
    registry::Registry* reg = EngineRegistryOrLog(engine);
    if (reg == nullptr)
        return std::nullopt;
    auto key = reg->open_key(root, path);
    if (!key)
        return std::nullopt;
    return std::move(*key);
}

std::optional<std::string> ReadValue(CScanEngine& engine, Root root, std::string_view path,
                                     std::string_view name = {}) {
    auto key = OpenKey(engine, root, path);
    return key ? ValueText(*key, name) : std::nullopt;
}

// The same below an open key: the walk starts where the key was found, not at the root, and no key of the
// sub-key (nor an error for a missing one) is made.
std::optional<std::string> ReadValueBelow(const registry::Key& key, std::string_view subpath,
                                          std::string_view name = {}) {
    auto value = key.find_below(subpath, name, kValueBufferSize);
    return value ? TextOf(*value) : std::nullopt;
}

bool IsFile(CScanEngine& engine, std::string_view path) {
    CTargetMachine* machine = EngineMachineOrLog(engine);
    if (machine == nullptr)
        return false;
    auto info = qv::platform::fs::stat(machine->Resolver(), path);
    return info && !(info->attributes & qv::platform::fs::kDirectory);
}

std::string LongOrRaw(CScanEngine& engine, std::string_view path) {
    CTargetMachine* machine = EngineMachineOrLog(engine);
    if (machine != nullptr)
        if (auto longPath = machine->Resolver().long_path(path, qv::platform::path::Limit::None))
            return *longPath;
    return std::string(path);
}

// A protected system file: in the Windows or system folder, and made by the system's vendor. The answer
// stands for the rest of the scan, as the class answers do (protectedClasses): a system library serves
// tens of classes, and its version is read once, not once for each.
bool IsProtectedSystemFile(CScanEngine& engine, std::string_view lowerPath) {
    const std::string_view parent = qv::platform::path::parent(lowerPath);
    const bool inSystem = CScanEngine::EqualsNoCase(parent, engine.Target().specialFolders[kFolderSystem]) ||
                          CScanEngine::EqualsNoCase(parent, engine.Target().specialFolders[kFolderWindows]);
    if (!inSystem)
        return false;
    CKeyedStringStore& known = engine.Scan().serverFiles;
    if (const CTextString kept = known.GetEntry(lowerPath, "SYSTEM"); !kept.IsEmpty())
        return kept.View() == "1";
    const bool trusted = IsTrustedSystemFile(engine, lowerPath);
    known.SetEntry(lowerPath, "SYSTEM", trusted ? "1" : "0");
    return trusted;
}

// The lower-case long form of a file a registration names, once a scan (see serverFiles).
std::string LowerLongPath(CScanEngine& engine, std::string_view path) {
    CKeyedStringStore& known = engine.Scan().serverFiles;
    if (const CTextString kept = known.GetEntry(path, "LONG"); !kept.IsEmpty())
        return std::string(kept.View());
    std::string lower = CTextString::Lowered(LongOrRaw(engine, path));
    known.SetEntry(path, "LONG", lower);
    return lower;
}

// A class server's lower-case long form and whether it is a protected system file, by the text its
// registration gives: the two answers above, kept together as (text, "SERVER") = "1" or "0" and the long
// form, so that each further class of a server asks one lookup.
struct ServerFacts {
    std::string lower;
    bool protectedFile = false;
};
ServerFacts ServerOf(CScanEngine& engine, std::string_view server) {
    CKeyedStringStore& known = engine.Scan().serverFiles;
    if (const CTextString kept = known.GetEntry(server, "SERVER"); kept.GetLength() > 1)
        return {std::string(kept.View().substr(1)), kept.View().front() == '1'};
    // Worked out here, not through LowerLongPath's entry: the "SERVER" entry answers for this text from now
    // on, so that entry would be read again only for a file of another kind registered by the same text.
    ServerFacts facts{CTextString::Lowered(LongOrRaw(engine, server))};
    facts.protectedFile = IsProtectedSystemFile(engine, facts.lower);
    known.SetEntry(server, "SERVER", (facts.protectedFile ? "1" : "0") + facts.lower);
    return facts;
}

// A file to delete with the item, named by path and listed by `lower`, its lower-case long form: on the
// server-file list once a scan, when it exists and is no folder.
void ReportServerFileAs(Expansion& x, std::string_view path, const std::string& lower) {
    CScanEngine& engine = x.Engine();
    // A file listed already is not looked at again: Report would refuse it whether it exists or not.
    if (engine.IsReported(lower) || !IsFile(engine, path))
        return;
    if (x.Report(lower, Dedup::CheckAndMark, &engine.Repair().serverFiles))
        ServerFileTable(engine).SetEntry(lower, "FLAG", "OK");
}

void ReportServerFile(Expansion& x, std::string_view path) {
    ReportServerFileAs(x, path, LowerLongPath(x.Engine(), path));
}

// The same for a class server by the lower-case long form ServerOf gave, which is its own long form: a
// file is listed only where it exists, and a path that reaches a file does so through the entries of the
// same folders whose names gave that form, which give it again (a name matches its entry in any case and
// is never taken for a short one). Only a folder holding two entries Windows takes for one name could
// answer otherwise, and neither answer names the registered file there.
void ReportLongServerFile(Expansion& x, const std::string& lower) {
    ReportServerFileAs(x, lower, lower);
}

bool IsBraceGuid(std::string_view text) {
    return text.size() == 38 && text.front() == '{' && text.back() == '}';
}

// ---- Classes

// The places a class's own registration names: its ProgID, AppID and version-independent ProgID.
struct ClassNamePlace {
    std::string_view subkey;
    bool progId; // a ProgID belongs to the class only when its "CLSID" names the class back
};
constexpr ClassNamePlace kClassNamePlaces[] = {
    {"ProgID", true},
    {"AppID", false},
    {"VersionIndependentProgID", true},
};

enum class Test { Key, Value };

// A browser or shell registration of a class: the key "<path>\<C>" or the value named C of "<path>".
struct ClassPlace {
    Root root;
    std::string_view path;   // as examined
    std::string_view listed; // as listed, followed by "\" and the class
    Test test;
    Dedup dedup;
};

// Rows 8 and 11 to 26 of the class places, in order; the two maps (extensions, module usage) are read
// between the first and the second, row 11 only while the record says found, row 13 also names an INF.
constexpr std::string_view kExplorerClsid = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CLSID";
constexpr std::string_view kExtStats = "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats";
constexpr ClassPlace kClassPlaces[] = {
    {Root::CurrentUser, kExplorerClsid, "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CLSID",
     Test::Key, Dedup::CheckAndMark},
    {Root::CurrentUser, kExtStats, "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats",
     Test::Key, Dedup::None},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Ext\\CLSID",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Ext\\CLSID", Test::Value, Dedup::None},
    {Root::LocalMachine, qv::platform::windows_keys::kDownloadedControls,
     "HKLM\\SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units", Test::Key, Dedup::CheckAndMark},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects", Test::Key,
     Dedup::CheckAndMark},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar",
     "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", Test::Value, Dedup::CheckAndMark},
    {Root::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser",
     "HKCU\\Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser", Test::Value, Dedup::CheckAndMark},
    {Root::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Toolbar\\ShellBrowser",
     "HKCU\\Software\\Microsoft\\Internet Explorer\\Toolbar\\ShellBrowser", Test::Value, Dedup::CheckAndMark},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Internet Explorer\\Explorer Bars",
     "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Explorer Bars", Test::Key, Dedup::CheckAndMark},
    {Root::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Explorer Bars",
     "HKCU\\Software\\Microsoft\\Internet Explorer\\Explorer Bars", Test::Key, Dedup::CheckAndMark},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache", Test::Key,
     Dedup::CheckAndMark},
    {Root::LocalMachine, "Software\\Microsoft\\Internet Explorer\\URLSearchHooks",
     "HKLM\\Software\\Microsoft\\Internet Explorer\\URLSearchHooks", Test::Value, Dedup::CheckAndMark},
    {Root::CurrentUser, "Software\\Microsoft\\Internet Explorer\\URLSearchHooks",
     "HKCU\\Software\\Microsoft\\Internet Explorer\\URLSearchHooks", Test::Value, Dedup::CheckAndMark},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved", Test::Value,
     Dedup::CheckAndMark},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks", Test::Value,
     Dedup::CheckAndMark},
    {Root::LocalMachine, "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions",
     "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Extensions", Test::Key, Dedup::CheckAndMark},
    {Root::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Extensions",
     "HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\Extensions", Test::Key, Dedup::CheckAndMark},
};

// The class places' paths folded once as the registry listings take them: names joined by "\\"; empty for
// a path the listings cannot be asked about.
class FoldedClassPlaces {
public:
    FoldedClassPlaces() {
        std::string folded;
        std::vector<CRegistryListings::NameKey> parts;
        for (std::size_t row = 0; row < std::size(kClassPlaces); ++row) {
            CRegistryListings::FoldPath(kClassPlaces[row].path, folded, parts);
            for (const CRegistryListings::NameKey& part : parts)
                m_paths[row].append(m_paths[row].empty() ? "" : "\\").append(part.text);
        }
    }
    std::string_view Path(std::size_t row) const { return m_paths[row]; }

private:
    std::array<std::string, std::size(kClassPlaces)> m_paths;
};

// The scan's registry listings' quick look at a class place: false when the listings tell the key (or the
// value) is absent, as the registry rules are told; most places are absent from most systems, and every
// class asks all of them. A class name that is not plain ASCII gets no quick look. The listings remember
// the walk to each place's key, so that every class after the first costs a look at that key's names.
class ClassPlaceLook {
public:
    ClassPlaceLook(CScanEngine& engine, registry::Registry* reg, std::string_view clsid)
        : m_reg(reg), m_name(CRegistryListings::FoldName(clsid)) {
        if (m_reg != nullptr && m_name.plain)
            m_listings = &engine.Context().RegistryListings(engine.Target().folder);
    }

    bool MayHold(std::size_t row) {
        if (m_listings == nullptr)
            return true;
        static const FoldedClassPlaces kFolded;
        const std::string_view path = kFolded.Path(row);
        if (path.empty())
            return true;
        // A key asked as "key or value": a value of the class's name there leaves the key to the registry.
        const ClassPlace& place = kClassPlaces[row];
        const auto question = place.test == Test::Value ? CRegistryListings::Question::Value
                                                        : CRegistryListings::Question::KeyOrValue;
        return (m_listings->MayHaveBelow(*m_reg, question, path, m_name.Key(),
                                         m_listings->RootPlaces(place.root)) &
                1) != 0;
    }

private:
    registry::Registry* m_reg;
    CRegistryListings* m_listings = nullptr;
    CRegistryListings::FoldedName m_name;
};

bool PlaceHolds(CScanEngine& engine, const ClassPlace& place, std::string_view clsid) {
    if (place.test == Test::Key)
        return KeyExistsBelow(engine, place.root, place.path, clsid);
    return ValueExists(engine, place.root, place.path, clsid);
}

constexpr std::string_view kExtensionsPrefix = "hklm\\software\\microsoft\\internet explorer\\extensions\\";

// An extension key and its command mapping value.
void ReportExtension(Expansion& x, std::string_view extensionKey) {
    x.Report(extensionKey, Dedup::CheckAndMark);
    std::string id = CTextString::Lowered(extensionKey);
    if (!StartsWith(id, kExtensionsPrefix))
        return;
    CTextString upper(std::string_view(id).substr(kExtensionsPrefix.size()));
    upper.MakeUpper();
    const std::string mapping(upper.View());
    if (ValueExists(x.Engine(), Root::CurrentUser,
                    "Software\\Microsoft\\Internet Explorer\\Extensions\\CmdMapping", mapping))
        x.Report("HKCU\\Software\\Microsoft\\Internet Explorer\\Extensions\\CmdMapping\\" + mapping,
                 Dedup::CheckAndMark);
}

// HKCR\CLSID\<clsid>: opened below the machine's kept HKCR\CLSID key (classIds), by its whole path where
// that key cannot be had (null).
std::optional<registry::Key> OpenClassKey(CScanEngine& engine, const registry::Key* classIds,
                                          std::string_view clsid) {
    if (classIds == nullptr)
        return OpenKey(engine, Root::ClassesRoot, "CLSID\\" + std::string(clsid));
    auto key = classIds->open(clsid);
    if (!key)
        return std::nullopt;
    return std::move(*key);
}

// The class's registration under HKCR\CLSID (classKey, open); false when its server is a protected system
// file, which ends the whole expansion. Its sub-keys are read below the open key; its server's facts are
// given when it was read already (serverRead), none when it has none.
bool ReportClassRegistration(Expansion& x, const registry::Key& classKey, std::string_view clsid,
                             bool serverRead, std::optional<ServerFacts> server) {
    CScanEngine& engine = x.Engine();
    if (!serverRead)
        if (auto text = ReadValueBelow(classKey, "InprocServer32"); text && !text->empty())
            server = ServerOf(engine, *text);
    if (server) {
        // The maps are keyed by long paths; a server registered under its short name is found under its long
        // one.
        if (server->protectedFile)
            return false;
        CallStep(engine, false, AddRegistryTraces, engine, x.Result(), CTextString(server->lower), x.List());
        ReportLongServerFile(x, server->lower);
    }
    x.Report("HKCR\\CLSID\\" + std::string(clsid), Dedup::CheckOnly);

    registry::Registry* reg = EngineRegistryOrLog(engine);
    if (reg == nullptr)
        return true;
    // HKCR opened, not only named: a read below it walks on from the keys its path found, as a read below
    // the class key does, instead of from each hive's root by a path joined first. Opened at the first
    // ProgID, as most classes name none.
    std::optional<registry::Key> classesRoot;

    for (const ClassNamePlace& place : kClassNamePlaces) {
        auto name = ReadValueBelow(classKey, place.subkey);
        if (!name || name->empty() || name->find('\\') != std::string::npos)
            continue;
        // A name that is no registration of this class ("exefile", "CLSID", a name shared with another
        // class) would put a tree that is not the item's on the list.
        if (!place.progId && !IsBraceGuid(*name))
            continue;
        // A ProgID's "CLSID" is read in one walk from the root, which finds its key on the way; an AppID's
        // key is only asked whether it exists.
        if (place.progId) {
            if (!classesRoot) {
                auto opened = reg->open_key(Root::ClassesRoot, {});
                classesRoot.emplace(opened ? std::move(*opened) : reg->root(Root::ClassesRoot));
            }
            auto back = ReadValueBelow(*classesRoot, *name + "\\CLSID");
            if (!back || !CScanEngine::EqualsNoCase(*back, clsid))
                continue;
        } else if (!KeyExists(engine, Root::ClassesRoot, *name)) {
            continue;
        }
        x.Report("HKCR\\" + *name, Dedup::CheckAndMark);
    }

    auto library = ReadValueBelow(classKey, "TypeLib");
    if (!library || !IsBraceGuid(*library))
        return true;
    auto libraryKey = OpenKey(engine, Root::ClassesRoot, "TypeLib\\" + *library);
    if (!libraryKey)
        return true;
    std::optional<std::string> file;
    if (auto version = libraryKey->enum_key(0); version && *version)
        file = ReadValueBelow(*libraryKey, **version + "\\0\\win32");
    // A type library of the system (stdole and its kin) belongs to every class that names it, not to this
    // one.
    if (file && !file->empty() && IsProtectedSystemFile(engine, CTextString::Lowered(*file)))
        return true;
    x.Report("HKCR\\TypeLib\\" + *library, Dedup::CheckAndMark);
    if (file && !file->empty())
        ReportServerFile(x, CTextString::Lowered(*file));
    return true;
}

} // namespace

qv::Result<bool> AddClsidTraces(CScanEngine& engine, ScanResultRecord& result, const CTextString& clsidText,
                                CTextString& registryText) {
    // The answer for a class served by a protected system file stands for the rest of the scan: the rule scan
    // does not write the registry, and the file's version does not change under it.
    if (engine.Scan().protectedClasses.Contains(clsidText.View()))
        return false;
    Expansion x(engine, result, registryText);
    // A class is some thirty questions of the registry.
    std::optional<registry::Registry::Hold> hold;
    HoldForItem(engine, hold);
    const std::string clsid(clsidText.View());
    // Where the machine cannot be had, the open by path says why in the scan log, once.
    auto machine = EngineMachine(engine);
    const registry::Key* classIds = machine ? (*machine)->ClassIdsKey() : nullptr;
    // The server is read first, below HKCR\CLSID without opening the class key: most classes a scan expands
    // are served by a protected system library, which ends the expansion there. Found, it shows the class
    // key is there.
    std::optional<ServerFacts> server;
    if (classIds != nullptr)
        if (auto text = ReadValueBelow(*classIds, clsid + "\\InprocServer32"); text && !text->empty()) {
            server = ServerOf(engine, *text);
            if (server->protectedFile) {
                engine.Scan().protectedClasses.Insert(clsid);
                return false;
            }
        }
    if (auto classKey = OpenClassKey(engine, classIds, clsid);
        classKey && !ReportClassRegistration(x, *classKey, clsid, classIds != nullptr, std::move(server))) {
        engine.Scan().protectedClasses.Insert(clsid);
        return false;
    }

    const std::string lower = CTextString::Lowered(clsid);
    ClassPlaceLook look(engine, EngineRegistryOrLog(engine), clsid);
    for (std::size_t row = 0; row < std::size(kClassPlaces); ++row) {
        const ClassPlace& place = kClassPlaces[row];
        if (row == 1) {
            // Between the Explorer key and the statistics: the extension and the module usage that name it.
            CTextString extension = engine.Refs().browserExtension.GetEntry(lower, "VALUE");
            if (!extension.IsEmpty())
                ReportExtension(x, extension.View());
            CTextString usage = engine.Refs().moduleUsageClsid.GetEntry(lower, "R");
            ForEachField(usage.View(), "\r\n", [&](std::string_view line) { x.Report(line, Dedup::None); });
            if (result.status != kScanStatusDetected)
                continue; // statistics only of a class found
        }
        if (!look.MayHold(row) || !PlaceHolds(engine, place, clsid))
            continue;
        x.Report(std::string(place.listed) + "\\" + clsid, place.dedup);
        if (place.path == qv::platform::windows_keys::kDownloadedControls) {
            auto inf = ReadValue(engine, Root::LocalMachine,
                                 std::string(qv::platform::windows_keys::kDownloadedControls) + "\\" + clsid +
                                     "\\DownloadInformation",
                                 "INF");
            if (inf && !inf->empty())
                ReportServerFile(x, *inf);
        }
    }
    if (x.Reported())
        engine.Repair().tracesAdded = 1;
    return x.Reported();
}

// ---- Files

namespace {

// How a reference store's entry for a file is reported.
enum class MapRule {
    Plain,     // each line of "VALUE" is a trace
    Extension, // "VALUE" is an extension key, with its command mapping
    Service,   // "VALUE" is a service key, with its enumeration keys and control-set copies
    Run,       // "ORIGINAL" is listed unless "VALUE" or "VALUE1" was reported
    Uninstall, // "ORIGINAL" is an uninstall key, with its add/remove-programs cache
};

struct FileMap {
    RefStore store;
    MapRule rule;
    Root root = Root::LocalMachine; // Uninstall: the root of its cache key
};

// The maps a file is looked up in, in order (after the Userinit map, before the shortcut maps).
constexpr FileMap kFileMaps[] = {
    {&EngineReferences::appPaths, MapRule::Plain},
    {&EngineReferences::browserExtension, MapRule::Extension},
    {&EngineReferences::moduleUsage, MapRule::Plain},
    {&EngineReferences::winlogonNotify, MapRule::Plain},
    {&EngineReferences::service, MapRule::Service},
    {&EngineReferences::sharedDll, MapRule::Plain},
    {&EngineReferences::muiCacheUser, MapRule::Plain},
    {&EngineReferences::muiCacheDefault, MapRule::Plain},
    {&EngineReferences::runMachine, MapRule::Run},
    {&EngineReferences::runDefaultUser, MapRule::Run},
    {&EngineReferences::runOnceMachine, MapRule::Run},
    {&EngineReferences::runOnceExMachine, MapRule::Run},
    {&EngineReferences::runServices, MapRule::Run},
    {&EngineReferences::runServicesOnce, MapRule::Run},
    {&EngineReferences::runUser, MapRule::Run},
    {&EngineReferences::runOnceUser, MapRule::Run},
    {&EngineReferences::uninstallMachine, MapRule::Uninstall, Root::LocalMachine},
    {&EngineReferences::uninstallUser, MapRule::Uninstall, Root::CurrentUser},
    {&EngineReferences::winsockProvider, MapRule::Plain},
    {&EngineReferences::policyRunMachine, MapRule::Run},
    {&EngineReferences::policyRunUser, MapRule::Run},
};

constexpr RefStore kShortcutMaps[] = {
    &EngineReferences::desktopShortcut, &EngineReferences::startMenuShortcut,
    &EngineReferences::programsShortcut, &EngineReferences::quickLaunchShortcut,
    &EngineReferences::startupShortcut};

constexpr std::string_view kServicesPrefix = "hklm\\system\\currentcontrolset\\services\\";

void ReportService(Expansion& x, std::string_view serviceKey) {
    x.Report(serviceKey, Dedup::CheckAndMark);
    // Only a service of the machine's services key has enumeration keys and control-set copies; a key
    // elsewhere (a user's services key) names none, and an empty name would name the parents.
    const std::string lower = CTextString::Lowered(serviceKey);
    if (!StartsWith(lower, kServicesPrefix))
        return;
    const std::string name = lower.substr(kServicesPrefix.size());
    if (name.empty() || name.find('\\') != std::string::npos)
        return;
    CScanEngine& engine = x.Engine();
    // Seven questions of the registry.
    std::optional<registry::Registry::Hold> hold;
    HoldForItem(engine, hold);
    auto place = [&](const std::string& path) {
        if (KeyExists(engine, Root::LocalMachine, path))
            x.Report("HKLM\\" + path, Dedup::CheckAndMark);
    };
    place("SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_" + name);
    for (std::string_view set : {"ControlSet001", "ControlSet002", "ControlSet003"}) {
        place("SYSTEM\\" + std::string(set) + "\\Services\\" + name);
        place("SYSTEM\\" + std::string(set) + "\\Enum\\Root\\LEGACY_" + name);
    }
}

void ReportUninstall(Expansion& x, std::string_view original, Root root) {
    x.Report(original, Dedup::CheckAndMark);
    const std::string_view rootWord = root == Root::LocalMachine ? "hklm" : "hkcu";
    const std::string prefix =
        std::string(rootWord) + "\\software\\microsoft\\windows\\currentversion\\uninstall\\";
    const std::string lower = CTextString::Lowered(original);
    if (!StartsWith(lower, prefix))
        return;
    const std::string entry = std::string(original).substr(prefix.size());
    const std::string cache =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\" + entry;
    if (!entry.empty() && KeyExists(x.Engine(), root, cache))
        x.Report((root == Root::LocalMachine ? "HKLM\\" : "HKCU\\") + cache, Dedup::CheckAndMark);
}

// The registry rules report a value as its key, a backslash and its name in quotes: the same value.
std::string QuotedValuePath(std::string_view valuePath) {
    const std::size_t slash = valuePath.rfind('\\');
    if (slash == std::string_view::npos)
        return std::string(valuePath);
    return std::string(valuePath.substr(0, slash + 1)) + "\"" + std::string(valuePath.substr(slash + 1)) +
           "\"";
}

void ReportRun(Expansion& x, CKeyedStringStore& store, std::string_view path) {
    const CTextString value = store.GetEntry(path, "VALUE");
    if (value.IsEmpty())
        return;
    CScanEngine& engine = x.Engine();
    const CTextString valuePath = store.GetEntry(path, "VALUE1");
    const std::string quoted = QuotedValuePath(valuePath.View());
    if (engine.IsReported(value.View()) || engine.IsReported(valuePath.View()) || engine.IsReported(quoted))
        return;
    x.Report(store.GetEntry(path, "ORIGINAL").View(), Dedup::None);
    engine.MarkReported(value.View());
    engine.MarkReported(valuePath.View());
    engine.MarkReported(quoted);
}

// Every store AddRegistryTraces asks about a file.
template <std::size_t... I>
constexpr std::array<RefStore, 1 + sizeof...(I) + std::size(kShortcutMaps)>
FileKeyStores(std::index_sequence<I...>) {
    return {&EngineReferences::userinit,
            kFileMaps[I].store...,
            kShortcutMaps[0],
            kShortcutMaps[1],
            kShortcutMaps[2],
            kShortcutMaps[3],
            kShortcutMaps[4]};
}
constexpr auto kFileKeyStores = FileKeyStores(std::make_index_sequence<std::size(kFileMaps)>());
static_assert(std::size(kShortcutMaps) == 5);

// The stores AddFileRegistrations reads about a file.
constexpr std::array<RefStore, 2> kRegistrationStores = {&EngineReferences::inprocServer,
                                                         &EngineReferences::typeLib};

// Both of them, for the one question a file that may have either gets first.
constexpr auto kRegistrationOrFileKeyStores = [] {
    std::array<RefStore, std::size(kRegistrationStores) + std::size(kFileKeyStores)> stores{};
    std::size_t at = 0;
    for (RefStore store : kRegistrationStores)
        stores[at++] = store;
    for (RefStore store : kFileKeyStores)
        stores[at++] = store;
    return stores;
}();

// Reads the index again when a store has gained a key since it was read (the survey fills them once a
// scan); while no store of the process has taken a new version, none of these has either. Kept out of
// line: most calls find nothing new, and the check stays a few instructions.
template <std::size_t N>
[[gnu::noinline]] void RefreshFileKeyIndex(EngineReferences& refs, EngineReferences::FileKeyIndex& index,
                                           const std::array<RefStore, N>& stores, std::uint64_t last) {
    bool current = index.versions.size() == stores.size();
    for (std::size_t at = 0; current && at < stores.size(); ++at)
        current = index.versions[at] == (refs.*stores[at]).KeysVersion();
    if (!current) {
        index.keys.Clear();
        index.versions.clear();
        for (RefStore store : stores) {
            (refs.*store).ForEachEntry([&](std::string_view first, std::string_view, std::string_view) {
                // Most keys are lower-case paths: those are hashed as they stand, without the copies the
                // set's own fold of a text makes.
                if (ascii::HasUpper(first))
                    index.keys.Insert(first);
                else
                    index.keys.Insert(FoldedKey::OfFolded(first));
            });
            index.versions.push_back((refs.*store).KeysVersion());
        }
    }
    index.checkedAt = last;
}

// False when none of the stores holds path (a text, or the key of a lower-case path): most files a scan
// names are in none.
template <std::size_t N, class Path>
bool MayBeReferenced(EngineReferences& refs, EngineReferences::FileKeyIndex& index,
                     const std::array<RefStore, N>& stores, const Path& path) {
    const std::uint64_t last = CKeyedStringStore::LastKeysVersion();
    if (index.checkedAt != last || index.versions.size() != stores.size()) [[unlikely]]
        RefreshFileKeyIndex(refs, index, stores, last);
    return index.keys.Contains(path);
}

} // namespace

bool MayHaveRegistrations(CScanEngine& engine, const FoldedKey& lowerPath) {
    return MayBeReferenced(engine.Refs(), engine.Refs().registrationKeys, kRegistrationStores, lowerPath);
}

bool MayHaveRegistryTraces(CScanEngine& engine, const FoldedKey& lowerPath) {
    return MayBeReferenced(engine.Refs(), engine.Refs().fileKeys, kFileKeyStores, lowerPath);
}

bool MayHaveRegistrationsOrTraces(CScanEngine& engine, const FoldedKey& lowerPath) {
    return MayBeReferenced(engine.Refs(), engine.Refs().registrationOrFileKeys, kRegistrationOrFileKeyStores,
                           lowerPath);
}

qv::Result<bool> AddRegistryTraces(CScanEngine& engine, ScanResultRecord& result,
                                   const CTextString& lowerPath, CTextString& registryText) {
    Expansion x(engine, result, registryText);
    const std::string_view path = lowerPath.View();
    if (!MayBeReferenced(engine.Refs(), engine.Refs().fileKeys, kFileKeyStores, path))
        return false;
    if (!engine.Refs().userinit.GetEntry(path, "R").IsEmpty()) {
        // Taken out of the Userinit value by the repair; nothing to delete, so nothing counted.
        engine.Repair().userinitFiles.Append(std::string(path).c_str()).Append("|");
        result.status = kScanStatusDetected;
    }
    for (const FileMap& map : kFileMaps) {
        CKeyedStringStore& store = engine.Refs().*map.store;
        switch (map.rule) {
        case MapRule::Plain:
            ForEachField(store.GetEntry(path, "VALUE").View(), "\r\n",
                         [&](std::string_view line) { x.Report(line, Dedup::CheckAndMark); });
            break;
        case MapRule::Extension:
            if (CTextString key = store.GetEntry(path, "VALUE"); !key.IsEmpty())
                ReportExtension(x, key.View());
            break;
        case MapRule::Service:
            if (CTextString key = store.GetEntry(path, "VALUE"); !key.IsEmpty())
                ReportService(x, key.View());
            break;
        case MapRule::Run:
            ReportRun(x, store, path);
            break;
        case MapRule::Uninstall:
            if (CTextString key = store.GetEntry(path, "ORIGINAL"); !key.IsEmpty())
                ReportUninstall(x, key.View(), map.root);
            break;
        }
    }
    for (RefStore map : kShortcutMaps) {
        ForEachField((engine.Refs().*map).GetEntry(path, "F").View(), "\r\n",
                     [&](std::string_view line) { engine.Repair().shortcutFiles.AppendLine(line); });
    }
    return x.Reported();
}

// ---- Program folders

bool MayBeProgramFolder(std::string_view path) {
    // Most names end in a dot and three letters ("file.exe"): settled by four bytes. A byte above the
    // backslash (a lower-case letter, a double-byte character's) is neither separator: one comparison each.
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    auto above = [](char c) { return static_cast<unsigned char>(c) > '\\'; };
    if (const std::size_t size = path.size(); size >= 4 && path[size - 4] == '.') {
        if (above(path[size - 3]) && above(path[size - 2]) && above(path[size - 1]))
            return false;
        if (!separator(path[size - 3]) && !separator(path[size - 2]) && !separator(path[size - 1]))
            return false;
    }
    // Else the last name is read backwards, byte by byte: a separator ends it, a dot settles it.
    for (std::size_t at = path.size(); at-- > 0 && path[at] != '\\' && path[at] != '/';)
        if (path[at] == '.')
            return false;
    return true;
}

qv::Result<bool> AddFolderTraces(CScanEngine& engine, ScanResultRecord& result, const CTextString& lowerPath,
                                 CTextString& registryText) {
    // A name with an extension is no program folder: most paths a scan hands in end here, before a copy.
    if (!MayBeProgramFolder(lowerPath.View()))
        return false;
    Expansion x(engine, result, registryText);
    const std::string folder = CTextString::Lowered(lowerPath.View());
    const std::string_view parent = qv::platform::path::parent(folder);
    const std::string name(qv::platform::path::file_name(folder));
    if (name.empty() || name.find('.') != std::string::npos ||
        parent.size() + 1 + name.size() != folder.size())
        return false;
    const std::string_view programFiles = engine.Target().specialFolders[kFolderProgramFiles];
    const std::string_view userPrograms = engine.Target().specialFolders[kFolderPrograms];
    const std::string_view commonPrograms = engine.Target().specialFolders[kFolderCommonPrograms];
    auto is = [&](std::string_view special) {
        return !special.empty() && CScanEngine::EqualsNoCase(parent, special);
    };
    const bool underProgramFiles = is(programFiles);
    const bool underUser = is(userPrograms);
    const bool underCommon = is(commonPrograms);
    if (!underProgramFiles && !underUser && !underCommon)
        return false;

    // A start-menu folder of the same name; never a programs folder itself.
    auto reportFolder = [&](std::string_view programs) {
        if (programs.empty())
            return;
        const std::string twin = qv::platform::path::join(programs, name);
        if (CScanEngine::EqualsNoCase(twin, userPrograms) || CScanEngine::EqualsNoCase(twin, commonPrograms))
            return;
        if (TargetPathExists(engine, twin))
            x.Report(twin, Dedup::CheckAndMark, &engine.Repair().programFolders);
    };
    if (underUser)
        reportFolder(commonPrograms);
    if (underCommon)
        reportFolder(userPrograms);
    for (std::string_view menu : {"Start Menu", "Start Menu2"}) {
        const std::string programs = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\" +
                                     std::string(menu) + "\\Programs";
        if (KeyExistsBelow(engine, Root::CurrentUser, programs, name))
            x.Report("HKCU\\" + programs + "\\" + name, Dedup::CheckAndMark);
    }
    if (underProgramFiles) {
        reportFolder(userPrograms);
        reportFolder(commonPrograms);
    }
    return false;
}
