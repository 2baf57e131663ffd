// The registry part of the rule scan: the R record of one pattern section.

#include "qvcore/rule_registry.h"

#include "platform/fs.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/rule_file.h"
#include "qvcore/scan_context.h"
#include "qvcore/trusted_file.h"
#include "scan/registry_listings.h"
#include "steps.h"
#include "support/split.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace registry = qv::platform::registry;
using registry::Root;

namespace {

// A value is read into a buffer of this size; longer data does not fit and counts as absent.
constexpr std::size_t kValueBufferSize = 496;
// The version sub-key of a type library is read into a buffer of this size.
constexpr std::size_t kTypeLibVersionSize = 100;

constexpr std::string_view kServicesKey = "system\\currentcontrolset\\services\\";
constexpr std::string_view kUninstallKey = "software\\microsoft\\windows\\currentversion\\uninstall\\";

// Where a service keeps copies of its key: the enumeration key of a legacy driver and the numbered
// control sets the current one is copied from.
constexpr std::array<std::string_view, 7> kServicePlaces{
    "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_", "SYSTEM\\ControlSet001\\Services\\",
    "SYSTEM\\ControlSet001\\Enum\\Root\\LEGACY_",     "SYSTEM\\ControlSet002\\Services\\",
    "SYSTEM\\ControlSet002\\Enum\\Root\\LEGACY_",     "SYSTEM\\ControlSet003\\Services\\",
    "SYSTEM\\ControlSet003\\Enum\\Root\\LEGACY_",
};

constexpr std::string_view kArpCache =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\";
struct UninstallPlace {
    Root root;
    std::string_view key;
};
constexpr std::array<UninstallPlace, 3> kUninstallPlaces{{
    {Root::LocalMachine, kArpCache},
    {Root::CurrentUser, kArpCache},
    {Root::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"},
}};

// No byte of a double-byte character and no NUL: lower-casing it byte by byte is what
// CScanEngine::ToLower does.
bool IsPlainAscii(std::string_view text) {
    // Eight bytes at a time: a byte of 0x80 or more has its high bit set; a NUL borrows when one is taken
    // from each byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    auto plainWord = [&](std::size_t at) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        return (word & kHighBits) == 0 && ((word - kOnes) & ~word & kHighBits) == 0;
    };
    std::size_t at = 0;
    for (; text.size() - at >= 8; at += 8)
        if (!plainWord(at))
            return false;
    if (at != 0) // the last few bytes within the last eight, read again with those before them
        return at == text.size() || plainWord(text.size() - 8);
    for (; at < text.size(); ++at)
        if (text[at] == '\0' || static_cast<unsigned char>(text[at]) >= 0x80)
            return false;
    return true;
}

constexpr std::string_view kClassWords = "hkcr\\clsid";

// Whether "hkcr\clsid" stands in a plain field (letter case ignored): the words have their backslash
// fifth, so only the field's backslashes are looked at.
bool IsClassEntry(const RegistryEntryScan& scan) {
    constexpr std::size_t kSlashAt = kClassWords.find('\\');
    const std::string_view lower = scan.lower;
    for (const std::uint32_t at : scan.slashes)
        if (at >= kSlashAt && lower.size() - (at - kSlashAt) >= kClassWords.size() &&
            std::memcmp(lower.data() + (at - kSlashAt), kClassWords.data(), kClassWords.size()) == 0)
            return true;
    return false;
}

std::string_view ParentOf(std::string_view path, std::string_view& name) {
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos) {
        name = path;
        return {};
    }
    name = path.substr(slash + 1);
    return path.substr(0, slash);
}

bool ValueExists(const registry::Registry& reg, Root root, std::string_view keyPath, std::string_view name,
                 std::optional<std::string_view> data, CRegistryListings* listings) {
    if (keyPath.empty())
        return false;
    if (listings != nullptr && !listings->HasValueName(reg, root, keyPath, name))
        return false;
    auto key = reg.open_key(root, keyPath);
    if (!key)
        return false;
    auto value = key->query(name, kValueBufferSize);
    if (!value)
        return false;
    return !data || CScanEngine::EqualsNoCase(RegistryValueText(*value), *data);
}

