// Database text into the monitor's tables.

#include "qvmonctrl/tables.h"

#include "support/pattern_text.h"
#include "support/split.h"
#include "support/text_string.h"

#include <algorithm>
#include <charconv>

// Lowercase and without a root such as hkcu. DefaultRegistryWatchTables holds the full keys, so a
// key added there needs a prefix here as well. Read as a prefix, the first entry also covers
// runonce, runonceex, runservices and runservicesonce only as far as they begin with "run", which
// all of them do.
const std::array<std::string_view, 5> kWatchedKeyPrefixes = {
    "software\\microsoft\\windows\\currentversion\\run",
    "software\\microsoft\\windows\\currentversion\\explorer\\browser helper objects\\{",
    "software\\microsoft\\internet explorer\\toolbar\\{",
    "software\\microsoft\\internet explorer\\main",
    // The "other" table's AppInit_DLLs values are watched too: without this prefix no change of them
    // would ever reach the guard.
    "software\\microsoft\\windows nt\\currentversion\\windows\\appinit_dlls",
};

namespace {

// Takes off every trailing backslash, so "c:\" becomes "c:" and a text of backslashes alone
// becomes empty.
std::string StripTrailingBackslash(std::string text) {
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

// "c:", "c:\" and the like name a whole drive.
bool IsDriveRoot(std::string_view folder) {
    // Expects a folder already stripped: "c:\" with its three characters would not count as a
    // drive here.
    return folder.size() == 2 && folder[1] == ':';
}

// Macros are expanded before the text is lowered, so expand sees them as the database spells them
// and what it puts in is lowered too. Without an expand function the text is only lowered.
std::string ExpandLower(const PathMacroContext& macros, std::string_view part) {
    return CTextString::Lowered(macros.expand ? macros.expand(part) : std::string(part));
}

} // namespace

// Returns the number of entries stored, not of distinct paths: a path listed twice counts twice,
// and the later section's name replaces the earlier one. Refused folders are not counted; they are
// reported as "name: entry" when the caller passes a list.
std::size_t AddNameSections(MonitorTables& tables, std::string_view text, const PathMacroContext& macros,
                            std::vector<std::string>* refused) {
    CKeyedStringStore sections;
    sections.ParsePatternText(text, CKeyedStringStore::Keep::No);
    std::size_t added = 0;
    for (int i = 0; i < sections.GetSectionCount(); ++i) {
        const std::string name(sections.GetSectionName(i).View());
        ForEachField(sections.GetRecord(i, PatternKeyCode::File).View(), "|", [&](std::string_view part) {
            tables.names[ExpandLower(macros, part)] = name;
            ++added;
        });
        ForEachField(sections.GetRecord(i, PatternKeyCode::Dir).View(), "|", [&](std::string_view part) {
            std::string folder = ExpandLower(macros, part);
            // A folder entry naming a whole drive or the system's own folders would block the system.
            const std::string bare = StripTrailingBackslash(folder);
            // The entry "C:\" is lowered to "c:\", stripped to "c:" and refused. The comparison
            // with refusedFolders is exact, so that list must hold lowercase folders without a
            // trailing backslash.
            if (bare.empty() || IsDriveRoot(bare) ||
                std::find(macros.refusedFolders.begin(), macros.refusedFolders.end(), bare) !=
                    macros.refusedFolders.end()) {
                if (refused)
                    refused->push_back(name + ": " + std::string(part));
                // Leaves only the lambda for this entry; the section's other folders are still
                // handled.
                return;
            }
            // The folder is stored as expanded, with any trailing backslash it had; the stripped
            // form serves the test alone.
            tables.names[folder] = name;
            ++added;
        });
    }
    return added;
}

void AddSizeDigestText(MonitorTables& tables, std::string_view text) {
    CPatternLineReader reader(text);
    PatternLine line;
    std::string section;
    while (reader.Next(line)) {
        if (line.kind == PatternLine::Kind::Section) {
            // The section's name is the digest, and later NAME lines are filed under it until the
            // next section begins.
            section = std::string(line.key);
        } else if (line.kind == PatternLine::Kind::Pair && line.key == "SIZE") {
            std::uint32_t size = 0;
            auto [end, error] =
                std::from_chars(line.value.data(), line.value.data() + line.value.size(), size);
            // The whole value must be a decimal number that fits 32 bits. "12x" stops before its
            // end and "4294967296" overflows, so neither is stored, and loading goes on.
            if (error == std::errc() && end == line.value.data() + line.value.size())
                tables.sizes.insert(size);
        } else if (line.kind == PatternLine::Kind::Pair && line.key == "NAME") {
            tables.digests[section] = std::string(line.value);
        }
    }
}

// Null sources are skipped. When both sources list the same path, the second one's name stands.
std::unordered_map<std::string, std::string>
BuildProtectionTable(const std::array<CKeyedStringStore*, 2>& sources, const PathMacroContext& macros) {
    std::unordered_map<std::string, std::string> active;
    for (CKeyedStringStore* source : sources) {
        if (source == nullptr)
            continue;
        for (int i = 0; i < source->GetSectionCount(); ++i) {
            // Only the presence of a BLOCK value counts here; what it says is not looked at.
            if (source->GetRecord(i, PatternKeyCode::Block).IsEmpty())
                continue;
            const std::string name(source->GetSectionName(i).View());
            ForEachField(source->GetRecord(i, PatternKeyCode::File).View(), "|",
                         [&](std::string_view part) { active[ExpandLower(macros, part)] = name; });
        }
    }
    return active;
}

// The position of a table is the category of the change: table 0 gets 2 roots times 5 keys, ten in
// all, and table 4 the AppInit_DLLs values.
RegistryWatchTables DefaultRegistryWatchTables() {
    RegistryWatchTables tables;
    for (std::string_view root : {"hkcu\\", "hklm\\"})
        for (std::string_view key : {"run", "runonce", "runonceex", "runservicesonce", "runservices"})
            tables[0].insert(std::string(root) + "software\\microsoft\\windows\\currentversion\\" +
                             std::string(key));
    tables[1].insert("hklm\\software\\microsoft\\windows\\currentversion\\explorer\\browser helper objects");
    tables[2].insert("hklm\\software\\microsoft\\internet explorer\\toolbar");
    tables[3].insert("hkcu\\software\\microsoft\\internet explorer\\main");
    tables[4].insert("hklm\\software\\microsoft\\windows nt\\currentversion\\windows\\appinit_dlls");
    tables[4].insert("hkcu\\software\\microsoft\\windows nt\\currentversion\\windows\\appinit_dlls");
    return tables;
}