bool EntryExistsAt(const registry::Registry& reg, Root root, std::string_view keyPath, RegistryEntryForm form,
                   std::string_view valueName, std::optional<std::string_view> data,
                   CRegistryListings* listings) {
    auto keyExists = [&](std::string_view path) {
        return listings != nullptr ? listings->KeyExists(reg, root, path) : reg.key_exists(root, path);
    };
    switch (form) {
    case RegistryEntryForm::Key:
        return !keyPath.empty() && keyExists(keyPath);
    case RegistryEntryForm::KeyOrValue: {
        if (keyPath.empty())
            return false;
        std::string_view name;
        std::string_view parent = ParentOf(keyPath, name);
        if (listings != nullptr && !listings->MayHaveKeyOrValue(reg, root, parent, name))
            return false;
        if (keyExists(keyPath))
            return true;
        return ValueExists(reg, root, parent, name, std::nullopt, listings);
    }
    case RegistryEntryForm::Value:
        return ValueExists(reg, root, keyPath, valueName, data, listings);
    }
    return false;
}

// The texts one entry is read into, kept from one entry and one section to the next so that an entry
// costs no allocation once they have grown. One per thread: two engines on two threads share nothing.
struct EntryRoom {
    std::string expanded;   // the record with its macros expanded
    RegistryEntryScan scan; // the field's one pass
    RegistryEntryView entry;
    std::string entryText;                         // the parse's room
    std::string lowerKey;                          // lower-cased
    std::string userPath;                          // a user of HKU and the key path
    std::vector<CRegistryListings::NameKey> parts; // the key path's names, viewing lowerKey (plain paths)
    CRegistryListings::FoldedName valueName;       // the value name, folded (a value entry)
};
// This thread's room, through a plain pointer in the static TLS block as the file rules' room is: one load
// a section, not two calls to __tls_get_addr (the object's guard and the object). Made at the thread's
// first section with a registry record, freed when the thread ends.
[[gnu::tls_model("initial-exec")]] thread_local EntryRoom* t_entryRoom = nullptr;
__attribute__((noinline)) EntryRoom& MakeThreadsEntryRoom() {
    thread_local std::unique_ptr<EntryRoom> owned;
    owned = std::make_unique<EntryRoom>();
    t_entryRoom = owned.get();
    return *t_entryRoom;
}

// One pass of the registry rules over one section.
class CRegistryRuleScan {
public:
    CRegistryRuleScan(CScanEngine& engine, ScanResultRecord& result, const registry::Registry* reg,
                      CRegistryListings& listings, EntryRoom& room)
        : m_engine(engine), m_result(result), m_registry(reg), m_listings(listings), m_room(room) {}

    bool Found() const { return !m_found.IsEmpty(); }
    CTextString TakeFound() { return std::move(m_found); }

    void ScanEntry(std::string_view field) {
        // One pass reads a plain field: lower-cased, its backslashes found. Any other is lower-cased whole
        // as the engine lower-cases text.
        RegistryEntryScan& scan = m_room.scan;
        ScanRegistryEntryText(field, scan);
        if (field.empty() || (!scan.plain && CScanEngine::ToLower(field).IsEmpty()))
            return;
        ++m_engine.Scan().examinedCount;
        if (scan.plain ? IsClassEntry(scan) : CScanEngine::ToLower(field).Find("hkcr\\clsid") >= 0) {
            ScanClassEntry(CScanEngine::ToLower(field));
            return;
        }
        if (m_registry == nullptr)
            return;
        // Most entries are plain keys or values, parsed from the scan; the parser reads the rest.
        const bool quick = ParsePlainRegistryEntry(field, scan, m_room.entry);
        if (!quick && !ParseRegistryEntry(field, m_room.entry, m_room.entryText))
            return;
        const RegistryEntryView& entry = m_room.entry;
        if (entry.form == RegistryEntryForm::Value && entry.valueName.empty())
            return;
        const std::string_view keyPath = entry.keyPath;
        // A plain ASCII path is looked up lower-cased, as the registry compares it: the listings then fold
        // nothing again at each place. Any other is looked up as written.
        // Its names are folded and hashed once, for the quick look at every place (plain paths only).
        const bool plain = scan.plain || IsPlainAscii(keyPath);
        std::string_view lowerKey;
        if (quick) {
            lowerKey = scan.lower.substr(scan.slashes.front() + 1);
            m_room.parts.clear();
        } else if (plain) {
            CRegistryListings::LowerSplit(keyPath, m_room.lowerKey, m_room.parts);
            lowerKey = m_room.lowerKey;
        } else {
            m_room.lowerKey.assign(CScanEngine::ToLower(keyPath).View());
            m_room.parts.clear();
            lowerKey = m_room.lowerKey;
        }
        const std::string_view lookupKey = plain ? lowerKey : keyPath;
        if (entry.form == RegistryEntryForm::Value && !m_room.parts.empty())
            CRegistryListings::FoldNameInto(entry.valueName, m_room.valueName);

        if (auto service = Below(keyPath, lowerKey, kServicesKey))
            for (std::string_view place : kServicePlaces)
                ReportKey(Root::LocalMachine, std::string(place) + *service);
        if (auto program = Below(keyPath, lowerKey, kUninstallKey))
            for (const UninstallPlace& place : kUninstallPlaces)
                ReportKey(place.root, std::string(place.key) + *program);

        std::string_view typeLibrary; // views lowerKey
        if (entry.root == Root::ClassesRoot && lowerKey.starts_with("typelib\\")) {
            typeLibrary = lowerKey.substr(std::strlen("typelib\\"));
            typeLibrary = typeLibrary.substr(0, typeLibrary.find('\\'));
            if (TypeLibraryIsTrusted(typeLibrary))
                return; // a system type library is never anyone's trace
        }

        // The places the entry is looked for at, in the order their lines are reported: a key under HKLM or
        // HKCU\Software (but Microsoft's) also in the other root and under each user of HKU, then its own
        // root. The listings' quick look answers for all of them at once.
        const CRegistryListings::PlaceSet* set = &m_listings.RootPlaces(entry.root);
        const std::vector<CRegistryListings::UserPlace>* users = nullptr;
        if ((entry.root == Root::LocalMachine || entry.root == Root::CurrentUser) &&
            lowerKey.starts_with("software\\") && !lowerKey.starts_with("software\\microsoft")) {
            set = &m_listings.MirrorPlaces(*m_registry, entry.root);
            users = &m_listings.UserPlaces(*m_registry); // places 1 to n
        }
        const std::span<const CRegistryListings::Place> places = set->places;
        const std::uint64_t possible = quick
                                           ? MayHaveKeyOrValue(scan, *set)
                                           : m_listings.MayHaveAt(*m_registry, QuestionOf(entry.form),
                                                                  m_room.parts, m_room.valueName.Key(), *set);
        if (possible == 0 && places.size() <= 64)
            return; // at none of the places (the listings tell)
        auto mayBeAt = [possible](std::size_t place) { return place >= 64 || (possible >> place & 1) != 0; };
        if (users != nullptr) {
            if (mayBeAt(0))
                ReportFoundAt(entry, places[0].root, lookupKey, {}, keyPath);
            for (std::size_t i = 0; i < users->size(); ++i)
                if (mayBeAt(1 + i))
                    ReportUserEntry(entry, (*users)[i], keyPath, lookupKey, plain);
        }
        const bool found =
            mayBeAt(places.size() - 1) && ReportFoundAt(entry, entry.root, lookupKey, {}, keyPath);
        if (found && !typeLibrary.empty())
            ReportInterfaces(typeLibrary);
    }

private:
    // The listings' quick look for a plain entry (a key or value): the key path is the scan's text after
    // the root word, its last name the key or value asked below the rest.
    std::uint64_t MayHaveKeyOrValue(const RegistryEntryScan& scan, const CRegistryListings::PlaceSet& set) {
        const std::size_t first = scan.slashes.front();
        const std::size_t last = scan.slashes.back();
        const std::string_view parent =
            first == last ? std::string_view() : scan.lower.substr(first + 1, last - first - 1);
        const std::string_view name = scan.lower.substr(last + 1);
        return m_listings.MayHaveBelow(
            *m_registry, CRegistryListings::Question::KeyOrValue, parent,
            CRegistryListings::NameKey{name, CRegistryListings::HashOfFolded(name)}, set);
    }

    // The rest of a key below a place ("services\glimsvc" below "...\services\"), as written; nothing when
    // the key does not lie below it.
    static std::optional<std::string> Below(std::string_view keyPath, std::string_view lowerKey,
                                            std::string_view lowerPlace) {
        if (keyPath.size() <= lowerPlace.size())
            return std::nullopt; // nothing can stand below the place
        const std::size_t at = lowerKey.find(lowerPlace);
        if (at == std::string_view::npos || at + lowerPlace.size() >= keyPath.size())
            return std::nullopt;
        return std::string(keyPath.substr(at + lowerPlace.size()));
    }

    void ScanClassEntry(const CTextString& lower) {
        const std::size_t open = lower.View().find('{', lower.Find("hkcr\\clsid"));
        if (open == std::string_view::npos)
            return;
        const std::size_t close = lower.View().find('}', open);
        if (close == std::string_view::npos)
            return;
        const CTextString clsid(lower.View().substr(open, close - open + 1));
        if (m_engine.IsReported(clsid))
            return;
        TakeStep(m_engine, AddClsidTraces(m_engine, m_result, clsid, m_found), false);
        m_engine.MarkReported(clsid);
    }

    static CRegistryListings::Question QuestionOf(RegistryEntryForm form) {
        switch (form) {
        case RegistryEntryForm::Key:
            return CRegistryListings::Question::Key;
        case RegistryEntryForm::Value:
            return CRegistryListings::Question::Value;
        case RegistryEntryForm::KeyOrValue:
            break;
        }
        return CRegistryListings::Question::KeyOrValue;
    }

    // The entry under one user of HKU, the quick look passed: the path user\key is joined only then.
    void ReportUserEntry(const RegistryEntryView& entry, const CRegistryListings::UserPlace& user,
                         std::string_view keyPath, std::string_view lookupKey, bool plain) {
        const CRegistryListings::FoldedName& folded = *user.place.user;
        m_room.userPath.assign(plain && folded.plain ? std::string_view(folded.text) : user.name);
        m_room.userPath += '\\';
        m_room.userPath += lookupKey;
        ReportFoundAt(entry, Root::Users, m_room.userPath, user.name, keyPath);
    }

    // The entry looked up at lookupPath: the report line is the root word, the shown key (shownUser and a
    // separator before it when given), then the value part.
    bool ReportFoundAt(const RegistryEntryView& entry, Root root, std::string_view lookupPath,
                       std::string_view shownUser, std::string_view shownKey) {
        if (!EntryExistsAt(*m_registry, root, lookupPath, entry.form, entry.valueName, entry.data,
                           &m_listings))
            return false;
        std::string line = std::string(RegistryRootWord(root)) + "\\";
        if (!shownUser.empty())
            line.append(shownUser).append("\\");
        line += shownKey;
        if (entry.form == RegistryEntryForm::Value) {
            line += '\\';
            if (!entry.quotedPart.empty())
                line += entry.quotedPart;
            else
                line.append(1, '"').append(entry.valueName).append("\"=").append(entry.data.value_or(""));
        }
        Report(line);
        return true;
    }

    void ReportKey(Root root, const std::string& keyPath) {
        if (m_listings.KeyExists(*m_registry, root, keyPath))
            Report(std::string(RegistryRootWord(root)) + "\\" + keyPath);
    }

    void Report(std::string_view line) {
        if (!m_engine.MarkReportedOnce(line))
            return;
        m_found.Append(std::string(line).c_str()).Append("\r\n");
        MarkDetection(m_result);
    }

    // The win32 file of the type library's first version is a trusted system file.
    bool TypeLibraryIsTrusted(std::string_view guid) {
        if (guid.empty())
            return false;
        auto library = m_registry->open_key(Root::ClassesRoot, std::string("TypeLib\\").append(guid));
        if (!library)
            return false;
        auto version = library->enum_key(0, kTypeLibVersionSize);
        if (!version || !*version)
            return false;
        // A 64-bit system registers its own type libraries for win64 only.
        auto win32 = library->open(**version + "\\0\\win32");
        if (!win32)
            win32 = library->open(**version + "\\0\\win64");
        if (!win32)
            return false;
        auto file = win32->query_string("", kValueBufferSize);
        if (!file || file->empty())
            return false;
        CTextString path(*file);
        ExpandPathMacros(m_engine, path);
        return IsTrustedSystemFile(m_engine, path.View());
    }

    // Interfaces that name a type library found: the survey's index of them.
    void ReportInterfaces(std::string_view guid) {
        CTextString interfaces = m_engine.Refs().interfaceTypeLib.GetEntry(guid, "VALUE");
        if (interfaces.IsEmpty() || interfaces.GetAt(0) != '{')
            return;
        for (const std::string& line : SplitFields(interfaces, "\r\n"))
            Report("HKCR\\Interface\\" + std::string(CScanEngine::ToLower(line).View()));
    }

    CScanEngine& m_engine;
    ScanResultRecord& m_result;
    const registry::Registry* m_registry;
    CRegistryListings& m_listings;
    EntryRoom& m_room;
    CTextString m_found;
};

} // namespace

std::string RegistryValueText(const registry::Value& value) {
    if (value.type == registry::ValueType::Dword && value.data.size() >= 4) {
        const std::uint32_t number =
            static_cast<std::uint32_t>(value.data[0]) | static_cast<std::uint32_t>(value.data[1]) << 8 |
            static_cast<std::uint32_t>(value.data[2]) << 16 | static_cast<std::uint32_t>(value.data[3]) << 24;
        return std::to_string(number);
    }
    std::string text(value.data.begin(), value.data.end());
    return text.substr(0, text.find('\0'));
}

bool RegistryEntryExistsAt(const registry::Registry& reg, Root root, std::string_view keyPath,
                           const RegistryEntry& entry, CRegistryListings* listings) {
    std::optional<std::string_view> data;
    if (entry.data)
        data = *entry.data;
    return EntryExistsAt(reg, root, keyPath, entry.form, entry.valueName, data, listings);
}

qv::Result<CTextString> CheckRegistryRecord(CScanEngine& engine, ScanResultRecord& result,
                                            const char* /*itemName*/, char* /*currentObject*/) {
    if (engine.Scan().scanPosition == 0)
        engine.Context().EndScan(); // the registry rules run first in a step: a new scan sees the target anew
    const std::string_view stored =
        engine.Patterns().sections.RecordView(engine.Scan().scanPosition, PatternKeyCode::Reg);
    if (stored.empty())
        return CTextString();
    EntryRoom& room = t_entryRoom != nullptr ? *t_entryRoom : MakeThreadsEntryRoom();
    // Most records name no folder: read as they are, without the expansion's call.
    const std::string_view record =
        stored.find('$') == std::string_view::npos ? stored : ExpandPathMacros(engine, stored, room.expanded);
    // EngineRegistry's question and the registry listings at once, inline: every section with an R record
    // gets here.
    CRegistryListings* listings = nullptr;
    const registry::Registry* reg =
        QV_TRY(engine.Context().MachineRegistry(engine.Target().folder, listings));
    CRegistryRuleScan scan(engine, result, reg, *listings, room);
    ForEachField(record, "|", [&scan](std::string_view field) { scan.ScanEntry(field); });
    if (!scan.Found())
        return CTextString(); // nearly every section: made in place, nothing moved
    return scan.TakeFound();
}
